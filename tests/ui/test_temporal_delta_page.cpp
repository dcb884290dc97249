// The temporal delta page: the run labels and the default pair, computing a
// comparison into the cards and the filtered table (what the stored runs
// hold, no modified drift from a direct comparison), swapping runs, refresh
// keeping the comparison, failures, and export. Last, the main window's
// refresh on show reaching this page and the document extractor page.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>
#include <utility>

#include "app/core/json_text.h"
#include "app/ui/pages/document_extractor_page.h"
#include "app/ui/pages/temporal_delta_page.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"
#include "tests/support/fixture_network.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// The tests store runs straight into the database, drive the page through its widgets and read the
// result back as plain strings. The helpers below turn runs into rows and widgets into text, so
// that a whole table or card set can be compared at once.
class TemporalDeltaPageTest : public test::PageTest {
protected:
    // The page lists the runs that exist when it is built. A run stored later stays out of the
    // selectors until a refresh, and several tests depend on that.
    std::unique_ptr<TemporalDeltaPage> make_page() {
        return std::make_unique<TemporalDeltaPage>(nullptr, &db_, desktop_.seams(), chooser_);
    }

    // A stored run of `target` started at `started_at` observing each key
    // with its value.
    InvestigationRun store_run(const std::string& target, const std::string& started_at,
                               const std::vector<std::pair<std::string, std::string>>& observed,
                               int total_findings = 0) {
        // Only the start time matters to these tests, as it decides the order of the runs, so the
        // completion time simply repeats it. The finding total is stored as given and is not
        // derived from the observations: it may be 2 for a run with one key.
        InvestigationRun run;
        run.target_raw = target;
        run.target_normalized = target;
        run.target_type = "domain";
        run.started_at = started_at;
        run.completed_at = started_at;
        run.total_findings = total_findings;
        // The run is saved before its observations because they refer to it by id.
        db_.save_investigation_run(run);
        std::vector<RunObservation> observations;
        for (const auto& [key, value] : observed) {
            RunObservation o;
            o.run_id = run.id;
            o.observable_key = key;
            o.observable_value = value;
            // The hash is a filler of the right length made from the first character of the value.
            // For the A record it is 64 times "9" in the first run and 64 times "2" in the second,
            // so the hash differs there as well as the value, and the key alone still makes it
            // unchanged.
            o.observation_hash = std::string(64, value.empty() ? '0' : value[0]);
            observations.push_back(o);
        }
        // An empty list is allowed and must report 0 saved. EXPECT is used because ASSERT does not
        // compile in a function that returns a value.
        EXPECT_EQ(db_.save_run_observations_batch(observations), static_cast<int>(observations.size()));
        return run;
    }

    // Two runs of example.com: the DNS A record changed its value (same key),
    // the MX set grew (new key, old key gone), one key carries markup.
    std::pair<InvestigationRun, InvestigationRun> two_runs() {
        // Compared in this order, the pair gives one new key, "records (3)", one missing key,
        // "records (2)", and two unchanged ones, the A record and the markup key. The count is
        // part of the MX key, so a larger set shows as new plus missing and not as modified.
        const InvestigationRun first = store_run("example.com", "2026-03-01T10:00:00.123456+00:00",
                                                 {{"None:DNS Infrastructure:dns a records", "93.184.216.34"},
                                                  {"None:DNS Infrastructure:dns mx records (2)", "mx1, mx2"},
                                                  {"None:Web:<img src=x>", "x"}},
                                                 3);
        const InvestigationRun second =
            store_run("example.com", "2026-03-02T10:00:00.654321+00:00",
                      {{"None:DNS Infrastructure:dns a records", "203.0.113.9"},
                       {"None:DNS Infrastructure:dns mx records (3)", "mx1, mx2, mx3"},
                       {"None:Web:<img src=x>", "x"}},
                      4);
        // The older run comes first, which matches the default pair of a fresh page: baseline
        // first, comparison second.
        return {first, second};
    }

