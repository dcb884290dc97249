// Entity resolution scans of a case on a file database in which 50, 200 and
// 1,000 targets share one e-mail address (1,225, 19,900 and 499,500 pairs):
// the first scan stores every pair as a candidate, the second re-scores them
// under their ids and must create no rows. Each size runs in a child process
// of its own, so that its peak memory is its own.
//
// Usage: bench_entity_resolution [--targets N]   (N: run one size in this process)
#include <sys/resource.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/services/entity_resolution_service.h"
#include "app/storage/database.h"

namespace {

long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One size: prints "targets pairs first_s second_s rows_after_first rows_after_second peak_mib".
int run_one(int targets) {
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    tz::DatabaseManager db(dir.filePath("cases.db").toStdString());
    tz::Case c;
    c.title = "Shared mailbox";
    db.create_case(c);

    // Each target has the shared address and a finding of its own that
    // enters no bucket, as a real case would.
    std::vector<tz::Finding> findings;
    for (int i = 0; i < targets; ++i) {
        const std::string target = "host-" + std::to_string(i) + ".example.test";
        tz::Finding mail;
        mail.case_id = c.id;
        mail.target_value = target;
        mail.category = "Registration Data (RDAP)";
        mail.title = "Registrant Email";
        mail.summary_value = "hostmaster@shared-registrant.test";
        findings.push_back(tz::make_finding(std::move(mail)));
        tz::Finding a;
        a.case_id = c.id;
        a.target_value = target;
        a.category = "DNS Records";
        a.title = "A";
        a.summary_value = "192.0.2." + std::to_string(i % 250);
        findings.push_back(tz::make_finding(std::move(a)));
    }
    if (db.save_findings_batch(findings) != static_cast<int>(findings.size())) return 1;
    findings.clear();

    tz::EntityResolutionService service(&db);
    auto start = std::chrono::steady_clock::now();
    std::size_t pairs = service.analyze_findings_for_correlations(c.id).size();
    const double first_s = seconds_since(start);
    const std::size_t rows_first = db.get_correlations_for_case(c.id).size();

    start = std::chrono::steady_clock::now();
    const std::size_t pairs_again = service.analyze_findings_for_correlations(c.id).size();
    const double second_s = seconds_since(start);
    const std::size_t rows_second = db.get_correlations_for_case(c.id).size();
    if (pairs_again != pairs) pairs = 0;  // reported as a failure below

    std::printf("%d %zu %.3f %.3f %zu %zu %ld\n", targets, pairs, first_s, second_s, rows_first, rows_second,
                peak_rss_mib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--targets") return run_one(std::stoi(argv[2]));

    std::printf("Entity resolution: targets sharing one e-mail address, case on a file database\n");
    std::printf("%8s %8s %12s %12s %9s %12s  %s\n", "targets", "pairs", "first s", "second s", "rows",
                "peak MiB", "second scan");
    bool ok = true;
    for (const int targets : {50, 200, 1000}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--targets", QString::number(targets)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "run of %d targets failed: %s\n", targets,
                         child.readAllStandardError().constData());
            return 1;
        }
        int n = 0;
        std::size_t pairs = 0, rows_first = 0, rows_second = 0;
        double first_s = 0, second_s = 0;
        long peak = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%d %zu %lf %lf %zu %zu %ld", &n, &pairs,
                        &first_s, &second_s, &rows_first, &rows_second, &peak) != 7)
            return 1;
        const std::size_t expected = static_cast<std::size_t>(targets) * (targets - 1) / 2;
        const bool good = pairs == expected && rows_first == expected && rows_second == expected;
        ok = ok && good;
        std::printf("%8d %8zu %12.3f %12.3f %9zu %12ld  %s\n", targets, pairs, first_s, second_s, rows_second,
                    peak, good ? "no new rows" : "WRONG COUNTS");
    }
    std::printf("peak MiB: the child process's peak resident memory over both scans\n");
    return ok ? 0 : 1;
}
