// The new-investigation page driven through its widgets, with investigations
// run by the real engine and worker over fake providers and a test database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/new_investigation_page.h"
#include "app/ui/widgets/finding_table.h"
#include "tests/ui/investigation_fakes.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

using test::Gate;
using test::Roster;

// Each test gets its own database file in a temporary directory, and the page and `cases_` work on
// that same database, so what the page stores can be checked through the service without asking
// the page. The desktop is a fake whose notifier records message boxes in a list, so no real
// dialog blocks a test.
class NewInvestigationPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely
        // on the directory, database and page being there.
        ASSERT_TRUE(dir_.isValid());
        // The database comes first because the service, the runners and the page all take its raw
        // pointer and do not own it.
        db_ = std::make_unique<DatabaseManager>(dir_.filePath("cases.db").toStdString());
        cases_ = std::make_unique<CaseService>(db_.get());
        // Two findings with one edge, and two failing providers.
        roster_ = {test::finding_provider("Fake DNS", {"A record", "MX record"}, true),
                   test::failing_provider("Fake RDAP", "registry unreachable"),
                   test::failing_provider("Fake TLS", "handshake failed")};
        // The runners get a callable that copies `roster_` when asked, not the list itself. A test
        // can therefore change `roster_` after the page exists, and the next run uses the new
        // providers.
        page_ = std::make_unique<NewInvestigationPage>(
            nullptr, desktop_.seams(), test::fake_runners(db_.get(), [this] { return roster_; }), db_.get());
    }

    // The page goes first, while the database, the fake desktop and the roster it was built over
    // still exist.
    void TearDown() override { page_.reset(); }

    // Launches `target` and waits for the run's outcome to be handled.
    void run(const QString& target) {
        page_->target_input()->setText(target);
        page_->launch_button()->click();
        // The run must be under way as soon as the click returns. Without this check a refused
        // target would satisfy the wait below at once and look like a finished run. A failed
        // assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(page_->is_running());
        // qWaitFor keeps processing events while it polls, so queued signals still reach the page.
        // It gives up after 10000 ms.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page_->is_running(); }, 10000));
    }

    // Looks the case up by the id kept as item data, because the visible text also holds a finding
    // count that changes with each save. A case created behind the page's back must first be
    // brought in with refresh_cases_dropdown, else findData returns -1 and the check fails.
    void choose_case(const std::string& case_id) {
        const int index = page_->case_choice()->findData(QString::fromStdString(case_id));
        ASSERT_GE(index, 0);
        page_->case_choice()->setCurrentIndex(index);
    }

    // Keeps the order of the dropdown, so comparing the whole list checks the sorting as well as
    // the texts.
    QStringList case_entries() const {
        QStringList entries;
        for (int i = 0; i < page_->case_choice()->count(); ++i) entries << page_->case_choice()->itemText(i);
        return entries;
    }

    // A set makes comparisons independent of the order in which findings are read, and its size
    // counts distinct ids.
    std::set<std::string> finding_ids(const std::string& case_id) {
        std::set<std::string> ids;
        for (const Finding& f : cases_->get_findings_for_case(case_id)) ids.insert(f.id);
        return ids;
    }

    // Declared first and so destroyed last: the database object is gone before the directory with
    // its file is removed.
    QTemporaryDir dir_;
    std::unique_ptr<DatabaseManager> db_;
    std::unique_ptr<CaseService> cases_;
    test::FakeDesktop desktop_;
    Roster roster_;
    std::unique_ptr<NewInvestigationPage> page_;
};

