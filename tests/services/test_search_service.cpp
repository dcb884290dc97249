// The keyword sweep and the search facade: the link key, query building,
// translation previews, de-duplication, conversion to findings, and sweeps
// with scripted sources, with network sources against a loopback fixture
// (pool bound, the nine real sources, the token's road), cancellation, and
// failures inside the sweep that must still end it.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/core/text_utils.h"
#include "app/services/case_service.h"
#include "app/services/search_service.h"
#include "app/storage/database.h"
#include "tests/providers/search/scripted_source.h"
#include "tests/providers/search/search_fixture.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::FixtureResponse;
using test::RecordedRequest;
using test::scripted_result;
using test::ScriptedSource;

// ---------------------------------------------------------------- link key

TEST(NormalizeResultUrl, FoldsCaseWwwAndTrailingSlashesAndDropsParametersAndFragment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"  HTTPS://WWW.Example.COM/Path/  ", "https://example.com/path"},
        {"https://example.com/a///", "https://example.com/a"},
        {"https://sub.www.example.com/", "https://sub.example.com"},
        {"https://example.com/a?page=2", "https://example.com/a?page=2"},
        {"https://example.com/a#section", "https://example.com/a"},
        {"https://example.com/a;jsessionid=1?x=1", "https://example.com/a?x=1"},
        {"https://user@www.example.com:8443/", "https://user@example.com:8443"},
        // No scheme and no "//": all of it is path (and query).
        {"example.com/Path/?q=1", "://example.com/path?q=1"},
        // Cannot be split: the trimmed, lower-cased text.
        {" https://[::1/X ", "https://[::1/x"},
    };
    for (const auto& [url, key] : cases) EXPECT_EQ(normalize_result_url(url), key) << url;
}

// ---------------------------------------------------------------- service

SearchResultPtr shared(SearchResult r) { return std::make_shared<const SearchResult>(std::move(r)); }

// Each test gets its own temporary directory and database. Member order matters: the directory
// must exist before the database opens its file there, and the service takes a pointer to the
// database. Destruction runs the other way round, so the directory goes last.
class SearchServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    DatabaseManager db_{dir_.path().toStdString() + "/cases.db"};
    SearchService service_{nullptr, &db_};
};

TEST_F(SearchServiceTest, BuildsTrimmedQueriesAndPreviewsKnownSourcesInTheOrderAsked) {
    // Entries are trimmed and blank ones dropped, so three phrases shrink to "remote code" and two
    // exclusions to "test". A nullopt list of include terms gives an empty list.
    const SearchQuery q =
        service_.build_query("  acme  ", std::vector<std::string>{" remote code ", "  ", ""}, std::nullopt,
                             std::vector<std::string>{"test", " "}, SearchScope::DOMAIN, 30);
    EXPECT_EQ(q.raw_query, "acme");
    EXPECT_EQ(q.exact_phrases, std::vector<std::string>{"remote code"});
    EXPECT_TRUE(q.include_terms.empty());
    EXPECT_EQ(q.exclude_terms, std::vector<std::string>{"test"});
    EXPECT_EQ(q.scope, SearchScope::DOMAIN);
    EXPECT_EQ(q.limit, 30);

    // The result follows the order of the ids passed in, and the id "unknown" is skipped without
    // an error. The crt.sh text differs from the other two by the "%" wildcards around it.
    const QueryTranslations preview =
        service_.preview_translations(q, {"crtsh_search", "unknown", "wikipedia", "github_search"});
    EXPECT_EQ(preview,
              (QueryTranslations{{"Certificate Transparency (crt.sh)", "%acme \"remote code\" -test%"},
                                 {"Wikipedia Intelligence", "acme \"remote code\" -test"},
                                 {"GitHub Public Repositories", "acme \"remote code\" -test"}}));
}

TEST_F(SearchServiceTest, DeduplicatesByLinkKeyOrByProviderAndTitleWithoutALink) {
    // Sets the provider after building the result, because the key falls back on provider and
    // title when the link is empty.
    auto make = [](std::string provider, std::string title, std::string link) {
        SearchResult r = scripted_result(std::move(title), std::move(link));
        r.provider_id = std::move(provider);
        return shared(std::move(r));
    };
    const SearchResultList results = {make("a", "One", "https://www.x.test/p/"),
                                      make("b", "Other", "HTTPS://x.test/p"), make("a", "No Link", ""),
                                      make("a", "no link", ""), make("b", "No Link", "")};
    const SearchResultList kept = service_.deduplicate(results);
    ASSERT_EQ(kept.size(), 3u);
    // These compare shared pointers, so the kept entry must be the very object that came first,
    // not an equal copy.
    EXPECT_EQ(kept[0], results[0]);
    EXPECT_EQ(kept[1], results[2]);
    EXPECT_EQ(kept[2], results[4]);
}

