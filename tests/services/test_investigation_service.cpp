// The investigation engine with fake providers and a temporary case database.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/core/errors.h"
#include "app/services/investigation_service.h"
#include "app/storage/database.h"
#include "tests/services/fake_provider.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::FakeProvider;
using Progress = std::tuple<std::string, int, int>;
// Default for the fakes below. The engine classifies "example.com" as "domain", so fakes built
// with this set run for it, while a target such as "octocat" leaves them out.
const std::set<std::string> kDomainTypes = {"domain", "url"};

// The lambda copies titles and edges, because the provider calls it long after this helper has
// returned. The provider id is "id_" plus the name, so a test can tell which of the two the engine
// uses in its reports: the summary's error map and the progress lines use the plain name.
std::shared_ptr<FakeProvider> succeeding(const std::string& name, std::vector<std::string> titles,
                                         std::vector<Relationship> edges = {},
                                         std::set<std::string> types = kDomainTypes) {
    return std::make_shared<FakeProvider>(
        "id_" + name, name, std::move(types),
        [titles, edges](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
            return self.success(target, titles, edges);
        });
}

// The optional message decides how the engine counts the result. With text such as "down" it is a
// failure and gets an entry in the error map; with nullopt or an empty string it counts as neither
// success nor failure, though it still advances the progress.
std::shared_ptr<FakeProvider> failing(const std::string& name, std::optional<std::string> message) {
    return std::make_shared<FakeProvider>("id_" + name, name, kDomainTypes,
                                          [message](const FakeProvider& self, const std::string& target,
                                                    const auto&, const auto&) {
                                              return make_failed_result(self.provider_id(), target, message,
                                                                        RunTimer());
                                          });
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty case
// database and an empty progress list. Within one test both carry over: a second call of
// investigate() would append to progress_, and further engines write to the same database.
class InvestigationServiceTest : public ::testing::Test {
protected:
    // The database is opened here and not in an initializer so that the directory is checked
    // first. A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with a
    // null db_.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<DatabaseManager>(dir_.filePath("cases.db").toStdString());
    }

    // A pool of one is the default because it makes the order of completion equal the roster
    // order, which the exact progress and findings lists below rely on. The engine gets a plain
    // pointer to the database, so it must not outlive the fixture.
    InvestigationService service(std::vector<std::shared_ptr<const BaseProvider>> roster, int pool = 1) {
        return InvestigationService(db_.get(), std::move(roster), pool);
    }

    // Runs an investigation, recording its progress reports.
    InvestigationSummary investigate(InvestigationService& engine, const std::string& target,
                                     CancellationTokenPtr token = nullptr) {
        return engine.run_investigation(target, std::nullopt, std::move(token),
                                        [this](const std::string& message, int done, int total) {
                                            // The lock keeps the append correct whichever thread
                                            // the engine reports from. Tests read progress_
                                            // without the lock, which is fine only after
                                            // run_investigation has returned.
                                            std::lock_guard lock(mutex_);
                                            progress_.emplace_back(message, done, total);
                                        });
    }

    // Declared before db_ so that it is destroyed after it: the database closes before its
    // directory is deleted.
    QTemporaryDir dir_;
    std::unique_ptr<DatabaseManager> db_;
    std::mutex mutex_;
    std::vector<Progress> progress_;
};

