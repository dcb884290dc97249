// The identity service and its worker: streamed results in completion order,
// progress texts, the pool bound, cancellation before, during and after the
// checks, and findings saved to a case (with the store refusing them).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "app/models/case.h"
#include "app/services/identity_service.h"
#include "app/storage/database.h"
#include "tests/providers/identity/identity_fixture.h"
#include "tests/providers/identity/stub_adapter.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::FixtureResponse;
using test::StubAdapter;

// This is only an upper limit: waits end as soon as their condition holds, so a passing run does
// not spend this time.
constexpr int kWaitMs = 20000;

// A gate that stub checks wait at until the test opens it.
class Gate {
public:
    // The flag is set under the mutex, so a thread that has just found it false cannot miss the
    // notification before it starts to wait. The lock is released first so that woken threads can
    // take it at once. A gate never closes again.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // The predicate covers spurious wake-ups and also a thread that arrives after the gate was
    // opened, which passes without waiting.
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Every signal of one worker as it arrives on the GUI thread.
struct SignalLog {
    std::vector<std::string> entries;  // all but started_check
    std::vector<IdentityResult> streamed;
    std::vector<IdentityResult> completed;
    int started = 0;
    bool ended = false;

    // Attach before start(), or the first progress entry may be missed. The lambdas keep a raw
    // pointer to this log, so it must not move or go away while signals can still arrive.
    void attach(IdentitySignals* s) {
        // Starts are only counted. Checks on several threads begin in no fixed order, so listing
        // them in entries would make the exact comparisons in the tests unstable.
        QObject::connect(s, &IdentitySignals::started_check, [this] { ++started; });
        QObject::connect(s, &IdentitySignals::result_ready, [this](const IdentityResult& r) {
            streamed.push_back(r);
            entries.push_back("result " + r.platform_id + " " + to_value(r.status));
        });
        QObject::connect(s, &IdentitySignals::progress, [this](int done, int total, const QString& text) {
            entries.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " +
                              text.toStdString());
        });
        QObject::connect(s, &IdentitySignals::all_completed, [this](const std::vector<IdentityResult>& results) {
            completed = results;
            entries.push_back("all_completed " + std::to_string(results.size()));
            // Completion, error and cancellation all set this flag, so a test can wait for the end
            // of a run without knowing which way it will end.
            ended = true;
        });
        QObject::connect(s, &IdentitySignals::error, [this](const QString& text) {
            entries.push_back("error " + text.toStdString());
            ended = true;
        });
        QObject::connect(s, &IdentitySignals::cancelled, [this] {
            entries.push_back("cancelled");
            ended = true;
        });
    }
};

