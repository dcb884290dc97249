// The recursive pivot pipeline: discovery rules on findings, and runs over a
// temporary case database driven by a scripted investigation engine (queue
// order, duplicates, the depth bound and its ceiling, the budget,
// cancellation, failed candidates), then one run through the real engine with
// the web-archive provider against a loopback CDX fixture.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/errors.h"
#include "app/providers/historical_provider.h"
#include "app/services/investigation_service.h"
#include "app/services/pivot_service.h"
#include "app/storage/database.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

// The discovery rules match on category and title and take the candidate from the summary value,
// so the parameters are named after those roles: type, key and value.
Finding finding(const std::string& type, const std::string& key, const std::string& value,
                std::optional<std::string> case_id = std::nullopt) {
    return make_finding({.case_id = std::move(case_id), .category = type, .title = key, .summary_value = value});
}

// The defaults describe a first-level candidate in the case that the fixture creates. The depth
// matters: the pipeline compares it with its bound and gives hops found from this candidate the
// next level.
PivotCandidate candidate(const std::string& value, const std::string& type, int depth = 1,
                         const std::string& case_id = "case-1") {
    return {.case_id = case_id,
            .parent_target = "doc:iocs.txt",
            .candidate_value = value,
            .candidate_type = type,
            .depth_level = depth,
            .source_provider = "document_extractor",
            .rationale = "test"};
}

// An investigation engine that answers from a script: per target, the
// findings to report (as subdomains of it) or an error to raise; every call is
// recorded.
class ScriptedEngine {
public:
    using Step = std::function<InvestigationSummary(const std::string& target, CancellationTokenPtr token)>;

    void subdomains(const std::string& target, const std::vector<std::string>& hosts) {
        // Assigning through the index replaces an earlier script for the same target. The hosts
        // are captured by copy, since the caller usually passes a temporary list.
        steps_[target] = [hosts](const std::string& t, CancellationTokenPtr) { return summary(t, hosts); };
    }
    void fails(const std::string& target, const std::string& message) {
        // The return type must be written out, because a body that only throws would be deduced as
        // void and would not convert to Step.
        steps_[target] = [message](const std::string&, CancellationTokenPtr) -> InvestigationSummary {
            throw ValueError(message);
        };
    }
    void on(const std::string& target, Step step) { steps_[target] = std::move(step); }

    // Takes the same target, case id and token as the investigation service, so the pipeline can
    // drive either; the last test in this file passes it the real one.
    InvestigationSummary run_investigation(const std::string& target, const std::optional<std::string>& case_id,
                                           CancellationTokenPtr token) {
        // Recorded before the step runs, so a target whose step throws still shows up in calls.
        // The failure test relies on that to see which investigations were started.
        calls.push_back(target);
        cases.push_back(case_id);
        // Only the address is kept, to check that the pipeline hands on the very token it was
        // given. It is never dereferenced.
        tokens.push_back(token.get());
        const auto step = steps_.find(target);
        // A target without a script is a success with no findings, so tests only script the
        // targets that should lead to further hops or fail.
        InvestigationSummary result = step == steps_.end() ? summary(target, {}) : step->second(target, token);
        // The case id is set after the step, so it also covers results from custom steps. The
        // tests then find what the pipeline stored by asking for that case.
        for (Finding& f : result.findings) f.case_id = case_id;
        for (Relationship& r : result.relationships) r.case_id = case_id;
        return result;
    }

    // A summary holding one "subdomain" finding and one edge per host.
    static InvestigationSummary summary(const std::string& target, const std::vector<std::string>& hosts) {
        // Static, so that a custom step can build the usual result after doing something else
        // first, such as cancelling the token.
        InvestigationSummary s{.target_raw = target, .target_normalized = target, .target_type = "domain"};
        for (const std::string& host : hosts) {
            // The category "subdomain" is one that discovery accepts, so each host becomes a
            // candidate one level deeper, if the depth bound allows it.
            s.findings.push_back(finding("subdomain", host, host));
            s.relationships.push_back({.source_node = host,
                                       .target_node = target,
                                       .relationship_type = RelationshipType::SUBDOMAIN_OF,
                                       .confidence = "High",
                                       .provenance_source = "scripted"});
        }
        return s;
    }

    // The three lists run in parallel: the same index is the same call. Nothing resets them
    // between pipeline runs, so a test that runs several clears calls itself.
    std::vector<std::string> calls;
    std::vector<std::optional<std::string>> cases;
    std::vector<CancellationToken*> tokens;

private:
    std::map<std::string, Step> steps_;
};

class PivotServiceTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the database is already open. The case must
    // exist before the tests store findings and candidates under it.
    PivotServiceTest() {
        Case c;
        c.id = "case-1";
        c.title = "Pivots";
        db_.create_case(c);
    }

    // Stored status of each candidate value of the case.
    std::map<std::string, std::string> statuses() {
        std::map<std::string, std::string> out;
        for (const PivotCandidate& p : db_.get_pivot_candidates("case-1"))
            out[p.candidate_value] = to_value(p.status);
        return out;
    }
    std::vector<PivotCandidate> stored(std::vector<PivotCandidate> candidates) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The check matters, since a candidate that was not saved would
        // be missing from statuses() later.
        EXPECT_EQ(db_.save_pivot_candidates_batch(candidates), static_cast<int>(candidates.size()));
        return candidates;
    }
    static std::vector<std::string> values(const std::vector<PivotCandidate>& candidates) {
        std::vector<std::string> out;
        for (const auto& c : candidates) out.push_back(c.candidate_value);
        return out;
    }

    // The order of these members matters: db_ builds its path from dir_, and service_ takes the
    // address of db_. Destruction runs in reverse, so the database is closed before its directory
    // is removed.
    QTemporaryDir dir_;
    DatabaseManager db_{dir_.path().toStdString() + "/cases.db"};
    PivotService service_{&db_};
    ScriptedEngine engine_;
};

// ---- Discovery -------------------------------------------------------------------

TEST_F(PivotServiceTest, DiscoversOneCandidatePerRuleAndStoresThem) {
    // The inputs vary in spelling on purpose. "A_RECORD" shows that the type is matched without
    // regard to case, " old.example.com " that values are trimmed, and " NS " that keys are
    // trimmed and lowercased before they enter the rationale.
    const std::vector<Finding> findings = {
        finding("dns_record", "A Record", "93.184.216.34", "case-9"),
        finding("A_RECORD", "address", "198.51.100.7"),
        finding("subdomain", "host", "API.example.com"),
        finding("historical_subdomain", "old.example.com", " old.example.com "),
        finding("rdap_contact", "registrant", "hostmaster@example.com"),
        finding("nameserver", " NS ", "ns1.example.net"),
        finding("mx_record", "MX 10", "mail.example.net"),
    };
    // The last argument is the depth given to the new candidates, not that of the parent: passing
    // 2 gives seven candidates at level 2.
    const std::vector<PivotCandidate> found = service_.discover_pivot_candidates(findings, "example.com", 2);

    using Row = std::tuple<std::string, std::string, std::string, std::string>;  // value, type, source, rationale
    std::vector<Row> rows;
    for (const auto& p : found) rows.emplace_back(p.candidate_value, p.candidate_type, p.source_provider, p.rationale);
    // The value keeps its capitals, as "API.example.com" shows. The rationale of the last rule is
    // built from the finding's key, so "MX 10" becomes "(mx 10)".
    EXPECT_EQ(rows, (std::vector<Row>{
                        {"93.184.216.34", "ip", "dns_resolver", "Resolved IPv4 host for target example.com"},
                        {"198.51.100.7", "ip", "dns_resolver", "Resolved IPv4 host for target example.com"},
                        {"API.example.com", "domain", "subdomain_discovery", "Discovered active subdomain of example.com"},
                        {"old.example.com", "domain", "subdomain_discovery", "Discovered active subdomain of example.com"},
                        {"hostmaster@example.com", "email", "rdap_or_footprint",
                         "Registrant or footprint contact email for example.com"},
                        {"ns1.example.net", "domain", "infrastructure_dns",
                         "Authoritative infrastructure host (ns) for example.com"},
                        {"mail.example.net", "domain", "infrastructure_dns",
                         "Authoritative infrastructure host (mx 10) for example.com"},
                    }));
    for (const auto& p : found) {
        EXPECT_EQ(p.depth_level, 2);
        EXPECT_EQ(p.parent_target, "example.com");
        EXPECT_EQ(p.status, PivotStatus::PENDING);
    }
    // Without a case given, each candidate takes its finding's.
    EXPECT_EQ(found[0].case_id, "case-9");
    EXPECT_FALSE(found[1].case_id);

    // No case is given, so the query covers candidates of any case and of none. That is needed
    // here: one belongs to "case-9", which the fixture never creates, and the other six have no
    // case.
    std::vector<PivotCandidate> in_store = db_.get_pivot_candidates(std::nullopt, "pending");
    EXPECT_EQ(in_store.size(), found.size());
}

