// The identity page, headless: the overview's cards and platform directory,
// routing from the overview to the username and e-mail tabs, the active case,
// the correlation list's reloads, the history tab's list and "Load", and
// closing the main window while a username search and an e-mail run are under
// way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <set>

#include "app/models/investigation_run.h"
#include "app/providers/identity/registry.h"
#include "app/services/identity_service.h"
#include "app/ui/pages/identity_intelligence_page.h"
#include "app/ui/widgets/identity_correlation_tab.h"
#include "app/ui/widgets/identity_email_tab.h"
#include "app/ui/widgets/identity_history_tab.h"
#include "app/ui/widgets/identity_overview_tab.h"
#include "app/ui/widgets/identity_username_tab.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/widgets/stat_card.h"
#include "app/ui/windows/main_window.h"
#include "tests/ui/email_fixture.h"
#include "tests/ui/identity_scripted.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// Drives the identity page as a user would, by typing, clicking and switching tabs, and reads the
// result back from its widgets. The fixture hands the page a scripted worker factory, an e-mail
// provider, recording desktop seams and the test database, so a test can look at both ends of an
// action: the control it used and the call, message or row that came out. Searches and e-mail runs
// work in the background, so tests that start them wait for both tabs to go idle before going on.
// The last test builds a whole main window instead and replaces name resolution with a resolver
// that holds chosen look-ups until a run is cancelled.
std::string text(const QString& s) { return s.toStdString(); }
// A button's, check box's or tab's label as shown ("&&" is one "&").
std::string shown(QString label) { return label.replace("&&", "&").toStdString(); }

// The members declared here are handed to the page by pointer or factory, so a page must not
// outlive the fixture. Each test keeps its page in a local variable, which is destroyed before the
// fixture is.
class IdentityPageTest : public test::PageTest {
protected:
    // Every outside dependency goes in through the options, and the service works on the same
    // database as the page. A row a test stores directly in `db_` is therefore one the page can
    // read on its next load.
    std::unique_ptr<IdentityIntelligencePage> make_page() {
        IdentityPageOptions options;
        options.seams = desktop_.seams();
        options.database = &db_;
        options.identity_service = std::make_shared<IdentityService>(&db_);
        options.make_worker = searches_.factory();
        options.email_provider = email_.provider();
        auto page = std::make_unique<IdentityIntelligencePage>(nullptr, std::move(options));
        page->resize(1200, 800);
        page->show();
        return page;
    }
    // Waits up to 20 seconds while the event loop runs, as both flags change through work on other
    // threads. A failed ASSERT leaves only this helper, not the calling test, which goes on with
    // its next line.
    static void wait_idle(IdentityIntelligencePage& page) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !page.username_tab()->is_searching() && !page.email_tab()->is_running(); }, 20000));
        // Delivers what is still queued when the flags drop, so that the caller sees the settled
        // widgets.
        QCoreApplication::processEvents();
    }
    // The target type, normalized target and status are taken as given, empty strings included, so
    // a test can store incomplete runs and see how the history tab fills the gaps.
    void store_run(const std::string& raw, const std::string& normalized, const std::string& type,
                   std::optional<std::string> case_id, const std::string& started, const std::string& status) {
        InvestigationRun run;
        run.case_id = std::move(case_id);
        run.target_raw = raw;
        run.target_normalized = normalized;
        run.target_type = type;
        run.started_at = started;
        run.status = status;
        db_.save_investigation_run(run);
    }
    // Reads the first `columns` cells of a row. Each of those cells must hold an item, since the
    // pointer is used without a check; the history table's column 5 holds a widget and is left out
    // by passing 5.
    static QStringList row(QTableWidget* table, int r, int columns) {
        QStringList out;
        for (int c = 0; c < columns; ++c) out << table->item(r, c)->text();
        return out;
    }

    // One platform is enough for the routing tests, which look at the calls the factory received
    // and not at the rows. A test that needs a certain outcome replaces `adapters` before its
    // search.
    test::ScriptedSearches searches_{{test::scripted(test::scripted_spec("alpha", "Alpha"), {})}};
    test::EmailServices email_;
};

