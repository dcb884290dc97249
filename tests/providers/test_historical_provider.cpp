// The web-archive provider end to end against a loopback CDX fixture: row
// parsing (a recorded answer), capture records per host, the rate limit, the
// time-out, guarded redirects, and the cancellations and shape errors that it
// lets out of run.
#include <gtest/gtest.h>

#include "app/core/cancellation.h"
#include "app/core/errors.h"
#include "app/providers/historical_provider.h"
#include "tests/providers/web_test_support.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::FixtureHttpServer;
using test::FixtureResponse;
using test::FixtureServerOptions;
using test::guard_message;
using test::LogCapture;
using test::RecordedRequest;
using test::TestNetwork;

// The certificate names, the test network's host table and the endpoint URL all take this one
// constant. They have to agree, since the client connects by this name over TLS and checks the
// certificate against it.
constexpr char ARCHIVE_HOST[] = "archive.test";
constexpr char CDX_PATH[] = "/cdx/search/cdx";
// Relationships carry their confidence as this text, while findings carry the
// ConfidenceLevel::HIGH enumerator. The two are compared separately below.
constexpr char HIGH[] = "High (Cryptographic / Direct Handshake)";

// Serves TLS with a certificate issued for the archive name. The client accepts it only because
// the fixture also makes the test CA trusted.
FixtureServerOptions archive_options() {
    FixtureServerOptions options;
    options.tls = true;
    options.dns_names = {ARCHIVE_HOST};
    return options;
}

// The recorded CDX answer with the columns this provider asks for (fl=original,
// timestamp,mimetype,statuscode), in that order, as the archive sends them.
std::string recorded_rows_in_requested_order() {
    // Row 0 of the recording holds the field names and the rows after it hold captures, so the
    // column positions can be looked up in row 0.
    const json recorded = parse_json(test::read_file(test::real_fixture("wayback-cdx-json-prefix.json")));
    const std::vector<std::string> wanted = {"original", "timestamp", "mimetype", "statuscode"};
    // The outer loop runs over the wanted names, so the positions come out in requested order
    // whatever the order in the recording. A name absent from row 0 adds no position, and each row
    // would then be one field short.
    std::vector<std::size_t> columns;
    for (const std::string& name : wanted) {
        for (std::size_t i = 0; i < recorded[0].size(); ++i) {
            if (recorded[0][i] == name) columns.push_back(i);
        }
    }
    // The outer list is joined by hand to put each row on its own line. The field-name row goes
    // through the same loop, so it is reordered together with the data beneath it.
    std::string text = "[";
    for (std::size_t r = 0; r < recorded.size(); ++r) {
        json row = json::array();
        for (std::size_t c : columns) row.push_back(recorded[r][c]);
        text += (r ? ",\n" : "") + dump_json(row);
    }
    return text + "]\n";
}

// Each test gets its own archive server and network. The constructor body runs once all the
// members exist, so it can read the server's address, register the name and the CA, and only then
// take the context that the providers share.
class HistoricalProviderTest : public ::testing::Test {
protected:
    HistoricalProviderTest() {
        net_.host(ARCHIVE_HOST, server_.address()).trust_test_ca();
        context_ = net_.context();
    }
    std::string endpoint(const std::string& path = CDX_PATH) const { return server_.url(path, ARCHIVE_HOST); }
    // An empty cdx selects the fixture's endpoint, and another URL replaces it. The 150 is the row
    // limit, which reappears as limit=150 in the request query.
    HistoricalProvider provider(std::string cdx = "", HistoricalTimeouts timeouts = {}) const {
        return HistoricalProvider(150, context_, {.cdx = cdx.empty() ? endpoint() : cdx}, timeouts);
    }
    // Tests call this repeatedly for the same path and rely on the latest answer being the one
    // served.
    void answer(FixtureResponse response) { server_.route("GET", CDX_PATH, std::move(response)); }

    FixtureHttpServer server_{archive_options()};
    TestNetwork net_;
    std::shared_ptr<const NetworkContext> context_;
};

