// The dashboard and the findings-and-evidence page over a case database of
// their own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "app/ui/pages/dashboard_page.h"
#include "app/ui/pages/findings_evidence_page.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/stat_card.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

using test::PageTest;

// Reads each cell through its table item, and QTableWidget returns null for a cell that has none.
// Use it only on columns filled with text items, such as 0 to 2 of the recent table; column 3 is
// read through cell_button instead.
QStringList column_texts(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
    return texts;
}

// The button is looked up among the children of the cell's widget, so it has to sit inside a
// container: findChild does not test the widget it is called on. A cell without a widget gives
// null.
QPushButton* cell_button(const QTableWidget* table, int row, int column) {
    QWidget* cell = table->cellWidget(row, column);
    return cell ? cell->findChild<QPushButton*>() : nullptr;
}

// Renaming the table makes later statements that name it fail while the connection stays open, so
// a page meets a real SQL error. ASSERT_EQ needs a function returning void, and on failure it
// leaves only this helper, not the calling test.
void break_case_table(DatabaseManager& db) {
    ASSERT_EQ(sqlite3_exec(db.get_connection(), "ALTER TABLE cases RENAME TO cases_gone;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
}

class DashboardTest : public PageTest {};

TEST_F(DashboardTest, WithoutCasesShowsTheEmptyStateAndZeroCounts) {
    DashboardPage page(nullptr, &db_, desktop_.seams());
    EXPECT_TRUE(page.recent_table()->isHidden());
    EXPECT_FALSE(page.empty_state()->isHidden());
    EXPECT_EQ(page.empty_state()->title_label()->text(), "No Saved Investigation Cases");
    for (int column = 0; column < 4; ++column) EXPECT_EQ(page.stat_card(column)->value_label()->text(), "0");
    // Having no cases is a normal state, so nothing may reach the notifier.
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

TEST_F(DashboardTest, ShowsTheCountsAndTheSixMostRecentlyUpdatedCases) {
    std::vector<Case> cases;
    for (int i = 0; i < 8; ++i) {
        // The loop index sets both the order and the finding count: Case 0 is dated 2026-03-01
        // with 0 findings, Case 7 is dated 2026-03-08 with 7 % 3 = 1. The literal "0" pads a
        // single digit, so the dates stay well formed only while i + 1 is below 10.
        cases.push_back(stored_case("Case " + std::to_string(i),
                                    "2026-03-0" + std::to_string(i + 1) + "T10:00:00+00:00", i % 3));
    }
    Relationship edge;
    edge.source_node = "a.example";
    edge.target_node = "203.0.113.7";
    edge.relationship_type = RelationshipType::RESOLVES_TO;
    std::vector<Relationship> edges{edge};
    // One stored relationship is what the third card counts. The assertion stops the test here if
    // the insert fails, before a wrong card could hide the cause.
    ASSERT_EQ(service_.add_relationships_to_case(cases[0].id, edges), 1);
    db_.insert_report_history(cases[0].id, "pdf", "/tmp/x.pdf", 0);
    db_.insert_report_history(cases[1].id, "csv", "/tmp/x.csv", 0);

    DashboardPage page(nullptr, &db_, desktop_.seams());
    // Gathering the four values first lets one failed comparison print all of them. The order is
    // cases, findings, relationships, reports.
    const QStringList counts{
        page.stat_card(0)->value_label()->text(), page.stat_card(1)->value_label()->text(),
        page.stat_card(2)->value_label()->text(), page.stat_card(3)->value_label()->text()};
    EXPECT_EQ(counts, (QStringList{"8", "7", "1", "2"}));  // findings 0+1+2+0+1+2+0+1
    EXPECT_FALSE(page.recent_table()->isHidden());
    EXPECT_TRUE(page.empty_state()->isHidden());
    // Eight cases are stored but the list stops at six, so the two oldest, Case 1 and Case 0, are
    // missing.
    EXPECT_EQ(column_texts(page.recent_table(), 0),
              (QStringList{"Case 7", "Case 6", "Case 5", "Case 4", "Case 3", "Case 2"}));
    // Follows the row order above: 7 % 3 = 1, 6 % 3 = 0, 5 % 3 = 2, and so on down to Case 2. The
    // word stays "items" for a count of one.
    EXPECT_EQ(column_texts(page.recent_table(), 1),
              (QStringList{"1 items", "0 items", "2 items", "1 items", "0 items", "2 items"}));
    // Only the date part of "2026-03-08T10:00:00+00:00" is shown, which is its first ten
    // characters.
    EXPECT_EQ(page.recent_table()->item(0, 2)->text(), "2026-03-08");

    // An update moves a case to the top on the next refresh; a short date is shown whole.
    Case oldest = cases[0];
    // Eight characters, fewer than a full ten-character date, and later than every 2026 value.
    // Case 0 was outside the visible six, so it has to enter the list, not just move within it.
    oldest.updated_at = "2027-1-1";
    ASSERT_TRUE(db_.update_case(oldest));
    page.refresh();
    // Still six after a second load: the rows are replaced, not appended, and Case 2 drops off the
    // end.
    EXPECT_EQ(page.recent_table()->rowCount(), 6);
    EXPECT_EQ(page.recent_table()->item(0, 0)->text(), "Case 0");
    EXPECT_EQ(page.recent_table()->item(0, 2)->text(), "2027-1-1");
}

TEST_F(DashboardTest, OpenCaseNamesTheRowsCase) {
    const Case older = stored_case("Older", "2026-01-01T00:00:00+00:00");
    const Case newer = stored_case("Newer", "2026-02-01T00:00:00+00:00");
    DashboardPage page(nullptr, &db_, desktop_.seams());
    // The spy records only what is emitted after it is built, so it has to exist before the
    // clicks.
    QSignalSpy opened(&page, &DashboardPage::open_case_requested);
    // Newest comes first, so row 1 is Older. Clicking the lower row before the upper one shows
    // that each button carries its own case and not the last or first one loaded.
    QTest::mouseClick(cell_button(page.recent_table(), 1, 3), Qt::LeftButton);
    QTest::mouseClick(cell_button(page.recent_table(), 0, 3), Qt::LeftButton);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened[0][0].toString().toStdString(), older.id);
    EXPECT_EQ(opened[1][0].toString().toStdString(), newer.id);
}

TEST_F(DashboardTest, EveryShortcutAsksForItsPage) {
    DashboardPage page(nullptr, &db_, desktop_.seams());
    page.resize(1200, 900);
    page.show();  // lays the empty state out
    // Each pair is a button and the page index its click must send. Two different buttons lead to
    // 15. The database has no cases, which keeps the empty state and its button visible.
    std::vector<std::pair<QPushButton*, int>> shortcuts{{page.header()->action_button(), 1},
                                                        {page.view_all_button(), 15},
                                                        {page.empty_state()->action_button(), 15}};
    const int workbench_pages[] = {2, 3, 4, 5, 6, 11, 12, 13, 14};
    // The loop below indexes the page's buttons by position, so a differing count has to end the
    // test before it reads past the end.
    ASSERT_EQ(page.workbench_buttons().size(), std::size(workbench_pages));
    for (std::size_t i = 0; i < std::size(workbench_pages); ++i) {
        shortcuts.emplace_back(page.workbench_buttons()[i], workbench_pages[i]);
    }
    for (const auto& [button, index] : shortcuts) {
        // A new spy for each button keeps the count at one per click, so a button that emits twice
        // or not at all is caught and named by its text.
        QSignalSpy navigated(&page, &DashboardPage::navigate_to_page);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(navigated.count(), 1) << button->text().toStdString();
        EXPECT_EQ(navigated[0][0].toInt(), index) << button->text().toStdString();
    }
    EXPECT_EQ(page.workbench_buttons()[3]->text(), "Domain && DNS Explorer");  // shows one "&", no mnemonic
}

TEST_F(DashboardTest, AFailedReadIsReportedAndKeepsWhatWasShown) {
    stored_case("Kept", "2026-01-01T00:00:00+00:00", 2);
    // The page loads once while the table is intact, which gives the failing refresh something to
    // keep.
    DashboardPage page(nullptr, &db_, desktop_.seams());
    break_case_table(db_);
    page.refresh();
    // One failed refresh gives one message, however many values it was reading.
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(desktop_.notifier.messages[0].kind, "critical");
    EXPECT_EQ(desktop_.notifier.messages[0].title, "Database Error");
    EXPECT_EQ(page.recent_table()->item(0, 0)->text(), "Kept");
    EXPECT_EQ(page.stat_card(1)->value_label()->text(), "2");
}

class FindingsPageTest : public PageTest {
protected:
    static QStringList choice_texts(const FindingsEvidencePage& page) {
        QStringList texts;
        for (int i = 0; i < page.case_choice()->count(); ++i) texts << page.case_choice()->itemText(i);
        return texts;
    }
    static QStringList shown_titles(const FindingsEvidencePage& page) {
        QStringList titles;
        for (int row = 0; row < page.finding_table()->shown_count(); ++row) {
            titles << QString::fromStdString(page.finding_table()->shown_finding(row).title);
        }
        return titles;
    }
    // Selecting the row is what makes the page fill its evidence view, so tests can read that view
    // straight after this call.
    static void select_row(const FindingsEvidencePage& page, int row) {
        page.finding_table()->table()->selectRow(row);
    }
};

TEST_F(FindingsPageTest, GlobalViewJoinsEveryCaseNewestCaseFirst) {
    const Case alpha = stored_case("Alpha", "2026-01-01T00:00:00+00:00", 2);
    const Case beta = stored_case("Beta", "2026-02-01T00:00:00+00:00", 3);
    FindingsEvidencePage page(nullptr, &db_, desktop_.seams());
    EXPECT_EQ(choice_texts(page), (QStringList{"All Cases (Global)", "Beta (3)", "Alpha (2)"}));
    // The global entry holds an invalid QVariant, which sets it apart from the case entries that
    // hold an id.
    EXPECT_FALSE(page.case_choice()->itemData(0).isValid());
    EXPECT_EQ(page.case_choice()->itemData(1).toString().toStdString(), beta.id);
    EXPECT_EQ(page.case_choice()->itemData(2).toString().toStdString(), alpha.id);
    // The table's own sort is off until a header is clicked, so it shows the loaded order.
    const FindingList& loaded = page.finding_table()->findings();
    QStringList titles;
    for (const Finding& f : loaded) titles << QString::fromStdString(f.title);
    // Within each case the finding stored last comes first, and the cases themselves run from
    // newest to oldest.
    EXPECT_EQ(titles, (QStringList{"Beta finding 2", "Beta finding 1", "Beta finding 0", "Alpha finding 1",
                                   "Alpha finding 0"}));
    // The page holds exactly the store's records of each case.
    std::vector<Finding> stored = service_.get_findings_for_case(beta.id);
    // Alpha is appended after Beta because vector equality compares element by element, so order
    // counts as well as content.
    for (Finding& f : service_.get_findings_for_case(alpha.id)) stored.push_back(std::move(f));
    EXPECT_EQ(loaded.to_vector(), stored);
}

TEST_F(FindingsPageTest, ChoosingACaseShowsItsFindingsAndClearsTheEvidence) {
    stored_case("Alpha", "2026-01-01T00:00:00+00:00", 2);
    stored_case("Beta", "2026-02-01T00:00:00+00:00", 1);
    FindingsEvidencePage page(nullptr, &db_, desktop_.seams());
    select_row(page, 0);
    // Without text here, the check for an empty view after the switch would prove nothing.
    ASSERT_FALSE(page.evidence_view()->toPlainText().isEmpty());

    // Index 2 is Alpha: the global entry is 0 and the newer Beta is 1.
    page.case_choice()->setCurrentIndex(2);
    EXPECT_EQ(page.finding_table()->findings().size(), 2u);
    EXPECT_EQ(page.finding_table()->findings()[0].title, "Alpha finding 1");
    EXPECT_TRUE(page.evidence_view()->toPlainText().isEmpty());

    // Leaving and coming back (the main window calls refresh) shows the global view again.
    page.refresh();
    EXPECT_EQ(page.case_choice()->currentIndex(), 0);
    EXPECT_EQ(page.finding_table()->findings().size(), 3u);
}

TEST_F(FindingsPageTest, SelectingAFindingShowsItsEvidenceJson) {
    const Case c = stored_case("Evidence", "2026-01-01T00:00:00+00:00");
    Finding f;
    f.id = "00000000-0000-4000-8000-000000000001";
    f.target_value = "café.example";
    f.category = "Web Headers & Metadata";
    // The tags must come through as literal text; a view that read them as HTML would drop them.
    f.title = "Server <b>banner</b>";
    f.summary_value = "nginx";
    f.provider = "Website Inspector";
    f.timestamp_utc = "2026-01-02T03:04:05+00:00";
    f.confidence = ConfidenceLevel::MEDIUM;
    f.verification_status = VerificationStatus::OBSERVED;
    f.limitations = "Header may be spoofed";
    // A nested object and an array pin the two-space indentation at every depth.
    f.raw_data = json{{"headers", json{{"server", "nginx"}}}, {"hops", json::array({1, 2})}};
    std::vector<Finding> batch{f};
    ASSERT_EQ(service_.add_findings_to_case(c.id, batch), 1);
    const std::string expected_confidence = to_value(ConfidenceLevel::MEDIUM);

    FindingsEvidencePage page(nullptr, &db_, desktop_.seams());
    select_row(page, 0);
    // Starting from a std::string makes each + a string concatenation, since two literals cannot
    // be added. The unset source URL must appear as null, and the keys must keep this order, which
    // is not alphabetical.
    const std::string expected = std::string("{\n") +
                                 "  \"finding_id\": \"00000000-0000-4000-8000-000000000001\",\n"
                                 "  \"title\": \"Server <b>banner</b>\",\n"
                                 "  \"target\": \"caf\\u00e9.example\",\n"
                                 "  \"category\": \"Web Headers & Metadata\",\n"
                                 "  \"summary\": \"nginx\",\n"
                                 "  \"provider\": \"Website Inspector\",\n"
                                 "  \"source_url\": null,\n"
                                 "  \"timestamp_utc\": \"2026-01-02T03:04:05+00:00\",\n"
                                 "  \"confidence\": \"" +
                                 expected_confidence +
                                 "\",\n"
                                 "  \"verification_status\": \"Observed\",\n"
                                 "  \"limitations\": \"Header may be spoofed\",\n"
                                 "  \"raw_payload\": {\n"
                                 "    \"headers\": {\n"
                                 "      \"server\": \"nginx\"\n"
                                 "    },\n"
                                 "    \"hops\": [\n"
                                 "      1,\n"
                                 "      2\n"
                                 "    ]\n"
                                 "  }\n"
                                 "}";
    EXPECT_EQ(page.evidence_view()->toPlainText().toStdString(), expected);
    // The text above takes this label from to_value, so its wording is pinned separately here.
    EXPECT_EQ(expected_confidence, "Medium (Passive Record / Third-Party)");
}

TEST_F(FindingsPageTest, AFailedReadIsReportedAndLeavesAnEmptyTable) {
    stored_case("Alpha", "2026-01-01T00:00:00+00:00", 2);
    FindingsEvidencePage page(nullptr, &db_, desktop_.seams());
    ASSERT_EQ(page.finding_table()->findings().size(), 2u);
    // Only the findings table goes away, so the case list stays readable and just the loading of
    // findings fails.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE findings RENAME TO findings_gone;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Changing the choice triggers the load that fails.
    page.case_choice()->setCurrentIndex(1);
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(desktop_.notifier.messages[0].title, "Database Error");
    // Unlike the dashboard, this page drops its old rows, so findings of the earlier choice are
    // not shown under the new one.
    EXPECT_TRUE(page.finding_table()->findings().empty());
    // The global entry and Alpha both remain after the failure.
    EXPECT_EQ(page.case_choice()->count(), 2);
}

}  // namespace
}  // namespace tz