// Four providers cover the four outcomes that are counted differently: a success, a failure with
// text, one with no message and one with an empty message. The summary and the stored run are then
// checked against each other.
TEST_F(InvestigationServiceTest, ReportsProgressCountsAndStoresThePartialRun) {
    // The DNS answer takes a while: the run lasts at least as long.
    constexpr auto kAnswerDelay = std::chrono::milliseconds(300);
    auto dns = std::make_shared<FakeProvider>(
        "id_DNS", "DNS", kDomainTypes,
        [kAnswerDelay](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
            // sleep_for blocks for at least the given time, so the lower bound of 0.3 seconds
            // checked further down cannot fail by chance. No upper bound is checked, since a
            // loaded machine may take longer.
            std::this_thread::sleep_for(kAnswerDelay);
            return self.success(target, {"DNS A Records (1)", "DNSSEC Status"},
                                {test::edge("example.com", "1.2.3.4", RelationshipType::RESOLVES_TO)});
        });
    auto rdap = failing("RDAP", "RDAP server unreachable");
    auto quiet = failing("Quiet", std::nullopt);
    auto empty_message = failing("Blank", "");
    auto engine = service({dns, rdap, quiet, empty_message});

    test::LogCapture logs;
    const auto summary = investigate(engine, "  Example.COM ");

    // The total is the number of selected providers, and the count rises by one for each that
    // finishes, whatever its outcome. That is why Quiet and Blank still move it from 2 to 4.
    EXPECT_EQ(progress_, (std::vector<Progress>{{"Starting analysis for example.com...", 0, 4},
                                                {"Finished DNS (1/4)", 1, 4},
                                                {"Finished RDAP (2/4)", 2, 4},
                                                {"Finished Quiet (3/4)", 3, 4},
                                                {"Finished Blank (4/4)", 4, 4}}));
    // The raw target keeps its blanks and capitals, while the normalized one is trimmed and
    // lowercased. The stored run below must hold the same pair.
    EXPECT_EQ(summary.target_raw, "  Example.COM ");
    EXPECT_EQ(summary.target_normalized, "example.com");
    EXPECT_EQ(summary.target_type, "domain");
    // The counts need not add up to the number run: 4 providers ran, but 1 success and 1 failure
    // are counted, as Quiet and Blank gave no message.
    EXPECT_EQ(summary.total_providers_run, 4);
    EXPECT_EQ(summary.successful_providers, 1);
    EXPECT_EQ(summary.failed_providers, 1);
    EXPECT_EQ(summary.errors, (std::map<std::string, std::string>{{"RDAP", "RDAP server unreachable"}}));
    // An ASSERT, because the next lines index into the findings and would read past the end of a
    // shorter list.
    ASSERT_EQ(summary.findings.size(), 2u);
    EXPECT_EQ(summary.findings[0].title, "DNS A Records (1)");
    // The hash is filled in by the temporal step, so its presence shows that the step's results
    // reach the findings. When that step fails the hash stays empty, as the temporal failure test
    // below shows.
    EXPECT_TRUE(summary.findings[0].observation_hash.has_value());
    EXPECT_EQ(summary.relationships.size(), 1u);
    ASSERT_TRUE(summary.temporal_summary.has_value());
    // The database is new, so there is no earlier observation to match and both DNS findings count
    // as new.
    EXPECT_EQ(summary.temporal_summary->new_count, 2);
    EXPECT_GE(summary.total_execution_time_seconds, 0.3);

    ASSERT_TRUE(summary.run_id.has_value());
    const auto run = db_->get_investigation_run(*summary.run_id);
    ASSERT_TRUE(run.has_value());
    // "partial" needs at least one counted success and one counted failure, here DNS and RDAP.
    EXPECT_EQ(run->status, "partial");
    EXPECT_EQ(run->target_raw, "  Example.COM ");
    EXPECT_EQ(run->target_normalized, "example.com");
    EXPECT_EQ(run->total_findings, 2);
    EXPECT_EQ(run->summary_json, R"({"successful": 1, "failed": 1})");
    EXPECT_EQ(db_->get_run_observations(*summary.run_id).size(), 2u);
    // A failure that a provider returns is data and goes to the summary. Only a provider that
    // throws is logged as an error, which a later test checks.
    EXPECT_TRUE(logs.messages(LogLevel::Error).empty());
}

// Together with the "partial" runs elsewhere, the cases pin the rule: no counted failure gives
// "completed", failures without a success give "failed", and a mix gives "partial". So a run for
// which no provider was selected, with counts 0 and 0, is "completed" as well.
TEST_F(InvestigationServiceTest, RunStatusFollowsTheProviderOutcomes) {
    struct Case {
        std::string label;
        std::vector<std::shared_ptr<const BaseProvider>> roster;
        std::string status;
        std::string counts;
    };
    const std::vector<Case> cases = {
        {"a failure without message counts neither way",
         {succeeding("A", {"x"}), failing("B", std::nullopt)}, "completed", R"({"successful": 1, "failed": 0})"},
        {"only failures", {failing("A", "down"), failing("B", "down too")}, "failed",
         R"({"successful": 0, "failed": 2})"},
        {"no provider for the type", {succeeding("U", {"x"}, {}, {"username"})}, "completed",
         R"({"successful": 0, "failed": 0})"},
    };
    for (const auto& c : cases) {
        // The engine is new for each case but the database is shared. The run is therefore looked
        // up by the id in its own summary, so the rows of earlier cases do not matter.
        auto engine = service(c.roster);
        const auto summary = engine.run_investigation("example.com");
        const auto run = db_->get_investigation_run(*summary.run_id);
        EXPECT_EQ(run->status, c.status) << c.label;
        EXPECT_EQ(run->summary_json, c.counts) << c.label;
    }
}