TEST_F(NewInvestigationPageTest, ShowsTheDetectedTypeAndCanonicalFormWhileTyping) {
    struct Case {
        QString typed, type, normalized;
    };
    const std::vector<Case> cases = {
        {"8.8.8.8", "Detected Type: IPV4", "Normalized: 8.8.8.8"},
        {"  Example.COM  ", "Detected Type: DOMAIN", "Normalized: example.com"},
        {"Analyst@Example.COM", "Detected Type: EMAIL", "Normalized: Analyst@example.com"},
        {"https://Example.com:443/login", "Detected Type: URL", "Normalized: https://example.com/login"},
        {"Night_Owl", "Detected Type: USERNAME", "Normalized: Night_Owl"},
        // No canonical form: the port is no number from 0 to 65535.
        {"https://example.com:99999", "Detected Type: URL", "Normalized: -"},
        {"   ", "Detected Type: None", "Normalized: -"},
    };
    for (const Case& c : cases) {
        // keyClicks adds to the text already there, so the field has to be emptied before each
        // row.
        page_->target_input()->clear();
        QTest::keyClicks(page_->target_input(), c.typed);
        EXPECT_EQ(page_->type_label()->text().toStdString(), c.type.toStdString()) << c.typed.toStdString();
        EXPECT_EQ(page_->normalized_label()->text().toStdString(), c.normalized.toStdString())
            << c.typed.toStdString();
    }
    // Setting the target from code must update both labels just as typing does.
    page_->set_target(QStringLiteral("2001:DB8::1"));
    EXPECT_EQ(page_->target_input()->text(), "2001:DB8::1");
    EXPECT_EQ(page_->type_label()->text(), "Detected Type: IPV6");
    EXPECT_EQ(page_->normalized_label()->text(), "Normalized: 2001:db8::1");
    page_->target_input()->clear();
    EXPECT_EQ(page_->type_label()->text(), "Detected Type: None");
    EXPECT_EQ(page_->normalized_label()->text(), "Normalized: -");
    // Typed text is shown as text, never as markup.
    EXPECT_EQ(page_->normalized_label()->textFormat(), Qt::PlainText);
}

// Covers both ways to start, the button and the Return key, and checks that a refused target
// leaves no worker and no status text behind.
TEST_F(NewInvestigationPageTest, RefusesAnInvalidTargetBeforeStartingAnything) {
    for (const QString& target : {QString(), QStringLiteral("   ")}) {
        // Emptied on each pass so that the size check counts the box of this pass alone.
        desktop_.notifier.messages.clear();
        page_->target_input()->setText(target);
        page_->launch_button()->click();
        ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
        EXPECT_EQ(desktop_.notifier.messages[0].kind, "warning");
        EXPECT_EQ(desktop_.notifier.messages[0].title, "Invalid Target");
        EXPECT_EQ(desktop_.notifier.messages[0].text, "Target input cannot be empty.");
    }
    page_->target_input()->setText(QStringLiteral("no spaces allowed here!"));
    QTest::keyClick(page_->target_input(), Qt::Key_Return);
    // The list was not emptied after the last pass, so its box is still at index 0 and the new one
    // is at index 1.
    ASSERT_EQ(desktop_.notifier.messages.size(), 2u);
    EXPECT_EQ(desktop_.notifier.messages[1].title, "Invalid Target");
    EXPECT_EQ(page_->current_worker(), nullptr);
    EXPECT_FALSE(page_->is_running());
    EXPECT_TRUE(page_->status_label()->text().isEmpty());
}

