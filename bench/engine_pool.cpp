// The investigation engine's provider pool, measured with real requests: a
// domain investigation with six providers, each making one GET through the
// real HTTP client and destination guard to a loopback fixture server that
// answers every request after a fixed latency L. The server counts the
// requests it is handling at once.
//
// With max_concurrent_tasks 4 the pool runs two waves (four calls, then two):
// the ideal wall time is 2L. Goal: at most 1.1 x ideal + 50 ms, and never more
// requests in flight than the pool allows. The same with max_concurrent_tasks
// 1 (six waves, 6L) is the sanity line.
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/net/http_client.h"
#include "app/services/investigation_service.h"
#include "app/storage/database.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/in_flight.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLatency{200};
constexpr int kProviders = 6;
constexpr int kRepetitions = 5;

using tz::test::InFlight;

// One GET to the fixture per run, so the time measured is the pool's.
class OneRequestProvider final : public tz::BaseProvider {
public:
    OneRequestProvider(int index, std::shared_ptr<const tz::NetworkContext> context, std::string url)
        : BaseProvider(metadata_for(index)), context_(std::move(context)), url_(std::move(url)) {}

    bool is_target_supported(const std::string& target_type) const override {
        return target_type == "domain";
    }

    tz::ProviderResult run(const std::string& target_value, const std::string&,
                           const std::optional<std::string>& case_id,
                           tz::CancellationTokenPtr token) const override {
        const tz::RunTimer timer;
        check_cancellation(token);
        const tz::HttpClient client(context_);
        const tz::HttpResponse response = client.get(url_);
        if (!response.ok() || response.status != 200)
            return tz::make_failed_result(
                provider_id(), target_value,
                response.ok() ? "HTTP " + std::to_string(response.status) : response.error, timer);
        tz::Finding finding = tz::make_finding({.case_id = case_id,
                                                .target_value = target_value,
                                                .category = "Bench",
                                                .title = "Answer of " + name(),
                                                .summary_value = response.body,
                                                .provider = name()});
        return {.provider_id = provider_id(),
                .target = target_value,
                .success = true,
                .findings = {std::move(finding)},
                .execution_time_seconds = timer.elapsed()};
    }

private:
    static tz::SourceMetadata metadata_for(int index) {
        tz::SourceMetadata m;
        m.id = "bench_" + std::to_string(index);
        m.name = "Bench provider " + std::to_string(index);
        m.category = tz::SourceCategory::WEBSITE;
        m.official_url = "https://bench.invalid/";
        m.usage_terms = "Benchmark only.";
        m.description = "One GET to the loopback fixture.";
        return m;
    }

    std::shared_ptr<const tz::NetworkContext> context_;
    std::string url_;
};

struct Measurement {
    double wall_ms = 0.0;
    int peak = 0;
    int successes = 0;
};

Measurement investigate(tz::InvestigationService& engine, InFlight& in_flight) {
    in_flight.peak = 0;
    const auto start = Clock::now();
    const tz::InvestigationSummary summary = engine.run_investigation("bench.example.com");
    const auto end = Clock::now();
    return {.wall_ms = std::chrono::duration<double, std::milli>(end - start).count(),
            .peak = in_flight.peak.load(),
            .successes = summary.successful_providers};
}

// Runs the investigation kRepetitions times (after one warm-up) with the given
// pool bound; prints the median wall time, its ratio to the ideal and the most
// requests in flight. False when a goal was missed.
bool measure(tz::DatabaseManager& db, const std::vector<std::shared_ptr<const tz::BaseProvider>>& roster,
             InFlight& in_flight, int pool) {
    tz::InvestigationService engine(&db, roster, pool);
    const int waves = (kProviders + pool - 1) / pool;
    const double ideal_ms = static_cast<double>(waves * kLatency.count());
    const double limit_ms = 1.1 * ideal_ms + 50.0;

    (void)investigate(engine, in_flight);  // warm-up: first connections, database pages
    std::vector<double> walls;
    int peak = 0;
    bool all_succeeded = true;
    for (int i = 0; i < kRepetitions; ++i) {
        const Measurement m = investigate(engine, in_flight);
        walls.push_back(m.wall_ms);
        peak = std::max(peak, m.peak);
        all_succeeded = all_succeeded && m.successes == kProviders;
    }
    std::sort(walls.begin(), walls.end());
    const double median = walls[walls.size() / 2];
    const double worst = walls.back();
    const bool time_met = worst <= limit_ms;
    const bool bound_met = peak <= pool;

    std::printf("max_concurrent_tasks %d: %d waves, ideal %.0f ms\n", pool, waves, ideal_ms);
    std::printf("  wall median %.1f ms, worst %.1f ms over %d runs\n", median, worst, kRepetitions);
    std::printf("  ratio median/ideal %.3f, worst/ideal %.3f  (goal worst <= %.0f ms: %s)\n",
                median / ideal_ms, worst / ideal_ms, limit_ms, time_met ? "met" : "MISSED");
    std::printf("  max in flight %d  (goal <= %d: %s)\n", peak, pool, bound_met ? "met" : "MISSED");
    if (!all_succeeded) std::printf("  some provider calls FAILED\n");
    return time_met && bound_met && all_succeeded;
}

}  // namespace

int main() {
    tz::test::FixtureHttpServer server;
    InFlight in_flight;
    server.route("GET", "/slow", [&](const tz::test::RecordedRequest&) {
        in_flight.enter();
        std::this_thread::sleep_for(kLatency);
        in_flight.leave();
        return tz::test::FixtureResponse::text("ok");
    });
    tz::test::TestNetwork network;
    network.allow(server.address());
    const auto context = network.context();

    std::vector<std::shared_ptr<const tz::BaseProvider>> roster;
    for (int i = 1; i <= kProviders; ++i)
        roster.push_back(std::make_shared<const OneRequestProvider>(i, context, server.url("/slow")));

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 2;
    }
    tz::DatabaseManager db(dir.filePath("cases.db").toStdString());

    std::printf("Investigation pool: %d providers, one GET each, fixture latency %lld ms\n", kProviders,
                static_cast<long long>(kLatency.count()));
    const bool pool_met = measure(db, roster, in_flight, 4);
    const bool serial_met = measure(db, roster, in_flight, 1);
    return pool_met && serial_met ? 0 : 1;
}
