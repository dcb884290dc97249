// The keyword sweep, measured with real requests, then the results table.
//
// 1. A sweep of the nine search sources (the real source classes) through
//    the real HTTP client and destination guard against one loopback HTTPS
//    fixture that answers every request after a fixed latency L, with answers
//    of 30 items wherever a source reads a list. The fixture counts the
//    requests it handles at once. Wall time runs from the worker's start to
//    its all_completed on the GUI thread, so de-duplication, telemetry and
//    signal delivery are included. With the page's pool of 4 the eight
//    network sources run in two waves and the offline corporate source adds
//    nothing: the ideal is 2L. Goal: worst run within 1.1 x ideal + 50 ms, and
//    never more requests in flight than the pool. Pool 1 (ideal 8L) is the
//    sanity line.
// 2. The findings table of the advanced search page (model/view) with 10,000
//    results: filling it row by row as a sweep streams them, and one text
//    filter change, each timed with the page shown and painted. Goal: each
//    under 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/services/search_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/advanced_search_page.h"
#include "app/ui/theme/theme.h"
#include "tests/providers/search/search_fixture.h"
#include "tests/support/in_flight.h"

namespace {

using Clock = std::chrono::steady_clock;
using tz::json;
// The ideal times are multiples of this delay, so it sets how much the fixed 50 ms allowance
// weighs in the limit.
constexpr std::chrono::milliseconds kLatency{200};
constexpr int kItems = 30;
constexpr int kRepetitions = 5;
// The PyPI and OpenPGP routes in main are built from this text, so the paths the fixture serves
// follow the query.
const std::string kQuery = "bench.example";

using tz::test::InFlight;

// Builds one source's answer body in the layout that source's API uses. A kind that no branch
// knows would give an empty "hits" list.
std::string list_answer(const char* kind) {
    json items = json::array();
    // npm asks for 25 (its bound), the others for 30.
    const int count = std::string(kind) == "npm" ? 25 : kItems;
    for (int i = 0; i < count; ++i) {
        // The number goes into names, ids or links, so the items of one list differ from each
        // other and aren't duplicates.
        const std::string n = std::to_string(i);
        if (std::string(kind) == "github")
            items.push_back({{"full_name", "bench/repo-" + n},
                             {"description", "Repository " + n},
                             {"stargazers_count", i},
                             {"language", "C++"},
                             {"forks_count", 1},
                             {"html_url", "https://github.test/bench/repo-" + n},
                             {"updated_at", "2024-01-01T00:00:00Z"}});
        // The snippet carries a tag and an entity, so the source gets text with markup in it, not
        // plain words.
        if (std::string(kind) == "wikipedia")
            items.push_back({{"title", "Article " + n},
                             {"pageid", 1000 + i},
                             {"wordcount", 300},
                             {"snippet", "<span class=\"searchmatch\">bench</span> article &amp; " + n},
                             {"timestamp", "2024-01-01T00:00:00Z"}});
        if (std::string(kind) == "hackernews")
            items.push_back({{"title", "Story " + n},
                             {"author", "user" + n},
                             {"points", i},
                             {"num_comments", 2},
                             {"objectID", std::to_string(4000000 + i)},
                             {"created_at", "2024-01-01T00:00:00Z"}});
        if (std::string(kind) == "npm")
            items.push_back({{"package",
                              {{"name", "bench-" + n},
                               {"version", "1.0." + n},
                               {"description", "Package " + n},
                               {"publisher", {{"username", "dev"}}},
                               {"links", {{"npm", "https://npm.test/package/bench-" + n}}}}}});
        if (std::string(kind) == "crtsh")
            items.push_back({{"id", 9000000 + i},
                             {"name_value", "host" + n + ".bench.example"},
                             {"issuer_name", "C=US, O=Bench CA"},
                             {"entry_timestamp", "2024-01-01T00:00:00"}});
    }
    // The envelopes differ: Wikipedia nests its list under query.search, crt.sh sends a bare
    // array, and the other three put the list under one top-level key.
    if (std::string(kind) == "wikipedia") return tz::dump_json(json{{"query", {{"search", items}}}});
    if (std::string(kind) == "crtsh") return tz::dump_json(items);
    const char* key = std::string(kind) == "github" ? "items"
                      : std::string(kind) == "npm"  ? "objects"
                                                    : "hits";
    return tz::dump_json(json{{key, items}});
}

// Result of one sweep. completed stays false when the worker reports a cancellation, and wall_ms
// has a meaning only when it is true.
struct Sweep {
    double wall_ms = 0.0;
    std::size_t kept = 0;
    int peak = 0;
    bool completed = false;
};

Sweep run_sweep(const tz::SearchProviderRegistry& registry, const tz::test::SearchFixture& fx,
                InFlight& in_flight, int pool) {
    // The counter is shared by all sweeps, so the peak is cleared before the worker starts;
    // otherwise a sweep would inherit the highest value of an earlier one.
    in_flight.peak = 0;
    tz::GeneralSearchWorker worker({.raw_query = kQuery, .limit = 30}, registry.list_all(), nullptr, pool,
                                   nullptr, fx.context);
    Sweep out;
    bool ended = false;
    // This object lives in the calling thread, so signals emitted from the worker's thread are
    // queued and both lambdas run here. That is why they can write plain locals without a lock.
    QObject receiver;
    Clock::time_point end;
    QObject::connect(worker.worker_signals(), &tz::GeneralSearchWorkerSignals::all_completed, &receiver,
                     [&](const tz::SearchResultList& results) {
                         // The clock is read first, so storing the results isn't part of the
                         // measured time.
                         end = Clock::now();
                         out.kept = results.size();
                         out.completed = true;
                         ended = true;
                     });
    // Without this connection a cancelled sweep would leave the loop below spinning forever.
    QObject::connect(worker.worker_signals(), &tz::GeneralSearchWorkerSignals::cancelled, &receiver,
                     [&] { ended = true; });
    // The clock starts after both connections are made, so no signal can be missed and their setup
    // isn't timed.
    const auto start = Clock::now();
    // The loop that follows must pump this thread's events, since the queued completion signal is
    // delivered only from there.
    worker.start();
    while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The thread has to finish before the worker goes out of scope. The wait costs nothing in the
    // figures, because end was taken when the signal arrived.
    worker.wait();
    out.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    out.peak = in_flight.peak.load();
    return out;
}

// Runs one unmeasured sweep, then the measured repetitions, and returns whether time, concurrency
// bound and completion all held.
bool measure_sweeps(const tz::SearchProviderRegistry& registry, const tz::test::SearchFixture& fx,
                    InFlight& in_flight, int pool) {
    const int network_sources = 8;
    // Division rounded up: pool 4 gives (8 + 3) / 4 = 2 waves, pool 3 would give 10 / 3 = 3, and
    // pool 1 gives 8.
    const int waves = (network_sources + pool - 1) / pool;
    const double ideal_ms = static_cast<double>(waves * kLatency.count());
    // With pool 4 the ideal is 400 ms and the limit 490 ms; with pool 1 they are 1600 ms and 1810
    // ms.
    const double limit_ms = 1.1 * ideal_ms + 50.0;
    (void)run_sweep(registry, fx, in_flight, pool);  // warm-up
    std::vector<double> walls;
    int peak = 0;
    std::size_t kept = 0;
    bool all_completed = true;
    for (int i = 0; i < kRepetitions; ++i) {
        const Sweep s = run_sweep(registry, fx, in_flight, pool);
        walls.push_back(s.wall_ms);
        // The peak is the highest of all repetitions, so a single sweep over the bound fails the
        // goal, while kept is simply the last sweep's count.
        peak = std::max(peak, s.peak);
        kept = s.kept;
        all_completed = all_completed && s.completed;
    }
    // Sorting puts the median of the five times at index 2 and the worst at the end. Only the
    // worst is held against the limit.
    std::sort(walls.begin(), walls.end());
    const double median = walls[walls.size() / 2];
    const double worst = walls.back();
    const bool time_met = worst <= limit_ms;
    const bool bound_met = peak <= pool;
    std::printf("pool %d: 8 network sources in %d waves of L = %lld ms, ideal %.0f ms\n", pool, waves,
                static_cast<long long>(kLatency.count()), ideal_ms);
    std::printf("  wall median %.1f ms, worst %.1f ms over %d sweeps; %zu unique results per sweep\n", median,
                worst, kRepetitions, kept);
    std::printf("  ratio median/ideal %.3f, worst/ideal %.3f  (goal worst <= %.0f ms: %s)\n",
                median / ideal_ms, worst / ideal_ms, limit_ms, time_met ? "met" : "MISSED");
    std::printf("  max in flight %d  (goal <= %d: %s)\n", peak, pool, bound_met ? "met" : "MISSED");
    if (!all_completed) std::printf("  some sweeps did not complete\n");
    return time_met && bound_met && all_completed;
}

// Times one step on the GUI thread, prints it against the 100 ms goal and returns the
// milliseconds. Events are processed before the clock is read, so work the step merely posted
// counts too.
template <typename Step>
double timed(const char* name, Step step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();  // layout and paint of the shown rows
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%-48s %8.1f ms  %s\n", name, ms,
                ms < 100.0 ? "(goal < 100 ms: met)" : "(goal < 100 ms: MISSED)");
    return ms;
}