    static QString count(const TemporalDeltaPage& page, TemporalDeltaPage::Card card) {
        // The number is found by the object name of the label inside the card. If that name
        // changes, the readable fallback shows up in the failure message instead of a null pointer
        // being followed.
        const auto* value = page.count_card(card)->findChild<QLabel*>(QStringLiteral("metric_val"));
        return value ? value->text() : QStringLiteral("(no metric_val)");
    }
    static QStringList counts(const TemporalDeltaPage& page) {
        // The order is new, unchanged, modified, missing. A result of "1", "2", "0", "1" therefore
        // means one new, two unchanged, none modified and one missing.
        return {count(page, TemporalDeltaPage::NEW_CARD), count(page, TemporalDeltaPage::UNCHANGED_CARD),
                count(page, TemporalDeltaPage::MODIFIED_CARD), count(page, TemporalDeltaPage::MISSING_CARD)};
    }
    // Each row of the table as "STATUS|key|baseline|comparison".
    static QStringList table_rows(const TemporalDeltaPage& page) {
        QStringList out;
        const QTableWidget* table = page.delta_table();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells << table->item(row, column)->text();
            out << cells.join('|');
        }
        // Sorting makes the comparison independent of the order in the table, so these rows say
        // nothing about that order. By status text, MISSING comes before NEW, and NEW before
        // UNCHANGED.
        out.sort();
        return out;
    }
    static void choose(QComboBox* selector, const InvestigationRun& run) {
        // The run is looked up by the id stored with the entry, as several runs can have the same
        // target. An id that is not listed gives -1, which would clear the selection, so the check
        // stops before that.
        const int index = selector->findData(QString::fromStdString(run.id));
        ASSERT_GE(index, 0);
        selector->setCurrentIndex(index);
    }
    const test::RecordingNotifier::Message& last_message() {
        // The static empty message gives the function something valid to refer to when nothing was
        // reported, since back() on an empty list is undefined. The test then fails on the
        // expectation and does not crash.
        static const test::RecordingNotifier::Message none{};
        EXPECT_FALSE(desktop_.notifier.messages.empty());
        return desktop_.notifier.messages.empty() ? none : desktop_.notifier.messages.back();
    }

    test::RecordingFileChooser chooser_;
};

TEST_F(TemporalDeltaPageTest, NoRunOrOneRunCannotBeCompared) {
    auto page = make_page();
    EXPECT_EQ(page->baseline_selector()->count(), 0);
    EXPECT_EQ(page->comparison_selector()->count(), 0);
    EXPECT_EQ(counts(*page), (QStringList{"0", "0", "0", "0"}));
    // Both selectors are empty, so there is no run id to work with and the page has to warn
    // instead of computing.
    page->compute_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Comparison");
    EXPECT_EQ(last_message().text, "Please select two investigation runs to compare.");

    // The target carries markup and a placeholder. If the label were built by chained arg() calls,
    // the "%3" could be replaced by a later argument; the expected text keeps both parts as they
    // are. The label also drops the offset from the time.
    store_run("<b>%3</b>.example", "2026-03-01T10:00:00+00:00", {{"k", "v"}}, 2);
    page->refresh_button()->click();
    EXPECT_EQ(page->baseline_selector()->count(), 1);
    EXPECT_EQ(page->baseline_selector()->itemText(0),
              QString::fromUtf8("<b>%3</b>.example (2026-03-01T10:00:00) — 2 findings"));
    // With a single run both selectors point at it. The next click therefore meets two equal ids,
    // which is reported as information and leaves no comparison behind.
    EXPECT_EQ(page->baseline_selector()->currentData(), page->comparison_selector()->currentData());
    page->compute_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Comparison");
    EXPECT_EQ(last_message().text, "Baseline and comparison runs are identical.");
    EXPECT_FALSE(page->comparison().has_value());
}

TEST_F(TemporalDeltaPageTest, OffersTheFiftyNewestRunsWithTheTwoNewestAsDefaultPair) {
    // One run more than the list holds, so exactly the oldest, host0, must drop out. Run i starts
    // at minute i: run 50 gets 00:50:00.5, and the label cuts the fraction off.
    for (int i = 0; i < 51; ++i) {
        char started[40];
        std::snprintf(started, sizeof started, "2026-01-01T%02d:%02d:00.5+00:00", i / 60, i % 60);
        store_run("host" + std::to_string(i) + ".example", started, {}, i);
    }
    auto page = make_page();
    QComboBox* baseline = page->baseline_selector();
    QComboBox* comparison = page->comparison_selector();
    ASSERT_EQ(baseline->count(), TemporalDeltaPage::RUN_LIST_LIMIT);
    ASSERT_EQ(comparison->count(), TemporalDeltaPage::RUN_LIST_LIMIT);
    EXPECT_EQ(baseline->itemText(0), QString::fromUtf8("host50.example (2026-01-01T00:50:00) — 50 findings"));
    // The last of the 50 entries is host1, as the list runs from host50 downwards. The word
    // "findings" stays plural for a count of 1.
    EXPECT_EQ(comparison->itemText(49),
              QString::fromUtf8("host1.example (2026-01-01T00:01:00) — 1 findings"));
    EXPECT_EQ(baseline->findText(QStringLiteral("host0.example"), Qt::MatchStartsWith), -1);
    // The newest run is at index 0, so the default pair compares the second newest, as baseline,
    // with the newest.
    EXPECT_EQ(baseline->currentIndex(), 1);
    EXPECT_EQ(comparison->currentIndex(), 0);
    EXPECT_EQ(page->runs().front().target_normalized, "host50.example");
}