TEST_F(IdentityPageTest, OverviewShowsTheCardsAndTheDirectoryOfThePlatforms) {
    const auto page = make_page();
    EXPECT_EQ(text(page->title_label()->text()), "Identity Intelligence");
    std::vector<std::string> tabs;
    for (int i = 0; i < page->tabs()->count(); ++i) tabs.push_back(shown(page->tabs()->tabText(i)));
    EXPECT_EQ(tabs, (std::vector<std::string>{"Overview", "Username Search", "Email Intelligence",
                                              "Cross-Platform Correlation", "Evidence & History"}));
    std::vector<std::string> boxes;
    for (QCheckBox* box : page->email_tab()->check_boxes()) boxes.push_back(shown(box->text()));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Syntax & Dork Links", "MX Routing & SPF/DMARC",
                                               "Gravatar Profiles & Hashes", "OpenPGP Keyserver",
                                               "HIBP Authorized Exposure"}));
    EXPECT_EQ(page->tabs()->currentIndex(), 0);

    IdentityOverviewTab* overview = page->overview_tab();
    struct Card {
        const char* title;
        const char* value;
        const char* subtitle;
        const char* accent;
    };
    // The subtitle of the first card splits its value: 15 + 7 + 3 = 25, the same number as the
    // directory's rows below. Adding a platform to the registry changes all of these together.
    const std::array<Card, 4> cards = {{
        {"Configured Platforms", "25", "15 API, 7 Web, 3 Manual", "#00ff9d"},
        {"Confirmed Profiles", "0", "Positively verified public accounts", "#3fb950"},
        {"Absent / Not Found", "0", "Verified unallocated handles", "#8b949e"},
        {"Auth Required / Throttled", "0", "Rate-limited or auth-walled endpoints", "#d29922"},
    }};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        StatCard* card = overview->stat_cards()[i];
        EXPECT_EQ(card->title_label()->text(), QString(cards[i].title).toUpper());
        EXPECT_EQ(text(card->value_label()->text()), cards[i].value);
        EXPECT_EQ(text(card->subtitle_label()->text()), cards[i].subtitle);
        EXPECT_EQ(text(card->accent_color()), cards[i].accent);
    }
    // The first argument lands on card 1 and the third on card 3, so 3, 20, 2 gives "3" and "2"
    // there. The platform count on card 0 is not among the arguments.
    overview->update_metrics(3, 20, 2);
    EXPECT_EQ(text(overview->stat_cards()[1]->value_label()->text()), "3");
    EXPECT_EQ(text(overview->stat_cards()[3]->value_label()->text()), "2");

    // One row per registered platform, in registry order.
    const PlatformRegistry registry;
    QTableWidget* directory = overview->directory_table();
    ASSERT_EQ(directory->rowCount(), 25);
    for (int r = 0; r < 25; ++r) {
        // Comparing row r with adapter r, not with a set of names, is what pins the order. The
        // expected cells come from the adapter itself, so a renamed platform needs no change here.
        const BasePlatformAdapter& a = *registry.get_all_adapters()[static_cast<std::size_t>(r)];
        EXPECT_EQ(row(directory, r, 4),
                  QStringList({QString::fromStdString(a.name()), QString::fromStdString(a.category()),
                               QString::fromStdString(a.tier()), QString::fromStdString(a.spec.documentation_url)}));
    }
    EXPECT_EQ(directory->item(0, 0)->foreground().color(), QColor(Qt::white));
    EXPECT_EQ(directory->item(0, 3)->foreground().color(), QColor(Qt::cyan));
    EXPECT_GE(directory->minimumHeight(), 240);
}