bool measure_table() {
    constexpr int kResults = 10000;
    tz::SearchResultList results;
    results.reserve(kResults);
    // Names and kinds are parallel lists read with i % 5, so each pair gets 2,000 of the 10,000
    // rows. The filter counts in the labels below depend on this.
    const char* names[] = {"GitHub Public Repositories", "Wikipedia Intelligence", "Hacker News Discussions",
                           "npm Registry Search", "Certificate Transparency (crt.sh)"};
    const char* kinds[] = {"code_repository", "encyclopedic_entity", "technical_discussion",
                           "software_package", "ssl_certificate"};
    for (int i = 0; i < kResults; ++i) {
        tz::SearchResult r;
        r.provider_id = "source" + std::to_string(i % 5);
        r.provider_name = names[i % 5];
        r.result_type = kinds[i % 5];
        r.title = "Result " + std::to_string(i) + " of the bench sweep";
        // The multiplication scatters the numbers instead of counting up: i = 13 gives 102947 %
        // 100000 = 2947. The largest product, about 79 million, still fits an int. The accented
        // word puts non-ASCII text into the snippets.
        r.snippet =
            "Observation " + std::to_string((i * 7919) % 100000) +
            " résumé with a longer text body that the "
            "table cuts to its first hundred and eighty characters when it shows the row, like real snippets";
        r.source_url = "https://bench.example/" + std::to_string(i);
        // Scores cycle from 0.50 to 0.95 in steps of 0.05; i = 7 gives 0.85.
        r.confidence_score = 0.5 + 0.05 * (i % 10);
        r.raw_metadata = {{"index", i}};
        results.push_back(std::make_shared<const tz::SearchResult>(std::move(r)));
    }
    // Declaration order matters: the page holds a pointer to the database, and the database file
    // lies in this directory, so they must be destroyed in the reverse order.
    QTemporaryDir dir;
    tz::DatabaseManager db(dir.filePath("cases.db").toStdString());
    // The registry has no sources, because rows are handed straight to the table and no search is
    // run here.
    tz::AdvancedSearchPage page(
        nullptr, &db, {}, tz::system_file_chooser(),
        {std::make_shared<const tz::SearchProviderRegistry>(std::vector<tz::SearchSourcePtr>{}), nullptr});
    page.setStyleSheet(tz::CYBER_DARK_STYLESHEET);
    page.resize(1400, 900);
    // Showing the page and handling its events first keeps the initial layout and paint out of the
    // fill time.
    page.show();
    QApplication::processEvents();
    tz::SearchResultTable* table = page.results_table();
    const double fill = timed("fill 10,000 results, one row at a time", [&] {
        for (const auto& r : results) table->append_result(r);
    });
    // The first filter also lower-cases the cells it reads, once.
    const double filter = timed("first text filter \"result 99\" (111 rows shown)",
                                [&] { page.table_filter()->setText(QStringLiteral("result 99")); });
    // "result 99" matches 99, 990 to 999 and 9900 to 9999, which is 1 + 10 + 100 = 111 rows. The
    // count is read here, before the next filter replaces it.
    std::printf("  rows %d, shown after the filter %d\n", table->row_total(), table->shown_count());
    // This text occurs only in the first source name, which every fifth row carries.
    const double again = timed("next text filter \"github\" (2,000 rows shown)",
                               [&] { page.table_filter()->setText(QStringLiteral("github")); });
    const double clear = timed("clear the filter (10,000 rows shown)", [&] { page.table_filter()->clear(); });
    return fill < 100.0 && filter < 100.0 && again < 100.0 && clear < 100.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is constructed, since the platform plugin is chosen
    // there. It lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    tz::test::SearchFixture fx;
    InFlight in_flight;
    // Makes a route handler that owns its answer body and refers to the shared counter. The flag
    // picks a JSON or a plain text response.
    const auto held = [&in_flight](std::string body, bool json_answer) {
        return [&in_flight, body = std::move(body), json_answer](const tz::test::RecordedRequest&) {
            // The request counts as in flight for the whole delay, so requests handled at the same
            // time overlap in the counter and raise its peak.
            in_flight.enter();
            std::this_thread::sleep_for(kLatency);
            in_flight.leave();
            return json_answer ? tz::test::FixtureResponse::json(body)
                               : tz::test::FixtureResponse::text(body);
        };
    };
    fx.server.route("GET", tz::test::GITHUB_PATH, held(list_answer("github"), true));
    fx.server.route("GET", tz::test::WIKIPEDIA_PATH, held(list_answer("wikipedia"), true));
    fx.server.route("GET", tz::test::HN_PATH, held(list_answer("hackernews"), true));
    fx.server.route("GET", tz::test::NPM_PATH, held(list_answer("npm"), true));
    fx.server.route(
        "GET", "/pypi/" + kQuery + "/json",
        held(R"({"info": {"name": "bench", "version": "1.0", "summary": "Bench package"}})", true));
    // The only route that answers with plain text: a body of 3,000 characters.
    fx.server.route("GET", "/vks/v1/by-fingerprint/" + kQuery, held(std::string(3000, 'k'), false));
    fx.server.route("GET", tz::test::CRTSH_PATH, held(list_answer("crtsh"), true));
    fx.server.route("POST", tz::test::URLHAUS_PATH,
                    held(R"({"query_status": "ok", "urls": [{"url": "x"}]})", true));
    // The fixture's endpoints send the sources' requests to the routes above. The callback returns
    // an empty optional.
    const tz::SearchProviderRegistry registry(fx.endpoints, [] { return std::optional<std::string>(); });

    std::printf(
        "Keyword sweep: nine sources (GitHub 30, Wikipedia 30, Hacker News 30, npm 25, crt.sh 25,\n"
        "PyPI 1, OpenPGP 1, URLhaus 1 from the fixture; the offline corporate table matches nothing)\n");
    bool ok = measure_sweeps(registry, fx, in_flight, tz::GeneralSearchWorker::DEFAULT_CONCURRENCY);
    // The pool 1 result is printed but doesn't affect the exit code.
    const bool sanity = measure_sweeps(registry, fx, in_flight, 1);
    std::printf("\nResults table (model/view)\n");
    // The call stands on the left of the &&, so the table is measured even when the sweep has
    // already missed its goal.
    ok = measure_table() && ok;
    std::printf("\n%s\n", ok ? "all goals met" : "some goal MISSED");
    (void)sanity;
    return ok ? 0 : 1;
}
