// The e-mail footprint page, headless, running the real footprint provider
// against loopback services: the six switches, the case selector, runs and
// their end states, the search launchers, logging web mentions and saving
// into a chosen or a new case (and what the store refuses).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "app/ui/pages/email_footprint_page.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/page_header.h"
#include "tests/services/github_fixture.h"
#include "tests/ui/email_fixture.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

using test::FOOTPRINT_ADDRESS;

std::string text(const QString& s) { return s.toStdString(); }
// A button's, check box's or tab's label as shown ("&&" is one "&").
std::string shown(QString label) { return label.replace("&&", "&").toStdString(); }

// Each test builds its page with make_page(), drives it through the same widgets a user would, and
// reads the result from three places: the page itself, desktop_ for messages and opened links, and
// db_ or service_ for what was stored. A run ends asynchronously, so a test has to pass through
// wait_idle() before it looks at findings.
class FootprintPageTest : public test::PageTest {
protected:
    // Runs ahead of each test body, so the DNS requirement is dealt with before a page or a
    // request exists.
    void SetUp() override { REQUIRE_PROVIDER_DNS(); }

    // The key source is moved into the provider, so it has to be given here and a test that needs
    // another one makes another page. The page is shown because isVisible() is false for every
    // child of a hidden window, which would make the checks on the cancel button and progress bar
    // meaningless. It takes pointers to fixture members, and as a local of the test body it is
    // destroyed before them.
    std::unique_ptr<EmailFootprintPage> make_page(BreachKeySource key = nullptr) {
        auto page = std::make_unique<EmailFootprintPage>(nullptr, desktop_.seams(), services_.provider(std::move(key)), &db_);
        page->resize(1200, 900);
        page->show();
        return page;
    }
    // qWaitFor keeps the event loop turning while it polls, so the run can deliver its results;
    // the extra processEvents() handles what was still queued when is_running() turned false. A
    // timeout after 20 seconds fails the test but returns from this helper only, so the caller
    // goes on.
    static void wait_idle(EmailFootprintPage& page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.is_running(); }, 20000));
        QCoreApplication::processEvents();
    }
    // Starts by the button and returns when the run is over. A test that has to look at the
    // running state calls set_email() instead and waits by itself.
    static void run(EmailFootprintPage& page, const QString& address) {
        page.email_input()->setText(address);
        page.investigate_button()->click();
        wait_idle(page);
    }
    static QStringList cases(const EmailFootprintPage& page) {
        QStringList out;
        for (int i = 0; i < page.case_combo()->count(); ++i) out << page.case_combo()->itemText(i);
        return out;
    }
    // Fills all three fields each time, also with empty strings, so nothing from an earlier entry
    // slips in. The address is not set here: the mention takes its target from email_input(),
    // which the test must have filled.
    static void log(EmailFootprintPage& page, const QString& title, const QString& url, const QString& excerpt) {
        page.mention_title_input()->setText(title);
        page.mention_url_input()->setText(url);
        page.mention_excerpt_input()->setPlainText(excerpt);
        page.log_mention_button()->click();
    }
    // Returns a vector because titles need not be unique: saving twice without a chosen case makes
    // two cases of the same title.
    std::vector<Case> cases_titled(const std::string& title) {
        std::vector<Case> out;
        for (const Case& c : service_.list_cases()) {
            if (c.title == title) out.push_back(c);
        }
        return out;
    }
    // Needs at least one recorded message, since back() on an empty container is undefined. Tests
    // that expect silence check messages.empty() instead.
    const test::RecordingNotifier::Message& last_message() const { return desktop_.notifier.messages.back(); }

    // A member of the fixture, which gtest constructs anew for each test, so the checks for zero
    // requests start from this test's own services.
    test::EmailServices services_;
};