TEST_F(TemporalDeltaPageTest, ComparisonShowsKeysNotDriftAndFiltersByStatus) {
    two_runs();
    auto page = make_page();
    page->compute_button()->click();
    // A successful comparison reports nothing. Its result appears only in the cards and the table.
    EXPECT_TRUE(desktop_.notifier.messages.empty());
    ASSERT_TRUE(page->comparison().has_value());
    // The A record changed value under its key: a direct comparison calls it
    // unchanged, and modified stays 0.
    EXPECT_EQ(counts(*page), (QStringList{"1", "2", "0", "1"}));
    // The dash fills the side on which a key does not occur. The baseline and comparison cells
    // hold the key and not the observed value, so neither address of the A record appears in the
    // rows.
    const QString dash = QString::fromUtf8("—");
    EXPECT_EQ(
        table_rows(*page),
        (QStringList{"MISSING|None:DNS Infrastructure:dns mx records (2)|None:DNS Infrastructure:dns mx "
                     "records (2)|" +
                         dash,
                     "NEW|None:DNS Infrastructure:dns mx records (3)|" + dash +
                         "|None:DNS Infrastructure:dns mx records (3)",
                     "UNCHANGED|None:DNS Infrastructure:dns a records|None:DNS Infrastructure:dns a "
                     "records|None:DNS Infrastructure:dns a records",
                     "UNCHANGED|None:Web:<img src=x>|None:Web:<img src=x>|None:Web:<img src=x>"}));

    QTableWidget* table = page->delta_table();
    const std::vector<std::pair<QString, QString>> colours = {
        {"NEW", "#00ff66"}, {"MISSING", "#f85149"}, {"UNCHANGED", "#8b949e"}};
    // A status without an entry in the list would pass unnoticed here, but the row check above has
    // already fixed which statuses occur.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* status = table->item(row, TemporalDeltaPage::STATUS);
        for (const auto& [text, colour] : colours) {
            if (status->text() == text) {
                EXPECT_EQ(status->foreground().color(), QColor(colour)) << text.toStdString();
            }
        }
    }
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(TemporalDeltaPage::OBSERVABLE), 260);

    QComboBox* filter = page->status_filter();
    ASSERT_EQ(filter->count(), 5);
    // The three statuses add up to the full table: 1 new, 1 missing and 2 unchanged make 4.
    // Modified has no rows in a direct comparison, so its filter must leave the table empty rather
    // than fall back to all rows.
    const std::vector<std::pair<QString, int>> filters = {{"Modified / Drift Only", 0},
                                                          {"New Only", 1},
                                                          {"Missing / Dropped Only", 1},
                                                          {"Unchanged Only", 2},
                                                          {"All Changes", 4}};
    // Changing the filter alone refills the table from the comparison already held, without
    // another click on compute. The entries are found by text, so their position in the list does
    // not matter.
    for (const auto& [entry, rows] : filters) {
        filter->setCurrentIndex(filter->findText(entry));
        EXPECT_EQ(table->rowCount(), rows) << entry.toStdString();
    }
}