TEST_F(SearchServiceTest, ConvertsResultsIntoFindingsAndStoresEachOne) {
    // The snippet is 250 characters long so that the cut to 200 in the finding's summary shows.
    SearchResult strong =
        scripted_result("GitHub: acme/tool", "https://github.test/acme/tool", std::string(250, 's'));
    strong.provider_id = "github_search";
    strong.result_type = "code_repository";
    // 0.8 and the 0.79 below sit on either side of the line between HIGH and MEDIUM, which pins
    // 0.8 itself as HIGH.
    strong.confidence_score = 0.8;
    strong.confidence_rationale = "Official GitHub REST API repository metadata.";
    strong.raw_metadata = {{"stars", 3}};
    strong.timestamp_utc = "2024-01-01T00:00:00Z";
    SearchResult weak = scripted_result("Weak", "https://weak.test/");
    weak.confidence_score = 0.79;
    weak.status = "CANDIDATE";
    // With no time of its own, the result must get one during conversion. The exact value can't be
    // predicted, so the check below looks at the UTC offset at its end.
    weak.timestamp_utc = "";

    const auto findings = service_.convert_results_to_findings({shared(strong), shared(weak)}, "case-1");
    ASSERT_EQ(findings.size(), 2u);
    const Finding& f = findings[0];
    EXPECT_EQ(f.case_id, "case-1");
    EXPECT_EQ(f.target_value, "GitHub: acme/tool");
    EXPECT_EQ(f.title, "GitHub: acme/tool");
    EXPECT_EQ(f.category, "code_repository");
    EXPECT_EQ(f.summary_value, std::string(200, 's'));
    EXPECT_EQ(f.provider, "github_search");
    EXPECT_EQ(f.source_url, "https://github.test/acme/tool");
    EXPECT_EQ(f.timestamp_utc, "2024-01-01T00:00:00Z");
    EXPECT_EQ(f.confidence, ConfidenceLevel::HIGH);
    EXPECT_EQ(f.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(f.limitations, "Official GitHub REST API repository metadata.");
    EXPECT_EQ(f.raw_data, (json{{"stars", 3}}));
    const Finding& w = findings[1];
    EXPECT_EQ(w.summary_value, "https://weak.test/");  // no snippet: the link
    EXPECT_EQ(w.confidence, ConfidenceLevel::MEDIUM);
    EXPECT_EQ(w.verification_status, VerificationStatus::UNVERIFIED);
    EXPECT_TRUE(w.timestamp_utc.ends_with("+00:00"));
    // Ids must differ even within one conversion; the repeated save below depends on the same
    // rule.
    EXPECT_NE(f.id, w.id);

    CaseService cases(&db_);
    const Case c = cases.create_case("Keyword case");
    // The same result twice is two findings.
    EXPECT_EQ(service_.save_results_to_case({shared(strong), shared(strong)}, c.id), 2);
    // Reads the rows back through another service on the same database, so the test proves what
    // was stored and not just the count that was returned.
    const auto stored = cases.get_findings_for_case(c.id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].id, stored[1].id);
    EXPECT_EQ(stored[0].title, "GitHub: acme/tool");
}

// ---------------------------------------------------------------- sweeps

