// FindingTableWidget with 100,000 findings, each step timed with the window
// shown and painted: filling it with a copy of the caller's list of records
// (the copy, made by the caller, is timed alone first), keyword filters and
// sorts, then replacing the 100,000 shown findings by a list of records moved
// in and by a packed list as the findings page gives it.
// Goals: set_findings at most 150 ms, each filter and sort under 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>
#include <vector>

#include "app/ui/theme/theme.h"
#include "app/ui/widgets/finding_table.h"
#include "bench/bench_fixtures.h"

namespace {

// The goals: filling at most 150 ms, a filter or a sort under 100 ms.
enum class Goal { FILL, VIEW };

template <typename Step>
double timed(const char* name, Goal goal, Step step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();  // layout and paint of the shown rows
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const bool met = goal == Goal::FILL ? ms <= 150 : ms < 100;
    std::printf("%-44s %8.1f ms  (goal %s: %s)\n", name, ms, goal == Goal::FILL ? "<= 150 ms" : "< 100 ms",
                met ? "met" : "NOT met");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::vector<tz::Finding> findings = bench::sample_findings(0, 100000);
    QWidget window;
    window.setStyleSheet(tz::CYBER_DARK_STYLESHEET);
    auto* table = new tz::FindingTableWidget(&window);
    window.resize(1400, 900);
    table->resize(1400, 900);
    window.show();
    QApplication::processEvents();

    std::printf("FindingTableWidget, %zu findings\n", findings.size());
    {
        QElapsedTimer timer;
        timer.start();
        const std::vector<tz::Finding> copy = findings;
        std::printf("(for reference: copying the list alone %.1f ms)\n",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    timed("set_findings (a copy of the caller's list)", Goal::FILL, [&] { table->set_findings(findings); });
    std::printf("  shown rows: %d\n", table->shown_count());
    timed("keyword filter \"example7\"", Goal::VIEW, [&] { table->keyword_field()->setText("example7"); });
    std::printf("  shown rows: %d\n", table->shown_count());
    timed("sort by \"Observation Title\"", Goal::VIEW,
          [&] { table->table()->sortByColumn(2, Qt::AscendingOrder); });
    timed("keyword filter cleared", Goal::VIEW, [&] { table->keyword_field()->setText(""); });
    timed("sort all rows by \"Summary Value\"", Goal::VIEW,
          [&] { table->table()->sortByColumn(3, Qt::DescendingOrder); });
    timed("keyword filter \"résumé of record 9\"", Goal::VIEW,
          [&] { table->keyword_field()->setText("RÉSUMÉ of record 9"); });
    std::printf("  shown rows: %d\n", table->shown_count());
    table->keyword_field()->setText("");
    QApplication::processEvents();
    std::vector<tz::Finding> second = findings;
    timed("set_findings (a list of records moved in)", Goal::FILL,
          [&] { table->set_findings(std::move(second)); });

    // The same findings as stored rows, packed as the case database packs them.
    tz::FindingList::Builder rows;
    for (const tz::Finding& f : findings) {
        const std::string raw = tz::dump_json(f.raw_data);
        rows.add({f.id, f.case_id, f.target_id, f.target_value, f.category, f.title, f.summary_value, raw,
                  f.provider, f.source_url, f.timestamp_utc, f.limitations, f.first_seen_utc, f.last_seen_utc,
                  f.observation_hash},
                 f.confidence, f.verification_status);
    }
    tz::FindingList packed = rows.finish();
    timed("set_findings (a packed list, as the page's)", Goal::FILL, [&] { table->set_findings(packed); });
    timed("set_findings (the records again)", Goal::FILL, [&] { table->set_findings(findings); });
    return 0;
}