// The roster mixes overlapping type sets: RDAP takes both domains and addresses, so it must show
// up in both selections, after DNS in one and before IP in the other.
TEST_F(InvestigationServiceTest, SelectsProvidersByTypeInRosterOrder) {
    auto dns = succeeding("DNS", {"d"});
    auto rdap = succeeding("RDAP", {"r"}, {}, {"domain", "url", "ipv4", "ipv6"});
    auto ip = succeeding("IP", {"i"}, {}, {"ipv4", "ipv6"});
    auto user = succeeding("User", {"u"}, {}, {"username"});
    auto engine = service({dns, rdap, ip, user});
    auto names = [&](const std::string& type) {
        std::vector<std::string> out;
        for (const auto& p : engine.select_providers(type)) out.push_back(p->name());
        return out;
    };
    EXPECT_EQ(names("domain"), (std::vector<std::string>{"DNS", "RDAP"}));
    EXPECT_EQ(names("ipv6"), (std::vector<std::string>{"RDAP", "IP"}));
    EXPECT_TRUE(names("unknown").empty());
    // The overload for the enum must agree with the one for strings: RDAP and IP list "ipv4", so
    // two providers match.
    EXPECT_EQ(engine.select_providers(TargetType::IPV4).size(), 2u);

    // A username selects one provider: (0, 1) then (1, 1).
    const auto summary = investigate(engine, " octocat ");
    EXPECT_EQ(summary.target_type, "username");
    EXPECT_EQ(summary.target_normalized, "octocat");
    EXPECT_EQ(progress_, (std::vector<Progress>{{"Starting analysis for octocat...", 0, 1},
                                                {"Finished User (1/1)", 1, 1}}));
    // Selection happens before anything is started, so a provider that does not support the type
    // is never called, rather than called and its result dropped.
    EXPECT_EQ(dns->calls, 0);
    EXPECT_EQ(user->calls, 1);
}

TEST_F(InvestigationServiceTest, GathersInCompletionOrderAndDropsDuplicateEdges) {
    // With a pool of one the providers run one after another in roster order.
    const auto shared = test::edge("dev.example.com", "example.com", RelationshipType::SUBDOMAIN_OF);
    auto ct = succeeding("CT", {"ct"}, {shared, test::edge("a.example.com", "example.com",
                                                           RelationshipType::SUBDOMAIN_OF)});
    auto archive = succeeding("Archive", {"archive"},
                              {shared, test::edge("dev.example.com", "example.com", RelationshipType::HISTORICAL_LINK)});
    auto engine = service({ct, archive});
    const auto summary = investigate(engine, "example.com");

    std::vector<std::string> titles;
    for (const auto& f : summary.findings) titles.push_back(f.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"ct", "archive"}));
    ASSERT_EQ(summary.relationships.size(), 3u);
    // The first copy of a repeated edge wins and keeps its place, so index 0 carries CT as its
    // source.
    EXPECT_EQ(summary.relationships[0].provenance_source, "CT");
    EXPECT_EQ(summary.relationships[1].target_node, "example.com");
    EXPECT_EQ(summary.relationships[1].source_node, "a.example.com");
    // Same two nodes as the shared edge but another relationship type, and it is kept: the type is
    // part of what makes an edge a duplicate.
    EXPECT_EQ(summary.relationships[2].relationship_type, RelationshipType::HISTORICAL_LINK);
}

// An exception from one provider is turned into a failed result under its name. The provider after
// it still runs, and the run ends as "partial" with one success and one failure.
TEST_F(InvestigationServiceTest, ProviderThatThrowsIsRecordedAndLogged) {
    auto broken = std::make_shared<FakeProvider>(
        "id_broken", "Broken", kDomainTypes,
        [](const FakeProvider&, const std::string&, const auto&, const auto&) -> ProviderResult {
            throw std::runtime_error("row had an unexpected shape");
        });
    auto engine = service({broken, succeeding("Fine", {"f"})});
    test::LogCapture logs;
    const auto summary = investigate(engine, "example.com");

    EXPECT_EQ(summary.errors, (std::map<std::string, std::string>{{"Broken", "row had an unexpected shape"}}));
    EXPECT_EQ(summary.failed_providers, 1);
    EXPECT_EQ(summary.successful_providers, 1);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{"Provider Broken threw exception: row had an unexpected shape"});
    // Index 0 is the starting message, so index 1 is the first completion. A provider that throws
    // advances the count like any other.
    EXPECT_EQ(std::get<0>(progress_.at(1)), "Finished Broken (1/2)");
    EXPECT_EQ(db_->get_investigation_run(*summary.run_id)->status, "partial");
}