TEST_F(FootprintPageTest, BuildsTheSwitchGridTabsAndCaseSelector) {
    // Stored oldest first, so the expected order further down, newest first, can't come from
    // insertion order. The last argument is the number of findings, which the selector shows in
    // brackets.
    stored_case("Older", "2026-01-01T00:00:00+00:00", 2);
    stored_case("Newer", "2026-03-01T00:00:00+00:00", 0);
    const auto page = make_page();
    EXPECT_EQ(text(page->header()->title_label()->text()), "Email Footprint Search");
    EXPECT_EQ(page->header()->badge_label(), nullptr);
    EXPECT_FALSE(page->cancel_button()->isVisible());
    EXPECT_FALSE(page->progress_bar()->isVisible());
    EXPECT_TRUE(page->status_label()->text().isEmpty());
    EXPECT_EQ(cases(*page), QStringList({"None (Unassigned Footprint)", "Newer (0 findings)", "Older (2 findings)"}));
    // Entry 0 stands for no case. The stored cases follow from index 1, which is the index the
    // later tests select.
    EXPECT_EQ(page->case_combo()->currentIndex(), 0);

    struct Cell {
        int row, column;
        const char* label;
        const char* key;
    };
    // The grid has no accessor, so it is reached as the fourth item of the layout that holds the
    // boxes. Adding or removing an item above it shifts the index 3.
    auto* grid = qobject_cast<QGridLayout*>(page->switch_boxes()[0]->parentWidget()->layout()->itemAt(3)->layout());
    ASSERT_NE(grid, nullptr);
    // The order here is that of switch_boxes() and SWITCH_KEYS as well. Box i sits at row i / 3,
    // column i % 3: box 4, the breach records, is at row 1, column 1.
    const std::array<Cell, 6> cells = {{
        {0, 0, "Exact Search Engine Dorks (Browser Query Links)", "syntax_and_dorks"},
        {0, 1, "Domain Mail Routing (MX, SPF, DMARC DNS)", "domain_infrastructure"},
        {0, 2, "Gravatar Public Profile & Hashes (en.gravatar.com)", "gravatar"},
        {1, 0, "OpenPGP Cryptographic Keys (keys.openpgp.org)", "openpgp"},
        {1, 1, "Breach Exposure Records (HIBP API — Requires Key)", "exposure_hibp"},
        {1, 2, "Heuristic Username Discovery (Derived Local-Part)", "heuristic_usernames"},
    }};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(cells[i].key);
        QCheckBox* box = page->switch_boxes()[i];
        EXPECT_EQ(shown(box->text()), cells[i].label);
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(grid->itemAtPosition(cells[i].row, cells[i].column)->widget(), box);
        EXPECT_EQ(EmailFootprintPage::SWITCH_KEYS[i], std::string(cells[i].key));
    }
    EXPECT_EQ(text(page->tabs()->tabText(0)), "Cataloged Observations (0)");
    EXPECT_EQ(shown(page->tabs()->tabText(1)), "Web Mentions & Search Dorks");
    EXPECT_EQ(shown(page->tabs()->tabText(2)), "Ethics & Standards");
    // All three need findings to work on, and a new page has none.
    for (QPushButton* b : {page->save_button(), page->graph_button(), page->export_button()}) {
        EXPECT_FALSE(b->isEnabled());
    }
}

// Return in the address field is enough to trigger the check. The message joins a fixed opening
// with the reason the validation gave, and the request count of zero shows that the refusal comes
// before any network access.
TEST_F(FootprintPageTest, AnAddressThatIsNoEmailStartsNothing) {
    const auto page = make_page();
    page->email_input()->setText("example.test");
    QTest::keyClick(page->email_input(), Qt::Key_Return);
    EXPECT_FALSE(page->is_running());
    EXPECT_EQ(text(last_message().kind), "warning");
    EXPECT_EQ(text(last_message().title), "Invalid Target");
    EXPECT_EQ(text(last_message().text),
              "Please enter a valid email address: Target 'example.test' detected as domain, but email was requested.");
    EXPECT_EQ(services_.server().request_count(), 0u);
}