// Spins the GUI event loop until `condition` holds (or the limit passes).
bool spin_until(const std::function<bool()>& condition, int limit_ms = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds without any
    // event being processed.
    while (!condition()) {
        if (timer.elapsed() > limit_ms) return false;
        // Signals queued for this thread are delivered only while events are processed; a plain
        // sleep here would never see them. With nothing pending the call returns, and the loop
        // goes on polling, so it can also watch atomics that no event announces.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The stub host gets a loopback address, so these checks need no outside name lookup. The shared
// pointer keeps the context alive after the local network object is gone.
std::shared_ptr<const NetworkContext> stub_network() {
    test::TestNetwork network;
    network.host(test::STUB_HOST, "127.0.0.2");
    return network.context();
}

// The display name is built from the id, which is why the progress texts for stub a read "Checked
// Stub a".
std::shared_ptr<StubAdapter> stub(const std::string& id, StubAdapter::Body body) {
    return std::make_shared<StubAdapter>(id, "Stub " + id, std::move(body));
}

// A stub that passes `gate` (when given), counts itself in flight, and finds.
StubAdapter::Body gated(Gate* gate, std::atomic<int>* in_flight = nullptr, std::atomic<int>* peak = nullptr,
                        std::atomic<int>* calls = nullptr) {
    // The capture copies the pointers, not what they point at, so the gate and the counters must
    // outlive the worker; the tests declare them before it. When in_flight is given, peak must be
    // given too, since it is used without a check of its own.
    return [=](const StubAdapter& self, const std::string& id, const std::string& url) {
        if (calls) ++*calls;
        if (in_flight) {
            const int now = ++*in_flight;
            int seen = peak->load();
            // This raises the peak to now unless another thread has already recorded as much. If
            // now is 4 and the peak moves from 3 to 5 in between, the failed exchange loads 5 into
            // seen, and 4 > 5 ends the loop. A plain store could lower the peak again.
            while (now > seen && !peak->compare_exchange_weak(seen, now)) {
            }
        }
        // The check is counted before it waits and leaves the count only afterwards, so in_flight
        // tells the test how many checks are held at the gate.
        if (gate) gate->pass();
        if (in_flight) --*in_flight;
        return self.found(id, url);
    };
}

// `count` stubs that all wait at `gate`, counted in flight.
std::vector<AdapterPtr> gated_stubs(int count, Gate& gate, std::atomic<int>& in_flight, std::atomic<int>& peak,
                                    std::atomic<int>& calls) {
    std::vector<AdapterPtr> adapters;
    // All stubs share one gate and one set of counters, so a single open() lets every one of them
    // go and the counts cover the whole run.
    for (int i = 0; i < count; ++i) adapters.push_back(stub("s" + std::to_string(i), gated(&gate, &in_flight, &peak, &calls)));
    return adapters;
}

// Every worker made here runs up to five checks at once and belongs to no case, so a test that
// needs a case id builds its worker directly.
std::unique_ptr<IdentityInvestigationWorker> worker_over(std::vector<AdapterPtr> adapters,
                                                         const std::string& identifier = "alice",
                                                         CancellationTokenPtr token = nullptr) {
    return std::make_unique<IdentityInvestigationWorker>(identifier, "username", std::move(adapters),
                                                         std::move(token), 5, std::nullopt, nullptr, stub_network());
}

TEST(IdentityWorker, NoAdaptersCompletesAtOnceWithNothingElse) {
    QTemporaryDir dir;
    DatabaseManager db(dir.filePath("cases.db").toStdString());
    IdentityService service(&db, stub_network(), {}, [](const std::string&) { return std::nullopt; });
    // No adapter has this category, so the worker is created with an empty list and must still end
    // its run properly.
    auto worker = service.create_investigation_worker("alice", "username", "No Such Category");
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    // The last signal can arrive before the worker's thread has finished, so the thread is waited
    // for before the worker goes out of scope.
    ASSERT_TRUE(worker->wait(kWaitMs));
    // One more round of events delivers anything queued behind the last signal. Without it, the
    // comparison below could miss an extra entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"all_completed 0"}));
}

TEST(IdentityWorker, StreamsResultsInCompletionOrder) {
    Gate first, second;
    // Stubs a and b each wait at a gate of their own while c has none, so c must finish first
    // although it is last in the list.
    std::vector<AdapterPtr> adapters = {stub("a", gated(&first)), stub("b", gated(&second)), stub("c", gated(nullptr))};
    // The padding and the mixed case are deliberate: the accessors below must give the trimmed
    // identifier and the type in lower case.
    auto worker = std::make_unique<IdentityInvestigationWorker>("  alice \n", "UserName", adapters, nullptr, 5,
                                                                "case-1", nullptr, stub_network());
    EXPECT_EQ(worker->identifier(), "alice");
    EXPECT_EQ(worker->identifier_type(), "username");
    EXPECT_EQ(worker->case_id(), "case-1");
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();

    // Each gate is opened only after the previous result has arrived. That fixes the completion
    // order as c, a, b, whatever the timing of the threads.
    ASSERT_TRUE(spin_until([&] { return log.streamed.size() == 1; }));
    first.open();
    ASSERT_TRUE(spin_until([&] { return log.streamed.size() == 2; }));
    second.open();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    QCoreApplication::processEvents();

    // Each result comes directly before its own progress entry. The count reaches 3/3 with the
    // last check, and a closing progress text repeats it before all_completed.
    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "progress 0/3 Preparing checks for alice...",
                               "result c FOUND",
                               "progress 1/3 Checked Stub c (1/3)...",
                               "result a FOUND",
                               "progress 2/3 Checked Stub a (2/3)...",
                               "result b FOUND",
                               "progress 3/3 Checked Stub b (3/3)...",
                               "progress 3/3 Investigation completed.",
                               "all_completed 3",
                           }));
    EXPECT_EQ(log.started, 3);
    ASSERT_EQ(log.completed.size(), 3u);
    // The final list keeps the completion order too, not the order in which the adapters were
    // given.
    EXPECT_EQ(log.completed[0].platform_id, "c");
    EXPECT_EQ(log.completed[2].platform_id, "b");
    EXPECT_EQ(log.completed[0].target_identifier, "alice");
}

