// The entity resolution page: the scan and its messages, the table with its
// percentages and colours, the evidence text, confirming with a rationale
// (each confirmation adds one correlated_with edge, which the graph page's
// filter shows) and dismissing, the status filter, the case selector, and a
// store that fails. Last, the main window's calls reaching this page and the
// graph page: load_relationships after an investigation and refresh on show.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

#include "app/services/investigation_service.h"
#include "app/ui/pages/entity_resolution_page.h"
#include "app/ui/pages/investigation_graph_page.h"
#include "app/ui/pages/new_investigation_page.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"
#include "tests/support/fixture_network.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// Two findings share this value, and the evidence text repeats it in full, so the expected text is
// put together from the constant.
const std::string FINGERPRINT = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Sets just the four fields these tests vary; the rest is left to make_finding().
Finding finding(const std::string& target, const std::string& category, const std::string& title,
                const std::string& value) {
    return make_finding(
        {.target_value = target, .category = category, .title = title, .summary_value = value});
}

// The tests write a case through service_, and the page reads it through the same db_. The usual
// path is choose_case(), a scan that stores candidate pairs, then confirming or dismissing the
// selected row. rows() shows what the page makes of it, while correlated_edges() asks the store,
// so a page that only looks right is caught.
class EntityResolutionPageTest : public test::PageTest {
protected:
    // A case whose findings make three pairs: a shared certificate (0.99),
    // a shared registrant address and nameserver (0.91), a shared ASN (0.35).
    Case shared_infrastructure_case() {
        // The registrant addresses differ in capitals and a trailing blank, so that pair gets its
        // address factor only if values are normalised before they are compared. One target
        // carries markup, to show that names are displayed as written. Alpha takes part in two of
        // the three pairs, and no target matches itself.
        Case c = stored_case("Shared infrastructure", "2026-03-01T00:00:00+00:00");
        std::vector<Finding> findings = {
            finding("<b>delta</b>.example", "Certificate Intelligence", "Certificate SHA-256 Fingerprint",
                    FINGERPRINT),
            finding("epsilon.example", "Certificate Intelligence", "Certificate SHA-256 Fingerprint",
                    FINGERPRINT),
            finding("alpha.example", "Registration Data (RDAP)", "Registrant Email", "Owner@Corp.example"),
            finding("beta.example", "Registration Data (RDAP)", "Registrant Email", "owner@corp.example "),
            finding("alpha.example", "DNS Infrastructure", "NS", "ns1.host.example"),
            finding("beta.example", "DNS Infrastructure", "NS", "ns1.host.example"),
            finding("alpha.example", "Network & Routing (BGP/ASN)", "ASN", "AS64500"),
            finding("gamma.example", "Network & Routing (BGP/ASN)", "ASN", "AS64500"),
        };
        // EXPECT and not ASSERT, because ASSERT needs a function returning void and this one
        // returns the case.
        EXPECT_EQ(service_.add_findings_to_case(c.id, findings), static_cast<int>(findings.size()));
        return c;
    }

    // The page is never shown; the tests work its widgets directly, and none of them asks for
    // visibility.
    std::unique_ptr<EntityResolutionPage> make_page() {
        return std::make_unique<EntityResolutionPage>(nullptr, &db_, desktop_.seams());
    }
    // Looks the case up by its id in the entry's data. findData() gives -1 for an unknown id and 0
    // would be the placeholder, so one check for more than 0 rules out both. Choosing the entry
    // that is already current changes nothing, so a test that wants a reload goes to index 0
    // first.
    static void choose_case(EntityResolutionPage& page, const Case& c) {
        const int index = page.case_selector()->findData(QString::fromStdString(c.id));
        ASSERT_GT(index, 0);
        page.case_selector()->setCurrentIndex(index);
    }
    // Each row as "source|target|type|confidence|factors|status".
    static QStringList rows(const EntityResolutionPage& page) {
        // Rows come in table order, so an index here is the row to pass to selectRow(). Each cell
        // must have an item, as item() returns null for one that was never set.
        QStringList out;
        const QTableWidget* table = page.correlation_table();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells << table->item(row, column)->text();
            out << cells.join('|');
        }
        return out;
    }
    // Reads the case's relationships from the store each time, so it also counts edges that the
    // page doesn't display.
    std::vector<Relationship> correlated_edges(const Case& c) {
        std::vector<Relationship> out;
        for (const Relationship& r : service_.get_relationships_for_case(c.id)) {
            if (r.relationship_type == RelationshipType::CORRELATED_WITH) out.push_back(r);
        }
        return out;
    }
    // Without any message this fails the test but still returns a valid reference, so the
    // comparison that follows reports a mismatch and doesn't crash. The fallback is static because
    // a reference to it is handed out.
    const test::RecordingNotifier::Message& last_message() {
        static const test::RecordingNotifier::Message none{};
        EXPECT_FALSE(desktop_.notifier.messages.empty());
        return desktop_.notifier.messages.empty() ? none : desktop_.notifier.messages.back();
    }
};