TEST_F(FootprintPageTest, ARunReportsObservationsAndEdgesAndEnablesWhatTheyAllow) {
    services_.serve_profiles();
    const auto page = make_page();
    QSignalSpy graph(page.get(), &EmailFootprintPage::navigate_to_graph);
    QSignalSpy exports(page.get(), &EmailFootprintPage::navigate_to_export);
    // set_email() fills the field and starts the run without a click. The checks up to wait_idle()
    // look at the running state, so they must stay ahead of it.
    page->set_email(FOOTPRINT_ADDRESS);
    EXPECT_FALSE(page->investigate_button()->isEnabled());
    EXPECT_FALSE(page->email_input()->isEnabled());
    EXPECT_TRUE(page->cancel_button()->isVisible());
    EXPECT_TRUE(page->progress_bar()->isVisible());
    EXPECT_EQ(text(page->status_label()->text()),
              "Investigating public digital footprint for j.doe+news@example.test...");
    wait_idle(*page);

    // The number of findings is taken from the page and not fixed here; the status line, the tab
    // title and the table must all agree with it. Only the three relationships are a fixed
    // expectation.
    const int n = static_cast<int>(page->latest_findings().size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(page->latest_relationships().size(), 3u);
    EXPECT_EQ(text(page->status_label()->text()),
              QStringLiteral("Investigation Complete: %1 observations recorded, 3 graph edges.").arg(n).toStdString());
    EXPECT_EQ(text(page->tabs()->tabText(0)), QStringLiteral("Cataloged Observations (%1)").arg(n).toStdString());
    EXPECT_EQ(static_cast<int>(page->finding_table()->findings().size()), n);
    EXPECT_TRUE(page->investigate_button()->isEnabled());
    EXPECT_TRUE(page->email_input()->isEnabled());
    EXPECT_FALSE(page->cancel_button()->isVisible());
    for (QPushButton* b : {page->save_button(), page->graph_button(), page->export_button()}) {
        EXPECT_TRUE(b->isEnabled());
    }
    // A signal spy counts emissions, so a count of 1 also rules out a button connected twice.
    page->graph_button()->click();
    page->export_button()->click();
    EXPECT_EQ(graph.count(), 1);
    EXPECT_EQ(exports.count(), 1);

    // Every switch cleared: nothing is asked and nothing is found.
    for (QCheckBox* box : page->switch_boxes()) box->setChecked(false);
    // The first run has left its requests in the counter, so it must be emptied before the second
    // run for the zero below to mean anything.
    services_.server().clear_requests();
    run(*page, FOOTPRINT_ADDRESS);
    EXPECT_EQ(services_.server().request_count(), 0u);
    EXPECT_EQ(text(page->status_label()->text()), "Investigation Complete: 0 observations recorded, 0 graph edges.");
    EXPECT_EQ(text(page->tabs()->tabText(0)), "Cataloged Observations (0)");
    // The empty result replaces the earlier one, so the buttons enabled by the first run go back
    // to disabled.
    for (QPushButton* b : {page->save_button(), page->graph_button(), page->export_button()}) {
        EXPECT_FALSE(b->isEnabled());
    }
}

TEST_F(FootprintPageTest, CancelAndFailureEndTheRunWithTheirTexts) {
    // Declared outside the inner block because the route's handler holds it by reference and the
    // route stays registered after the first page is gone.
    test::Latch latch;
    // The path is the local part j.doe+news with its dot and plus removed. The handler blocks in
    // hold(), which keeps the run open for as long as the test needs it.
    services_.server().route("GET", "/jdoenews", [&latch](const test::RecordedRequest&) {
        latch.hold();
        return test::FixtureResponse::text("not here", 404);
    });
    {
        const auto page = make_page();
        page->set_email(FOOTPRINT_ADDRESS);
        // Declared after the page and so destroyed before it: if the wait below fails and returns
        // early, the held request is let go before the page is torn down.
        test::ReleaseOnExit release{latch};
        // Cancelling only once the handler has been entered makes sure a request is really in
        // flight, not that the run has yet to begin or is already over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
        page->cancel_button()->click();
        EXPECT_EQ(text(page->status_label()->text()), "Aborting active queries, please wait...");
        latch.release();
        // Cancelling has two stages: the button only announces the abort, and the final text comes
        // when the held request has returned and the run has ended.
        wait_idle(*page);
        EXPECT_EQ(text(page->status_label()->text()), "Investigation cancelled by user.");
        // The user asked for the cancellation, so it is told in the status line alone, with no
        // message box, and no findings are kept.
        EXPECT_TRUE(desktop_.notifier.messages.empty());
        EXPECT_TRUE(page->latest_findings().empty());
    }
    // The exception comes out of the key source during the run. Its text must reach the user in
    // two forms: with "Error: " in front on the status line, and bare in the message.
    const auto page = make_page([]() -> std::optional<std::string> { throw std::runtime_error("keyring locked"); });
    run(*page, FOOTPRINT_ADDRESS);
    EXPECT_EQ(text(page->status_label()->text()), "Error: keyring locked");
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Investigation Error");
    EXPECT_EQ(text(last_message().text), "keyring locked");
}

TEST_F(FootprintPageTest, LaunchersSearchTheNormalisedAddressOrTheExample) {
    const auto page = make_page();
    // Hides tz::Case within this test; here it is just an input with its expected query.
    struct Case {
        const char* input;
        const char* q;
    };
    for (const Case& c : {Case{"", "%22jdoe%40example.com%22"}, Case{" a+b@Example.TEST ", "%22a%2Bb%40example.test%22"}}) {
        SCOPED_TRACE(c.input);
        // Emptied for each input, so the count of five below belongs to this round alone.
        desktop_.links.opened.clear();
        page->email_input()->setText(c.input);
        for (QPushButton* b : page->launcher_buttons()) b->click();
        const std::string q = c.q;
        ASSERT_EQ(desktop_.links.opened.size(), 5);
        const std::vector<std::string> expected = {
            "https://www.google.com/search?q=" + q, "https://duckduckgo.com/?q=" + q,
            "https://www.bing.com/search?q=" + q, "https://github.com/search?q=" + q + "&type=code",
            "https://duckduckgo.com/?q=site:pastebin.com+" + q};
        // FullyEncoded keeps the escapes in the text; the default form may decode some of them and
        // hide an encoding mistake.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(desktop_.links.opened[i].toString(QUrl::FullyEncoded).toStdString(), expected[i]);
    }
    QStringList names;
    for (QPushButton* b : page->launcher_buttons()) names << b->text();
    EXPECT_EQ(names, QStringList({"Google Search", "DuckDuckGo", "Bing Search", "GitHub Code", "Pastebin Dork"}));
}

TEST_F(FootprintPageTest, MentionsAreCheckedLoggedAndKeptUntilTheNextRun) {
    const auto page = make_page();
    page->email_input()->setText(FOOTPRINT_ADDRESS);
    // Everything but the title is filled in, so the refusal can only come from the missing title.
    // The excerpt is not in the list of required fields, and a later entry leaves it empty.
    log(*page, "", "https://security.example.org/a/1", "text");
    EXPECT_EQ(text(last_message().title), "Validation Error");
    EXPECT_EQ(text(last_message().text), "Target email, title, and source URL are required to log evidence.");
    EXPECT_TRUE(page->latest_findings().empty());

    // No case selected: the mention stays in this session.
    page->tabs()->setCurrentIndex(1);
    // The blanks around all three values must be gone from the stored finding, while those inside
    // stay. The second tab was selected first so that the jump back to the first one can be seen.
    log(*page, " Advisory #104 ", " https://security.example.org/a/104 ", "  jdoe reported it.  ");
    EXPECT_EQ(text(last_message().title), "Evidence Logged");
    EXPECT_EQ(text(last_message().text), "Web mention added to current observation session.");
    ASSERT_EQ(page->latest_findings().size(), 1u);
    // Refers to the finding in the session's list, so it is to be read only before the next log()
    // adds to that list.
    const Finding& mention = page->latest_findings()[0];
    EXPECT_EQ(mention.case_id, std::nullopt);
    EXPECT_EQ(mention.target_value, FOOTPRINT_ADDRESS);
    EXPECT_EQ(mention.category, "Public Web Mentions");
    EXPECT_EQ(mention.title, "Manual Evidence: Advisory #104");
    EXPECT_EQ(mention.summary_value, "jdoe reported it. (Source: https://security.example.org/a/104)");
    EXPECT_EQ(mention.raw_data, (json{{"title", "Advisory #104"}, {"url", "https://security.example.org/a/104"},
                                      {"excerpt", "jdoe reported it."}, {"type", "manual_analyst_entry"}}));
    EXPECT_EQ(mention.provider, "Analyst Verified Web Discovery");
    EXPECT_EQ(mention.source_url, "https://security.example.org/a/104");
    EXPECT_EQ(mention.confidence, ConfidenceLevel::HIGH);
    EXPECT_EQ(mention.verification_status, VerificationStatus::OBSERVED);
    EXPECT_EQ(mention.limitations, "Manually confirmed by investigator via public search engine mention.");
    EXPECT_EQ(page->finding_table()->findings().size(), 1u);
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    // Only the mention's own fields are emptied. The address stays, and the following entries rely
    // on it.
    EXPECT_TRUE(page->mention_title_input()->text().isEmpty());
    EXPECT_TRUE(page->mention_url_input()->text().isEmpty());
    EXPECT_TRUE(page->mention_excerpt_input()->toPlainText().isEmpty());
    EXPECT_EQ(text(page->tabs()->tabText(0)), "Cataloged Observations (0)");  // not recounted
    EXPECT_EQ(services_.server().request_count(), 0u);                        // the URL is never fetched

    // A selected case stores it at once; a case gone meanwhile says so.
    const Case c = stored_case("Dossier", "2026-01-01T00:00:00+00:00");
    // The page filled its selector before this case existed, so index 1 is there only after a
    // refresh.
    page->refresh_cases();
    page->case_combo()->setCurrentIndex(1);
    log(*page, "Second", "https://example.org/2", "");
    EXPECT_EQ(text(last_message().text), "Web mention successfully recorded into case dossier.");
    const auto stored = db_.get_findings_for_case(c.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "Manual Evidence: Second");
    // The summary is the excerpt followed by " (Source: ...)", so an empty excerpt leaves the
    // leading blank.
    EXPECT_EQ(stored[0].summary_value, " (Source: https://example.org/2)");
    // The selector still holds the id of the deleted case, so the next entry tries to store into a
    // case that no longer exists.
    ASSERT_TRUE(db_.delete_case(c.id));
    log(*page, "Third", "https://example.org/3", "x");
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Evidence Not Saved");
    // One mention without a case, one stored and one refused: the failed write does not take the
    // third out of the session.
    EXPECT_EQ(page->latest_findings().size(), 3u);  // still in the session

    // A finished run replaces the logged mentions.
    for (QCheckBox* box : page->switch_boxes()) box->setChecked(box == page->switch_boxes()[0]);
    // With only the first switch on, the run yields a single finding, so a size of 1 shows that
    // all three mentions are gone.
    run(*page, FOOTPRINT_ADDRESS);
    ASSERT_EQ(page->latest_findings().size(), 1u);
    EXPECT_EQ(page->latest_findings()[0].title, "Exact-Match Search Engine Query Links");
}

TEST_F(FootprintPageTest, SavingWithoutACaseMakesANewOneEachTime) {
    const auto page = make_page();
    page->email_input()->setText(FOOTPRINT_ADDRESS);
    page->save_button()->click();  // nothing to save yet: no case, no message
    EXPECT_TRUE(desktop_.notifier.messages.empty());
    EXPECT_TRUE(service_.list_cases().empty());

    // A run of the search links alone, then a mention logged on top of it.
    for (QCheckBox* box : page->switch_boxes()) box->setChecked(box == page->switch_boxes()[0]);
    run(*page, FOOTPRINT_ADDRESS);
    // Has to come after the run, because a finished run would replace it. One finding from the run
    // and this one make the 2 in the message.
    log(*page, "Advisory", "https://security.example.org/a/104", "mention");
    page->save_button()->click();
    EXPECT_EQ(text(last_message().kind), "information");
    EXPECT_EQ(text(last_message().title), "Case Saved");
    EXPECT_EQ(text(last_message().text), "Successfully saved 2 email observations to case dossier.");
    const std::string title = std::string("Email Footprint: ") + FOOTPRINT_ADDRESS;
    auto made = cases_titled(title);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].description, std::string("Automated email footprint investigation for ") + FOOTPRINT_ADDRESS);
    EXPECT_EQ(made[0].tags, (std::vector<std::string>{"email-osint", "footprint"}));
    EXPECT_EQ(db_.get_findings_for_case(made[0].id).size(), 2u);
    // Saving reloads the selector, so the new case is listed with its count, but it is not
    // selected. That is why the next save makes another case and doesn't add to this one.
    EXPECT_EQ(cases(*page), QStringList({"None (Unassigned Footprint)", QString::fromStdString(title + " (2 findings)")}));
    EXPECT_EQ(page->case_combo()->currentIndex(), 0);

    // A further case, with copies: the first one keeps what it was told it has.
    page->save_button()->click();
    made = cases_titled(title);
    // Both cases must hold 2 findings. Had the second save moved the findings over, the first case
    // would be left with 0; as the counts are equal, the order of the two cases doesn't matter.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(db_.get_findings_for_case(made[0].id).size(), 2u);
    EXPECT_EQ(db_.get_findings_for_case(made[1].id).size(), 2u);
}