TEST_F(TemporalDeltaPageTest, SwappingRunsSwapsNewAndMissing) {
    const auto [first, second] = two_runs();
    // This run is newer than the pair and becomes part of the default selection, which is why the
    // runs below are chosen explicitly. It keeps the A record, lacks the other two keys and adds a
    // title.
    store_run("example.com", "2026-03-03T00:00:00+00:00",
              {{"None:DNS Infrastructure:dns a records", "203.0.113.9"}, {"None:Web:title", "Example"}});
    auto page = make_page();
    choose(page->baseline_selector(), first);
    choose(page->comparison_selector(), second);
    page->compute_button()->click();
    EXPECT_EQ(counts(*page), (QStringList{"1", "2", "0", "1"}));

    choose(page->baseline_selector(), second);
    choose(page->comparison_selector(), first);
    page->compute_button()->click();
    // Each run of this pair has one key that the other lacks, so the counts are the same in both
    // directions. Only the run id and the row below can show that the swap took effect.
    EXPECT_EQ(counts(*page), (QStringList{"1", "2", "0", "1"}));
    EXPECT_EQ(page->comparison()->previous_run_id, second.id);
    EXPECT_TRUE(table_rows(*page).contains("NEW|None:DNS Infrastructure:dns mx records (2)|" +
                                           QString::fromUtf8("—") +
                                           "|None:DNS Infrastructure:dns mx records (2)"));

    // The newest run (two keys) against the first (three): asymmetric counts.
    const InvestigationRun third = page->runs().front();
    // Going from the first run to the third, the title is new, the A record is unchanged, and the
    // MX and markup keys are missing: 1, 1, 0, 2.
    choose(page->baseline_selector(), first);
    choose(page->comparison_selector(), third);
    page->compute_button()->click();
    EXPECT_EQ(counts(*page), (QStringList{"1", "1", "0", "2"}));
    // In the other direction the MX and markup keys are new and the title is missing: 2, 1, 0, 1.
    choose(page->baseline_selector(), third);
    choose(page->comparison_selector(), first);
    page->compute_button()->click();
    EXPECT_EQ(counts(*page), (QStringList{"2", "1", "0", "1"}));
}

TEST_F(TemporalDeltaPageTest, RefreshReselectsTheNewestPairAndKeepsTheComparison) {
    const auto [first, second] = two_runs();
    auto page = make_page();
    page->compute_button()->click();
    // The table and cards are recorded before the refresh, so that the later checks compare
    // against what was really shown.
    const QStringList rows_before = table_rows(*page);
    const QStringList counts_before = counts(*page);

    // The start time is later than both others, so this run takes the first place and moves the
    // former newest one to the baseline.
    const InvestigationRun third = store_run("example.com", "2026-03-05T00:00:00+00:00", {{"k", "v"}});
    page->refresh();
    EXPECT_EQ(page->baseline_selector()->currentData().toString().toStdString(), second.id);
    EXPECT_EQ(page->comparison_selector()->currentData().toString().toStdString(), third.id);
    EXPECT_EQ(table_rows(*page), rows_before);
    EXPECT_EQ(counts(*page), counts_before);
    // The selectors now name the third run while the kept comparison still ends at the second.
    // Selection and result can differ until compute is clicked again.
    EXPECT_EQ(page->comparison()->current_run_id, second.id);
}

TEST_F(TemporalDeltaPageTest, FailuresAreReportedAndTheLastComparisonStays) {
    two_runs();
    auto page = make_page();
    page->compute_button()->click();
    const QStringList rows_before = table_rows(*page);
    const QString baseline_label = page->baseline_selector()->currentText();

    // A run deleted between listing and computing.
    const InvestigationRun doomed = store_run("doomed.example", "2026-04-01T00:00:00+00:00", {});
    // The order matters: the refresh has to list the run while it exists, and the deletion comes
    // afterwards. The selector then holds an id with no row behind it.
    page->refresh();
    ASSERT_EQ(page->comparison_selector()->currentData().toString().toStdString(), doomed.id);
    const std::string remove = "DELETE FROM investigation_runs WHERE id = '" + doomed.id + "';";
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), remove.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    page->compute_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Comparison Error");
    EXPECT_EQ(last_message().text,
              "Failed to compute temporal diff: One or both investigation runs could not be found.");
    // The failed attempt must not clear anything, so both rows and cards still show the earlier
    // comparison of the two example.com runs.
    EXPECT_EQ(table_rows(*page), rows_before);
    EXPECT_EQ(counts(*page), (QStringList{"1", "2", "0", "1"}));

    // A run list that cannot be read: reported, the selectors as they were.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE investigation_runs RENAME TO runs_gone;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // With its table renamed, the query for the run list fails while the connection itself remains
    // usable.
    page->refresh_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Database Error");
    // Three entries remain from the last successful refresh: the two example.com runs and the
    // deleted one, which is still listed because no later read succeeded.
    EXPECT_EQ(page->baseline_selector()->count(), 3);
    EXPECT_EQ(page->runs().size(), 3u);
}

