// Four writer threads and four reader threads share one case database for ten
// seconds, each thread on its own connection. Reports operations per second
// and every error (goal: none; writers wait on the 30-second busy time-out
// instead of failing).
//
//   bench_storage_concurrency [rows]
//
// With a size (10000, 100000, 1000000), the database first holds that many
// findings in a case of their own, so that the threads work on tables and
// indexes of that size.
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/logging.h"
#include "app/storage/database.h"
#include "bench/bench_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
// The writer count also sizes the list of writer cases and is the divisor that gives each reader
// its case, so it must stay above zero.
constexpr int kWriters = 4;
constexpr int kReaders = 4;
constexpr auto kDuration = std::chrono::seconds(10);

// Counts (and keeps the first few of) the error lines the store logs.
class ErrorSink : public tz::LogSink {
public:
    void write(const tz::LogRecord& record) override {
        if (record.level < tz::LogLevel::Warning) return;
        // Any thread that logs may call this at the same time as the others, so the list and the
        // count change under one lock.
        std::lock_guard lock(mutex_);
        // Only the first five texts are kept while the count goes on: eight warnings give a count
        // of 8 and five messages.
        if (messages_.size() < 5) messages_.push_back(record.message);
        ++count_;
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    int count_ = 0;
};

tz::Finding finding_for(const std::string& case_id, int n) {
    tz::Finding f;
    f.case_id = case_id;
    f.target_value = "example.test";
    f.category = "DNS Infrastructure";
    f.title = "A Record";
    f.summary_value = "192.0.2." + std::to_string(n % 250);
    f.raw_data = tz::json{{"record_type", "A"}, {"ttl", 300}};
    f.provider = "DNS Resolver";
    return tz::make_finding(std::move(f));
}

struct Counters {
    std::atomic<long> operations{0};
    std::atomic<long> failures{0};
};

// One writer: a findings batch, a run with its observations, a case update.
void writer(tz::DatabaseManager& db, tz::Case own, const std::atomic<bool>& stop, Counters& counters) {
    int n = 0;
    // The flag is read only between rounds, so a round under way is finished and counted after the
    // stop.
    while (!stop) {
        std::vector<tz::Finding> batch;
        for (int i = 0; i < 20; ++i) batch.push_back(finding_for(own.id, n++));
        // A short count is one failure for the whole batch, however many findings are missing.
        if (db.save_findings_batch(batch) != 20) ++counters.failures;

        // The run is saved before its observations, which refer to it by run.id.
        tz::InvestigationRun run;
        run.case_id = own.id;
        run.target_raw = run.target_normalized = "example.test";
        run.target_type = "domain";
        db.save_investigation_run(run);
        std::vector<tz::RunObservation> observations;
        for (const auto& f : batch) {
            tz::RunObservation o;
            o.run_id = run.id;
            o.finding_id = f.id;
            o.observable_key = "dns:a:" + f.summary_value;
            observations.push_back(o);
        }
        if (db.save_run_observations_batch(observations) != 20) ++counters.failures;

        // The case is this thread's own copy, so it can be changed without a lock.
        own.updated_at = tz::utc_now_iso();
        if (!db.update_case(own)) ++counters.failures;
        // Operations are store calls, not rows: a batch of 20 findings counts as one, and failed
        // calls count too.
        counters.operations += 4;
    }
}

// One reader: the dashboard and case pages' reads.
void reader(tz::DatabaseManager& db, const std::string& reference_case, const std::string& writer_case,
            const std::atomic<bool>& stop, Counters& counters) {
    while (!stop) {
        // An exception that left a thread's function would end the whole program. A round that
        // throws adds one failure and none of its five operations.
        try {
            // The 100 must match the number of findings main stores in the reference case. No
            // writer adds to that case, so any other size is a failure.
            if (db.get_findings_for_case(reference_case).size() != 100) ++counters.failures;
            if (!db.get_case(writer_case)) ++counters.failures;
            db.list_cases();
            db.get_global_stats();
            db.get_investigation_runs_for_target("example.test", 10);
            counters.operations += 5;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "read failed: %s\n", e.what());
            ++counters.failures;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    tz::set_root_level(tz::LogLevel::Warning);
    // Text that is not a number gives 0, and zero or less skips the prefill.
    const int prefill = argc > 1 ? std::atoi(argv[1]) : 0;
    auto sink = std::make_shared<ErrorSink>();
    tz::add_log_sink(sink);

    // Declared before the database, so it is destroyed after it and the directory outlives the
    // open file.
    QTemporaryDir dir;
    tz::DatabaseManager db(dir.path().toStdString() + "/cases.db");
    if (prefill > 0) {
        tz::Case bulk;
        bulk.title = "Stored findings";
        db.save_case(bulk);
        // Batches limit how many findings are in memory at once: 250000 rows are saved as 100000,
        // 100000 and 50000.
        for (int first = 0; first < prefill; first += 100000) {
            std::vector<tz::Finding> batch = bench::sample_findings(first, std::min(100000, prefill - first));
            for (tz::Finding& f : batch) f.case_id = bulk.id;
            db.save_findings_batch(batch);
        }
    }

    tz::Case reference;
    reference.title = "Reference case";
    db.save_case(reference);
    std::vector<tz::Finding> fixed;
    for (int i = 0; i < 100; ++i) fixed.push_back(finding_for(reference.id, i));
    db.save_findings_batch(fixed);
    std::vector<tz::Case> writer_cases(kWriters);
    for (int i = 0; i < kWriters; ++i) {
        writer_cases[i].title = "Writer case " + std::to_string(i);
        db.save_case(writer_cases[i]);
    }

    std::atomic<bool> stop{false};
    Counters writes, reads;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    // std::thread copies its arguments, so each writer gets its own case, while the database, flag
    // and counters need reference wrappers to be shared.
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back(writer, std::ref(db), writer_cases[i], std::cref(stop), std::ref(writes));
    for (int i = 0; i < kReaders; ++i)
        threads.emplace_back(reader, std::ref(db), reference.id, writer_cases[i % kWriters].id,
                             std::cref(stop), std::ref(reads));
    std::this_thread::sleep_for(kDuration);
    stop = true;
    // The joins make the counters final and come before the clock is read, so the time includes
    // the last rounds that the operations include.
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const tz::GlobalStats stats = db.get_global_stats();
    std::printf("%d writers, %d readers, %.1f s on one database holding %d findings beforehand\n", kWriters,
                kReaders, seconds, prefill);
    // The time per operation is elapsed time divided by the operations of all writers together,
    // not one call's duration: 20000 operations in 10 s print 500 us, though each of four threads
    // spent about 2000 us on each. The maximum with 1 avoids a division by zero.
    std::printf("writes: %ld operations, %.0f per second (%.1f us each), %ld failed\n",
                writes.operations.load(), writes.operations / seconds,
                seconds * 1e6 / std::max(1L, writes.operations.load()), writes.failures.load());
    std::printf("reads:  %ld operations, %.0f per second (%.1f us each), %ld failed\n",
                reads.operations.load(), reads.operations / seconds,
                seconds * 1e6 / std::max(1L, reads.operations.load()), reads.failures.load());
    std::printf("stored: %lld cases, %lld findings\n", static_cast<long long>(stats.cases),
                static_cast<long long>(stats.findings));
    std::printf("logged warnings/errors: %d (goal 0)\n", sink->count());
    for (const auto& m : sink->messages()) std::printf("  %s\n", m.c_str());
    // A logged warning fails the run even when no call reported a failure.
    const bool clean = writes.failures == 0 && reads.failures == 0 && sink->count() == 0;
    std::printf("%s\n", clean ? "no errors: ok" : "ERRORS: MISSED");
    tz::remove_log_sink(sink);
    return clean ? 0 : 1;
}