TEST_F(IdentityPageTest, LaunchesGoToTheUsernameOrEmailTabByTypeAndShape) {
    REQUIRE_PROVIDER_DNS();
    const auto page = make_page();
    // With no check ticked a launch still has to start a run, as `is_running()` is expected right
    // after it.
    for (QCheckBox* box : page->email_tab()->check_boxes()) box->setChecked(false);
    IdentityOverviewTab* overview = page->overview_tab();
    QSignalSpy requests(overview, &IdentityOverviewTab::start_investigation_requested);

    struct Case {
        const char* identifier;
        const char* type;  // the selector's text
        int tab;
        const char* handle;  // the username search started, or none
        const char* email;   // the e-mail input after the launch, or none
    };
    for (const Case& c : {Case{" jdoe ", "Username", 1, "jdoe", nullptr},
                          Case{"jdoe@example.test", "Username", 1, "jdoe@example.test", nullptr},
                          Case{"jdoe@example.test", "Both (Unified)", 2, nullptr, "jdoe@example.test"},
                          Case{"jdoe", "Both (Unified)", 1, "jdoe", nullptr},
                          Case{"ann@example.test", "Email", 2, nullptr, "ann@example.test"}}) {
        SCOPED_TRACE(std::string(c.identifier) + " / " + c.type);
        page->tabs()->setCurrentIndex(0);
        // The record and the e-mail input are emptied for each case, so one call means this launch
        // made it and the address cannot be left from the case before.
        searches_.calls.clear();
        page->email_tab()->email_input()->clear();
        overview->identifier_input()->setText(c.identifier);
        overview->type_combo()->setCurrentText(c.type);
        QTest::keyClick(overview->identifier_input(), Qt::Key_Return);
        EXPECT_EQ(page->tabs()->currentIndex(), c.tab);
        if (c.handle) {
            ASSERT_EQ(searches_.calls.size(), 1u);
            EXPECT_EQ(searches_.calls[0].handle, c.handle);
            EXPECT_EQ(text(page->username_tab()->input_field()->text()), QString(c.identifier).trimmed().toStdString());
        } else {
            EXPECT_TRUE(searches_.calls.empty());
        }
        if (c.email) {
            EXPECT_EQ(text(page->email_tab()->email_input()->text()), c.email);
            EXPECT_TRUE(page->email_tab()->is_running());
        }
        // The username tab ignores a start while it is searching, so the next case would make no
        // call if this one were still running.
        wait_idle(*page);
    }
    EXPECT_TRUE(desktop_.notifier.messages.empty());

    // The request carries the trimmed identifier, the type word and the category as shown.
    ASSERT_EQ(requests.count(), 5);
    EXPECT_EQ(requests[0], (QVariantList{QString("jdoe"), QString("username"), QString("All Categories")}));
    EXPECT_EQ(requests[2].at(1).toString(), "both");
    EXPECT_EQ(requests[4].at(1).toString(), "email");
    overview->category_combo()->setCurrentText("Social & Messaging");
    overview->identifier_input()->setText("   ");
    overview->start_button()->click();
    EXPECT_EQ(requests.count(), 5);  // blank: nothing
    overview->identifier_input()->setText("x");
    overview->type_combo()->setCurrentText("Username");
    overview->start_button()->click();
    ASSERT_EQ(requests.count(), 6);
    EXPECT_EQ(requests[5].at(2).toString(), "Social & Messaging");
    wait_idle(*page);
}

TEST_F(IdentityPageTest, TheActiveCaseReachesTheBadgeAndEveryTab) {
    const auto page = make_page();
    EXPECT_EQ(text(page->case_badge()->text()), "Active Case: None");
    struct Case {
        const char* id;
        const char* title;
        const char* badge;
        const char* style;
    };
    // With a title the badge shows it whole; without one it falls back to the first eight
    // characters of the id, here "0f8fad5b". The last case clears a case that was active before,
    // so it also proves that the green style is taken back.
    for (const Case& c : {Case{"0f8fad5b-d9cb-469f-a165-70867728950e", "Acme <b>breach</b>",
                               "Active Case: Acme <b>breach</b>", "color: #00ff66; font-weight: 600;"},
                          Case{"0f8fad5b-d9cb-469f-a165-70867728950e", "", "Active Case: 0f8fad5b",
                               "color: #00ff66; font-weight: 600;"},
                          Case{"", "", "Active Case: None", "color: #8b949e;"}}) {
        SCOPED_TRACE(c.badge);
        page->set_active_case(c.id, c.title);
        EXPECT_EQ(text(page->case_badge()->text()), c.badge);
        // A title is free text. As plain text "<b>breach</b>" is shown with its tags; with
        // automatic detection the label could render it as markup.
        EXPECT_EQ(page->case_badge()->textFormat(), Qt::PlainText);
        EXPECT_EQ(text(page->case_badge()->styleSheet()), c.style);
        // An empty id means no case, and the tabs must report it as an absent value and not as an
        // empty string.
        const std::optional<QString> expected = *c.id ? std::optional<QString>(c.id) : std::nullopt;
        EXPECT_EQ(page->active_case_id(), expected);
        EXPECT_EQ(page->username_tab()->active_case_id(), expected);
        EXPECT_EQ(page->email_tab()->active_case_id(), expected);
        EXPECT_EQ(page->correlation_tab()->active_case_id(), expected);
        EXPECT_EQ(page->history_tab()->active_case_id(), expected);
    }
}