// Everything a sweep emits, in the order it reached the GUI thread, with the
// time stamps of the terminal lines taken out.
class SweepRecorder : public QObject {
public:
    // The recorder is the context object of each connection. With Qt's automatic connection type,
    // signals emitted on the worker's thread are queued to the thread that made the recorder, so
    // the vectors need no lock. Build it before the worker starts, or early signals are missed.
    explicit SweepRecorder(GeneralSearchWorker& worker) {
        GeneralSearchWorkerSignals* s = worker.worker_signals();
        connect(s, &GeneralSearchWorkerSignals::started, this, [this] { events.push_back("started"); });
        connect(s, &GeneralSearchWorkerSignals::progress, this,
                [this](int done, int total, const QString& name) {
                    events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " +
                                     name.toStdString());
                });
        connect(s, &GeneralSearchWorkerSignals::result_found, this, [this](const SearchResultPtr& r) {
            found.push_back(r);
            events.push_back("result " + r->title);
        });
        connect(s, &GeneralSearchWorkerSignals::provider_completed, this, [this](const QString& id, int k) {
            events.push_back("completed " + id.toStdString() + " " + std::to_string(k));
        });
        // Latency varies from run to run, so it goes to its own vector and stays out of the event
        // text, which tests compare word for word.
        connect(s, &GeneralSearchWorkerSignals::provider_telemetry, this,
                [this](const QString& id, const QString& name, int k, double latency, const QString& status) {
                    latencies.push_back(latency);
                    events.push_back("telemetry " + id.toStdString() + " " + name.toStdString() + " " +
                                     std::to_string(k) + " " + status.toStdString());
                });
        connect(s, &GeneralSearchWorkerSignals::log_stream, this, [this](const QString& line) {
            // The pattern both checks and strips a prefix such as "[12:34:56] ". A line without it
            // fails the test here, whichever test is running.
            static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
            EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
            QString text = line;
            text.remove(stamp);
            lines.push_back(text.toStdString());
        });
        // Both this signal and cancelled raise ends, so a count of 1 means that the sweep ended
        // exactly once and in one way.
        connect(s, &GeneralSearchWorkerSignals::all_completed, this, [this](const SearchResultList& results) {
            completed = results;
            events.push_back("all_completed " + std::to_string(results.size()));
            ++ends;
        });
        connect(s, &GeneralSearchWorkerSignals::cancelled, this, [this] {
            events.push_back("cancelled");
            ++ends;
        });
        // An error is recorded as an event but does not count as an end, so run() goes on waiting
        // for all_completed or cancelled.
        connect(s, &GeneralSearchWorkerSignals::error, this, [this] { events.push_back("error"); });
    }

    // Runs the worker to its end and lets the queued signals arrive.
    void run(GeneralSearchWorker& worker) {
        worker.start();
        // This blocks the receiving thread, so the queued signals pile up until the worker has
        // finished and are delivered afterwards in order.
        ASSERT_TRUE(worker.wait(QDeadlineTimer(20000)));
        // Spins the event loop until an ending signal has been handled. The time limits keep a
        // sweep that never ends from hanging the whole test run.
        ASSERT_TRUE(QTest::qWaitFor([this] { return ends > 0; }, 5000));
        // One more pass picks up anything posted after the ending, so a stray event or a second
        // end would still show in the record.
        QCoreApplication::processEvents();
    }

    std::vector<std::string> events, lines;
    std::vector<SearchResultPtr> found;
    SearchResultList completed;
    std::vector<double> latencies;
    int ends = 0;
};

// Every line but the "[OK]" ones, whose latency varies, in full; those up
// to the latency.
std::vector<std::string> steady(std::vector<std::string> lines) {
    // Works on its own copy of the lines. "[OK] [Engine a] Discovered 4 intelligence record(s) in
    // 12ms" loses " in 12ms", and "[!] [Engine boom] Warning: token store locked (20ms)" loses "
    // (20ms)". Searching from the right leaves an earlier " in " or " (" in the message alone.
    for (auto& line : lines) {
        const auto in = line.rfind(" in ");
        if (line.starts_with("[OK]") && in != std::string::npos) line = line.substr(0, in);
        const auto open = line.rfind(" (");
        if (line.starts_with("[!]") && open != std::string::npos) line = line.substr(0, open);
    }
    return lines;
}

std::shared_ptr<ScriptedSource> source(
    std::string id, std::vector<SearchResult> results,
    std::function<void(const SearchQuery&, const HttpClient&, const CancellationTokenPtr&)> hook = {}) {
    // Must be built before the call below, which moves id away; function arguments have no fixed
    // order of evaluation.
    const std::string name = "Engine " + id;
    return std::make_shared<ScriptedSource>(std::move(id), name, std::move(results), "Test", std::move(hook));
}

// Shared by most sweeps here. It renders as "acme -test", the text expected in the opening
// terminal line and in the matched keywords.
const SearchQuery kQuery{
    .raw_query = "acme", .exclude_terms = {"test"}, .scope = SearchScope::DOMAIN, .limit = 30};