TEST(IdentityWorker, RunsAtMostFiveChecksAtOnce) {
    Gate gate;
    std::atomic<int> in_flight{0}, peak{0}, calls{0};
    auto worker = worker_over(gated_stubs(12, gate, in_flight, peak, calls));
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    // With the gate shut no check can finish, so the count climbs to the limit and stays there.
    ASSERT_TRUE(spin_until([&] { return in_flight.load() == 5; }));
    EXPECT_EQ(calls.load(), 5);  // the sixth waits for a free thread
    gate.open();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    // The peak covers the whole run, including the time after the gate opened, when finished
    // checks make room for queued ones. Twelve calls then show that none was left in the queue.
    EXPECT_EQ(peak.load(), 5);
    EXPECT_EQ(calls.load(), 12);
    EXPECT_EQ(log.completed.size(), 12u);
}

TEST(IdentityWorker, CancelBeforeAnyCheckEndsSkipsTheQueuedOnes) {
    Gate gate;
    std::atomic<int> in_flight{0}, peak{0}, calls{0};
    auto worker = worker_over(gated_stubs(9, gate, in_flight, peak, calls));
    SignalLog log;
    log.attach(worker->worker_signals());
    // The capture has to exist before start(), because the message about starting is checked as
    // well.
    test::LogCapture logs;
    worker->start();
    // Waiting for five held checks gives the cancellation a definite state to meet: five running
    // and four queued.
    ASSERT_TRUE(spin_until([&] { return in_flight.load() == 5; }));
    // The order matters: if the gate opened first, checks could finish and stream their results
    // before the cancellation.
    worker->cancel();
    gate.open();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    QCoreApplication::processEvents();

    // The five running checks pass the gate and return a found result, yet none of it is reported,
    // because the run was cancelled before they ended.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"progress 0/9 Preparing checks for alice...", "cancelled"}));
    EXPECT_EQ(calls.load(), 5);  // the four queued checks never ran
    // The started signal goes out only for checks that really begin, so the skipped ones do not
    // count.
    EXPECT_EQ(log.started, 5);
    EXPECT_TRUE(logs.contains("Identity investigation cancelled by analyst."));
    EXPECT_TRUE(logs.contains("Starting identity investigation for 'alice' across 9 platforms."));
}

TEST(IdentityWorker, CancelWhileChecksRunKeepsWhatWasEmitted) {
    Gate slow;
    // Three adapters fit within the limit of five, so none is queued here; the two slow ones share
    // one gate and are still running when the cancellation comes.
    std::vector<AdapterPtr> adapters = {stub("fast", gated(nullptr)), stub("slow", gated(&slow)),
                                        stub("slower", gated(&slow))};
    auto worker = worker_over(adapters);
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    ASSERT_TRUE(spin_until([&] { return log.streamed.size() == 1; }));
    worker->cancel();
    slow.open();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    QCoreApplication::processEvents();
    // A cancelled run does not send all_completed, so what was found before the cancellation is
    // available only through the streamed results.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"progress 0/3 Preparing checks for alice...",
                                                     "result fast FOUND", "progress 1/3 Checked Stub fast (1/3)...",
                                                     "cancelled"}));
}

TEST(IdentityWorker, CancelAfterTheRunChangesNothing) {
    auto worker = worker_over({stub("a", gated(nullptr))});
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    // The thread has already finished at this point. The late call must neither send cancelled nor
    // add anything after all_completed.
    worker->cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.entries.back(), "all_completed 1");
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "cancelled"), 0);
}

