// FindingTableWidget with 100,000 findings: fill, one keyword filter change
// and one sort by a column, each timed with the window shown and painted.
// Goal: each under 300 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>
#include <vector>

#include "app/ui/theme/theme.h"
#include "app/ui/widgets/finding_table.h"

namespace {

std::vector<tz::Finding> make_findings(int count) {
    const char* categories[] = {"DNS Infrastructure",          "Registration Data (RDAP)",
                                "Network & Routing (BGP/ASN)", "Certificate Transparency & TLS",
                                "Web Headers & Metadata",      "Passive Subdomain Enumeration",
                                "Historical Web Archives"};
    const char* providers[] = {"DNS Resolver",   "RDAP Lookup",       "IP Intelligence",
                               "TLS Inspector",  "Website Inspector", "Subdomain Enumerator",
                               "Wayback Machine"};
    const tz::ConfidenceLevel levels[] = {tz::ConfidenceLevel::CONFIRMED, tz::ConfidenceLevel::HIGH,
                                          tz::ConfidenceLevel::MEDIUM, tz::ConfidenceLevel::ESTIMATED};
    std::vector<tz::Finding> findings;
    findings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        tz::Finding f;
        const int k = i % 7;
        f.target_value = "host" + std::to_string(i % 5000) + ".example" + std::to_string(i % 13) + ".com";
        f.category = categories[k];
        f.title = "Observation " + std::to_string((i * 7919) % 100000);
        f.summary_value = "Value " + std::to_string(i) + " résumé of record " + std::to_string(i % 977);
        f.provider = providers[k];
        f.source_url = "https://source.example/" + std::to_string(i);
        f.confidence = levels[i % 4];
        f.raw_data = tz::json{{"index", i}, {"kind", categories[k]}};
        findings.push_back(std::move(f));
    }
    return findings;
}

template <typename Step>
double timed(const char* name, Step step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();  // layout and paint of the shown rows
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%-40s %8.1f ms  %s\n", name, ms,
                ms < 300.0 ? "(goal < 300 ms: met)" : "(goal < 300 ms: MISSED)");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::vector<tz::Finding> findings = make_findings(100000);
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
    timed("set_findings (copy of the list)", [&] { table->set_findings(findings); });
    std::printf("  shown rows: %d\n", table->shown_count());
    timed("keyword filter \"example7\"", [&] { table->keyword_field()->setText("example7"); });
    std::printf("  shown rows: %d\n", table->shown_count());
    timed("sort by \"Observation Title\"", [&] { table->table()->sortByColumn(2, Qt::AscendingOrder); });
    timed("keyword filter cleared", [&] { table->keyword_field()->setText(""); });
    timed("sort all rows by \"Summary Value\"",
          [&] { table->table()->sortByColumn(3, Qt::DescendingOrder); });
    timed("keyword filter \"résumé of record 9\"",
          [&] { table->keyword_field()->setText("RÉSUMÉ of record 9"); });
    std::printf("  shown rows: %d\n", table->shown_count());
    std::vector<tz::Finding> second = findings;
    timed("set_findings (a new list moved in)", [&] { table->set_findings(std::move(second)); });
    return 0;
}