TEST_F(NewInvestigationPageTest, RunShowsProgressThenTheFindingsAndEnablesTheActions) {
    Gate gate;
    // The gated provider joins the three from SetUp, making four, and holds the run open until the
    // gate is opened. This gives the test a steady moment to look at the running state.
    roster_.push_back(test::gated_provider(gate, false));
    QSignalSpy finished(page_.get(), &NewInvestigationPage::investigation_finished);
    EXPECT_FALSE(page_->save_button()->isEnabled());
    EXPECT_FALSE(page_->graph_button()->isEnabled());
    EXPECT_FALSE(page_->export_button()->isEnabled());

    page_->target_input()->setText(QStringLiteral("  Example.com "));
    page_->launch_button()->click();
    EXPECT_FALSE(page_->launch_button()->isEnabled());
    EXPECT_FALSE(page_->target_input()->isEnabled());
    // isVisibleTo asks whether the widget would show if the page did. The page is never shown
    // here, so isVisible would be false in either case.
    EXPECT_TRUE(page_->cancel_button()->isVisibleTo(page_.get()));
    EXPECT_TRUE(page_->progress_bar()->isVisibleTo(page_.get()));
    // The status shows the trimmed input with its case kept, while the summary checked further
    // down holds the canonical example.com.
    EXPECT_EQ(page_->status_label()->text(), "Initiating intelligence collection against Example.com...");

    // Three of four providers end while the gated one holds the run open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->progress_bar()->value() == 75; }, 10000));
    // Which provider ends third is left open, so only the start and the count at the end are
    // compared.
    EXPECT_TRUE(page_->status_label()->text().startsWith("Finished Fake "));
    EXPECT_TRUE(page_->status_label()->text().endsWith(" (3/4)"));

    // A second start while running changes nothing.
    InvestigationTaskRunner* const worker = page_->current_worker();
    page_->target_input()->setText(QStringLiteral("other.org"));
    // Called directly because the launch button is disabled during a run and a click on it would
    // do nothing. The same worker pointer afterwards shows that no second run replaced the first.
    page_->start_investigation();
    EXPECT_EQ(page_->current_worker(), worker);

    gate.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_FALSE(page_->is_running());
    EXPECT_TRUE(page_->launch_button()->isEnabled());
    EXPECT_TRUE(page_->target_input()->isEnabled());
    EXPECT_FALSE(page_->cancel_button()->isVisibleTo(page_.get()));
    EXPECT_FALSE(page_->progress_bar()->isVisibleTo(page_.get()));
    EXPECT_TRUE(page_->save_button()->isEnabled());
    EXPECT_TRUE(page_->export_button()->isEnabled());
    EXPECT_TRUE(page_->graph_button()->isEnabled());
    EXPECT_EQ(page_->finding_table()->findings().size(), 2u);
    EXPECT_TRUE(desktop_.notifier.messages.empty());
    // The elapsed time differs from run to run, so a pattern matches it. Of the four providers,
    // Fake DNS counts as the one with findings; the two failing ones and the gated one make up the
    // 3.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Investigation Complete \\(\\d+\\.\\d+s\\): 2 findings cataloged "
                                          "across 1 providers\\. \\(3 providers unavailable or failed\\)$"))
            .match(page_->status_label()->text())
            .hasMatch())
        << page_->status_label()->text().toStdString();
    // The first emission's first argument, unpacked from the QVariant in which the spy keeps it.
    const auto summary = finished.at(0).at(0).value<InvestigationSummary>();
    EXPECT_EQ(summary.target_normalized, "example.com");
    EXPECT_EQ(summary.relationships.size(), 1u);

    // The next run without relationships or failures: no bracket, no graph.
    roster_ = {test::finding_provider("Fake DNS", {"A record"}, false)};
    run(QStringLiteral("example.org"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Investigation Complete \\(\\d+\\.\\d+s\\): 1 findings cataloged "
                                          "across 1 providers\\.$"))
            .match(page_->status_label()->text())
            .hasMatch())
        << page_->status_label()->text().toStdString();
    // The graph button was enabled by the first run, so this shows that it follows the latest run
    // and is switched off again when there is no edge to draw.
    EXPECT_FALSE(page_->graph_button()->isEnabled());
    EXPECT_TRUE(page_->save_button()->isEnabled());

    QSignalSpy to_graph(page_.get(), &NewInvestigationPage::navigate_to_graph);
    QSignalSpy to_export(page_.get(), &NewInvestigationPage::navigate_to_export);
    page_->export_button()->click();
    EXPECT_EQ(to_graph.count(), 0);
    EXPECT_EQ(to_export.count(), 1);
}