// A URL target is reduced to its host before the query: the page path is gone from both
// result.target and the request, and the edges start at the bare domain.
TEST_F(HistoricalProviderTest, ParsesRecordedRowsIntoArchivedUrls) {
    answer(FixtureResponse::json(recorded_rows_in_requested_order()));

    const ProviderResult result = provider().run("https://kamaloff.ru/page", "url", "case-9");

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "wayback_cdx");
    EXPECT_EQ(result.target, "kamaloff.ru");
    // Every archived host is the domain itself: no subdomain finding.
    struct Row {
        std::string url, timestamp, status;
    };
    // The mimetype is not listed because it is text/html for all four rows. The 301 and 404
    // captures are expected too: the archived status is recorded and does not filter rows.
    const std::vector<Row> rows = {{"http://kamaloff.ru/", "20130522121421", "200"},
                                   {"http://kamaloff.ru/favicon.ico", "20180104074528", "301"},
                                   {"https://kamaloff.ru/login/?next=/", "20180104100356", "200"},
                                   {"http://kamaloff.ru/robots.txt", "20130801111119", "404"}};
    // Both sizes are asserted, not just expected, because the loop indexes the two lists. They
    // also show that the field-name row does not become a finding.
    ASSERT_EQ(result.findings.size(), rows.size());
    ASSERT_EQ(result.relationships.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Finding& f = result.findings[i];
        EXPECT_EQ(f.finding_type(), "historical_url");
        EXPECT_EQ(f.category, "historical_url");
        EXPECT_EQ(f.key_name(), rows[i].url);
        EXPECT_EQ(f.title, rows[i].url);
        EXPECT_EQ(f.summary_value, rows[i].url);
        EXPECT_EQ(f.target_value, "kamaloff.ru");
        EXPECT_EQ(f.target_type, "domain");
        // The whole object is compared, so an extra or a missing key fails as well as a wrong
        // value. Timestamp and status stay text, just as they came.
        EXPECT_EQ(f.raw_data, (json{{"snapshot_timestamp", rows[i].timestamp},
                                    {"mimetype", "text/html"},
                                    {"http_status", rows[i].status},
                                    {"archive_source", "Wayback Machine CDX"}}));
        // The finding's provider differs from the result's provider_id, which is wayback_cdx.
        EXPECT_EQ(f.provider, "system");
        EXPECT_EQ(f.confidence, ConfidenceLevel::HIGH);
        EXPECT_EQ(f.confidence_score, 0.85);
        EXPECT_EQ(f.verification_status, VerificationStatus::UNVERIFIED);
        EXPECT_FALSE(f.source_url);
        EXPECT_FALSE(f.limitations);
        EXPECT_FALSE(f.is_anomalous);

        const Relationship& edge = result.relationships[i];
        EXPECT_EQ(edge.relationship_type, RelationshipType::HISTORICAL_LINK);
        EXPECT_EQ(edge.source_node, "kamaloff.ru");
        EXPECT_EQ(edge.target_node, rows[i].url);
        EXPECT_EQ(edge.confidence, HIGH);
        EXPECT_EQ(edge.provenance_source, "Wayback Machine CDX");
        EXPECT_FALSE(edge.evidence_finding_id);
    }

    const auto got = server_.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, CDX_PATH);
    EXPECT_EQ(got[0].query,
              "url=%2A.kamaloff.ru%2F%2A&output=json&fl=original%2Ctimestamp%2Cmimetype%2Cstatuscode"
              "&collapse=urlkey&limit=150");
    EXPECT_EQ(got[0].header("Accept"), "application/json");
}