// An empty sweep is a normal end: a warning line, then all_completed with nothing, and neither an
// error nor the usual "[COMPLETE]" line. The concurrency of 4 shown is the default, as none is
// passed.
TEST(GeneralSearchWorker, ASweepWithoutSourcesWarnsAndCompletesEmpty) {
    GeneralSearchWorker worker(kQuery, {});
    SweepRecorder rec(worker);
    rec.run(worker);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"started", "all_completed 0"}));
    EXPECT_EQ(rec.lines,
              (std::vector<std::string>{"[INIT] SIGINT reconnaissance task spawned for target: 'acme -test'",
                                        "[TARGET] Scope: domain | Armed engines: 0 | Concurrency: 4",
                                        "[WARN] No intelligence engines armed."}));
}

TEST(GeneralSearchWorker, DropsLaterCopiesOfALinkAndCountsOnlyWhatEachSourceKept) {
    // Four of these five survive. A2 and A3 differ in the query and both stay, but A4 and A5
    // differ only in the fragment, so their keys are equal and A5 is dropped.
    auto a = source("a", {scripted_result("A1", "https://www.Example.test/Page/"),
                          scripted_result("A2", "https://example.test/list?page=1"),
                          scripted_result("A3", "https://example.test/list?page=2"),
                          scripted_result("A4", "https://example.test/doc#one"),
                          scripted_result("A5", "https://example.test/doc#two")});
    // B1 has the same key as A1, so the copy is caught across sources too. B2 and B3 have no link
    // and are told apart by title. That leaves 3 for "b" and 7 in total.
    auto b = source("b", {scripted_result("B1", "HTTPS://EXAMPLE.test/page"), scripted_result("B2", ""),
                          scripted_result("B3", ""), scripted_result("B4", "https://b.test/")});
    // One at a time, so "a" completes first.
    GeneralSearchWorker worker(kQuery, {a, b}, nullptr, 1);
    SweepRecorder rec(worker);
    rec.run(worker);
    // For each source the order is fixed: its kept results, then completed, telemetry and
    // progress. The counts in completed and telemetry are those after de-duplication, 4 and not 5
    // for "a".
    EXPECT_EQ(rec.events, (std::vector<std::string>{
                              "started", "result A1", "result A2", "result A3", "result A4", "completed a 4",
                              "telemetry a Engine a 4 SUCCESS", "progress 1/2 Engine a", "result B2",
                              "result B3", "result B4", "completed b 3", "telemetry b Engine b 3 SUCCESS",
                              "progress 2/2 Engine b", "all_completed 7"}));
    EXPECT_EQ(steady(rec.lines),
              (std::vector<std::string>{"[INIT] SIGINT reconnaissance task spawned for target: 'acme -test'",
                                        "[TARGET] Scope: domain | Armed engines: 2 | Concurrency: 1",
                                        "[OK] [Engine a] Discovered 4 intelligence record(s)",
                                        "[OK] [Engine b] Discovered 3 intelligence record(s)",
                                        "[COMPLETE] Recon sweep finished. Total unique findings: 7"}));
    // steady() removed the latency above, so its format is checked here on the untouched line.
    EXPECT_TRUE(QString::fromStdString(rec.lines[2]).contains(QRegularExpression(" in \\d+ms$")));
    ASSERT_EQ(rec.completed.size(), 7u);
    EXPECT_EQ(rec.completed, rec.found);  // the kept results in emission order
    // The scripted results get the rendered query as their matched keyword, exclusions included.
    EXPECT_EQ(rec.completed[0]->matched_keywords, std::vector<std::string>{"acme -test"});
}

TEST(GeneralSearchWorker, EveryCorporateRowSharesThePortalLinkSoOneIsKept) {
    // Uses the real provider with no fixture server. Its rows carry one common link, so
    // de-duplication by link leaves just the first match.
    GeneralSearchWorker worker({.raw_query = "limited"}, {std::make_shared<PakistanCorporateProvider>()});
    SweepRecorder rec(worker);
    rec.run(worker);
    ASSERT_EQ(rec.completed.size(), 1u);
    EXPECT_EQ(rec.completed[0]->title, "Corporate Registry: Pakistan Telecommunication Company Limited");
    // Index 2 follows "started" and the single result. The count of 1 shows that telemetry reports
    // kept rows, not matched ones.
    EXPECT_EQ(rec.events[2], "completed pakistan_corporate 1");
    EXPECT_EQ(rec.events[3], "telemetry pakistan_corporate Pakistan Corporate Registry 1 SUCCESS");
}