// A completed run comes first so that there are findings, a summary and an enabled graph button
// which the cancelled run could wrongly wipe.
TEST_F(NewInvestigationPageTest, CancelEndsTheRunAndKeepsThePreviousFindings) {
    run(QStringLiteral("example.com"));
    ASSERT_EQ(page_->finding_table()->findings().size(), 2u);
    // Copied as a string, so the later comparison does not depend on the summary object staying
    // the same.
    const std::string last_run = *page_->last_summary()->run_id;

    Gate gate;
    roster_ = {test::gated_provider(gate, true)};
    QSignalSpy finished(page_.get(), &NewInvestigationPage::investigation_finished);
    page_->target_input()->setText(QStringLiteral("example.net"));
    page_->launch_button()->click();
    // Waits until the provider has been entered, so the cancel meets work in progress and not a
    // run that has yet to reach it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered.load(); }, 10000));
    page_->cancel_button()->click();
    // Cancelling is a request: the page says so at once, and the run counts as ended only after
    // the wait below.
    EXPECT_EQ(page_->status_label()->text(), "Cancelling active tasks, please wait...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page_->is_running(); }, 10000));
    EXPECT_EQ(page_->status_label()->text(), "Investigation cancelled by user.");
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(page_->launch_button()->isEnabled());
    EXPECT_FALSE(page_->cancel_button()->isVisibleTo(page_.get()));
    EXPECT_EQ(page_->finding_table()->findings().size(), 2u);
    EXPECT_EQ(*page_->last_summary()->run_id, last_run);
    EXPECT_TRUE(page_->graph_button()->isEnabled());
}

TEST_F(NewInvestigationPageTest, EngineErrorIsShownInTheStatusAndABox) {
    // Valid, but the engine cannot put it into canonical form.
    run(QStringLiteral("https://example.com:99999"));
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    const auto& box = desktop_.notifier.messages[0];
    EXPECT_EQ(box.kind, "critical");
    EXPECT_EQ(box.title, "Investigation Error");
    ASSERT_TRUE(page_->status_label()->text().startsWith("Error: "));
    // "Error: " is 7 characters long, so this leaves the bare message, which the box must repeat
    // after its own opening words. The prefix is asserted first because the cut would otherwise
    // hit other text.
    const QString message = page_->status_label()->text().mid(7);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(box.text, "Encountered error during investigation: " + message);
    EXPECT_EQ(page_->status_label()->textFormat(), Qt::PlainText);  // the worker's text, never markup
    EXPECT_TRUE(page_->launch_button()->isEnabled());
    EXPECT_FALSE(page_->save_button()->isEnabled());
    EXPECT_FALSE(page_->last_summary().has_value());
}

TEST_F(NewInvestigationPageTest, SaveWithoutCasesCreatesAnInvestigationCase) {
    page_->save_button()->click();  // nothing to save yet
    EXPECT_TRUE(cases_->list_cases().empty());

    run(QStringLiteral("Example.com"));
    page_->save_button()->click();
    const std::vector<Case> stored = cases_->list_cases();
    ASSERT_EQ(stored.size(), 1u);
    // The title and description take the canonical example.com, not the typed Example.com.
    EXPECT_EQ(stored[0].title, "Investigation: example.com");
    EXPECT_EQ(stored[0].description, "Auto-created case for target example.com");
    EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"osint", "auto"}));
    EXPECT_EQ(finding_ids(stored[0].id).size(), 2u);
    ASSERT_EQ(cases_->get_relationships_for_case(stored[0].id).size(), 1u);
    // Exactly one box also proves that the first click, made before any run, raised none.
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(desktop_.notifier.messages[0].kind, "information");
    EXPECT_EQ(desktop_.notifier.messages[0].title, "Case Saved");
    EXPECT_EQ(desktop_.notifier.messages[0].text, "Successfully linked 2 findings to case.");
    EXPECT_EQ(case_entries(),
              (QStringList{"None (Unassigned Investigation)", "Investigation: example.com (2 findings)"}));
    // The new case is listed but not selected; the choice stays on the unassigned entry.
    EXPECT_EQ(page_->case_choice()->currentIndex(), 0);
}

TEST_F(NewInvestigationPageTest, SaveGoesToTheChosenCaseElseTheMostRecentlyUpdated) {
    Case older;
    older.title = "Older";
    older.updated_at = "2024-01-01T00:00:00+00:00";
    Case newer;
    newer.title = "Newer";
    newer.updated_at = "2025-01-01T00:00:00+00:00";
    // Stored through the database directly, with set update times, so the order of the two cases
    // does not depend on when the test runs.
    ASSERT_TRUE(db_->create_case(older));
    ASSERT_TRUE(db_->create_case(newer));
    page_->refresh_cases_dropdown();
    EXPECT_EQ(case_entries(),
              (QStringList{"None (Unassigned Investigation)", "Newer (0 findings)", "Older (0 findings)"}));

    run(QStringLiteral("example.com"));
    page_->save_button()->click();
    // Nothing is chosen here, so the save falls to the case updated last: Newer from 2025, not
    // Older from 2024.
    EXPECT_EQ(finding_ids(newer.id).size(), 2u);
    EXPECT_TRUE(finding_ids(older.id).empty());
    EXPECT_EQ(cases_->list_cases().size(), 2u);  // no case created

    run(QStringLiteral("example.org"));
    choose_case(older.id);
    page_->save_button()->click();
    EXPECT_EQ(finding_ids(older.id).size(), 2u);
    // Still the two findings of the first run, so the second save touched only the chosen case.
    EXPECT_EQ(finding_ids(newer.id).size(), 2u);
    // Older was updated by the save, so it is listed first now.
    EXPECT_EQ(case_entries(),
              (QStringList{"None (Unassigned Investigation)", "Older (2 findings)", "Newer (2 findings)"}));
}

TEST_F(NewInvestigationPageTest, CaseEntriesShowTitlesAsTyped) {
    // A title holding a place marker of the entry's own text stays as it is.
    cases_->create_case("Op %1 & <b>%2</b>");
    page_->refresh_cases_dropdown();
    // The title is hard on text building: with chained QString::arg calls, a count of 0 put in
    // after the title would replace the title's own %1 and give "Op 0".
    EXPECT_EQ(case_entries(),
              (QStringList{"None (Unassigned Investigation)", "Op %1 & <b>%2</b> (0 findings)"}));
}