// Ten findings go in and one comes out. Each of the other nine is dropped for its own reason, so
// loosening a single rule adds a value to the result and fails the test.
TEST_F(PivotServiceTest, DiscoveryIgnoresWhatNoRuleTakes) {
    const std::vector<Finding> findings = {
        // Rules 1 and 4 test the exact finding types, not the DNS category.
        finding("DNS Infrastructure", "A Record", "93.184.216.34"),
        finding("DNS Infrastructure", "NS Records", "ns1.example.net"),
        // Rule 1 needs an "a" in the key; rule 4 needs a domain.
        finding("dns_record", "MX", "192.0.2.1"),
        finding("dns_record", "ns", "192.0.2.2"),
        finding("subdomain", "host", "https://www.example.com/"),
        finding("general", "note", "not an address"),
        finding("subdomain", "host", ""),
        // The parent itself in any case, and a value seen before.
        finding("subdomain", "host", "EXAMPLE.com"),
        finding("subdomain", "host", "a.example.com"),
        finding("historical_subdomain", "host", "A.EXAMPLE.COM"),
    };
    // The parent is passed with blanks and capitals, so dropping "EXAMPLE.com" shows that the
    // comparison ignores both. The case given here is used for the candidate, as its finding has
    // none.
    const std::vector<PivotCandidate> found =
        service_.discover_pivot_candidates(findings, " Example.com ", 1, std::string("case-1"));
    // Of two values that differ only in case, the first is kept in its own spelling.
    EXPECT_EQ(values(found), std::vector<std::string>{"a.example.com"});
    EXPECT_EQ(found[0].case_id, "case-1");

    // Past the ceiling nothing is discovered or stored.
    EXPECT_TRUE(service_.discover_pivot_candidates({finding("subdomain", "h", "deep.example.com")}, "example.com",
                                                   ABSOLUTE_MAX_DEPTH + 1)
                    .empty());
    // Still the one candidate from the first call, so the call past the ceiling wrote nothing.
    EXPECT_EQ(db_.get_pivot_candidates().size(), 1u);
}

// ---- Pipeline --------------------------------------------------------------------

TEST_F(PivotServiceTest, InvestigatesTheQueueBreadthFirstAndStoresWhatItFinds) {
    // The two queued candidates are level 1. The hosts found under example.com join the end of the
    // queue at level 2, behind the address. The host under a.example.com would be level 3, which
    // the default bound does not allow.
    engine_.subdomains("example.com", {"a.example.com", "b.example.com"});
    engine_.subdomains("a.example.com", {"deep.a.example.com"});
    const auto queue = stored({candidate("example.com", "domain"), candidate("192.0.2.10", "ip")});

    std::vector<std::tuple<std::string, int, int>> progress;
    const std::vector<PivotCandidate> done = service_.execute_pivot_pipeline(
        engine_, std::string("case-1"), queue, DEFAULT_MAX_DEPTH, DEFAULT_MAX_PIVOTS, nullptr,
        [&](const std::string& message, int started, int total) { progress.emplace_back(message, started, total); });

    // The depth-2 hops are investigated but yield nothing further.
    EXPECT_EQ(engine_.calls,
              (std::vector<std::string>{"example.com", "192.0.2.10", "a.example.com", "b.example.com"}));
    EXPECT_EQ(values(done), engine_.calls);
    for (const auto& c : done) EXPECT_EQ(c.status, PivotStatus::EXECUTED);
    // The case id given to the pipeline must reach the engine on every call, or the findings would
    // be stored under no case.
    for (const auto& c : engine_.cases) EXPECT_EQ(c, "case-1");
    // The two numbers are the investigations started so far and the budget. The total therefore
    // stays at 15 although only four candidates are ever run.
    EXPECT_EQ(progress.front(), std::make_tuple(std::string("Pivoting into example.com (Depth 1)..."), 1, 15));
    EXPECT_EQ(progress.back(), std::make_tuple(std::string("Pivoting into b.example.com (Depth 2)..."), 4, 15));

    // deep.a.example.com is missing here: a hop beyond the bound is not even stored as a
    // candidate.
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"example.com", "executed"},
                                                               {"192.0.2.10", "executed"},
                                                               {"a.example.com", "executed"},
                                                               {"b.example.com", "executed"}}));
    // Two findings come from example.com and one from a.example.com. The third is the host that
    // was too deep to queue, so the depth bound limits candidates but not the results that are
    // kept.
    EXPECT_EQ(db_.get_findings_for_case("case-1").size(), 3u);
    EXPECT_EQ(db_.get_relationships_for_case("case-1").size(), 3u);
}