TEST(GeneralSearchWorker, ASourceThatThrowsIsReportedAndTheSweepGoesOn) {
    // Throws from inside search(), so this covers a source's own failure, unlike the receivers
    // that throw in a later test.
    auto boom = source("boom", {}, [](const SearchQuery&, const HttpClient&, const CancellationTokenPtr&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a measurable latency
        throw std::runtime_error("token store locked");
    });
    auto fine = source("fine", {scripted_result("F1", "https://f.test/")});
    // Has to exist before the sweep runs in order to catch the message logged for the failure.
    const test::LogCapture logs;
    GeneralSearchWorker worker(kQuery, {boom, fine}, nullptr, 1);
    SweepRecorder rec(worker);
    rec.run(worker);
    // A failed source still goes through the full closing sequence, with a count of 0 and status
    // ERROR, so progress reaches 2/2. No error signal is sent, because the sweep as a whole has
    // not failed.
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"started", "completed boom 0", "telemetry boom Engine boom 0 ERROR",
                                        "progress 1/2 Engine boom", "result F1", "completed fine 1",
                                        "telemetry fine Engine fine 1 SUCCESS", "progress 2/2 Engine fine",
                                        "all_completed 1"}));
    // With a pool of one, "boom" is handled first, so the first latency is its own and must cover
    // the 20 ms sleep.
    EXPECT_GE(rec.latencies[0], 20.0);
    EXPECT_EQ(steady(rec.lines)[2], "[!] [Engine boom] Warning: token store locked");
    EXPECT_TRUE(QString::fromStdString(rec.lines[2]).contains(QRegularExpression(" \\(\\d+ms\\)$")));
    EXPECT_TRUE(logs.contains("Search provider Engine boom failed: token store locked"));
}

TEST(GeneralSearchWorker, ACancelBeforeTheStartRunsNoSourceAndHalts) {
    auto a = source("a", {scripted_result("A1", "https://a.test/")});
    // The caller keeps its own handle on the token, and the worker watches that same object. A
    // cancel made before the start therefore has to be noticed on the first check.
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    GeneralSearchWorker worker(kQuery, {a, source("b", {})}, token);
    SweepRecorder rec(worker);
    rec.run(worker);
    // The handle on "a" is kept in a variable for this counter, which proves that search() was
    // never entered and not merely that its results were thrown away.
    EXPECT_EQ(a->calls, 0);
    // "started" is still sent, so a listener gets a matching start and end. Sources that never ran
    // produce no completed, telemetry or progress events.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"started", "cancelled"}));
    EXPECT_EQ(rec.lines.back(), "[HALT] Reconnaissance cooperative cancellation confirmed.");
    // The two opening lines and the halt line: nothing is printed for the skipped sources.
    EXPECT_EQ(rec.lines.size(), 3u);
}

TEST(GeneralSearchWorker, ACancelAfterTheLastSourceWasHandledStillEndsCancelled) {
    GeneralSearchWorker worker(kQuery, {source("a", {scripted_result("A1", "https://a.test/")})});
    SweepRecorder rec(worker);
    // A direct connection runs the lambda on the emitting thread, in the middle of the progress
    // signal. The cancel thus lands after the last source but before the worker chooses its
    // ending. A queued slot would run only once the worker had finished, too late to matter.
    QObject::connect(
        worker.worker_signals(), &GeneralSearchWorkerSignals::progress, worker.worker_signals(),
        [&worker](int done, int total, const QString&) {
            if (done == total) worker.cancel();
        },
        Qt::DirectConnection);
    rec.run(worker);
    // Results already handed out are not taken back. Only the ending changes, from all_completed
    // to cancelled.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"started", "result A1", "completed a 1",
                                                    "telemetry a Engine a 1 SUCCESS", "progress 1/1 Engine a",
                                                    "cancelled"}));
    EXPECT_EQ(rec.lines.back(), "[HALT] Reconnaissance cooperative cancellation confirmed.");
}