// An adapter whose whole check throws (not only its request code).
class ThrowingAdapter final : public BasePlatformAdapter {
public:
    // The worker has no result from this adapter to copy from, so the category and the URL
    // template given here are what the test finds again in the error result.
    ThrowingAdapter()
        : BasePlatformAdapter(PlatformSpec{.platform_id = "broken",
                                           .name = "Broken",
                                           .category = PlatformCategory::MEDIA,
                                           .tier = OperationalTier::EXPERIMENTAL_HTML,
                                           .url_template = "https://stub.test/u/{username}"}) {}
    // The exception leaves check() itself, so nothing inside the adapter can turn it into a result
    // and the worker has to deal with it.
    IdentityResult check(const HttpClient&, const std::string&, const std::string&,
                         const CancellationTokenPtr&) const override {
        throw std::runtime_error("adapter fell over");
    }

protected:
    // This is not reached in the test, since check() above throws before anything could call it.
    IdentityResult _execute_check(const HttpClient&, const std::string&, const std::string&, const std::string&,
                                  const std::string&, const CancellationToken*) const override {
        return {};
    }
};

TEST(IdentityWorker, ACheckThatThrowsBecomesAnErrorResultAndTheRunGoesOn) {
    auto worker = worker_over({std::make_shared<ThrowingAdapter>(), stub("ok", gated(nullptr))}, "bob");
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    ASSERT_EQ(log.completed.size(), 2u);
    // Both checks may run at the same time, so the broken one is looked up by its id and not by
    // position.
    const auto broken = std::find_if(log.completed.begin(), log.completed.end(),
                                     [](const IdentityResult& r) { return r.platform_id == "broken"; });
    ASSERT_NE(broken, log.completed.end());
    EXPECT_EQ(broken->status, CheckStatus::ERROR);
    // The reason is a fixed prefix followed by the exception's own text. The profile URL comes
    // from the template with the username filled in, so the result still points at the page in
    // question.
    EXPECT_EQ(broken->uncertainty_reason, "Worker exception: adapter fell over");
    EXPECT_EQ(broken->profile_url, "https://stub.test/u/bob");
    EXPECT_EQ(broken->category, "Media & Publishing");
    EXPECT_EQ(broken->target_identifier, "bob");
}

// Each test gets a fresh fixture object, and with it a temporary directory and a database of its
// own, so saved cases do not carry over from one test to another.
class IdentityServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The result is made by the registered adapter, so it carries that platform's real name and
    // category. The identifier is fixed to mojombo, whatever the URL says.
    IdentityResult result(const std::string& platform, CheckStatus status, const std::string& url) {
        const AdapterPtr adapter = service_.registry.get_adapter(platform);
        IdentityResult r = adapter->make_result(status, "mojombo", "username", url);
        return r;
    }
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db_.get_connection(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    }

    // Members are built from top to bottom, and the order is needed: the database takes its path
    // from the directory, and the service takes the database, the network context and the
    // endpoints. Destruction runs the other way, so the service goes first.
    QTemporaryDir dir_;
    DatabaseManager db_{dir_.filePath("cases.db").toStdString()};
    test::PlatformSites sites_;
    IdentityService service_{&db_, sites_.context(), sites_.endpoints(),
                             [](const std::string&) { return std::nullopt; }};
};

TEST_F(IdentityServiceTest, AdapterSelectionByCategoryAndTier) {
    EXPECT_EQ(service_.get_registered_adapters().size(), 25u);
    // "All", an empty text and no value each mean that the filter is off.
    EXPECT_EQ(service_.get_registered_adapters("All", "All").size(), 25u);
    EXPECT_EQ(service_.get_registered_adapters("", "").size(), 25u);
    EXPECT_EQ(service_.get_registered_adapters("Developer Ecosystem").size(), 6u);
    EXPECT_EQ(service_.get_registered_adapters(std::nullopt, "Manual-Link-Only").size(), 3u);
    // Given together, the two filters must both match, which leaves two of the three manual
    // platforms.
    const auto social_manual = service_.get_registered_adapters("Social Networks", "Manual-Link-Only");
    ASSERT_EQ(social_manual.size(), 2u);
    EXPECT_EQ(social_manual[0]->platform_id(), "instagram");
    EXPECT_TRUE(service_.get_registered_adapters("Developer").empty());  // a member name is no value text

    auto token = std::make_shared<CancellationToken>();
    // Creating a worker only hands over its settings; nothing runs until start(). The token must
    // be the caller's own object, so that the caller can cancel through it.
    auto worker = service_.create_investigation_worker("alice", "username", "Package Registries", std::nullopt,
                                                       token, "case-9");
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ(worker->adapters().size(), 2u);
    EXPECT_EQ(worker->cancellation_token(), token);
    EXPECT_EQ(worker->max_concurrency(), 5);
    EXPECT_EQ(worker->case_id(), "case-9");
}

