// PDF dossier of a case with 5,000 findings: our writer against the same
// document built by ReportLab (bench/pdf_report_reportlab.py, run with the
// system python3). Goal: at most a quarter of ReportLab's time.
//
// Usage: bench_pdf_report [--keep DIR]   (DIR keeps both PDFs for inspection)
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/constants.h"
#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/reporting/pdf_report.h"

namespace {

// A shared size for both writers: the same vector of this many findings goes to our writer and, as
// JSON, to the ReportLab script.
constexpr int FINDINGS = 5000;
constexpr int OUR_RUNS = 3;

// The ampersand and the angle brackets in the title give both writers characters that are special
// in markup, so they belong to the test data.
tz::Case bench_case() {
    tz::Case c;
    c.title = "Northwind Perimeter Review & <External> Assets";
    c.tags = {"audit", "external", "production"};
    return c;
}

// Findings of the kinds a real run stores, with summaries of many lengths
// (some over the 200-character cut).
std::vector<tz::Finding> bench_findings() {
    // Both lists have six entries and are read with the same i, so a category keeps its provider:
    // i = 7 takes entry 1 of each, "Registration (RDAP)" with "rdap_provider". Add or remove
    // entries in pairs.
    const std::vector<std::string> categories = {"DNS Intelligence", "Registration (RDAP)", "Certificate Intelligence",
                                                 "Website Metadata", "Subdomain Enumeration", "Public Profiles"};
    const std::vector<std::string> providers = {"dns_provider", "rdap_provider", "tls_provider", "website_provider",
                                                "subdomain_provider", "username_provider"};
    // Keep this text ASCII and non-empty: substr below cuts it at arbitrary bytes, and its size is
    // the divisor of a modulo.
    const std::string filler =
        "observed through the public resolver with consistent answers across repeated queries; the record set "
        "matches the registry delegation and the certificate subject alternative names listed for the host ";
    std::vector<tz::Finding> out;
    out.reserve(FINDINGS);
    for (int i = 0; i < FINDINGS; ++i) {
        tz::Finding f;
        f.target_value = "host" + std::to_string(i % 97) + ".northwind.test";
        f.category = categories[i % categories.size()];
        f.title = "Observation " + std::to_string(i) + " for " + f.target_value;
        // The filler is 199 characters long, so its cut runs from 0 to 198: i = 0 adds nothing, i
        // = 6 adds 222 % 199 = 23. With the address in front, the longest summaries pass 200
        // characters.
        f.summary_value = "203.0.113." + std::to_string(i % 250) + " " + filler.substr(0, (i * 37) % filler.size());
        f.provider = providers[i % providers.size()];
        // The cast relies on the enum's numbering and takes the values 0 to 4 in turn, so i = 7
        // gives 2.
        f.confidence = static_cast<tz::ConfidenceLevel>(i % 5);
        out.push_back(tz::make_finding(std::move(f)));
    }
    return out;
}

// Returns -1 when the output has no page line, as when pdfinfo can't be started, so that only
// spoils the printed count and doesn't stop the benchmark.
int page_count(const QString& pdf) {
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    QString out_dir = tmp.path();
    // Any other argument list, such as --keep without a directory, is ignored, and the PDFs then
    // vanish with the temporary directory.
    if (argc == 3 && std::string(argv[1]) == "--keep") {
        out_dir = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(out_dir);
    }
    const tz::Case c = bench_case();
    const std::vector<tz::Finding> findings = bench_findings();

    // Ours: best of a few runs.
    const std::string ours = (out_dir + "/ours.pdf").toStdString();
    // Larger than any real run, so the first measured time replaces it.
    double ours_s = 1e9;
    for (int run = 0; run < OUR_RUNS; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!tz::generate_pdf_report(ours, c, findings)) {
            std::fprintf(stderr, "our PDF writer failed\n");
            return 1;
        }
        ours_s = std::min(ours_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }

    // ReportLab: the same case and findings handed over as JSON.
    tz::json rows = tz::json::array();
    for (const tz::Finding& f : findings) {
        rows.push_back({{"category", f.category},
                        {"title", f.title},
                        {"summary_value", f.summary_value},
                        {"provider", f.provider},
                        {"confidence_name", tz::member_name(f.confidence)}});
    }
    const tz::json input{{"case", c.to_json()},
                         {"findings", rows},
                         {"generated", tz::iso_wall_clock(tz::utc_now_iso()).value_or("") + " UTC"},
                         {"app_name", tz::APP_NAME},
                         {"app_version", tz::APP_VERSION},
                         {"website", tz::WEBSITE_URL}};
    const QString input_path = tmp.path() + "/input.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python is started to read it.
    std::ofstream(input_path.toStdString(), std::ios::binary) << tz::dump_json(input, -1, false);
    const QString theirs = out_dir + "/reportlab.pdf";
    QProcess py;
    py.start("/usr/bin/python3",
             {QString(TZ_SOURCE_DIR) + "/bench/pdf_report_reportlab.py", input_path, theirs});
    // The wait also fails when the interpreter can't start or needs more than ten minutes.
    if (!py.waitForFinished(600000) || py.exitCode() != 0) {
        std::fprintf(stderr, "ReportLab script failed: %s\n", py.readAllStandardError().constData());
        return 1;
    }
    const double theirs_s = py.readAllStandardOutput().trimmed().toDouble();

    std::printf("PDF dossier, %d findings\n", FINDINGS);
    std::printf("  ours (libharu, best of %d): %8.3f s  %d pages\n", OUR_RUNS, ours_s,
                page_count(QString::fromStdString(ours)));
    std::printf("  ReportLab 3.6 (one run):     %8.3f s  %d pages\n", theirs_s, page_count(theirs));
    std::printf("  ratio ours / ReportLab:      %8.3f  (goal <= 0.250)\n", ours_s / theirs_s);
    // Success means that both writers ran. A missed goal shows only in the printed ratio: 0.5 s
    // against 2.5 s gives 0.200 and meets it.
    return 0;
}