// A receiver that fails while the worker hands out an outcome, a terminal
// line or the progress: the sweep reports what it can and still ends.
TEST(GeneralSearchWorker, FailuresWhileHandlingOutcomesStillEndTheSweep) {
    // Three places to fail: handing out a result, the same plus printing the error line about it,
    // and reporting progress. The first two cost one source its success, while the third breaks
    // the sweep itself.
    enum class Fails { Result, ResultAndErrLine, Progress };
    for (Fails fails : {Fails::Result, Fails::ResultAndErrLine, Fails::Progress}) {
        SCOPED_TRACE(static_cast<int>(fails));
        // A pool of one makes "a" the first outcome handled, so it is known which source meets the
        // failure and what is left after it.
        GeneralSearchWorker worker(kQuery,
                                   {source("a", {scripted_result("A1", "https://a.test/")}),
                                    source("b", {scripted_result("B1", "https://b.test/")})},
                                   nullptr, 1);
        // Connected before the throwing slots. Qt calls slots in connection order, so the
        // recorder's copy is already queued when a later slot throws, and the event still appears
        // in the record.
        SweepRecorder rec(worker);
        GeneralSearchWorkerSignals* s = worker.worker_signals();
        if (fails != Fails::Progress) {
            // The direct connection matters: the exception has to come out of the emit call on the
            // worker's side. A queued slot would throw in the test's event loop instead.
            QObject::connect(
                s, &GeneralSearchWorkerSignals::result_found, s,
                [](const SearchResultPtr& r) {
                    if (r->title == "A1") throw std::runtime_error("table full");
                },
                Qt::DirectConnection);
        }
        if (fails == Fails::ResultAndErrLine) {
            // Fails on the very line that reports the first failure, so the error path must itself
            // survive an exception.
            QObject::connect(
                s, &GeneralSearchWorkerSignals::log_stream, s,
                [](const QString& line) {
                    if (line.contains("[ERR]")) throw std::runtime_error("terminal gone");
                },
                Qt::DirectConnection);
        }
        if (fails == Fails::Progress) {
            // Throws at the first progress signal, after "a" has been handled and before "b" is.
            QObject::connect(
                s, &GeneralSearchWorkerSignals::progress, s,
                [](int, int, const QString&) { throw std::runtime_error("progress bar gone"); },
                Qt::DirectConnection);
        }
        const test::LogCapture logs;
        rec.run(worker);
        // Whatever failed, there must be one ending, neither missing nor doubled.
        EXPECT_EQ(rec.ends, 1);
        // A1 was accepted before its receiver threw, so it counts in the total of 2 even though
        // telemetry for "a" says 0 and ERROR. When progress fails the sweep stops early, so B1 is
        // absent and the total is 1.
        EXPECT_EQ(rec.events.back(), fails == Fails::Progress ? "all_completed 1" : "all_completed 2");
        EXPECT_EQ(rec.lines.back(), "[COMPLETE] Recon sweep finished. Total unique findings: " +
                                        std::string(fails == Fails::Progress ? "1" : "2"));
        if (fails == Fails::Result) {
            EXPECT_TRUE(logs.contains("Provider Engine a error: table full"));
            // Counted rather than searched for, so that a source reported twice, once as a success
            // and once as a failure handler's copy, does not pass.
            EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "telemetry a Engine a 0 ERROR"), 1);
            EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(),
                                 "[ERR] [Engine a] Execution failed: table full"),
                      1);
        }
        if (fails == Fails::Progress) {
            EXPECT_TRUE(logs.contains("Search sweep failed: progress bar gone"));
            // The message names no engine, because this failure belongs to the sweep and not to a
            // source.
            EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(), "[ERR] Sweep failed: progress bar gone"),
                      1);
        }
    }
}

// ---------------------------------------------------------------- network sweeps

// A source that makes one GET through the sweep's shared client.
class OneGetSource final : public BaseSearchProvider {
public:
    // The index makes id and name unique, "get0" and "Get 0" for 0, so nine instances can run in
    // one sweep.
    OneGetSource(int i, std::string url)
        : BaseSearchProvider({"get" + std::to_string(i), "Get " + std::to_string(i), "Test", "One GET."}),
          url_(std::move(url)) {}
    std::vector<SearchResult> search(const SearchQuery&, const HttpClient& client,
                                     const CancellationTokenPtr& token) const override {
        HttpRequest request = HttpRequest::get(url_ + "?from=" + provider_id);
        request.max_body_bytes = 1024;
        // The request holds a bare pointer to the token. That works because send() returns before
        // this function does, while the caller still holds the shared pointer.
        request.cancellation = token.get();
        const HttpResponse response = client.send(request);
        // A failed request gives an empty list instead of an exception, so the test sees it as a
        // missing result in the final count.
        if (!response.ok() || response.status != 200) return {};
        SearchResult r;
        r.provider_id = provider_id;
        r.title = response.body;
        // The link ends in the provider's id. The answers all have the same body, hence the same
        // title, and a common link would let de-duplication fold them into one.
        r.source_url = url_ + "/" + provider_id;
        return {r};
    }

private:
    std::string url_;
};

