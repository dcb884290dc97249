// The identity page's e-mail tab, headless, running the real e-mail footprint
// provider against loopback services (HTTPS fixture and nsd): address checks,
// the switches, findings and search links, cancellation, failures, saving into
// the active case and a save the store refuses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <set>

#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/identity_email_tab.h"
#include "tests/services/github_fixture.h"
#include "tests/ui/email_fixture.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

using test::FOOTPRINT_ADDRESS;

// Starts e-mail investigations in an IdentityEmailTab and checks its widgets, message boxes and
// saved records. A run is asynchronous: set_email, Enter or the button starts it, and the test has
// to keep the event loop turning until the tab reports idle before it reads results. Routes on the
// local server must be in place before the run that needs them. To look at a run midway, a test
// blocks one server answer with a latch, acts on the tab, and releases the latch before waiting
// for the end.
std::string text(const QString& s) { return s.toStdString(); }

class EmailTabTest : public test::PageTest {
protected:
    // The DNS requirement is checked ahead of each test body, since the runs need name lookups.
    void SetUp() override { REQUIRE_PROVIDER_DNS(); }

    // The optional key source is handed to the provider and called during a run, not here; a
    // source that throws therefore makes the run fail, not the construction.
    std::unique_ptr<IdentityEmailTab> make_tab(BreachKeySource key = nullptr) {
        auto tab = std::make_unique<IdentityEmailTab>(nullptr, desktop_.seams(), services_.provider(std::move(key)), &db_);
        tab->resize(1100, 700);
        tab->show();
        return tab;
    }
    static void wait_idle(IdentityEmailTab& tab) {
        // qWaitFor processes events while it polls, which lets the end of the run reach the tab; a
        // plain sleep would block it. The limit is 20 seconds, and a timeout leaves only this
        // helper, not the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.is_running(); }, 20000));
        // One more pass delivers events that were still queued when the tab turned idle.
        QCoreApplication::processEvents();
    }
    // Setting the address already starts the investigation, so no click is needed.
    static void run(IdentityEmailTab& tab, const QString& address) {
        tab.set_email(address);
        wait_idle(tab);
    }
    // Reads the visible table, not latest_findings(); after a cancelled run the two differ.
    static QStringList titles(const IdentityEmailTab& tab) {
        QStringList out;
        for (const Finding& f : tab.finding_table()->findings()) out << QString::fromStdString(f.title);
        return out;
    }
    // Works for the name and address columns, which hold items. Column 2 of the link table holds
    // button widgets instead.
    static QStringList column(QTableWidget* table, int c) {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r) out << table->item(r, c)->text();
        return out;
    }
    // Holds GitHub's answer for the handle until `latch` is released.
    void hold_handle(test::Latch& latch) {
        // The path is the handle derived from the address, j.doe+news becoming jdoenews. The latch
        // is captured by reference, so it must live until the blocked request has been let go. The
        // late answer is a 404, so this site yields no match.
        services_.server().route("GET", "/jdoenews", [&latch](const test::RecordedRequest&) {
            latch.hold();
            return test::FixtureResponse::text("not here", 404);
        });
    }
    // Needs at least one recorded message, so it suits only tests in which a box has appeared.
    const test::RecordingNotifier::Message& last_message() const { return desktop_.notifier.messages.back(); }

    // A fixture member, so the services outlive the tab that each test creates locally.
    test::EmailServices services_;
};

TEST_F(EmailTabTest, BlankOrMalformedAddressesStartNothing) {
    const auto tab = make_tab();
    struct Case {
        const char* input;
        const char* warning;  // null: silently nothing
    };
    // The third input shows what the warning quotes: spaces trimmed and the domain lower-cased,
    // but the capitals before the @ kept.
    for (const Case& c : {Case{"   ", nullptr}, Case{"jdoe", "'jdoe' is not a valid RFC 5322 email format."},
                          Case{" JDoe@Example ", "'JDoe@example' is not a valid RFC 5322 email format."},
                          Case{"a b@example.test", "'a b@example.test' is not a valid RFC 5322 email format."}}) {
        SCOPED_TRACE(c.input);
        // Cleared for each input, so that the count of one below belongs to this input alone.
        desktop_.notifier.messages.clear();
        tab->email_input()->setText(c.input);
        QTest::keyClick(tab->email_input(), Qt::Key_Return);
        EXPECT_FALSE(tab->is_running());
        if (!c.warning) {
            EXPECT_TRUE(desktop_.notifier.messages.empty());
            continue;
        }
        ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
        EXPECT_EQ(text(last_message().kind), "warning");
        EXPECT_EQ(text(last_message().title), "Invalid Email");
        EXPECT_EQ(text(last_message().text), c.warning);
    }
    // Checked once after the loop: none of the inputs, blank or malformed, led to a request.
    EXPECT_EQ(services_.server().request_count(), 0u);
}