TEST_F(IdentityServiceTest, TwentyFiveChecksEndToEndAndThreeProfilesSaved) {
    // Three platforms know the handle; every other answer is the fixture's 404.
    sites_.serve("api.github.test", "/users/mojombo",
                 FixtureResponse::json(test::identity_fixture("github-users-get-mojombo-2019.json")));
    sites_.serve("pypi.test", "/user/mojombo/", FixtureResponse::text("<html>mojombo</html>", 200, "text/html"));
    sites_.serve("wikipedia.test", "/wiki/User:mojombo",
                 FixtureResponse::text("<html>User:mojombo</html>", 200, "text/html"));
    auto worker = service_.create_investigation_worker("mojombo");
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    ASSERT_TRUE(worker->wait(kWaitMs));
    QCoreApplication::processEvents();

    ASSERT_EQ(log.streamed.size(), 25u);
    // One opening entry, then a result and a progress entry for each of the 25 checks, then the
    // closing progress and all_completed make 53.
    ASSERT_EQ(log.entries.size(), 1u + 50u + 2u);
    EXPECT_EQ(log.entries.front(), "progress 0/25 Preparing checks for mojombo...");
    for (int i = 0; i < 25; ++i) {
        // Entry 0 is the opening text, so the results sit at 1 + 2i and their progress entries at
        // 2 + 2i, from 2 up to 50. The name is taken from the streamed result because the
        // completion order differs from run to run.
        EXPECT_EQ(log.entries[2 + 2 * i], "progress " + std::to_string(i + 1) + "/25 Checked " +
                                              log.streamed[i].platform_name + " (" + std::to_string(i + 1) +
                                              "/25)...");
    }
    EXPECT_EQ(log.entries[51], "progress 25/25 Investigation completed.");
    EXPECT_EQ(log.entries[52], "all_completed 25");
    EXPECT_EQ(log.started, 25);

    std::map<std::string, CheckStatus> status;
    for (const auto& r : log.completed) status[r.platform_id] = r.status;
    // The map is keyed by platform, so a size of 25 shows that no platform was reported twice and
    // none left out.
    EXPECT_EQ(status.size(), 25u);
    EXPECT_EQ(status["github"], CheckStatus::FOUND);
    EXPECT_EQ(status["pypi"], CheckStatus::FOUND);
    EXPECT_EQ(status["wikipedia"], CheckStatus::FOUND);
    // An answer other than found is not read the same way for each platform: gitlab counts as
    // absent, stackoverflow stays undecided and linkedin asks for a login.
    EXPECT_EQ(status["gitlab"], CheckStatus::NOT_FOUND);
    EXPECT_EQ(status["stackoverflow"], CheckStatus::UNKNOWN);
    EXPECT_EQ(status["linkedin"], CheckStatus::AUTH_REQUIRED);
    EXPECT_EQ(std::count_if(log.completed.begin(), log.completed.end(),
                            [](const IdentityResult& r) { return r.is_verified_found(); }),
              3);

    Case c;
    c.title = "Handles";
    ASSERT_TRUE(db_.create_case(c));
    // All 25 results are passed in; the service itself picks out the three found ones, and each
    // gives one finding and one edge.
    const IdentitySaveCounts saved = service_.save_results_to_case(log.completed, c.id, "mojombo");
    EXPECT_EQ(saved, (IdentitySaveCounts{3, 3}));
    const auto findings = db_.get_findings_for_case(c.id);
    const auto edges = db_.get_relationships_for_case(c.id);
    ASSERT_EQ(findings.size(), 3u);
    ASSERT_EQ(edges.size(), 3u);
    // The checks finish in varying order and so may the saved edges, hence the comparison of the
    // targets as a set.
    std::set<std::string> profile_urls;
    for (const auto& e : edges) {
        EXPECT_EQ(e.source_node, "mojombo");
        EXPECT_EQ(e.relationship_type, RelationshipType::OBSERVED_PROFILE);
        profile_urls.insert(e.target_node);
    }
    // The GitHub answer was served from the API host, but the edge points at the public profile
    // page.
    EXPECT_EQ(profile_urls, (std::set<std::string>{sites_.base("github.test") + "/mojombo",
                                                   sites_.base("pypi.test") + "/user/mojombo/",
                                                   sites_.base("wikipedia.test") + "/wiki/User:mojombo"}));
}