// Capitals, a trailing dot and surrounding blanks do not make a new target. The first spelling in
// the queue is the one investigated, and the later one is marked "ignored", so that it does not
// stay pending and come back in the next run.
TEST_F(PivotServiceTest, ValuesThatNormaliseAlikeAreInvestigatedOnce) {
    const auto queue = stored({candidate("Example.COM", "domain"), candidate("example.com.", "domain"),
                               candidate(" 192.0.2.1 ", "ip"), candidate("192.0.2.1", "ip")});
    const auto done = service_.execute_pivot_pipeline(engine_, std::string("case-1"), queue);

    // The engine receives the value as it was queued, not its normalised form, which the pipeline
    // uses only for comparing.
    EXPECT_EQ(engine_.calls, (std::vector<std::string>{"Example.COM", " 192.0.2.1 "}));
    EXPECT_EQ(done.size(), 2u);
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"Example.COM", "executed"},
                                                               {"example.com.", "ignored"},
                                                               {" 192.0.2.1 ", "executed"},
                                                               {"192.0.2.1", "ignored"}}));
}

// The scripted chain has four levels, so it is the bound that ends the run and not a lack of
// hosts. Asking for 5 gives the same result as 3: l3 is investigated and l4 is not.
TEST_F(PivotServiceTest, DepthBoundHasACeilingOfThree) {
    engine_.subdomains("l1.test.com", {"l2.test.com"});
    engine_.subdomains("l2.test.com", {"l3.test.com"});
    engine_.subdomains("l3.test.com", {"l4.test.com"});

    struct Case {
        int max_depth;
        std::vector<std::string> investigated;
    };
    for (const Case& c : {Case{1, {"l1.test.com"}}, Case{2, {"l1.test.com", "l2.test.com"}},
                          Case{5, {"l1.test.com", "l2.test.com", "l3.test.com"}}}) {
        engine_.calls.clear();
        // The same root is investigated in all three passes, and l2 again in the third. What
        // earlier runs handled does not block a new call; duplicates are only tracked within one
        // run.
        service_.execute_pivot_pipeline(engine_, std::string("case-1"), std::vector{candidate("l1.test.com", "domain")},
                                        c.max_depth);
        EXPECT_EQ(engine_.calls, c.investigated) << "max_depth " << c.max_depth;
    }

    // A queued candidate deeper than the bound is set aside, also when the
    // bound asked for lies above the ceiling.
    engine_.calls.clear();
    // Level 3 is above the default bound, so the candidate is marked "ignored" and never reaches
    // the engine.
    const auto deep = stored({candidate("deep.test.com", "domain", 3)});
    EXPECT_TRUE(service_.execute_pivot_pipeline(engine_, std::string("case-1"), deep).empty());
    // Level 4 would fit the requested bound of 5, but that is cut to 3 before the comparison.
    const auto deeper = stored({candidate("deeper.test.com", "domain", 4)});
    EXPECT_TRUE(service_.execute_pivot_pipeline(engine_, std::string("case-1"), deeper, 5).empty());
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_EQ(statuses()["deep.test.com"], "ignored");
    EXPECT_EQ(statuses()["deeper.test.com"], "ignored");
}

// With a budget of 1, one stored candidate is executed. The others keep their "pending" status, so
// that a later run can take them up.
TEST_F(PivotServiceTest, BudgetCountsInvestigationsStartedAndLeavesTheRestPending) {
    engine_.subdomains("first.com", {"hop.first.com"});
    stored({candidate("first.com", "domain"), candidate("second.com", "domain"), candidate("third.com", "domain")});

    // From the stored queue (no initial list): depth first, then newest.
    const std::vector<PivotCandidate> pending = service_.get_pending_pivots("case-1");
    ASSERT_EQ(pending.size(), 3u);
    // No list is given, so the pipeline loads the pending candidates of the case itself and must
    // start with the same one as get_pending_pivots.
    const auto done = service_.execute_pivot_pipeline(engine_, std::string("case-1"), std::nullopt,
                                                      DEFAULT_MAX_DEPTH, 1);

    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].candidate_value, pending[0].candidate_value);
    std::map<std::string, std::string> expected;
    for (const auto& p : pending) expected[p.candidate_value] = "pending";
    expected[pending[0].candidate_value] = "executed";
    // Only first.com has a scripted host. If it was the one executed, its hop is stored as a
    // fourth, pending candidate, because queueing a hop costs no budget; otherwise no hop exists.
    if (pending[0].candidate_value == "first.com") expected["hop.first.com"] = "pending";
    EXPECT_EQ(statuses(), expected);
}