TEST_F(IdentityPageTest, SavingFindingsInEitherTabReloadsTheCorrelations) {
    REQUIRE_PROVIDER_DNS();
    const Case c = stored_case("Correlated", "2026-01-01T00:00:00+00:00");
    searches_.adapters = {test::scripted(test::scripted_spec("alpha", "Alpha"), {.status = CheckStatus::FOUND})};
    const auto page = make_page();
    page->set_active_case(QString::fromStdString(c.id), "Correlated");
    EXPECT_EQ(page->correlation_tab()->active_case_id(), QString::fromStdString(c.id));
    EXPECT_TRUE(page->correlation_tab()->correlations().empty());
    // Stored behind the tab's back: only a reload shows them.
    auto store = [&](const std::string& source) {
        EntityCorrelation e;
        e.case_id = c.id;
        e.source_entity = source;
        e.target_entity = source + "-twin";
        // In a lambda a failed ASSERT returns from the lambda only. The test would go on and then
        // fail at the count that follows.
        ASSERT_TRUE(db_.save_correlation(e));
    };

    store("one");
    page->username_tab()->set_username("jdoe");
    wait_idle(*page);
    page->username_tab()->save_button()->click();
    // Exactly one: the save made the tab reload and found the row stored by hand, and the saved
    // finding itself added no correlation.
    EXPECT_EQ(page->correlation_tab()->correlations().size(), 1u);

    store("two");
    // Leaves only the first check ticked, the syntax one, so the run has something to save without
    // the other four.
    for (QCheckBox* box : page->email_tab()->check_boxes()) box->setChecked(box == page->email_tab()->check_boxes()[0]);
    page->email_tab()->set_email(test::FOOTPRINT_ADDRESS);
    wait_idle(*page);
    page->email_tab()->save_button()->click();
    EXPECT_EQ(page->correlation_tab()->correlations().size(), 2u);

    store("three");
    page->refresh();  // as each time the page is shown
    EXPECT_EQ(page->correlation_tab()->correlations().size(), 3u);
    for (const auto& m : desktop_.notifier.messages) EXPECT_NE(text(m.kind), "critical") << text(m.text);
}