TEST_F(EmailTabTest, ARunShowsItsFindingsAndTheSearchLinksOfTheAddress) {
    services_.serve_profiles();
    const auto tab = make_tab();
    EXPECT_EQ(tab->switches(), (EnabledSubchecks{{"syntax_and_dorks", true}, {"domain_infrastructure", true},
                                                 {"gravatar", true}, {"openpgp", true}, {"exposure_hibp", true},
                                                 {"heuristic_usernames", true}}));
    // The padding checks that the address is trimmed. The state checks below come before any event
    // is processed, so they see the tab as the start of the run left it.
    tab->set_email(QStringLiteral("  %1 ").arg(FOOTPRINT_ADDRESS));
    EXPECT_TRUE(tab->is_running());
    EXPECT_FALSE(tab->investigate_button()->isEnabled());
    EXPECT_TRUE(tab->cancel_button()->isEnabled());
    EXPECT_TRUE(tab->progress_bar()->isVisible());
    EXPECT_EQ(tab->progress_bar()->maximum(), 0);  // busy
    wait_idle(*tab);

    EXPECT_TRUE(tab->investigate_button()->isEnabled());
    EXPECT_FALSE(tab->cancel_button()->isEnabled());
    EXPECT_FALSE(tab->progress_bar()->isVisible());
    EXPECT_TRUE(desktop_.notifier.messages.empty());
    const QStringList shown = titles(*tab);
    for (const char* title : {"Exact-Match Search Engine Query Links", "Domain Mail Exchanger (MX) Routing",
                              "Gravatar Public Profile (Direct Evidence)", "Authorized Breach Exposure Checks",
                              "Possible Username Matches for 'jdoenews' (1)"}) {
        // Tests for presence only, so further findings or another order do not fail it; the joined
        // list is printed to show what did arrive.
        EXPECT_TRUE(shown.contains(title)) << title << " in " << text(shown.join(" | "));
    }
    EXPECT_EQ(tab->latest_findings().size(), static_cast<std::size_t>(shown.size()));
    EXPECT_EQ(tab->latest_relationships().size(), 3u);  // two mail exchangers and the profile
    EXPECT_TRUE(tab->save_button()->isEnabled());

    // The links: the address as typed (trimmed), quoted and encoded.
    const std::string q = "%22j.doe%2Bnews%40example.test%22";
    EXPECT_EQ(column(tab->link_table(), 0),
              QStringList({"Google Search", "DuckDuckGo", "Bing Search", "GitHub Code Search", "Pastebin Mentions",
                           "Wayback Machine"}));
    // The plus sign must become %2B, because a bare plus in a query string is read as a space. The
    // last link takes only the domain, not the whole address.
    EXPECT_EQ(column(tab->link_table(), 1),
              QStringList({QString::fromStdString("https://www.google.com/search?q=" + q),
                           QString::fromStdString("https://duckduckgo.com/?q=" + q),
                           QString::fromStdString("https://www.bing.com/search?q=" + q),
                           QString::fromStdString("https://github.com/search?q=" + q + "&type=code"),
                           QString::fromStdString("https://duckduckgo.com/?q=site:pastebin.com+" + q),
                           "https://web.archive.org/web/*/example.test"}));
    EXPECT_EQ(tab->link_table()->item(0, 0)->foreground().color(), QColor(Qt::white));
    EXPECT_EQ(tab->link_table()->item(0, 1)->foreground().color(), QColor(Qt::cyan));
    // Row 5 is the archive link; its button must open the same address that column 1 displays.
    auto* launch = tab->link_table()->cellWidget(5, 2)->findChild<QPushButton*>();
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(text(launch->text()), "Launch ↗");
    EXPECT_EQ(launch->height(), 24);
    launch->click();
    ASSERT_EQ(desktop_.links.opened.size(), 1);
    EXPECT_EQ(desktop_.links.opened[0], QUrl("https://web.archive.org/web/*/example.test"));
}