TEST_F(EntityResolutionPageTest, ScanFillsTheTableAndShowsTheFirstEvidenceVector) {
    const Case c = shared_infrastructure_case();
    auto page = make_page();
    choose_case(*page, c);
    // Choosing a case only loads stored correlations, and before the first scan there are none.
    EXPECT_EQ(page->correlation_table()->rowCount(), 0);
    page->scan_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Scan Complete");
    EXPECT_EQ(last_message().text, "Correlation scan finished. Discovered 3 candidate links.");
    // Highest score first: 0.99, 0.91, 0.35, shown as whole percentages. The word "factors" is
    // fixed text and stays plural for 1.
    EXPECT_EQ(rows(*page), (QStringList{
                               "<b>delta</b>.example|epsilon.example|DETERMINISTIC|99%|1 factors|CANDIDATE",
                               "alpha.example|beta.example|DETERMINISTIC|91%|2 factors|CANDIDATE",
                               "alpha.example|gamma.example|HEURISTIC|35%|1 factors|CANDIDATE",
                           }));
    const QTableWidget* table = page->correlation_table();
    // Green marks a deterministic link and amber a heuristic one, so the two rows compared must be
    // of different types.
    EXPECT_EQ(table->item(0, EntityResolutionPage::TYPE)->foreground().color(), QColor(0x00, 0xff, 0x66));
    EXPECT_EQ(table->item(2, EntityResolutionPage::TYPE)->foreground().color(), QColor(0xe3, 0xb3, 0x41));
    EXPECT_EQ(table->item(0, EntityResolutionPage::STATUS)->foreground().color(), QColor(0x58, 0xa6, 0xff));
    EXPECT_EQ(table->item(0, EntityResolutionPage::CONFIDENCE)->textAlignment(), Qt::AlignCenter);
    EXPECT_EQ(table->item(0, EntityResolutionPage::SOURCE_ENTITY)->toolTip(), "<b>delta</b>.example");

    // No row has been selected by the test: the scan selects the first one itself, and the
    // evidence text follows the selection.
    ASSERT_NE(page->selected_correlation(), nullptr);
    EXPECT_EQ(page->selected_correlation()->target_entity, "epsilon.example");
    // toPlainText() returns the tags in the name as characters, which shows that the text was not
    // taken as HTML.
    EXPECT_EQ(page->evidence_text()->toPlainText().toStdString(),
              "=== CORRELATION CANDIDATE: <b>delta</b>.example ⟷ epsilon.example ===\n"
              "Type: DETERMINISTIC\n"
              "Composite Confidence Score: 0.99 (99%)\n"
              "Current Review Status: CANDIDATE\n"
              "\n"
              "--- EVIDENCE FACTORS ---\n"
              "[1] Cryptographic PGP Key Match (Weight: 1.0)\n"
              "    Observed Value: " +
                  FINGERPRINT +
                  "\n"
                  "    Rationale: Both entities share an identical public PGP key fingerprint: " +
                  FINGERPRINT + "\n");

    page->correlation_table()->selectRow(1);
    EXPECT_EQ(
        page->evidence_text()->toPlainText().toStdString(),
        "=== CORRELATION CANDIDATE: alpha.example ⟷ beta.example ===\n"
        "Type: DETERMINISTIC\n"
        "Composite Confidence Score: 0.91 (91%)\n"
        "Current Review Status: CANDIDATE\n"
        "\n"
        "--- EVIDENCE FACTORS ---\n"
        "[1] Shared Registrant/Contact Email (Weight: 0.9)\n"
        "    Observed Value: owner@corp.example\n"
        "    Rationale: Both entities list the same contact/registration email address: owner@corp.example\n"
        "\n"
        "[2] Shared Nameserver Infrastructure (Weight: 0.6)\n"
        "    Observed Value: ns1.host.example\n"
        "    Rationale: Both domains utilize the same authoritative nameserver: ns1.host.example\n");

    // Reloading the case lists the stored correlations, best first.
    choose_case(*page, c);
    // The placeholder empties the table, the evidence and the selection. Returning to the case is
    // then a real change of entry, so the three rows that come back are read from the store
    // without a new scan.
    page->case_selector()->setCurrentIndex(0);
    EXPECT_EQ(page->correlation_table()->rowCount(), 0);
    EXPECT_TRUE(page->evidence_text()->toPlainText().isEmpty());
    EXPECT_EQ(page->selected_correlation(), nullptr);
    choose_case(*page, c);
    EXPECT_EQ(rows(*page).size(), 3);
    EXPECT_TRUE(rows(*page)[0].startsWith("<b>delta</b>.example|"));
}