TEST_F(TemporalDeltaPageTest, ExportWritesTheKeptComparison) {
    store_run("exämple.com", "2026-03-01T10:00:00+00:00", {{"None:Web:titel", "Grüße"}, {"gone", "x"}});
    store_run("exämple.com", "2026-03-02T10:00:00+00:00", {{"None:Web:titel", "Grüße"}});
    auto page = make_page();
    // Without a comparison the export ends in a warning before any file dialog is opened, so no
    // request is recorded.
    page->export_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Export");
    EXPECT_EQ(last_message().text, "No temporal comparison computed yet.");
    EXPECT_TRUE(chooser_.requests.empty());

    page->compute_button()->click();
    // The chooser has no answer queued, which counts as a cancelled dialog. The request is still
    // recorded, so its caption, suggested name and filter can be checked.
    page->export_button()->click();  // cancelled
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(chooser_.requests[0].caption, "Export Temporal Diff");
    EXPECT_EQ(chooser_.requests[0].start, "temporal_delta_report.json");
    EXPECT_EQ(chooser_.requests[0].filter, "JSON Files (*.json)");
    // This is still the warning from the first export. Neither the comparison nor the cancelled
    // dialog has added a message.
    EXPECT_EQ(last_message().kind, "warning");

    const QString out = dir_.path() + "/delta.json";
    // One path is queued for each export that should go through.
    chooser_.answers << out;
    page->export_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Exported");
    EXPECT_EQ(last_message().text, "Saved temporal delta report to " + out);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // The raw text is searched before it is parsed, because a parser turns an escaped "ä" into the
    // same character and would hide the difference. The leading line break and two spaces also
    // check the indentation.
    EXPECT_NE(text.find("\n  \"target_normalized\": \"exämple.com\""), std::string::npos);  // UTF-8 as is
    const json report = parse_json(text);
    std::vector<std::string> keys;
    // The keys are collected in document order and compared as a list, so a reordered report fails
    // even if all fields are present.
    for (const auto& item : report.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"target_normalized", "previous_run_id", "previous_run_time",
                                        "current_run_id", "current_run_time", "new_count", "unchanged_count",
                                        "modified_count", "missing_count", "deltas"}));
    EXPECT_EQ(report["missing_count"], 1);
    // The shared title key gives an unchanged entry and "gone" a missing one. The missing entry
    // comes first in the file.
    ASSERT_EQ(report["deltas"].size(), 2u);
    const json& missing = report["deltas"][0];
    keys.clear();
    for (const auto& item : missing.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"observable_key", "status", "previous_value", "current_value"}));
    EXPECT_EQ(missing["status"], "missing");
    // In the report the absent side is a JSON null, unlike the dash used in the table.
    EXPECT_TRUE(missing["current_value"].is_null());

    // The parent folders do not exist, so the file cannot be created. Only the start of the
    // message is compared, as the reason that follows is not fixed here.
    chooser_.answers << dir_.path() + "/no/such/folder/delta.json";
    page->export_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Export");
    EXPECT_TRUE(last_message().text.startsWith("Failed to export temporal delta report: "));
}

// The main window builds both pages on the process-wide database and
// refreshes each whenever the sidebar shows it.
TEST(AnalysisPagesInWindow, ShowingThePageRefreshesIt) {
    // The directory is static because the database instance lives on after this test, and its file
    // must not be removed while it is open.
    static QTemporaryDir data;
    DatabaseManager& db = DatabaseManager::instance(data.filePath("cases.db").toStdString());
    // Without this, closing the window at the end of the test could ask the shared application to
    // quit and disturb later tests.
    QApplication::setQuitOnLastWindowClosed(false);
    test::FakeDesktop desktop;
    MainWindow window(nullptr, desktop.seams(), {}, test::TestNetwork().context());
    // The stack positions 13 and 14 match the sidebar buttons clicked below. If a page moves, the
    // cast gives null and the test stops before using it.
    auto* extractor = qobject_cast<DocumentExtractorPage*>(window.page_stack()->widget(13));
    auto* temporal = qobject_cast<TemporalDeltaPage*>(window.page_stack()->widget(14));
    ASSERT_NE(extractor, nullptr);
    ASSERT_NE(temporal, nullptr);

    // The count is taken relative to the start, since the process-wide database may already hold
    // cases from other tests.
    const int cases_before = extractor->case_selector()->count();
    // The case and the run are stored after the window was built, so the pages can learn of them
    // only through the refresh that the clicks cause.
    const Case added = CaseService(&db).create_case("Window refresh probe");
    InvestigationRun run;
    run.target_raw = run.target_normalized = "window-probe.example";
    run.target_type = "domain";
    run.started_at = "2999-01-01T00:00:00+00:00";  // the newest run whatever else is stored
    db.save_investigation_run(run);

    window.sidebar()->nav_buttons()[13]->click();
    EXPECT_EQ(extractor->case_selector()->count(), cases_before + 1);
    EXPECT_GE(extractor->case_selector()->findData(QString::fromStdString(added.id)), 0);
    window.sidebar()->nav_buttons()[14]->click();
    EXPECT_EQ(temporal->comparison_selector()->currentData().toString().toStdString(), run.id);
    // Restores the default for the tests that follow in the same process.
    QApplication::setQuitOnLastWindowClosed(true);
}