TEST_F(EmailTabTest, ClearedBoxesStillRunTheHandleCheckAndTheLinksFollowTheInputAtTheEnd) {
    test::Latch latch;
    hold_handle(latch);
    const auto tab = make_tab();
    // With every switch off, whatever requests remain come from the handle check that has no box
    // of its own here.
    for (QCheckBox* box : tab->check_boxes()) box->setChecked(false);
    tab->set_email(FOOTPRINT_ADDRESS);
    // Declared after the latch, so it is destroyed first: if an assertion leaves the test early,
    // the blocked answer is still released while the latch exists.
    test::ReleaseOnExit release{latch};
    // Once the latch is entered, the request has reached the server and the run is certainly under
    // way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
    // Edited while the run is active: the links use the new text, the checks the old.
    tab->email_input()->setText(" Other@Example.org ");
    latch.release();
    wait_idle(*tab);

    // The allowed hosts are the four sites of the handle check. The list cannot be empty, since
    // the latch was entered by one of these requests.
    for (const std::string& path : services_.paths()) {
        EXPECT_TRUE(path.starts_with("github.test/") || path.starts_with("gitlab.test/") ||
                    path.starts_with("hn.test/") || path.starts_with("reddit.test/"))
            << path;
    }
    EXPECT_TRUE(tab->finding_table()->findings().empty());
    EXPECT_FALSE(tab->save_button()->isEnabled());
    ASSERT_EQ(tab->link_table()->rowCount(), 6);
    // Here the typed capitals survive, in the domain too; only the spaces are gone.
    EXPECT_EQ(text(tab->link_table()->item(0, 1)->text()), "https://www.google.com/search?q=%22Other%40Example.org%22");
    EXPECT_EQ(text(tab->link_table()->item(5, 1)->text()), "https://web.archive.org/web/*/Example.org");
}

TEST_F(EmailTabTest, CancelEndsInTheCancelledBoxWithEmptyTablesAndTheSaveStateKept) {
    services_.serve_profiles();
    const auto tab = make_tab();
    // A complete first run gives the tab findings to save, which the cancelled second run must not
    // take away.
    run(*tab, FOOTPRINT_ADDRESS);
    ASSERT_TRUE(tab->save_button()->isEnabled());
    const std::size_t kept = tab->latest_findings().size();

    test::Latch latch;
    // Installed after the first run, so only the second one blocks.
    hold_handle(latch);
    tab->investigate_button()->click();
    test::ReleaseOnExit release{latch};
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
    // The tables are emptied when a run starts, not when it ends, so old results are not on view
    // next to a new search.
    EXPECT_TRUE(tab->finding_table()->findings().empty());
    EXPECT_EQ(tab->link_table()->rowCount(), 0);
    // One run at a time: Enter does nothing now.
    QTest::keyClick(tab->email_input(), Qt::Key_Return);
    // Cancel must come before the release; the other way round, the run could finish normally
    // first.
    tab->cancel_button()->click();
    latch.release();
    wait_idle(*tab);

    EXPECT_EQ(text(last_message().kind), "information");
    EXPECT_EQ(text(last_message().title), "Cancelled");
    EXPECT_EQ(text(last_message().text), "Email investigation cancelled by analyst.");
    EXPECT_TRUE(tab->finding_table()->findings().empty());
    EXPECT_EQ(tab->link_table()->rowCount(), 0);
    EXPECT_TRUE(tab->save_button()->isEnabled());
    // Saving works from latest_findings(), which still holds the first run although the tables are
    // empty.
    EXPECT_EQ(tab->latest_findings().size(), kept);
    EXPECT_TRUE(tab->investigate_button()->isEnabled());
}