TEST_F(EntityResolutionPageTest, ScanNeedsACaseWithTwoFindings) {
    // The two cases sit just below the minimum of two findings, with 1 and 0.
    const Case lone = stored_case("Lone finding", "2026-03-01T00:00:00+00:00", 1);
    const Case empty = stored_case("Empty", "2026-03-02T00:00:00+00:00");
    auto page = make_page();
    // Nothing has been chosen yet, so the selector is on its placeholder. This is a warning, while
    // a case that is too small gets plain information.
    page->scan_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Entity Resolution");
    EXPECT_EQ(last_message().text, "Please select a case to scan.");
    for (const Case* c : {&lone, &empty}) {
        choose_case(*page, *c);
        page->scan_button()->click();
        EXPECT_EQ(last_message().kind, "information");
        EXPECT_EQ(last_message().title, "Entity Resolution");
        EXPECT_EQ(last_message().text,
                  "Case must have at least 2 findings across entities to detect correlations.");
    }
    // Findings that share nothing: a finished scan with nothing found.
    const Case unrelated = stored_case("Unrelated", "2026-03-03T00:00:00+00:00", 3);  // one target
    // The case was stored after the page was built, so choose_case() would not find it without a
    // refresh.
    page->refresh();
    choose_case(*page, unrelated);
    // Three findings pass the minimum, so the scan does run. They all belong to one target, and a
    // pair needs two, so it ends with 0 links and not with the message about too few findings.
    page->scan_button()->click();
    EXPECT_EQ(last_message().text, "Correlation scan finished. Discovered 0 candidate links.");
    EXPECT_EQ(page->correlation_table()->rowCount(), 0);
}