TEST(GeneralSearchWorker, RunsAtMostItsPoolSizeOfSourcesAtOnce) {
    test::FixtureHttpServer server;
    test::TestNetwork net;
    // The fixture's address has to be allowed on the test network before the worker gets its
    // context and sends to it.
    net.allow(server.address());
    constexpr int kPool = 3;
    // Requests are let go in waves of kPool: a pool that allowed more would
    // have more than kPool in flight.
    std::mutex m;
    std::condition_variable cv;
    // Shared by the handler calls under the mutex. The test reads peak after run() has seen the
    // worker end, when no request is held any more.
    int arrived = 0, in_flight = 0, peak = 0, released_waves = 0;
    server.route("GET", "/held", [&](const RecordedRequest&) {
        std::unique_lock lock(m);
        // The old value of arrived gives the wave: arrivals 0, 1 and 2 are wave 0, and 3, 4 and 5
        // are wave 1. The third arrival makes the count 3, which sets released_waves to 1 and
        // frees wave 0.
        const int wave = arrived++ / kPool;
        peak = std::max(peak, ++in_flight);
        if (arrived % kPool == 0) released_waves = arrived / kPool;
        cv.notify_all();
        // The condition is checked again on each wake-up, since a notify also follows every
        // arrival. The 5-second limit lets a pool that is too small finish with a low peak instead
        // of blocking forever.
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return released_waves > wave; });
        // Lowered before the answer leaves, with the lock held again after the wait. The worker
        // can start the next request only after that answer, so a correct pool never counts as
        // four.
        --in_flight;
        return FixtureResponse::text("held answer");
    });
    std::vector<SearchSourcePtr> sources;
    // Nine is a multiple of the pool size, so the last wave fills up as well and does not have to
    // sit out the time limit.
    for (int i = 0; i < 9; ++i) sources.push_back(std::make_shared<OneGetSource>(i, server.url("/held")));
    GeneralSearchWorker worker(kQuery, sources, nullptr, kPool, nullptr, net.context());
    SweepRecorder rec(worker);
    rec.run(worker);
    EXPECT_EQ(server.request_count(), 9u);
    // Equality tests both sides: a higher peak means the bound is broken, a lower one that sources
    // did not really run side by side.
    EXPECT_EQ(peak, kPool);
    EXPECT_EQ(rec.completed.size(), 9u);
    EXPECT_EQ(rec.lines[1], "[TARGET] Scope: domain | Armed engines: 9 | Concurrency: 3");

    // The pool size is clamped to 1..8.
    for (const auto& [asked, used] : std::vector<std::pair<int, int>>{{0, 1}, {20, 8}}) {
        // Never started: the clamp is already in force after construction, so 0 becomes 1 and 20
        // becomes 8.
        GeneralSearchWorker clamped(kQuery, {}, nullptr, asked);
        EXPECT_EQ(clamped.max_concurrency(), used);
    }
}