TEST_F(EmailTabTest, AProviderFailureEndsInTheErrorBox) {
    // The exception thrown during the run has to come back to the tab as text, which the box shows
    // on its second line.
    const auto tab = make_tab([]() -> std::optional<std::string> { throw std::runtime_error("secret store is locked"); });
    run(*tab, FOOTPRINT_ADDRESS);
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Error");
    EXPECT_EQ(text(last_message().text), "Email investigation error:\nsecret store is locked");
    EXPECT_EQ(tab->link_table()->rowCount(), 0);
    EXPECT_FALSE(tab->save_button()->isEnabled());
    EXPECT_TRUE(tab->investigate_button()->isEnabled());
}

TEST_F(EmailTabTest, SavesEveryFindingAndRelationshipIntoTheActiveCase) {
    services_.serve_profiles();
    const auto tab = make_tab();
    QSignalSpy saved(tab.get(), &IdentityEmailTab::findings_saved);
    run(*tab, FOOTPRINT_ADDRESS);
    // Taken from the run and not written as a constant, so the save checks hold for whatever
    // number of findings the provider returns.
    const int n = static_cast<int>(tab->latest_findings().size());

    tab->save_button()->click();
    EXPECT_EQ(text(last_message().title), "No Active Case");
    EXPECT_EQ(text(last_message().text), "Please select or create an active case first.");
    // Without a case the save stops at the message box and the signal stays silent.
    EXPECT_EQ(saved.count(), 0);

    const Case c = stored_case("Mailbox", "2026-01-01T00:00:00+00:00");
    tab->set_active_case(QString::fromStdString(c.id));
    tab->save_button()->click();
    EXPECT_EQ(text(last_message().kind), "information");
    EXPECT_EQ(text(last_message().title), "Saved");
    EXPECT_EQ(text(last_message().text), QStringLiteral("Successfully saved %1 findings to active case.").arg(n).toStdString());
    ASSERT_EQ(saved.count(), 1);
    // takeFirst also removes the entry, so the spy counts from zero again. The two further saves
    // that succeed below bring it to 2, and the refused one must leave it there.
    EXPECT_EQ(saved.takeFirst().at(0).toInt(), n);
    EXPECT_EQ(static_cast<int>(db_.get_findings_for_case(c.id).size()), n);
    const auto edges = db_.get_relationships_for_case(c.id);
    ASSERT_EQ(edges.size(), 3u);
    for (const Relationship& e : edges) EXPECT_EQ(e.case_id, c.id);

    // Saving again replaces the same records; saving into another case then
    // stores copies there and leaves the first case as it was.
    tab->save_button()->click();
    EXPECT_EQ(static_cast<int>(db_.get_findings_for_case(c.id).size()), n);
    const Case other = stored_case("Other", "2026-01-02T00:00:00+00:00");
    tab->set_active_case(QString::fromStdString(other.id));
    tab->save_button()->click();
    // The total for the first case is unchanged, so the findings were copied and not moved.
    EXPECT_EQ(static_cast<int>(db_.get_findings_for_case(c.id).size()), n);
    EXPECT_EQ(db_.get_relationships_for_case(c.id).size(), 3u);
    EXPECT_EQ(static_cast<int>(db_.get_findings_for_case(other.id).size()), n);
    const auto copied = db_.get_relationships_for_case(other.id);
    ASSERT_EQ(copied.size(), 3u);
    std::set<std::string> other_ids;
    for (const Finding& f : db_.get_findings_for_case(other.id)) other_ids.insert(f.id);
    // Each copied relationship must name a finding of the new case as its evidence. Copies get ids
    // of their own, so a link left on the old id would point into the first case.
    for (const Relationship& e : copied) EXPECT_TRUE(other_ids.count(*e.evidence_finding_id)) << e.target_node;
    tab->set_active_case(QString::fromStdString(c.id));

    // A case deleted meanwhile: nothing stored, and the box says so.
    ASSERT_TRUE(db_.delete_case(c.id));
    // The case was deleted directly in the database, so the tab still holds its id and learns of
    // the loss only from the refused save.
    tab->save_button()->click();
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Save Failed");
    EXPECT_EQ(text(last_message().text),
              QStringLiteral("The case store refused part of the save: stored 0 of %1 findings and 0 of 3 "
                             "relationships.")
                  .arg(n)
                  .toStdString());
    EXPECT_EQ(saved.count(), 2);  // nothing new reached the case
}

}  // namespace
}  // namespace tz