TEST_F(EntityResolutionPageTest, EachConfirmationAddsAnEdgeAndDismissKeepsThem) {
    const Case c = shared_infrastructure_case();
    auto page = make_page();
    choose_case(*page, c);
    page->scan_button()->click();
    page->correlation_table()->selectRow(1);  // alpha / beta
    // The outer blanks are there to tell the field from the record: the field keeps them, while
    // the stored edge and the evidence text have the trimmed note.
    page->notes_input()->setText(QStringLiteral("  same registrant <mailbox>  "));
    page->confirm_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Confirmed");
    EXPECT_EQ(last_message().text,
              "Correlation between alpha.example and beta.example confirmed and added to case graph.");
    // The row stays in its place with a new status; a review changes neither score nor factor
    // count.
    EXPECT_EQ(rows(*page)[1], "alpha.example|beta.example|DETERMINISTIC|91%|2 factors|CONFIRMED");
    EXPECT_EQ(page->correlation_table()->item(1, EntityResolutionPage::STATUS)->foreground().color(),
              QColor(0x39, 0xd3, 0x53));
    EXPECT_EQ(page->notes_input()->text(), "  same registrant <mailbox>  ");  // the field keeps its text
    std::vector<Relationship> edges = correlated_edges(c);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].source_node, "alpha.example");
    EXPECT_EQ(edges[0].target_node, "beta.example");
    EXPECT_EQ(edges[0].confidence, "Verified (Analyst Confirmed)");
    // The edge carries the reviewer's note as its provenance, behind a fixed prefix, with the
    // angle brackets kept as typed.
    EXPECT_EQ(edges[0].provenance_source, "EERE Review: same registrant <mailbox>");

    // The first row is selected again; back on the confirmed one its notes
    // show. A second confirmation with an empty field adds a second edge and
    // empties the notes.
    EXPECT_EQ(page->correlation_table()->currentRow(), 0);
    // Confirming moved the selection to row 0, so the reviewed pair has to be selected again
    // before its evidence can be read.
    page->correlation_table()->selectRow(1);
    EXPECT_TRUE(page->evidence_text()->toPlainText().contains(
        "Current Review Status: CONFIRMED\nReviewer Notes: same registrant <mailbox>\n"));
    // An empty note has two effects: the edge gets the default "Analyst confirmed", while the
    // correlation's own notes are overwritten with nothing.
    page->notes_input()->clear();
    page->confirm_button()->click();
    EXPECT_EQ(last_message().title, "Confirmed");
    edges = correlated_edges(c);
    ASSERT_EQ(edges.size(), 2u);
    // Different ids show that the second confirmation added a row and didn't overwrite the first
    // edge.
    EXPECT_NE(edges[0].id, edges[1].id);
    QStringList provenances = {QString::fromStdString(edges[0].provenance_source),
                               QString::fromStdString(edges[1].provenance_source)};
    // Sorted, so the check doesn't depend on the order in which the store returns the two edges.
    provenances.sort();
    EXPECT_EQ(provenances,
              (QStringList{"EERE Review: Analyst confirmed", "EERE Review: same registrant <mailbox>"}));
    page->correlation_table()->selectRow(1);
    EXPECT_FALSE(page->evidence_text()->toPlainText().contains("Reviewer Notes:"));

    // Dismissing changes the status of the correlation only. The two edges from the earlier
    // confirmations stay in the graph, as the count below shows.
    page->dismiss_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Dismissed");
    EXPECT_EQ(last_message().text, "Candidate correlation dismissed.");
    EXPECT_EQ(rows(*page)[1], "alpha.example|beta.example|DETERMINISTIC|91%|2 factors|DISMISSED");
    EXPECT_EQ(correlated_edges(c).size(), 2u);

    // Stored: the review time shows once the list is read again.
    choose_case(*page, c);
    // The case is already the current entry, so only the way over the placeholder makes the page
    // read the list again.
    page->case_selector()->setCurrentIndex(0);
    choose_case(*page, c);
    page->correlation_table()->selectRow(1);
    // The 20 is just the start of the year, which keeps the test independent of the clock.
    EXPECT_TRUE(
        page->evidence_text()->toPlainText().contains("Current Review Status: DISMISSED\nReviewed At: 20"));

    // More evidence for the reviewed pair: a later scan keeps its score and status.
    page->correlation_table()->selectRow(2);  // alpha / gamma
    page->confirm_button()->click();
    // The shared username would be a further factor for alpha and beta. The row must still say 91%
    // and 2 factors after the scan, since the pair has already been reviewed.
    std::vector<Finding> more = {finding("alpha.example", "Public Profile", "username", "harbor_ops"),
                                 finding("beta.example", "Public Profile", "username", "harbor_ops")};
    ASSERT_EQ(service_.add_findings_to_case(c.id, more), 2);
    page->scan_button()->click();
    // Reviewed pairs are counted along with the open one, and the scan adds no second row for a
    // pair it already knows.
    EXPECT_EQ(last_message().text, "Correlation scan finished. Discovered 3 candidate links.");
    EXPECT_TRUE(rows(*page).contains("alpha.example|beta.example|DETERMINISTIC|91%|2 factors|DISMISSED"));
    EXPECT_TRUE(rows(*page).contains("alpha.example|gamma.example|HEURISTIC|35%|1 factors|CONFIRMED"));

    // The graph page's filter shows the confirmed links only.
    InvestigationGraphPage graph(nullptr, &db_, desktop_.seams());
    graph.case_selector()->setCurrentIndex(graph.case_selector()->findData(QString::fromStdString(c.id)));
    // Entries are found by their label, so a new filter entry doesn't shift the test, but a
    // renamed one does break it.
    graph.edge_filter()->setCurrentIndex(graph.edge_filter()->findText("Correlated With (EERE)"));
    // Three lines from two pairs: alpha and beta were confirmed twice, alpha and gamma once. The
    // nodes are alpha, beta and gamma; delta and epsilon were never confirmed. The later dismissal
    // doesn't take the first two lines away.
    EXPECT_EQ(graph.lines()->size(), 3u);
    EXPECT_EQ(graph.nodes().size(), 3u);
    EXPECT_NE(graph.node("gamma.example"), nullptr);
}