// At the page widths of the default window (1280 px) and of the smallest
// (1024 px), no button or selector of either page is cut below its size or
// drawn over a neighbour.
TEST(AnalysisPagesLayout, ControlsFitTheDefaultAndTheSmallestWindow) {
    QTemporaryDir dir;
    DatabaseManager db(dir.filePath("cases.db").toStdString());
    // The long title, like the long target below, gives the selectors a text wider than their
    // space, which is the condition under which a row would overflow.
    CaseService(&db).create_case("A case with a rather long title that would widen a selector to its text");
    InvestigationRun run;
    run.target_raw = run.target_normalized = "a-rather-long-subdomain.of-a-rather-long-domain.example";
    run.target_type = "domain";
    db.save_investigation_run(run);
    test::FakeDesktop desktop;
    DocumentExtractorPage extractor(nullptr, &db, desktop.seams());
    TemporalDeltaPage temporal(nullptr, &db, desktop.seams());
    // Each entry names a page and the controls that are checked against one another on it.
    // Controls in different entries are not compared.
    const std::vector<std::pair<QWidget*, std::vector<QWidget*>>> rows = {
        {&extractor, {extractor.case_selector(), extractor.choose_button(), extractor.ingest_button()}},
        {&extractor, {extractor.commit_button(), extractor.queue_button(), extractor.export_button()}},
        {&temporal, {temporal.baseline_selector(), temporal.comparison_selector()}},
        {&temporal, {temporal.compute_button(), temporal.refresh_button()}},
    };
    // Both page widths are 296 px less than the window widths named above: 1280 - 296 = 984 and
    // 1024 - 296 = 728.
    for (const int width : {984, 728}) {
        for (QWidget* page : {static_cast<QWidget*>(&extractor), static_cast<QWidget*>(&temporal)}) {
            page->resize(width, 600);
            page->show();
        }
        // Showing and resizing leave layout work in the event queue. It has to run before the
        // geometry is read, or old sizes would be measured.
        QApplication::processEvents();
        for (const auto& [page, widgets] : rows) {
            for (std::size_t i = 0; i < widgets.size(); ++i) {
                QWidget* w = widgets[i];
                SCOPED_TRACE(std::to_string(width) + " " + w->metaObject()->className() + " " +
                             std::to_string(i));
                // The size hint of a selector can grow with its longest entry, and it may be
                // narrower than that, so only its minimum width is required. A button needs its
                // full hint, or its caption would be cut.
                const int wanted = qobject_cast<QComboBox*>(w) ? w->minimumWidth() : w->sizeHint().width();
                EXPECT_GE(w->width(), wanted);
                // Positions are mapped to the page because a widget's own coordinates are relative
                // to its parent, and neighbours may have different parents.
                const QRect box(w->mapTo(page, QPoint(0, 0)), w->size());
                // right() is the last pixel inside the box, x + width - 1, so a control that ends
                // flush with a 984 px page gives 983.
                EXPECT_LE(box.right(), page->width());
                // Starting at i + 1 tests each pair once and never a control against itself.
                for (std::size_t j = i + 1; j < widgets.size(); ++j) {
                    const QRect other(widgets[j]->mapTo(page, QPoint(0, 0)), widgets[j]->size());
                    EXPECT_FALSE(box.intersects(other));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tz