// The token is looked at before each candidate and not after an investigation. A run that has
// started is therefore finished and stored, and those not started stay "pending" for later.
TEST_F(PivotServiceTest, CancelledTokenStopsBeforeTheNextCandidate) {
    const auto queue = stored({candidate("one.com", "domain"), candidate("two.com", "domain")});
    const auto token = std::make_shared<CancellationToken>();
    token->cancel();
    {
        // The capture has its own scope, so it ends before the second half of the test.
        test::LogCapture logs;
        EXPECT_TRUE(service_.execute_pivot_pipeline(engine_, std::string("case-1"), queue, 2, 15, token).empty());
        EXPECT_TRUE(logs.contains("Pivot pipeline cancelled cooperatively."));
    }
    EXPECT_TRUE(engine_.calls.empty());
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"one.com", "pending"}, {"two.com", "pending"}}));

    // Cancelled while the first one runs: it is executed with what the engine
    // returned, its next hops are queued, and nothing else starts.
    const auto live = std::make_shared<CancellationToken>();
    // The step cancels the token that it was handed, which works only if the pipeline passes on
    // the caller's own token.
    engine_.on("one.com", [](const std::string& target, CancellationTokenPtr t) {
        t->cancel();
        return ScriptedEngine::summary(target, {"www.one.com"});
    });
    const auto done = service_.execute_pivot_pipeline(engine_, std::string("case-1"), queue, 2, 15, live);
    EXPECT_EQ(values(done), std::vector<std::string>{"one.com"});
    // A single entry, although the pipeline has run twice: the first run with its cancelled token
    // never reached the engine.
    EXPECT_EQ(engine_.tokens, std::vector<CancellationToken*>{live.get()});
    // The new hop is within the bound and is stored as pending, even though the run was already
    // cancelled when it was discovered.
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{
                              {"one.com", "executed"}, {"two.com", "pending"}, {"www.one.com", "pending"}}));
}

// Two kinds of failure are mixed with a budget of 2. The refused URL costs nothing, the bad domain
// uses the first unit and the good one the second, so later.example.com is left pending.
TEST_F(PivotServiceTest, FailedCandidatesAreMarkedAndTheRunGoesOn) {
    engine_.fails("bad.example.com", "Invalid target: Unrecognised target format.");
    const auto queue = stored({
        // The URL normaliser refuses the port: no investigation starts.
        candidate("https://example.com:99999/login", "url"),
        candidate("bad.example.com", "domain"),
        candidate("good.example.com", "domain"),
        candidate("later.example.com", "domain"),
    });

    test::LogCapture logs;
    const auto done = service_.execute_pivot_pipeline(engine_, std::string("case-1"), queue, 2, 2);

    // A failed investigation uses up one unit of the budget; a refused value does not.
    EXPECT_EQ(engine_.calls, (std::vector<std::string>{"bad.example.com", "good.example.com"}));
    EXPECT_EQ(values(done), std::vector<std::string>{"good.example.com"});
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"https://example.com:99999/login", "failed"},
                                                               {"bad.example.com", "failed"},
                                                               {"good.example.com", "executed"},
                                                               {"later.example.com", "pending"}}));
    const std::vector<std::string> errors = logs.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The rest of the text comes from the normaliser and is not pinned here.
    EXPECT_EQ(errors[0].rfind("Pivot execution failed for https://example.com:99999/login: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1],
              "Pivot execution failed for bad.example.com: Invalid target: Unrecognised target format.");

    // The refused candidate no longer blocks the stored queue.
    engine_.calls.clear();
    // Without a list the run takes what is still pending in the store. Failed and executed
    // candidates are not picked up again, so one target is left.
    service_.execute_pivot_pipeline(engine_, std::string("case-1"));
    EXPECT_EQ(engine_.calls, std::vector<std::string>{"later.example.com"});
}

// ---- Through the real engine -----------------------------------------------------

constexpr char ARCHIVE_HOST[] = "archive.test";
// The path is used twice, for the route on the server and for the endpoint of the provider, and
// both must be the same for requests to be answered.
constexpr char CDX_PATH[] = "/cdx/search/cdx";