TEST_F(NewInvestigationPageTest, SavingIntoASecondCaseCopiesInsteadOfMoving) {
    const Case first = cases_->create_case("First");
    const Case second = cases_->create_case("Second");
    page_->refresh_cases_dropdown();
    run(QStringLiteral("example.com"));
    choose_case(first.id);
    page_->save_button()->click();
    // A case is chosen before each save, so the test does not depend on the selection that a save
    // leaves behind.
    choose_case(second.id);
    page_->save_button()->click();
    choose_case(second.id);
    page_->save_button()->click();  // again: no duplicates

    const std::set<std::string> in_first = finding_ids(first.id);
    const std::set<std::string> in_second = finding_ids(second.id);
    std::set<std::string> summary_ids;
    for (const Finding& f : page_->last_summary()->findings) summary_ids.insert(f.id);
    // The first save keeps the ids the findings had in the run. The second case must then get
    // copies under new ids, since sharing them would mean the findings had moved.
    EXPECT_EQ(in_first, summary_ids);
    ASSERT_EQ(in_second.size(), 2u);
    for (const std::string& id : in_second) EXPECT_FALSE(in_first.contains(id));

    // Each case keeps its edge, which names that case's copy of the evidence.
    for (const auto& [case_id, ids] : {std::pair{first.id, in_first}, std::pair{second.id, in_second}}) {
        const std::vector<Relationship> edges = cases_->get_relationships_for_case(case_id);
        ASSERT_EQ(edges.size(), 1u);
        ASSERT_TRUE(edges[0].evidence_finding_id.has_value());
        EXPECT_TRUE(ids.contains(*edges[0].evidence_finding_id));
    }
    // The edges are copied under new ids too, so each case owns its own row.
    EXPECT_NE(cases_->get_relationships_for_case(first.id)[0].id,
              cases_->get_relationships_for_case(second.id)[0].id);
    // Three saves give three boxes: the repeated save adds nothing but is still reported as a
    // success.
    ASSERT_EQ(desktop_.notifier.messages.size(), 3u);
    for (const auto& box : desktop_.notifier.messages) EXPECT_EQ(box.title, "Case Saved");
}

TEST_F(NewInvestigationPageTest, FailedSaveIsReportedWithTheNumbers) {
    const Case doomed = cases_->create_case("Doomed");
    page_->refresh_cases_dropdown();
    run(QStringLiteral("example.com"));
    choose_case(doomed.id);
    // Deleted after it was chosen and without a refresh, so the dropdown still offers the id of a
    // case that is gone.
    ASSERT_TRUE(cases_->delete_case(doomed.id));  // the batch now fails on the missing case
    page_->save_button()->click();
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(desktop_.notifier.messages[0].kind, "critical");
    EXPECT_EQ(desktop_.notifier.messages[0].title, "Case Save Failed");
    // The totals come from Fake DNS, whose run gives two findings and one edge; none of them could
    // be stored.
    EXPECT_EQ(desktop_.notifier.messages[0].text,
              "Only 0 of 2 findings and 0 of 1 relationships were stored in the case.");
    // The failed save also renewed the dropdown, so the deleted case is no longer offered.
    EXPECT_EQ(case_entries(), (QStringList{"None (Unassigned Investigation)"}));
}

TEST_F(NewInvestigationPageTest, AFailedCaseReadWhileSavingIsReportedNotRaised) {
    const Case chosen = cases_->create_case("Chosen");
    page_->refresh_cases_dropdown();
    run(QStringLiteral("example.com"));
    choose_case(chosen.id);
    // The findings still go in (their case row moves with the table), but the
    // read that renews the case's update time fails.
    ASSERT_EQ(sqlite3_exec(db_->get_connection(), "ALTER TABLE cases RENAME TO cases_gone;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    page_->save_button()->click();
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(desktop_.notifier.messages[0].kind, "critical");
    EXPECT_EQ(desktop_.notifier.messages[0].title, "Case Save Failed");
    // Only the opening words are compared, as the rest is the reason reported for the failed read.
    EXPECT_TRUE(desktop_.notifier.messages[0].text.startsWith("Could not read the cases: "))
        << desktop_.notifier.messages[0].text.toStdString();
    // The results stay on the page after the failure, and saving can be tried again.
    EXPECT_TRUE(page_->save_button()->isEnabled());
}

}  // namespace
}  // namespace tz
