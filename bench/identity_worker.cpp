// The identity worker's pool, measured with real requests: one handle checked
// on all 25 platforms, every check making one GET through the real HTTP client
// and destination guard to a loopback HTTPS fixture that stands in for every
// platform host and answers each request after a fixed latency L. The
// login-walled platforms get a session cookie, so they ask too.
//
// With the pool of five, 25 checks take five waves: the ideal wall time is 5L.
// Goals: at most 1.1 x ideal + 50 ms; never more than five requests in flight
// at the server; from cancel() to the worker's `cancelled` under 250 ms while
// checks are in flight.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/services/identity_service.h"
#include "app/storage/database.h"
#include "tests/providers/identity/identity_fixture.h"
#include "tests/support/in_flight.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLatency{200};
constexpr int kRepetitions = 5;
constexpr char kHandle[] = "bench";

using tz::test::InFlight;

// The path part of an https URL.
std::string path_of(const std::string& url) {
    const auto host = url.find("://") + 3;
    const auto path = url.find('/', host);
    const std::string rest = url.substr(path);
    return rest.substr(0, rest.find('?'));
}

bool spin_until(const std::function<bool()>& condition, int limit_ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Run {
    double wall_ms = 0.0;
    double cancel_ms = 0.0;
    int results = 0;
    int peak = 0;
    bool ended = false;
    bool cancelled = false;
};

// One worker over the service's 25 adapters; with `cancel`, cancel() as soon
// as five requests are in flight.
Run run_once(const tz::IdentityService& service, InFlight& in_flight, bool cancel) {
    in_flight.peak = 0;
    Run run;
    auto worker = service.create_investigation_worker(kHandle);
    Clock::time_point end;
    QObject::connect(worker->worker_signals(), &tz::IdentitySignals::result_ready, [&] { ++run.results; });
    QObject::connect(worker->worker_signals(), &tz::IdentitySignals::all_completed, [&] {
        end = Clock::now();
        run.ended = true;
    });
    QObject::connect(worker->worker_signals(), &tz::IdentitySignals::cancelled, [&] {
        end = Clock::now();
        run.ended = true;
        run.cancelled = true;
    });
    const auto start = Clock::now();
    worker->start();
    Clock::time_point cancelled_at;
    if (cancel) {
        spin_until([&] { return in_flight.now.load() == 5; });
        cancelled_at = Clock::now();
        worker->cancel();
    }
    spin_until([&] { return run.ended; });
    worker->wait();
    run.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (cancel) run.cancel_ms = std::chrono::duration<double, std::milli>(end - cancelled_at).count();
    run.peak = in_flight.peak.load();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tz::test::PlatformSites sites({std::string(kHandle) + ".tumblr.test"});
    InFlight in_flight;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 2;
    }
    tz::DatabaseManager db(dir.filePath("cases.db").toStdString());
    const tz::IdentityService service(&db, sites.context(), sites.endpoints(),
                                      [](const std::string&) { return std::string("bench-session"); });

    // Every request path of the 25 checks answers after L (a 404, so no
    // check makes a second request).
    std::set<std::string> paths;
    for (const auto& adapter : service.registry.get_all_adapters())
        paths.insert(path_of(adapter->spec.get_query_url(kHandle)));
    paths.insert("/api/v1/users/web_profile_info/");  // Instagram's profile-info call
    for (const std::string& path : paths) {
        sites.server().route("GET", path, [&](const tz::test::RecordedRequest&) {
            in_flight.enter();
            std::this_thread::sleep_for(kLatency);
            in_flight.leave();
            return tz::test::FixtureResponse::text("not here", 404);
        });
    }

    const double ideal_ms = 5.0 * static_cast<double>(kLatency.count());
    const double limit_ms = 1.1 * ideal_ms + 50.0;
    std::printf("Identity worker: 25 checks of one handle, pool of 5, fixture latency %lld ms\n",
                static_cast<long long>(kLatency.count()));

    (void)run_once(service, in_flight, false);  // warm-up: TLS and database set-up
    sites.server().clear_requests();
    std::vector<double> walls;
    int peak = 0;
    bool complete = true;
    for (int i = 0; i < kRepetitions; ++i) {
        const Run r = run_once(service, in_flight, false);
        walls.push_back(r.wall_ms);
        peak = std::max(peak, r.peak);
        complete = complete && r.ended && !r.cancelled && r.results == 25;
    }
    const std::size_t requests = sites.server().request_count();
    std::sort(walls.begin(), walls.end());
    const double median = walls[walls.size() / 2];
    const double worst = walls.back();
    const bool time_met = worst <= limit_ms;
    const bool bound_met = peak <= 5;
    std::printf("  5 waves, ideal %.0f ms\n", ideal_ms);
    std::printf("  wall median %.1f ms, worst %.1f ms over %d runs (%zu requests)\n", median, worst, kRepetitions,
                requests);
    std::printf("  ratio median/ideal %.3f, worst/ideal %.3f  (goal worst <= %.0f ms: %s)\n", median / ideal_ms,
                worst / ideal_ms, limit_ms, time_met ? "met" : "MISSED");
    std::printf("  max in flight at the server %d  (goal <= 5: %s)\n", peak, bound_met ? "met" : "MISSED");
    if (!complete) std::printf("  some runs did not deliver 25 results: FAILED\n");

    std::vector<double> cancels;
    bool all_cancelled = true;
    for (int i = 0; i < kRepetitions; ++i) {
        const Run r = run_once(service, in_flight, true);
        cancels.push_back(r.cancel_ms);
        all_cancelled = all_cancelled && r.cancelled && r.results == 0;
    }
    std::sort(cancels.begin(), cancels.end());
    const bool cancel_met = cancels.back() < 250.0 && all_cancelled;
    std::printf("  cancel -> cancelled with 5 checks in flight: median %.1f ms, worst %.1f ms  (goal < 250 ms: %s)\n",
                cancels[cancels.size() / 2], cancels.back(), cancel_met ? "met" : "MISSED");
    return time_met && bound_met && complete && cancel_met ? 0 : 1;
}