// One candidate passes through the real service, engine, provider and database, with only the
// remote index replaced. The root has two archived hosts, so three investigations are expected.
TEST(PivotPipelineOnLoopback, EachHopGoesThroughTheEngineAndItsProviders) {
    test::FixtureServerOptions options;
    options.tls = true;
    // The server's certificate has to name this host: the provider connects over TLS by name, and
    // the name check would fail otherwise.
    options.dns_names = {ARCHIVE_HOST};
    test::FixtureHttpServer archive(options);
    // The CDX index knows two hosts under example.test and nothing under them.
    archive.route("GET", CDX_PATH, [](const test::RecordedRequest& request) {
        const std::string url =
            QUrlQuery(QString::fromStdString(request.query)).queryItemValue("url", QUrl::FullyDecoded).toStdString();
        // The first row holds the column names. For a host other than example.test nothing is
        // added before the closing bracket, so the provider sees a valid index without captures
        // and the hops end there.
        std::string rows = R"([["original","timestamp","mimetype","statuscode"])";
        if (url == "*.example.test/*") {
            rows += R"(,["http://www.example.test/","20150301000000","text/html","200"])"
                    R"(,["http://old.example.test/login","20120704101010","text/html","404"])";
        }
        return test::FixtureResponse::json(rows + "]");
    });
    test::TestNetwork net;
    // The provider's network sends the host name to the local server and accepts its test
    // certificate, so no request leaves the machine.
    net.host(ARCHIVE_HOST, archive.address()).trust_test_ca();

    QTemporaryDir dir;
    DatabaseManager db(dir.path().toStdString() + "/cases.db");
    Case owner;
    owner.title = "Loopback pivots";
    ASSERT_TRUE(db.create_case(owner));
    InvestigationService engine(
        &db, {std::make_shared<HistoricalProvider>(150, net.context(), HistoricalEndpoints{archive.url(CDX_PATH, ARCHIVE_HOST)})},
        2);
    PivotService pivots(&db);
    // The depth is left at its default, which leaves room for one more level under the default
    // bound. The hosts found are therefore investigated and not just recorded.
    const std::vector<PivotCandidate> queue = {{.case_id = owner.id,
                                                .parent_target = "doc:notes.txt",
                                                .candidate_value = "example.test",
                                                .candidate_type = "domain",
                                                .source_provider = "document_extractor",
                                                .rationale = "test"}};
    // The list handed to the pipeline must also be in the store, since the final checks read the
    // statuses back from there.
    ASSERT_EQ(db.save_pivot_candidates_batch(queue), 1);

    const std::vector<PivotCandidate> done = pivots.execute_pivot_pipeline(engine, owner.id, queue);

    std::vector<std::string> investigated;
    for (const auto& c : done) investigated.push_back(c.candidate_value);
    // An ASSERT, because the next lines read the first element and step past it, which needs a
    // list that is not empty.
    ASSERT_EQ(investigated.size(), 3u);
    EXPECT_EQ(investigated[0], "example.test");
    // Only the position of the root is fixed. The order of the two hosts found under it is not
    // part of the check, so they are sorted.
    std::sort(investigated.begin() + 1, investigated.end());
    EXPECT_EQ(investigated, (std::vector<std::string>{"example.test", "old.example.test", "www.example.test"}));

    std::vector<std::string> asked;
    // One wildcard query per investigated host shows that the hops really went through the
    // provider, and that none was asked twice.
    for (const auto& request : archive.requests())
        asked.push_back(QUrlQuery(QString::fromStdString(request.query)).queryItemValue("url", QUrl::FullyDecoded).toStdString());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"*.example.test/*", "*.old.example.test/*", "*.www.example.test/*"}));

    // The hops' findings, edges and runs are in the case store.
    const std::vector<Finding> findings = db.get_findings_for_case(owner.id, "historical_subdomain");
    // Both come from the investigation of the root; the two hops had no captures to report.
    EXPECT_EQ(findings.size(), 2u);
    EXPECT_FALSE(db.get_relationships_for_case(owner.id).empty());
    // One stored run for each investigation: the root and its two hops.
    EXPECT_EQ(db.list_recent_runs().size(), 3u);
    for (const PivotCandidate& p : db.get_pivot_candidates(owner.id)) EXPECT_EQ(p.status, PivotStatus::EXECUTED);
    // The loop above would also pass on an empty list, so the count makes sure that there were
    // three candidates to look at.
    EXPECT_EQ(db.get_pivot_candidates(owner.id).size(), 3u);
}

}  // namespace
}  // namespace tz