// Host counting and URL keeping are separate: hosts are counted over all usable rows, while the
// URL list stops at thirty. Rows with fewer than two fields count for neither.
TEST_F(HistoricalProviderTest, CountsCapturesPerHostAndKeepsThirtyUrls) {
    json rows =
        json::array({json::array({"original", "timestamp", "mimetype", "statuscode"}),
                     json::array({"http://a.example.test/x", "20200101000000", "text/html", "200"}),
                     json::array({"http://A.Example.test/y", "20190101000000"}),
                     json::array({"http://a.example.test/z", "20210101000000", "image/png", "404"}),
                     json::array({"http://example.test/", "20180101000000", "text/html", "200"}),
                     json::array({"http://other.test/", "20180101000000", "text/html", "200"}),
                     json::array({"only-one-field"}), json::array(), json::array({"  not a url  ", "2017"}),
                     json::array({"http://b.example.test/", ""})});
    // These thirty rows come after seven usable ones, so only the first 23 of them, p0 to p22, fit
    // into the URL list. The timestamps end in 00 to 09 and repeat, which fixes the earliest and
    // latest values expected for this host.
    for (int i = 0; i < 30; ++i) {
        rows.push_back(json::array(
            {"http://c.example.test/p" + std::to_string(i), "2015010100000" + std::to_string(i % 10)}));
    }
    answer(FixtureResponse::json(dump_json(rows)));

    const ProviderResult result = provider().run("example.test", "domain");

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    // Hosts in the order of their first rows, the domain itself left out; then
    // the first thirty rows kept, whatever their host.
    ASSERT_EQ(result.findings.size(), 3u + 30u);
    struct Host {
        std::string host, first, last;
        int count;
    };
    // The a host is counted three times because case is ignored, and its middle row holds the
    // earliest time, so first and last are a minimum and a maximum, not row order. An empty
    // timestamp still counts as a capture. The c host reaches 30 although only 23 of its URLs are
    // kept. The unrelated other.test gets no entry.
    const std::vector<Host> hosts = {{"a.example.test", "20190101000000", "20210101000000", 3},
                                     {"b.example.test", "", "", 1},
                                     {"c.example.test", "20150101000000", "20150101000009", 30}};
    // Host findings and their edges come before the URL ones in both lists, so the same index
    // serves for both.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Finding& f = result.findings[i];
        EXPECT_EQ(f.finding_type(), "historical_subdomain");
        EXPECT_EQ(f.title, hosts[i].host);
        EXPECT_EQ(f.confidence_score, 0.9);
        EXPECT_EQ(f.raw_data, (json{{"first_archive_snapshot", hosts[i].first},
                                    {"latest_archive_snapshot", hosts[i].last},
                                    {"snapshot_occurrences", hosts[i].count},
                                    {"archive_source", "Wayback Machine CDX"}}));
        const Relationship& edge = result.relationships[i];
        EXPECT_EQ(edge.relationship_type, RelationshipType::SUBDOMAIN_OF);
        EXPECT_EQ(edge.source_node, hosts[i].host);
        EXPECT_EQ(edge.target_node, "example.test");
        EXPECT_EQ(edge.confidence, HIGH);
    }
    // Index 4 is the second URL row, after three host findings. It had only two fields, so the
    // mimetype and status seen here are defaults. The title keeps the capital letters that host
    // counting ignores.
    const Finding& two_fields = result.findings[4];
    EXPECT_EQ(two_fields.title, "http://A.Example.test/y");
    EXPECT_EQ(two_fields.raw_data["mimetype"], "text/html");
    EXPECT_EQ(two_fields.raw_data["http_status"], "200");
    // Index 8 is the sixth usable row (3 + 5). Its surrounding spaces are trimmed, and it stays a
    // finding although it has no host.
    EXPECT_EQ(result.findings[8].title, "not a url");
    EXPECT_EQ(result.findings.back().title, "http://c.example.test/p22");

    // URL edges: one per kept row that has a host (the text without one has none).
    std::vector<std::string> links;
    for (const Relationship& edge : result.relationships) {
        if (edge.relationship_type == RelationshipType::HISTORICAL_LINK) links.push_back(edge.source_node);
    }
    // Thirty kept rows less the one without a host. Entry 1 is the lower-cased form of the
    // mixed-case host, and entry 5 is the b host because the hostless row before it is skipped.
    // The source of these edges is the archived host, so other.test appears here even though it
    // has no host finding.
    ASSERT_EQ(links.size(), 29u);
    EXPECT_EQ(links[1], "a.example.test");
    EXPECT_EQ(links[3], "example.test");
    EXPECT_EQ(links[4], "other.test");
    EXPECT_EQ(links[5], "b.example.test");
}

