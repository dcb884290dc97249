// The findings-and-evidence page on a database holding 100,000 findings in
// ten cases: opening the page (which loads the global view), one keyword
// filter change, one case choice and a refresh, each timed with the window
// shown and painted. The store's own read of the same findings is timed
// alone first; the goal is that each step takes under 300 ms beyond it.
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

#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/findings_evidence_page.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/finding_table.h"

namespace {

constexpr int CASES = 10;
constexpr int PER_CASE = 10000;

void fill(tz::CaseService& service) {
    const char* categories[] = {"DNS Infrastructure",          "Registration Data (RDAP)",
                                "Network & Routing (BGP/ASN)", "Certificate Transparency & TLS",
                                "Web Headers & Metadata",      "Passive Subdomain Enumeration",
                                "Historical Web Archives"};
    for (int c = 0; c < CASES; ++c) {
        const tz::Case record = service.create_case("Case " + std::to_string(c));
        std::vector<tz::Finding> findings;
        findings.reserve(PER_CASE);
        for (int i = 0; i < PER_CASE; ++i) {
            const int n = c * PER_CASE + i;
            tz::Finding f;
            f.target_value = "host" + std::to_string(n % 5000) + ".example" + std::to_string(n % 13) + ".com";
            f.category = categories[n % 7];
            f.title = "Observation " + std::to_string((n * 7919) % 100000);
            f.summary_value = "Value " + std::to_string(n) + " résumé of record " + std::to_string(n % 977);
            f.provider = "Provider " + std::to_string(n % 7);
            f.source_url = "https://source.example/" + std::to_string(n);
            f.raw_data = tz::json{{"index", n}, {"kind", categories[n % 7]}};
            findings.push_back(std::move(f));
        }
        service.add_findings_to_case(record.id, findings);
    }
}

double elapsed_ms(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();  // layout and paint of the shown rows
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void report(const char* name, double total_ms, double store_ms) {
    const double page_ms = total_ms - store_ms;
    std::printf("%-36s %8.1f ms total, %8.1f ms beyond the store read  %s\n", name, total_ms, page_ms,
                page_ms < 300.0 ? "(goal < 300 ms: met)" : "(goal < 300 ms: MISSED)");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tz::DatabaseManager db(dir.path().toStdString() + "/cases.db");
    tz::CaseService service(&db);
    {
        QElapsedTimer timer;
        timer.start();
        fill(service);
        std::printf("(filling %d findings in %d cases: %.0f ms)\n", CASES * PER_CASE, CASES,
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }

    // The reads the global view makes, alone; the fastest of three runs, so
    // that what is left over is the page's own time at most.
    std::size_t read_count = 0;
    const std::string first_case_id = service.list_cases().front().id;
    double store_all_ms = 1e9;
    double store_one_ms = 1e9;
    for (int run = 0; run < 3; ++run) {
        store_all_ms = std::min(store_all_ms, elapsed_ms([&] {
                                    read_count = 0;
                                    for (const tz::Case& c : service.list_cases())
                                        read_count += service.get_findings_for_case(c.id).size();
                                }));
        store_one_ms =
            std::min(store_one_ms, elapsed_ms([&] { service.get_findings_for_case(first_case_id); }));
    }
    std::printf("store read, all cases: %.1f ms (%zu findings); one case: %.1f ms\n", store_all_ms,
                read_count, store_one_ms);

    QWidget window;
    window.setStyleSheet(tz::CYBER_DARK_STYLESHEET);
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();

    std::unique_ptr<tz::FindingsEvidencePage> page;
    report("open the page (global view)", elapsed_ms([&] {
               page = std::make_unique<tz::FindingsEvidencePage>(&window, &db);
               page->resize(1400, 900);
               page->show();
           }),
           store_all_ms);
    std::printf("  shown rows: %d\n", page->finding_table()->shown_count());
    report("keyword filter \"example7\"",
           elapsed_ms([&] { page->finding_table()->keyword_field()->setText("example7"); }), 0.0);
    std::printf("  shown rows: %d\n", page->finding_table()->shown_count());
    report("choose one case", elapsed_ms([&] { page->case_choice()->setCurrentIndex(1); }), store_one_ms);
    std::printf("  shown rows: %d\n", page->finding_table()->shown_count());
    report("refresh (back to the global view)", elapsed_ms([&] { page->refresh(); }), store_all_ms);
    std::printf("  shown rows: %d\n", page->finding_table()->shown_count());
    return 0;
}