TEST_F(IdentityServiceTest, FoundResultsBecomeFindingsAndEdges) {
    IdentityResult github = result("github", CheckStatus::FOUND, "https://github.com/mojombo");
    github.http_status = 200;
    github.evidence_text = "Confirmed GitHub account 'Tom' with 61 public repository(ies).";
    github.raw_metadata = json{{"login", "mojombo"}};
    // The found results stand at positions 1 and 3 among others that must be skipped. They keep
    // their order, so GitHub becomes findings[0] and YouTube findings[1].
    const std::vector<IdentityResult> results = {
        result("gitlab", CheckStatus::NOT_FOUND, "https://gitlab.com/mojombo"), github,
        result("linkedin", CheckStatus::AUTH_REQUIRED, "https://www.linkedin.com/in/mojombo"),
        result("youtube", CheckStatus::FOUND, "https://www.youtube.com/@mojombo")};
    const auto [findings, edges] = service_.convert_results_to_findings(results, "case-7");
    ASSERT_EQ(findings.size(), 2u);
    ASSERT_EQ(edges.size(), 2u);
    const Finding& f = findings[0];
    EXPECT_EQ(f.case_id, "case-7");
    EXPECT_EQ(f.target_value, "mojombo");
    EXPECT_EQ(f.category, "Developer Ecosystem");
    EXPECT_EQ(f.title, "Public Profile: GitHub");
    EXPECT_EQ(f.summary_value, "Observed active account on GitHub: https://github.com/mojombo");
    // The finding keeps the whole result as its raw data, so the HTTP status, the evidence text
    // and the metadata set above can be read back from it.
    EXPECT_EQ(dump_json(f.raw_data), dump_json(github.to_dict()));
    EXPECT_EQ(f.provider, "Identity Intelligence (GitHub)");
    EXPECT_EQ(f.source_url, "https://github.com/mojombo");
    EXPECT_EQ(f.confidence, ConfidenceLevel::HIGH);
    EXPECT_EQ(f.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(f.limitations,
              "CRITICAL NON-ATTRIBUTION RULE: Presence of a username on a platform proves the account exists, but "
              "does NOT confirm ownership by any particular individual without corroborating evidence.");
    EXPECT_EQ(findings[1].category, "Media & Publishing");
    const Relationship& e = edges[0];
    EXPECT_EQ(e.case_id, "case-7");
    EXPECT_EQ(e.source_node, "mojombo");
    EXPECT_EQ(e.target_node, "https://github.com/mojombo");
    EXPECT_EQ(e.relationship_type, RelationshipType::OBSERVED_PROFILE);
    // The edge names its finding by id, so the two lists must stay paired index by index; the
    // YouTube pair is checked the same way below.
    EXPECT_EQ(e.evidence_finding_id, f.id);
    EXPECT_EQ(e.confidence, "High");
    EXPECT_EQ(e.provenance_source, "GitHub");
    EXPECT_EQ(edges[1].evidence_finding_id, findings[1].id);

    EXPECT_TRUE(service_.convert_results_to_findings({results[0], results[2]}).first.empty());
}

TEST_F(IdentityServiceTest, SavingWithoutAFoundResultWritesNothing) {
    Case c;
    c.title = "Empty";
    ASSERT_TRUE(db_.create_case(c));
    // Having nothing to save is a normal outcome: the call returns zero counts and does not throw,
    // unlike a save that the store refuses.
    const IdentitySaveCounts saved = service_.save_results_to_case(
        {result("gitlab", CheckStatus::NOT_FOUND, "https://gitlab.com/x")}, c.id, "mojombo");
    EXPECT_EQ(saved, (IdentitySaveCounts{0, 0}));
    EXPECT_TRUE(db_.get_findings_for_case(c.id).empty());
    EXPECT_TRUE(db_.get_relationships_for_case(c.id).empty());
}

TEST_F(IdentityServiceTest, RefusedSaveFailsVisiblyWithWhatWasStored) {
    const std::vector<IdentityResult> found = {result("github", CheckStatus::FOUND, "https://github.com/mojombo"),
                                               result("pypi", CheckStatus::FOUND, "https://pypi.org/user/mojombo/")};
    test::LogCapture logs;

    // The active case was deleted meanwhile: the store refuses every row.
    Case gone;
    gone.title = "Deleted";
    // Creating the case and then deleting it leaves an id that is well formed but no longer has a
    // case behind it.
    ASSERT_TRUE(db_.create_case(gone));
    ASSERT_TRUE(db_.delete_case(gone.id));
    try {
        service_.save_results_to_case(found, gone.id, "mojombo");
        // This line is reached only if the save returned normally, which would hide the loss from
        // the caller. The try block is used because the counts and the text of the exception are
        // checked too.
        ADD_FAILURE() << "a refused save reported success";
    } catch (const IdentitySaveError& e) {
        EXPECT_EQ(e.findings_saved, 0);
        EXPECT_EQ(e.relationships_saved, 0);
        EXPECT_EQ(std::string(e.what()), "The case store refused identity findings: stored 0 of 2 findings and 0 of "
                                         "2 relationships in case " + gone.id + ".");
    }
    EXPECT_TRUE(logs.contains("The case store refused identity findings: stored 0 of 2 findings and 0 of 2 "
                              "relationships in case " + gone.id + "."));
    // After a refusal the log must not also carry the line that reports a successful save.
    EXPECT_FALSE(logs.contains("Saved 0 identity findings and 0 relationships to case " + gone.id + "."));

    // A database that takes no writes.
    Case kept;
    kept.title = "Read only";
    ASSERT_TRUE(db_.create_case(kept));
    // From here SQLite rejects every write on this connection while reads still work. The case had
    // to be created before this, as its own insert would be refused as well.
    exec("PRAGMA query_only = ON");
    EXPECT_THROW(service_.save_results_to_case(found, kept.id, "mojombo"), IdentitySaveError);
    // Writing is allowed again before the retry below, which uses the same connection.
    exec("PRAGMA query_only = OFF");
    // The failed attempt must not leave a part of the findings behind, or the retry would add to
    // them.
    EXPECT_TRUE(db_.get_findings_for_case(kept.id).empty());

    // Writable again: both stored, and the log says so.
    EXPECT_EQ(service_.save_results_to_case(found, kept.id, "mojombo"), (IdentitySaveCounts{2, 2}));
    EXPECT_TRUE(logs.contains("Saved 2 identity findings and 2 relationships to case " + kept.id + "."));
}

TEST_F(IdentityServiceTest, CancellingStopsABodyInFlight) {
    // Twitch sends its page a few bytes at a time for many seconds; every
    // other platform answers at once.
    FixtureResponse trickle = FixtureResponse::text(std::string(4096, 'x'), 200, "text/html");
    trickle.chunk_size = 32;
    trickle.delay_between_chunks = std::chrono::milliseconds(100);
    sites_.serve("twitch.test", "/alice", trickle);
    auto worker = service_.create_investigation_worker("alice", "username", "Media & Publishing");
    SignalLog log;
    log.attach(worker->worker_signals());
    worker->start();
    // Four results mean that only the slow transfer is left, so the cancellation meets a body that
    // is still arriving.
    ASSERT_TRUE(spin_until([&] { return log.streamed.size() == 4; }));  // all but Twitch
    const auto cancelled_at = std::chrono::steady_clock::now();
    worker->cancel();
    ASSERT_TRUE(spin_until([&] { return log.ended; }));
    // Five seconds is far less than the rest of the body needs, so a run that waited for the
    // transfer to finish would fail here. The clock is read before cancel() so that the call's own
    // time counts too.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5));
    ASSERT_TRUE(worker->wait(kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.entries.back(), "cancelled");
    // The interrupted check adds no result, so the number of streamed results stays where it was
    // before the cancellation.
    EXPECT_EQ(log.streamed.size(), 4u);
}

}  // namespace
}  // namespace tz