TEST_F(EntityResolutionPageTest, PendingFilterDropsEachConfirmedRowAndStillNamesThePair) {
    const Case c = shared_infrastructure_case();
    auto page = make_page();
    choose_case(*page, c);
    page->scan_button()->click();
    // All three pairs are still candidates, so the filter hides nothing yet and the row numbers
    // are those of the scan.
    page->status_filter()->setCurrentIndex(page->status_filter()->findText("Pending Review"));
    ASSERT_EQ(rows(*page).size(), 3);
    page->correlation_table()->selectRow(1);
    page->confirm_button()->click();
    // The confirmed row no longer passes the filter once the list is reloaded, so the names in the
    // message must be those of the pair that was confirmed, not of the row selected afterwards.
    EXPECT_EQ(last_message().text,
              "Correlation between alpha.example and beta.example confirmed and added to case graph.");
    EXPECT_EQ(rows(*page).size(), 2);
    EXPECT_EQ(page->correlation_table()->currentRow(), 0);
    EXPECT_EQ(page->selected_correlation()->target_entity, "epsilon.example");
    // Two clicks without a selection in between: the first confirms delta and epsilon, their row
    // drops out, alpha and gamma move up to row 0 and are selected, and the second click confirms
    // them.
    page->confirm_button()->click();
    page->confirm_button()->click();
    EXPECT_EQ(last_message().text,
              "Correlation between alpha.example and gamma.example confirmed and added to case graph.");
    EXPECT_EQ(page->correlation_table()->rowCount(), 0);
    EXPECT_TRUE(page->evidence_text()->toPlainText().isEmpty());
    // With the last row gone there is nothing to select, so the page must give up its selection
    // along with the evidence text.
    EXPECT_EQ(page->selected_correlation(), nullptr);

    // Nothing selected: each button asks for a selection.
    page->confirm_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Review");
    EXPECT_EQ(last_message().text, "Please select a candidate to confirm.");
    page->dismiss_button()->click();
    EXPECT_EQ(last_message().text, "Please select a candidate to dismiss.");

    page->status_filter()->setCurrentIndex(page->status_filter()->findText("Confirmed"));
    EXPECT_EQ(rows(*page).size(), 3);
    page->status_filter()->setCurrentIndex(page->status_filter()->findText("Dismissed"));
    EXPECT_EQ(rows(*page).size(), 0);
    // One edge for each of the three confirmations; changing the filter only affects what is
    // listed.
    EXPECT_EQ(correlated_edges(c).size(), 3u);
}

TEST_F(EntityResolutionPageTest, RefreshKeepsTheTableWhenTheCaseIsGone) {
    // The %2 in the title would be taken for a placeholder if the label were built by chained
    // arg() calls, and the tag must stay plain text. As the older case it is listed last.
    const Case older = stored_case("Older %2 <i>", "2026-01-01T00:00:00+00:00", 1);
    const Case c = shared_infrastructure_case();
    auto page = make_page();
    QComboBox* selector = page->case_selector();
    // The placeholder and the two cases.
    ASSERT_EQ(selector->count(), 3);
    EXPECT_EQ(selector->itemText(0), "Select an Active Case...");
    EXPECT_EQ(selector->itemText(1), "Shared infrastructure (8 findings)");
    EXPECT_EQ(selector->itemText(2), "Older %2 <i> (1 findings)");
    choose_case(*page, c);
    page->scan_button()->click();
    // Deleted through the service, so the page learns of it only at the refresh.
    ASSERT_TRUE(service_.delete_case(c.id));
    page->refresh();
    // The selected id can't be found any more, so the selector falls back to the placeholder.
    // Unlike a user choosing that entry, this must not empty the table: the three rows stay.
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(selector->count(), 2);
    EXPECT_EQ(rows(*page).size(), 3);
    EXPECT_EQ(older.findings_count, 1);
}

