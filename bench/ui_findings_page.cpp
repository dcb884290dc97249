// The findings-and-evidence page on a database holding 100,000 findings in
// ten cases, with the window shown and painted after every step. Each step is
// quoted as the user waits for it, in total; the store's own reads of the
// same findings are timed alone and printed beside it.
//
// Steps: opening the page (its constructor loads the global view), a keyword
// filter, choosing one case, choosing another case, a refresh (back to the
// global view) and destroying the page. The heap that the page holds for its
// findings is printed per stored finding.
//
// Goals: memory per stored finding at most 0.8 KB; choosing one case under
// 100 ms beyond that case's own store read, timed right after each choice
// (the first choice, which replaces the global view, and the median of the
// choices after it).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/logging.h"
#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/findings_evidence_page.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/finding_table.h"
#include "bench/bench_fixtures.h"

namespace {

constexpr int CASES = 10;
constexpr int PER_CASE = 10000;
constexpr int CHOICES = 7;

double elapsed_ms(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();  // layout and paint of the shown rows
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tz::set_root_level(tz::LogLevel::Warning);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tz::DatabaseManager db(dir.path().toStdString() + "/cases.db");
    tz::CaseService service(&db);
    std::printf("(filling %d findings in %d cases: %.0f ms)\n", CASES * PER_CASE, CASES,
                elapsed_ms([&] { bench::fill_cases(service, CASES, PER_CASE); }));

    // The store's reads alone, as the page makes them: every case in list
    // order (the global view), or one case, packed.
    const auto store_read = [&](const std::vector<std::string>& case_ids) {
        tz::FindingList::Builder rows;
        for (const std::string& id : case_ids) service.pack_findings_for_case(id, rows);
        return rows.finish().size();
    };
    const std::vector<tz::Case> cases = service.list_cases();
    std::vector<double> store_all;
    std::size_t read_count = 0;
    for (int run = 0; run < 3; ++run) {
        store_all.push_back(elapsed_ms([&] {
            std::vector<std::string> ids;
            for (const tz::Case& c : service.list_cases()) ids.push_back(c.id);
            read_count = store_read(ids);
        }));
    }
    std::printf("store reads alone, all cases: %.1f ms (%zu findings; median of 3)\n", median(store_all),
                read_count);

    QWidget window;
    window.setStyleSheet(tz::CYBER_DARK_STYLESHEET);
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();

    std::unique_ptr<tz::FindingsEvidencePage> page;
    const double heap_before = bench::heap_bytes();
    const double open_ms = elapsed_ms([&] {
        page = std::make_unique<tz::FindingsEvidencePage>(&window, &db);
        page->resize(1400, 900);
        page->show();
    });
    const double held = bench::heap_bytes() - heap_before;
    tz::FindingTableWidget* table = page->finding_table();
    std::printf("%-40s %8.1f ms  (%d rows)\n", "open the page (global view)", open_ms, table->shown_count());
    const double per_finding_kb = held / (CASES * PER_CASE) / 1024.0;
    std::printf("heap held by the page: %.1f MB, %.2f KB per stored finding (goal <= 0.80): %s\n",
                held / (1024.0 * 1024.0), per_finding_kb, per_finding_kb <= 0.8 ? "met" : "NOT met");

    const double filter_ms = elapsed_ms([&] { table->keyword_field()->setText("example7"); });
    std::printf("%-40s %8.1f ms  (%d rows)\n", "keyword filter \"example7\"", filter_ms,
                table->shown_count());
    table->keyword_field()->clear();
    QApplication::processEvents();

    // Each choice is paired with the store's read of the same case right
    // after it, which finds the caches as warm as the page's read left them
    // (so the difference can only overstate the page's own time). The first
    // choice replaces the global view; the others alternate between the
    // first two cases.
    const auto choose = [&](int index, double& store_ms) {
        const double choice_ms = elapsed_ms([&] { page->case_choice()->setCurrentIndex(index); });
        store_ms = elapsed_ms([&] { store_read({cases[static_cast<std::size_t>(index - 1)].id}); });
        return choice_ms;
    };
    double first_store_ms = 0;
    const double first_ms = choose(1, first_store_ms);
    std::vector<double> choices, beyond;
    for (int run = 0; run < CHOICES; ++run) {
        double store_ms = 0;
        choices.push_back(choose(2 - run % 2, store_ms));
        beyond.push_back(choices.back() - store_ms);
    }
    const double first_beyond = first_ms - first_store_ms;
    std::printf("%-40s %8.1f ms  (%d rows), its store read alone %.1f ms, beyond it %.1f ms\n",
                "choose one case (from the global view)", first_ms, table->shown_count(), first_store_ms,
                first_beyond);
    std::printf("%-40s %8.1f ms  (median of %d), beyond its store read %.1f ms (median)\n",
                "choose another case", median(choices), CHOICES, median(beyond));
    const double worst = std::max(first_beyond, median(beyond));
    std::printf("  choosing a case, beyond its own store read: %.1f ms at most (goal < 100): %s\n", worst,
                worst < 100 ? "met" : "NOT met");
    const double refresh_ms = elapsed_ms([&] { page->refresh(); });
    std::printf("%-40s %8.1f ms  (%d rows)\n", "refresh (back to the global view)", refresh_ms,
                table->shown_count());
    std::printf("%-40s %8.1f ms\n", "destroy the page", elapsed_ms([&] { page.reset(); }));
    return 0;
}