TEST_F(FootprintPageTest, SavingIntoAChosenCaseStoresFindingsAndEdgesOrReportsTheRefusal) {
    services_.serve_profiles();
    const Case c = stored_case("Chosen", "2026-01-01T00:00:00+00:00");
    const auto page = make_page();
    // Selected before the run, because the findings get their case id from the selection at that
    // moment.
    page->case_combo()->setCurrentIndex(1);
    run(*page, FOOTPRINT_ADDRESS);
    const std::size_t n = page->latest_findings().size();
    for (const Finding& f : page->latest_findings()) EXPECT_EQ(f.case_id, c.id);  // the case taken at the start

    // Selected again, so the target of the save doesn't depend on what the run left in the
    // selector.
    page->case_combo()->setCurrentIndex(1);
    page->save_button()->click();
    EXPECT_EQ(text(last_message().title), "Case Saved");
    EXPECT_EQ(db_.get_findings_for_case(c.id).size(), n);
    EXPECT_EQ(db_.get_relationships_for_case(c.id).size(), 3u);

    ASSERT_TRUE(db_.delete_case(c.id));
    // The page takes the case id from the entry's data and not from its text, so this entry leads
    // the save to a case that is gone.
    page->case_combo()->addItem("Deleted", QString::fromStdString(c.id));
    page->case_combo()->setCurrentIndex(page->case_combo()->count() - 1);
    page->save_button()->click();
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Case Save Failed");
    // The findings and edges are still in the session, so the totals are n and 3, while nothing
    // could be stored for either.
    EXPECT_EQ(text(last_message().text),
              QStringLiteral("The case store refused part of the save: stored 0 of %1 findings and 0 of 3 relationships.")
                  .arg(n)
                  .toStdString());
}

}  // namespace
}  // namespace tz