TEST_F(EntityResolutionPageTest, FailuresOfTheStoreAreReportedAndChangeNothing) {
    const Case c = shared_infrastructure_case();
    auto page = make_page();
    choose_case(*page, c);
    page->scan_button()->click();
    const QStringList before = rows(*page);

    // A correlation removed behind the page's back: its confirmation is not
    // recorded, and the page says so; the row stays as it was.
    const std::string gone = page->selected_correlation()->id;
    const std::string remove = "DELETE FROM entity_correlations WHERE id = '" + gone + "';";
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), remove.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // An UPDATE that matches no row is not an error for SQLite, so this case shows up only if the
    // number of changed rows is looked at. No edge may be added either, or the graph would hold a
    // link without a recorded review.
    page->confirm_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Review");
    EXPECT_EQ(last_message().text,
              "The case database did not record the review of <b>delta</b>.example and epsilon.example.");
    EXPECT_EQ(rows(*page), before);
    EXPECT_TRUE(correlated_edges(c).empty());

    // With the table renamed, each statement that names it fails, which gives a real database
    // error, unlike the missing row above. The findings and cases are still readable.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE entity_correlations RENAME TO gone;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    page->confirm_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Review");
    // Only the opening is compared, since the rest is the text of the database error.
    EXPECT_TRUE(last_message().text.startsWith("Failed to record the review: "))
        << last_message().text.toStdString();
    page->scan_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Entity Resolution");
    EXPECT_TRUE(last_message().text.startsWith("Correlation scan failed: "));
    // The selector has to leave the case and come back for the page to try to read its
    // correlations again.
    page->case_selector()->setCurrentIndex(0);
    choose_case(*page, c);
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Database Error");
    EXPECT_EQ(rows(*page).size(), 0);  // emptied by the first entry, nothing read since

    // Now the list of cases can't be read either, which is what a refresh needs.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE cases RENAME TO cases_gone;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The message before this one already had the title "Database Error", so the title alone would
    // prove nothing; the count shows that the refresh added exactly one.
    const std::size_t messages = desktop_.notifier.messages.size();
    page->refresh();
    ASSERT_EQ(desktop_.notifier.messages.size(), messages + 1);
    EXPECT_EQ(last_message().title, "Database Error");
    // The placeholder and the case are still listed: a failed read leaves the selector as it was.
    EXPECT_EQ(page->case_selector()->count(), 2);
}

// The main window builds both pages on the process-wide database: a finished
// investigation with relationships reaches the graph page, one without
// leaves it alone, and showing either page refreshes it.
TEST(AnalysisGraphPagesInWindow, InvestigationsAndNavigationReachThePages) {
    // Static, because the process-wide database goes on using its file after this test has ended,
    // and the directory is deleted along with this object.
    static QTemporaryDir data;
    DatabaseManager& db = DatabaseManager::instance(data.filePath("cases.db").toStdString());
    // Otherwise closing the only window could end the application for the tests that follow. It is
    // switched back on at the end.
    QApplication::setQuitOnLastWindowClosed(false);
    test::FakeDesktop desktop;
    MainWindow window(nullptr, desktop.seams(), {}, test::TestNetwork().context());
    // The numbers are the pages' positions in the stack. qobject_cast gives null when another type
    // of page sits there, so a changed order stops at the checks below.
    auto* investigation = qobject_cast<NewInvestigationPage*>(window.page_stack()->widget(1));
    auto* graph = qobject_cast<InvestigationGraphPage*>(window.page_stack()->widget(11));
    auto* resolution = qobject_cast<EntityResolutionPage*>(window.page_stack()->widget(12));
    ASSERT_NE(investigation, nullptr);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(resolution, nullptr);

    InvestigationSummary summary;
    summary.relationships = {Relationship{.source_node = "window.example", .target_node = "192.0.2.80"}};
    // Emitted by the test in place of a real investigation, so only the connection made by the
    // main window is exercised and no network is needed.
    emit investigation->investigation_finished(summary);
    EXPECT_NE(graph->node("window.example"), nullptr);
    // A summary without relationships must not clear the graph, so the node from the first one is
    // still there.
    emit investigation->investigation_finished(InvestigationSummary{});
    EXPECT_NE(graph->node("window.example"), nullptr);

    // Created through a separate service on the same database after the window was built, so the
    // pages can list it only if they are refreshed when shown.
    const Case added = CaseService(&db).create_case("Window refresh probe");
    // The sidebar's buttons have the same numbering as the page stack: 11 opens the graph and 12
    // the entity resolution page. findData() gives -1 for a missing case, hence the check for at
    // least 0.
    window.sidebar()->nav_buttons()[11]->click();
    EXPECT_GE(graph->case_selector()->findData(QString::fromStdString(added.id)), 0);
    EXPECT_NE(graph->node("window.example"), nullptr);  // no case chosen: the drawing stays
    window.sidebar()->nav_buttons()[12]->click();
    EXPECT_GE(resolution->case_selector()->findData(QString::fromStdString(added.id)), 0);
    EXPECT_TRUE(desktop.notifier.messages.empty());
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
}  // namespace tz