// Neither provider's outcome may reach the summary: the first one's success arrives after the
// cancel, and the second one's failure is caused by it. Both counts stay 0, and the run is stored
// as "completed" by the same rule as a run without providers.
TEST_F(InvestigationServiceTest, CancellationBeforeAnyResultStoresAnEmptyCompletedRun) {
    auto token = std::make_shared<CancellationToken>();
    // The first provider is stopped while it runs; the one queued behind it
    // still starts and meets the cancelled token.
    auto first = std::make_shared<FakeProvider>(
        "id_first", "First", kDomainTypes,
        [token](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
            // The cancel comes before the return, so the token is already cancelled when the
            // engine receives this successful result. The finding "late" must therefore be
            // dropped.
            token->cancel();
            return self.success(target, {"late"});
        });
    auto second = std::make_shared<FakeProvider>(
        "id_second", "Second", kDomainTypes,
        [](const FakeProvider& self, const std::string& target, const auto&, const CancellationTokenPtr& t) {
            const RunTimer timer;
            // check_cancellation throws once the token is cancelled. The provider turns that into
            // a failed result with a message, which would count as a failure if the engine still
            // gathered it; the empty error map shows that it does not.
            try {
                BaseProvider::check_cancellation(t);
                return self.success(target, {"never"});
            } catch (const OperationCancelledError& e) {
                return make_failed_result(self.provider_id(), target, e.what(), timer);
            }
        });
    auto engine = service({first, second});
    const auto summary = investigate(engine, "example.com", token);

    // Only the starting line is reported: no "Finished" line follows for a result that is not
    // gathered.
    EXPECT_EQ(progress_, (std::vector<Progress>{{"Starting analysis for example.com...", 0, 2}}));
    EXPECT_EQ(second->calls, 1);
    EXPECT_TRUE(summary.findings.empty());
    EXPECT_TRUE(summary.errors.empty());
    // The temporal step runs for a cancelled investigation too, here over an empty list of
    // findings.
    ASSERT_TRUE(summary.temporal_summary.has_value());
    const auto run = db_->get_investigation_run(*summary.run_id);
    EXPECT_EQ(run->status, "completed");
    EXPECT_EQ(run->total_findings, 0);
    EXPECT_EQ(run->summary_json, R"({"successful": 0, "failed": 0})");
}

TEST_F(InvestigationServiceTest, InvalidTargetRaisesAndStoresNothing) {
    auto engine = service({succeeding("DNS", {"d"})});
    try {
        engine.run_investigation("   ");
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Invalid target: Target input cannot be empty.");
    }
    // The target is rejected before a run is written, so a blank input leaves no row behind.
    EXPECT_TRUE(db_->list_recent_runs().empty());
}

// The temporal step comes after gathering, and its error is caught and logged as one warning. The
// finding is still returned, only without a hash, and the stored status stays "completed".
TEST_F(InvestigationServiceTest, TemporalFailureCostsOnlyTheTemporalSummary) {
    // A finding without a title cannot be keyed.
    auto untitled = succeeding("Untitled", {""});
    auto engine = service({untitled});
    test::LogCapture logs;
    const auto summary = investigate(engine, "example.com");
    EXPECT_FALSE(summary.temporal_summary.has_value());
    ASSERT_EQ(summary.findings.size(), 1u);
    EXPECT_FALSE(summary.findings[0].observation_hash.has_value());
    const auto warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Temporal processing encountered error: ")) << warnings[0];
    EXPECT_EQ(db_->get_investigation_run(*summary.run_id)->status, "completed");
}

TEST_F(InvestigationServiceTest, PoolRunsAtMostTheBoundAtOnce) {
    // expected_peak is the smaller of bound and providers: 6 providers on 2 slots peak at 2, while
    // 3 providers on 4 slots can only reach 3.
    struct Case {
        int bound;
        int providers;
        int expected_peak;
    };
    for (const Case c : {Case{2, 6, 2}, Case{4, 3, 3}, Case{1, 3, 1}}) {
        // Declared before the engine and captured by reference in the providers, so it is still
        // alive when the engine is destroyed at the end of each pass.
        test::ConcurrencyMeter meter;
        std::vector<std::shared_ptr<const BaseProvider>> roster;
        for (int i = 0; i < c.providers; ++i) {
            roster.push_back(std::make_shared<FakeProvider>(
                "id_" + std::to_string(i), "P" + std::to_string(i), kDomainTypes,
                [&meter, c](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
                    meter.enter();
                    // Hold the slot until the expected number run together, so
                    // a pool that allowed more would show it; the limit only
                    // ends a run whose pool allows fewer.
                    test::wait_until([&] { return meter.running.load() >= c.expected_peak; },
                                     std::chrono::milliseconds(10000));
                    // Once the expected number is running, everyone stays a little longer. With a
                    // bound of 2, a third provider started in this time would raise the peak to 3
                    // and fail the check.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    meter.leave();
                    return self.success(target, {"t"});
                }));
        }
        auto engine = service(roster, c.bound);
        const auto summary = engine.run_investigation("example.com");
        EXPECT_EQ(summary.successful_providers, c.providers);
        EXPECT_EQ(meter.peak.load(), c.expected_peak) << "bound " << c.bound << ", " << c.providers << " providers";
    }
}

}  // namespace
}  // namespace tz