TEST_F(IdentityPageTest, HistoryListsIdentityRunsAndLoadPutsThemBackWithoutStarting) {
    const Case a = stored_case("Alpha case", "2026-01-01T00:00:00+00:00");
    store_run("octocat", "octocat", "username", std::nullopt, "2026-02-01T10:00:00.123456+00:00", "completed");
    store_run("Ann@Example.test", "ann@example.test", "email", a.id, "2026-02-02T10:00:00+00:00", "partial");
    // Type, normalized target and status are all empty. The table then falls back to the raw
    // target, takes EMAIL from its at sign and shows "Completed" for the missing status.
    store_run("raw@mail.test", "", "", std::nullopt, "2026-02-03T10:00:00+00:00", "");
    store_run("example.org", "example.org", "domain", a.id, "2026-02-04T10:00:00+00:00", "failed");
    // The same type and case as the run before, but 47 characters long against 11. That length
    // alone keeps it out of the case's list, even though it is the newest run of the case.
    store_run("a-very-long-domain-name-of-the-case.example.org", "a-very-long-domain-name-of-the-case.example.org",
              "domain", a.id, "2026-02-05T10:00:00+00:00", "completed");
    store_run("example.net", "example.net", "domain", std::nullopt, "2026-02-06T10:00:00+00:00", "completed");
    const auto page = make_page();
    QTableWidget* table = page->history_tab()->table();

    // Without a case: the identity-like runs of every case and of none, newest first.
    page->history_tab()->refresh();
    // Of six runs the four domain ones drop out... three remain, whether or not they belong to a
    // case.
    ASSERT_EQ(table->rowCount(), 3);
    const QString short_id = QString::fromStdString(a.id).left(8) + "...";
    EXPECT_EQ(row(table, 0, 5), QStringList({"raw@mail.test", "EMAIL", "Unassigned", "2026-02-03 10:00:00", "Completed"}));
    EXPECT_EQ(row(table, 1, 5), QStringList({"ann@example.test", "EMAIL", short_id, "2026-02-02 10:00:00", "Partial"}));
    // The stored time "2026-02-01T10:00:00.123456+00:00" is cut to whole seconds, and its "T"
    // becomes a space.
    EXPECT_EQ(row(table, 2, 5), QStringList({"octocat", "USERNAME", "Unassigned", "2026-02-01 10:00:00", "Completed"}));
    EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor(Qt::white));

    // With the case: its runs that look like identities or have a short raw target.
    page->set_active_case(QString::fromStdString(a.id), "Alpha case");
    // Setting the case reloads the table without a call to `refresh()`. Three runs belong to the
    // case, and the long domain is left out, so two remain.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(row(table, 0, 5), QStringList({"example.org", "DOMAIN", short_id, "2026-02-04 10:00:00", "Failed"}));
    EXPECT_EQ(row(table, 1, 5).at(0), "ann@example.test");

    // "Load": a domain goes into the username input, an address into the e-mail input; nothing starts.
    auto load = [&](int r) { table->cellWidget(r, 5)->findChild<QPushButton*>()->click(); };
    EXPECT_EQ(text(table->cellWidget(0, 5)->findChild<QPushButton*>()->text()), "Load ↗");
    load(0);
    EXPECT_EQ(page->tabs()->currentIndex(), 1);
    EXPECT_EQ(text(page->username_tab()->input_field()->text()), "example.org");
    load(1);
    EXPECT_EQ(page->tabs()->currentIndex(), 2);
    EXPECT_EQ(text(page->email_tab()->email_input()->text()), "ann@example.test");
    EXPECT_TRUE(searches_.calls.empty());
    EXPECT_FALSE(page->username_tab()->is_searching());
    EXPECT_FALSE(page->email_tab()->is_running());

    // A stored type of email loads into the e-mail tab even without an at sign.
    QSignalSpy spy(page->history_tab(), &IdentityHistoryTab::load_identifier_requested);
    // Emitting the tab's signal directly tests the page's routing alone, with a pair of values
    // that no stored row here would give.
    emit page->history_tab()->load_identifier_requested("plainhandle", "EMAIL");
    EXPECT_EQ(page->tabs()->currentIndex(), 2);
    EXPECT_EQ(text(page->email_tab()->email_input()->text()), "plainhandle");
    EXPECT_FALSE(page->email_tab()->is_running());
}

TEST_F(IdentityPageTest, HistoryReadFailuresLeaveTheTableEmpty) {
    store_run("octocat", "octocat", "username", std::nullopt, "2026-02-01T10:00:00+00:00", "completed");
    IdentityHistoryTab tab(&db_);
    // The constructor already loads the list, so the row is there before any refresh. That makes
    // the later zero a result of the failed read and not of a table that was never filled.
    ASSERT_EQ(tab.table()->rowCount(), 1);
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "DROP TABLE run_observations; DROP TABLE investigation_runs;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    tab.refresh_button()->click();
    EXPECT_EQ(tab.table()->rowCount(), 0);
}

// Names listed in `held` wait until their run's token is cancelled, then fail;
// every other name fails at once. Nothing resolves, so nothing connects.
class HeldResolver final : public HostResolver {
public:
    explicit HeldResolver(std::set<std::string> held) : held_(std::move(held)) {}