TEST_F(HistoricalProviderTest, StatusesTimeOutAndEmptyAnswers) {
    // The delay of 1.5 s is five times the 0.3 s read limit used below, so the time-out comes well
    // before the headers do.
    FixtureResponse slow = FixtureResponse::json("[]");
    slow.delay_before_headers = std::chrono::milliseconds(1500);
    struct Case {
        std::string name;
        FixtureResponse response;
        bool success;
        std::string error;
        double at_least_seconds = 0;  // the run's duration
    };
    // A failing status or a time-out gives a failed result with its own message. An answer without
    // captures is a success with nothing found, and so is a 200 answer whose body is not JSON.
    const std::vector<Case> cases = {
        {"rate limit", FixtureResponse::text("slow down", 429), false,
         "Wayback Machine CDX rate limit exceeded (HTTP 429). Retry later."},
        {"503", FixtureResponse::text("unavailable", 503), false, "Wayback Machine returned HTTP 503"},
        {"time-out", slow, false, "Wayback CDX request timed out.", 0.3},
        {"field names only", FixtureResponse::json(R"([["original","timestamp","mimetype","statuscode"]])"),
         true, ""},
        {"empty", FixtureResponse::json("[]"), true, ""},
        {"not JSON", FixtureResponse::text("<html>maintenance</html>"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        LogCapture logs;
        const ProviderResult result =
            provider("", {.connect = 2.0, .read = 0.3}).run("example.test", "domain");
        EXPECT_EQ(result.success, c.success);
        // The lower bound shows that the time-out case really waited for its read limit. For the
        // other cases it is zero and always holds.
        EXPECT_GE(result.execution_time_seconds, c.at_least_seconds);
        EXPECT_TRUE(result.findings.empty());
        EXPECT_TRUE(result.relationships.empty());
        if (c.success) {
            // On success the message is absent altogether, not an empty string.
            EXPECT_FALSE(result.error_message);
        } else {
            EXPECT_EQ(result.error_message, c.error);
        }
        // None of these outcomes writes to the log, not even the failures. The refused and
        // cancelled requests in the tests below do.
        EXPECT_TRUE(logs.messages().empty());
    }
}

TEST_F(HistoricalProviderTest, RedirectsAreFollowedThroughTheGuard) {
    server_.route("GET", CDX_PATH, FixtureResponse::redirect("/cdx/moved"));
    server_.route("GET", "/cdx/moved",
                  FixtureResponse::json(R"([["original","timestamp"],["http://a.example.test/","1"]])"));
    const ProviderResult moved = provider().run("example.test", "domain");
    ASSERT_TRUE(moved.success) << moved.error_message.value_or("");
    // One row yields two findings, one for the subdomain and one for the URL. The timestamp "1" is
    // enough, because it is taken as text and not checked as a date.
    EXPECT_EQ(moved.findings.size(), 2u);

    // A hop to an address the guard refuses is never requested.
    FixtureHttpServer internal;
    // The second server is not registered with the test network, so the guard refuses its address.
    // The new route replaces the earlier redirect on the same path.
    server_.route("GET", CDX_PATH, FixtureResponse::redirect(internal.url(CDX_PATH)));
    LogCapture logs;
    const ProviderResult refused = provider().run("example.test", "domain");
    // The expected wording comes from the guard itself, run on the same context and URL, so this
    // test fixes only the text that the provider puts in front.
    const std::string refusal = guard_message(*context_, internal.url(CDX_PATH));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error_message, "Wayback CDX query failed: " + refusal);
    EXPECT_TRUE(logs.contains("Wayback CDX fetch failed for example.test: " + refusal));
    EXPECT_EQ(internal.request_count(), 0u);

    // The endpoint itself refused.
    const ProviderResult blocked = provider(internal.url(CDX_PATH)).run("example.test", "domain");
    // When the endpoint is refused before any request, the message has a different prefix from
    // that of a refused hop. The reason after it is the same.
    EXPECT_FALSE(blocked.success);
    EXPECT_EQ(blocked.error_message, "SSRF validation blocked CDX endpoint: " + refusal);
    EXPECT_EQ(internal.request_count(), 0u);
}

// A token that is already cancelled makes run throw instead of returning a failed result, and it
// does so before anything reaches the server.
TEST_F(HistoricalProviderTest, CancellationBeforeTheRequestLeavesRun) {
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    EXPECT_THROW(provider().run("example.test", "domain", std::nullopt, token), OperationCancelledError);
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(HistoricalProviderTest, CancellationDuringTheRequestIsAFailedQuery) {
    auto token = std::make_shared<CancellationToken>();
    // The handler holds its own reference to the token because the server, a fixture member,
    // outlives this test's locals. Cancelling before the return means the token is set before the
    // answer leaves the server, so the valid body must not turn into findings.
    server_.route("GET", CDX_PATH, [token](const RecordedRequest&) {
        FixtureResponse r =
            FixtureResponse::json(R"([["original","timestamp"],["http://a.example.test/","1"]])");
        token->cancel();
        return r;
    });
    LogCapture logs;
    const ProviderResult result = provider().run("example.test", "domain", std::nullopt, token);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, "Wayback CDX query failed: Investigation task was cancelled by user.");
    EXPECT_TRUE(logs.contains(
        "Wayback CDX fetch failed for example.test: Investigation task was cancelled by user."));
}

// Valid JSON of the wrong shape raises ValueError out of run, unlike a body that is not JSON at
// all, which counts as an empty answer. The cases go one level deeper each time: the answer, a
// row, a field.
TEST_F(HistoricalProviderTest, AnswersOfAnUnexpectedShapeLeaveRun) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"rows": []})", "unexpected CDX answer: the answer is not a list"},
        {R"([["original"], "http://a.example.test/"])", "unexpected CDX answer: a row is not a list"},
        {R"([["original","timestamp"], ["http://a.example.test/", 20200101]])",
         "unexpected CDX answer: a row field is not text"},
    };
    for (const auto& [body, error] : cases) {
        SCOPED_TRACE(body);
        answer(FixtureResponse::json(body));
        try {
            provider().run("example.test", "domain");
            // ADD_FAILURE records the failure without throwing, so the remaining bodies are still
            // tried when one is wrongly accepted.
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
}

TEST_F(HistoricalProviderTest, EndlessAnswerFailsAtTheCap) {
    // The body opens a string of 65536 characters and never closes it, so there is no complete
    // document to parse. The run can end only by giving up on the size, which the expected message
    // confirms.
    FixtureResponse endless = FixtureResponse::json(R"([["original"], [")" + std::string(1 << 16, 'u'));
    endless.endless_body = true;
    answer(endless);
    const ProviderResult result = provider().run("example.test", "domain");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, "Wayback CDX query failed: answer larger than 8 MiB");
}

// Nothing is sent here, so a default-constructed provider will do. It also shows that 150 is the
// default limit, the same number the fixture passes explicitly.
TEST(HistoricalProvider, AcceptsDomainsAndUrls) {
    const HistoricalProvider provider;
    EXPECT_EQ(provider.name(), "Wayback Machine CDX Public Archive");
    EXPECT_EQ(provider.max_results(), 150);
    EXPECT_TRUE(provider.is_target_supported("domain"));
    EXPECT_TRUE(provider.is_target_supported("url"));
    EXPECT_FALSE(provider.is_target_supported("ipv6"));
}

}  // namespace
}  // namespace tz