TEST(GeneralSearchWorker, TheNineSourcesSweepTheFixtureAndOnlyGitHubGetsTheToken) {
    test::SearchFixture fx;
    // A recognisable text, so that the searches at the end can find it wherever it might turn up.
    constexpr char kToken[] = "ghp_SweepSecret987654321";
    // Builds the real sources against the fixture's endpoints. The token comes from a callback,
    // not as a plain value, and is offered to the registry as a whole, so which source uses it is
    // decided behind this call.
    const SearchProviderRegistry registry(fx.endpoints, [&] { return std::optional<std::string>(kToken); });
    // Doubles as part of the path for PyPI and OpenPGP, which look up one name directly, so those
    // routes are built from it.
    const std::string q = "acme.example";
    fx.server.route("GET", test::GITHUB_PATH,
                    FixtureResponse::json(test::search_fixture("github-search-repositories-2014.json")));
    fx.server.route("GET", test::WIKIPEDIA_PATH,
                    FixtureResponse::json(test::search_fixture("wikipedia-query-search-snippets.json")));
    fx.server.route("GET", test::HN_PATH,
                    FixtureResponse::json(test::search_fixture("hackernews-search-hits.json")));
    fx.server.route("GET", test::NPM_PATH,
                    FixtureResponse::json(test::recorded_fixture("npm-search-v1-yargs.json")));
    fx.server.route("GET", "/pypi/" + q + "/json",
                    FixtureResponse::json(test::search_fixture("pypi-project-json-sampleproject.json")));
    fx.server.route("GET", "/vks/v1/by-fingerprint/" + q,
                    FixtureResponse::text(test::recorded_fixture("openpgp-armored-pubkey-alice-sample.asc")));
    fx.server.route("GET", test::CRTSH_PATH,
                    FixtureResponse::json(test::recorded_fixture("crtsh-json-github-2023.json")));
    // The one POST route; the other seven sources fetch with GET. The corporate registry has no
    // route because it sends no request.
    fx.server.route("POST", test::URLHAUS_PATH,
                    FixtureResponse::json(test::search_fixture("urlhaus-host-ok.json")));

    const test::LogCapture logs;
    GeneralSearchWorker worker({.raw_query = q, .limit = 30}, registry.list_all(), nullptr, 4, nullptr,
                               fx.context);
    SweepRecorder rec(worker);
    rec.run(worker);

    // Keyed by source id, since four sources run at once and their order of completion varies.
    // Engine names contain spaces, so the id is read as the second word and the rest from the
    // right: the two nested rfind calls step back over "SUCCESS" and the count, leaving "30
    // SUCCESS".
    std::map<std::string, std::string> telemetry;
    for (const auto& e : rec.events)
        if (e.starts_with("telemetry "))
            telemetry[split(e, " ")[1]] = e.substr(e.rfind(' ', e.rfind(' ') - 1) + 1);
    // The GitHub count equals the query's limit of 30. The corporate registry matches nothing for
    // this query, and zero rows still count as SUCCESS.
    EXPECT_EQ(telemetry, (std::map<std::string, std::string>{{"github_search", "30 SUCCESS"},
                                                             {"wikipedia", "2 SUCCESS"},
                                                             {"hackernews", "4 SUCCESS"},
                                                             {"npm_search", "1 SUCCESS"},
                                                             {"pypi_search", "1 SUCCESS"},
                                                             {"openpgp_search", "1 SUCCESS"},
                                                             {"crtsh_search", "11 SUCCESS"},
                                                             {"urlhaus_search", "1 SUCCESS"},
                                                             {"pakistan_corporate", "0 SUCCESS"}}));
    // The sum of the counts above: 30 + 2 + 4 + 1 + 1 + 1 + 11 + 1 + 0.
    EXPECT_EQ(rec.completed.size(), 51u);
    EXPECT_EQ(rec.lines.back(), "[COMPLETE] Recon sweep finished. Total unique findings: 51");

    const auto requests = fx.server.requests();
    // One request per networked source, with no retries or follow-up calls. The loop below would
    // pass without checking anything if the list were empty.
    ASSERT_EQ(requests.size(), 8u);
    for (const RecordedRequest& r : requests) {
        // Compares the start of the header, so a port after the host name does not matter.
        const bool github = r.header("Host").starts_with(test::GITHUB_HOST);
        EXPECT_EQ(r.header("Authorization"), github ? "Bearer " + std::string(kToken) : "")
            << r.header("Host");
        // Looks through the remaining headers too, because a token could travel under another name
        // than Authorization.
        for (const auto& [name, value] : r.headers)
            if (!github) {
                EXPECT_EQ(value.find(kToken), std::string::npos) << name;
            }
    }
    // The token must not surface on the way back either: terminal lines, log messages and the
    // results in their serialised form, raw metadata included, are searched in turn.
    for (const auto& line : rec.lines) EXPECT_EQ(line.find(kToken), std::string::npos);
    for (const auto& message : logs.messages()) EXPECT_EQ(message.find(kToken), std::string::npos);
    for (const auto& r : rec.completed) EXPECT_EQ(dump_json(r->to_json()).find(kToken), std::string::npos);
}

}  // namespace
}  // namespace tz