    // Runs on the look-up's own thread. The counters tell the test thread where it stands:
    // `waiting_` rises before the wait and falls after it, and `released_lookups_` then records
    // that the look-up really came back. The lock is given up before the throw, at the end of the
    // inner block.
    std::vector<std::string> resolve(const std::string& host) const override {
        if (held_.count(host)) {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            // The predicate covers spurious wake-ups and a look-up that arrives after the release,
            // which passes straight through.
            changed_.wait(lock, [this] { return released_; });
            --waiting_;
            ++released_lookups_;
        }
        throw ResolveError("offline: " + host);
    }
    // The flag is never reset, so calling this twice does no harm. Both runs hook it to their
    // tokens, and whichever is cancelled first frees both look-ups.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int released_lookups() const {
        std::lock_guard lock(mutex_);
        return released_lookups_;
    }

private:
    // Constant after construction, so `resolve()` may search it from several threads without the
    // lock.
    const std::set<std::string> held_;
    // The lock, the condition and the counters are mutable because `resolve()` is const in the
    // interface and must still change them.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool released_ = false;
    mutable int waiting_ = 0;
    mutable int released_lookups_ = 0;
};

TEST_F(IdentityPageTest, ClosingTheWindowMidSearchStopsAndJoinsEveryRun) {
    auto resolver = std::make_shared<HeldResolver>(std::set<std::string>{"gitlab.com", "en.gravatar.com"});
    NetworkOverrides overrides;
    overrides.resolver = resolver;
    auto network = std::make_shared<const NetworkContext>(std::move(overrides));

    auto window = std::make_unique<MainWindow>(nullptr, desktop_.seams(), NewInvestigationPage::RunnerFactory{}, network);
    window->show();
    window->sidebar()->nav_buttons()[2]->click();
    auto* page = qobject_cast<IdentityIntelligencePage*>(window->page_stack()->widget(2));
    ASSERT_NE(page, nullptr);

    // A username search whose GitLab check hangs, the other 24 answered.
    page->username_tab()->set_username("alice");
    IdentityInvestigationWorker* worker = page->username_tab()->current_worker();
    ASSERT_NE(worker, nullptr);
    std::atomic<bool> finished{false};
    // A direct connection runs the lambda on the finishing thread, which is why the flag is
    // atomic. A queued one would need the event loop and would be lost when the worker is
    // destroyed with the window.
    QObject::connect(worker, &QThread::finished, worker, [&finished] { finished = true; }, Qt::DirectConnection);
    // The callback owns a share of the resolver, so it can run safely late in the teardown. If
    // closing did not cancel the run, nothing would release the look-up.
    worker->cancellation_token()->on_cancel([resolver] { resolver->release(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->username_tab()->current_results().size() == 24; }, 20000));
    EXPECT_TRUE(page->username_tab()->is_searching());

    // An e-mail run whose Gravatar look-up hangs (no DNS check: nothing may leave).
    IdentityEmailTab* email = page->email_tab();
    email->check_boxes()[1]->setChecked(false);
    email->set_email("ann@example.org");
    ASSERT_TRUE(email->is_running());
    email->cancellation_token()->on_cancel([resolver] { resolver->release(); });
    // Both look-ups must be inside their wait before the window closes; otherwise the test could
    // pass without anything having been held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolver->waiting() == 2; }, 20000));

    // Closing the only window would otherwise ask the application, which the other tests share, to
    // quit. The setting is put back afterwards.
    QApplication::setQuitOnLastWindowClosed(false);
    window->close();
    // Destroys the window and with it the page and its tabs. The checks after it use only the
    // flag, the resolver and the notifier, as `page`, `worker` and `email` now dangle.
    window.reset();
    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_TRUE(finished.load());                 // the search thread was joined
    EXPECT_EQ(resolver->released_lookups(), 2);   // both held look-ups came back before the window went
    EXPECT_EQ(resolver->waiting(), 0);
    QApplication::processEvents();                // what the runs posted meanwhile goes nowhere
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

}  // namespace
}  // namespace tz
