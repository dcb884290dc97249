// The subdomain provider end to end: a loopback certificate-transparency
// search fixture answering with a recorded crt.sh body, and the candidates
// verified against a local nsd server through the real DNS resolver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/core/cancellation.h"
#include "app/providers/subdomain_provider.h"
#include "tests/providers/web_test_support.h"
#include "tests/support/fixture_dns_server.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::DebugLogCapture;
using test::FixtureDnsServer;
using test::FixtureHttpServer;
using test::FixtureResponse;
using test::FixtureServerOptions;
using test::FixtureZone;
using test::TestNetwork;

// Runs SubdomainProvider against servers on this machine: an HTTPS fixture plays the certificate
// search and a DNS fixture answers the lookups of the names found. A typical test sets the answer
// for "/", builds a provider whose network maps CT_HOST to the HTTPS fixture, calls run, and
// compares findings, relationships, log lines and recorded requests with fixed expectations. The
// DNS fixture is started once and shared by the suite, while the HTTPS fixture belongs to a single
// test. The answer has to be set before run, because the search request is sent during that call.
constexpr char CT_HOST[] = "crt.test";

// The certificate carries CT_HOST because the search URL uses that name, so the host name check
// can match although the connection goes to a local address.
FixtureServerOptions ct_server_options() {
    FixtureServerOptions options;
    options.tls = true;
    options.dns_names = {CT_HOST};
    return options;
}

// A crt.sh-shaped answer: one entry per name_value.
std::string ct_answer(const std::vector<std::string>& name_values) {
    // Starting from an explicit array makes an empty input give "[]", not "null". One name_value
    // may hold several names separated by line ends, as in "a.ctlab.test\nb.ctlab.test".
    json entries = json::array();
    for (const std::string& names : name_values)
        entries.push_back({{"issuer_ca_id", 1}, {"name_value", names}});
    return dump_json(entries);
}

// GoogleTest builds a new fixture object for each test, so routes and recorded requests in server_
// do not carry over from one test to the next.
class SubdomainProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // dns_ stays null when nsd is missing, and SetUp takes that null as the signal to skip.
        if (!FixtureDnsServer::available()) return;
        dns_ = new FixtureDnsServer({{"github.com", test::test_fixture("web_providers/github.com.zone")},
                                     {"ctlab.test", test::test_fixture("web_providers/ctlab.test.zone")}});
    }
    static void TearDownTestSuite() {
        delete dns_;
        dns_ = nullptr;
    }
    void SetUp() override {
        // The null check must come first because the next line dereferences dns_. A skip in SetUp
        // also keeps the test body from running.
        if (!dns_) GTEST_SKIP() << "nsd is not installed";
        // An installed nsd that failed to start is a test failure with its error text, not a skip.
        ASSERT_TRUE(dns_->running()) << dns_->error();
    }

    // Builds a new provider on each call, since the search URL needs the port server_ got at run
    // time. The defaults give the ordinary case; tests of time-outs and cancellation pass their
    // own limits or DNS server.
    SubdomainProvider provider(bool verify_dns = true, SubdomainTimeouts timeouts = {},
                               std::optional<DnsServerAddress> dns = std::nullopt) const {
        // value_or evaluates its argument even when dns is set, so dns_ must not be null here in
        // either case; SetUp ensures that.
        const auto context = TestNetwork()
                                 .host(CT_HOST, server_.address())
                                 .trust_test_ca()
                                 .dns(dns.value_or(dns_->server()))
                                 .context();
        return SubdomainProvider(
            verify_dns, 25, context,
            {.ct_search = "https://" + std::string(CT_HOST) + ":" + std::to_string(server_.port())},
            timeouts);
    }
    // The URL a finding should cite. "%25" is the encoded percent sign, so for github.com the
    // search receives the pattern "%.github.com".
    std::string request_url(const std::string& domain) const {
        return server_.url("/?q=%25." + domain + "&output=json", CT_HOST);
    }

    static FixtureDnsServer* dns_;
    FixtureHttpServer server_{ct_server_options()};
};
// Null until SetUpTestSuite runs, and null again after TearDownTestSuite, so the pointer never
// refers to a deleted server.
FixtureDnsServer* SubdomainProviderTest::dns_ = nullptr;

TEST_F(SubdomainProviderTest, ParsesRecordedCertificatesAndVerifiesTheFirstNames) {
    server_.route("GET", "/",
                  FixtureResponse::json(test::read_file(test::real_fixture("crtsh-json-github-2023.json"))));

    // Passes a URL with mixed case and a path. It must be reduced to "github.com", which the
    // target, the search query and the source URL then share.
    const ProviderResult result = provider().run("https://GitHub.com/about", "url", "case-3");

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "subdomain_discovery");
    EXPECT_EQ(result.target, "github.com");
    ASSERT_EQ(result.findings.size(), 1u);
    const Finding& f = result.findings[0];
    // Sorted by name, and the order matters: the summary shows the first eight, leaving 19 - 8 =
    // 11 for "(+11 more)", and the first fifteen get a relationship. As 19 is below the limit of
    // 25, the whole list is sampled.
    const std::vector<std::string> candidates = {
        "api.security.github.com",      "api.stars.github.com",        "examregistration.github.com",
        "f.cloud.github.com",           "import2.github.com",          "importer2.github.com",
        "partnerportal.github.com",     "porter2.github.com",          "proxima-review-lab.github.com",
        "registry.github.com",          "skyline.github.com",          "support.enterprise.github.com",
        "ws.support.github.com",        "www.api.security.github.com", "www.api.stars.github.com",
        "www.partnerportal.github.com", "www.skyline.github.com",      "www.support.enterprise.github.com",
        "www.ws.support.github.com"};
    EXPECT_EQ(f.title, "Passive Subdomains Discovered (19)");
    EXPECT_EQ(f.category, "Passive Subdomain Enumeration");
    // Only names the local zone answers with an address count: the alias is
    // followed, the name with only an IPv6 address and the unknown ones are skipped.
    EXPECT_EQ(
        f.summary_value,
        "Discovered 19 passive candidate subdomains. Verified active (3 of 19 sampled): "
        "api.security.github.com, api.stars.github.com, examregistration.github.com, f.cloud.github.com, "
        "import2.github.com, importer2.github.com, partnerportal.github.com, porter2.github.com (+11 more)");
    // The raw data keeps the full candidate list that the summary shortens. The additional brace
    // level under "verified_active" makes an array of three objects, in candidate order.
    EXPECT_EQ(f.raw_data, (json{{"total_candidates", 19},
                                {"candidates", candidates},
                                {"verified_active",
                                 {{{"subdomain", "registry.github.com"}, {"ip", "192.0.2.31"}},
                                  {{"subdomain", "skyline.github.com"}, {"ip", "192.0.2.30"}},
                                  {{"subdomain", "www.skyline.github.com"}, {"ip", "192.0.2.30"}}}}}));
    EXPECT_EQ(f.provider, "Certificate Transparency Subdomain Discovery (crt.sh)");
    EXPECT_EQ(f.source_url, request_url("github.com"));
    EXPECT_EQ(f.confidence, ConfidenceLevel::MEDIUM);
    EXPECT_EQ(f.verification_status, VerificationStatus::OBSERVED);
    EXPECT_EQ(f.case_id, "case-3");

    // The first fifteen candidates are subdomain_of the domain.
    ASSERT_EQ(result.relationships.size(), 15u);
    for (std::size_t i = 0; i < 15; ++i) {
        const Relationship& edge = result.relationships[i];
        EXPECT_EQ(edge.source_node, candidates[i]);
        EXPECT_EQ(edge.target_node, "github.com");
        EXPECT_EQ(edge.relationship_type, RelationshipType::SUBDOMAIN_OF);
        // The edge has to name the finding from the same result, so that it can be traced back to
        // its evidence.
        EXPECT_EQ(edge.evidence_finding_id, f.id);
        EXPECT_EQ(edge.confidence, "Medium");
        EXPECT_EQ(edge.provenance_source, "Certificate Transparency Subdomain Discovery (crt.sh)");
        EXPECT_EQ(edge.case_id, "case-3");
    }

    const auto got = server_.requests();
    // One request in total: candidates are checked through DNS and must not cause further traffic
    // to the search server.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/");
    // The recorded query is still in its encoded form, which shows that the percent sign was
    // escaped on the wire.
    EXPECT_EQ(got[0].query, "q=%25.github.com&output=json");
    EXPECT_EQ(got[0].header("Accept"), "application/json");
}

// Eight lines in four entries shrink to three names. "*.dev.ctlab.test" loses its wildcard,
// "*.ctlab.test" becomes the domain itself and is dropped with it, "evilctlab.test" lacks the dot
// before the domain, and "ctlab.test.evil.test" has the domain in the wrong place. The padded
// mixed-case name is trimmed and lower-cased, and the second "a.ctlab.test" is merged with the
// first.
TEST_F(SubdomainProviderTest, KeepsOnlyNamesUnderTheDomain) {
    server_.route("GET", "/",
                  FixtureResponse::json(ct_answer({
                      "*.dev.ctlab.test\na.ctlab.test",
                      "ctlab.test\n*.ctlab.test",
                      "evilctlab.test\nctlab.test.evil.test",
                      "  MiXed.CTLAB.Test  \r\na.ctlab.test",
                  })));
    const ProviderResult result = provider(false).run("ctlab.test", "domain");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.findings[0].raw_data["candidates"],
              json::array({"a.ctlab.test", "dev.ctlab.test", "mixed.ctlab.test"}));
    // With verification off no name counts as active, but the summary still states the sample
    // size, hence "0 of 3".
    EXPECT_EQ(result.findings[0].summary_value,
              "Discovered 3 passive candidate subdomains. Verified active (0 of 3 sampled): a.ctlab.test, "
              "dev.ctlab.test, mixed.ctlab.test");
    // Relationships come from the candidates, so they are present without any DNS check.
    EXPECT_EQ(result.relationships.size(), 3u);
}

TEST_F(SubdomainProviderTest, FortyCandidatesGiveTwentyFiveResolutionsAndFifteenEdges) {
    std::vector<std::string> names;
    // Names go in from n40 down to n01, so the expected ascending order can only come from
    // sorting. The zero padding makes text order equal number order; without it "n10" would sort
    // before "n2".
    for (int i = 40; i >= 1; --i) names.push_back((i < 10 ? "n0" : "n") + std::to_string(i) + ".ctlab.test");
    server_.route("GET", "/", FixtureResponse::json(ct_answer(names)));

    const ProviderResult result = provider().run("ctlab.test", "domain");

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    const Finding& f = result.findings[0];
    // Three separate limits apply to the 40 names: 25 are resolved, 15 get an edge, and 8 are
    // printed, which leaves 40 - 8 = 32 for the "more" count.
    EXPECT_EQ(
        f.summary_value,
        "Discovered 40 passive candidate subdomains. Verified active (25 of 25 sampled): n01.ctlab.test, "
        "n02.ctlab.test, n03.ctlab.test, n04.ctlab.test, n05.ctlab.test, n06.ctlab.test, n07.ctlab.test, "
        "n08.ctlab.test (+32 more)");
    // Every name has an address, so the 25 verified are exactly the first 25.
    const json& verified = f.raw_data["verified_active"];
    ASSERT_EQ(verified.size(), 25u);
    EXPECT_EQ(verified[0], (json{{"subdomain", "n01.ctlab.test"}, {"ip", "198.51.100.1"}}));
    EXPECT_EQ(verified[24], (json{{"subdomain", "n25.ctlab.test"}, {"ip", "198.51.100.25"}}));
    // The stored list is not cut by any of those limits.
    EXPECT_EQ(f.raw_data["candidates"].size(), 40u);
    ASSERT_EQ(result.relationships.size(), 15u);
    EXPECT_EQ(result.relationships.back().source_node, "n15.ctlab.test");
}

// Nobody saw the logs when the search failed: the run fails with the search's
// error instead of reporting that the domain has no logged subdomains.
TEST_F(SubdomainProviderTest, FailedSearchFailsTheRunWithItsError) {
    struct Case {
        std::string name;
        FixtureResponse answer;
        std::string error;  // after "crt.sh query failed: " (a prefix where marked)
        // Set where the end of the message is the JSON parser's own text, which this test does not
        // pin down.
        bool prefix = false;
    };
    FixtureResponse slow = FixtureResponse::json("[]");
    // Five times the 0.3 second read limit used below, so the time-out comes well before the
    // headers. The expected message repeats the 0.3 and must change with it.
    slow.delay_before_headers = std::chrono::milliseconds(1500);
    // The cases move from transport to content: no answer in time, an error status, a body that
    // does not parse, JSON of the wrong shape at three depths, and a small body that inflates to 1
    // GiB, sixteen times the 64 MiB limit.
    const std::vector<Case> cases = {
        {"time-out", slow, "Read timed out: no data from crt.test for 0.3 seconds"},
        {"503", FixtureResponse::text("busy", 503), "crt.sh returned HTTP 503"},
        {"not JSON", FixtureResponse::text("<html>busy</html>"),
         "unexpected certificate search answer: not valid JSON (", true},
        {"object", FixtureResponse::json(R"({"name_value": "a.ctlab.test"})"),
         "unexpected certificate search answer: the answer is not a list"},
        {"array of texts", FixtureResponse::json(R"(["a.ctlab.test"])"),
         "unexpected certificate search answer: a certificate entry is not an object"},
        {"names of another type", FixtureResponse::json(R"([{"name_value": ["a.ctlab.test"]}])"),
         "unexpected certificate search answer: 'name_value' is not text"},
        // A little over a MiB on the wire that would inflate to 1 GiB.
        {"gzip bomb", FixtureResponse::gzip_bomb(std::size_t{1} << 30), "answer larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the same route again, and each case relies on the newest answer being the one
        // served.
        server_.route("GET", "/", c.answer);
        test::LogCapture logs;
        const ProviderResult result =
            provider(true, {.ct_connect = 2.0, .ct_read = 0.3}).run("ctlab.test", "domain", "case-1");
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.findings.empty());
        EXPECT_TRUE(result.relationships.empty());
        ASSERT_TRUE(result.error_message);
        // Cuts off the 21 characters of the common lead. substr throws when the start lies past
        // the end, so the start is clamped: a shorter message gives an empty text and a failed
        // expectation instead of an exception.
        const std::string error = result.error_message->substr(
            std::min<std::size_t>(result.error_message->size(), std::string("crt.sh query failed: ").size()));
        EXPECT_TRUE(result.error_message->starts_with("crt.sh query failed: ")) << *result.error_message;
        if (c.prefix) {
            EXPECT_TRUE(error.starts_with(c.error)) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        // The JSON library puts "json.exception" and a number in its messages; that part must not
        // reach the user.
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
        // Exactly one warning per failed run, carrying the same reason as the result but also
        // naming the domain.
        EXPECT_EQ(logs.messages(LogLevel::Warning),
                  std::vector<std::string>{"crt.sh query failed for ctlab.test: " + error});
    }
}

TEST_F(SubdomainProviderTest, SearchThatAnsweredWithNothingGivesTheNoSubdomainsFinding) {
    // The second body has entries, yet nothing survives the filter: the domain itself, a wildcard
    // that reduces to it, and a foreign name. Both bodies must lead to the same finding.
    for (const std::string& body :
         {std::string("[]"), ct_answer({"ctlab.test\n*.ctlab.test", "other.test"})}) {
        SCOPED_TRACE(body);
        server_.route("GET", "/", FixtureResponse::json(body));
        test::LogCapture logs;
        const ProviderResult result = provider().run("ctlab.test", "domain", "case-1");
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        ASSERT_EQ(result.findings.size(), 1u);
        const Finding& f = result.findings[0];
        EXPECT_EQ(f.title, "Certificate Transparency Subdomains");
        EXPECT_EQ(f.summary_value, "No subdomains discovered in public CT logs.");
        EXPECT_EQ(dump_json(f.raw_data), R"({"candidates": []})");
        EXPECT_EQ(f.source_url, request_url("ctlab.test"));
        // The empty result is rated higher than a list of candidates, which the first test expects
        // at MEDIUM.
        EXPECT_EQ(f.confidence, ConfidenceLevel::CONFIRMED);
        EXPECT_EQ(f.verification_status, VerificationStatus::OBSERVED);
        EXPECT_EQ(f.limitations,
                  "Passive CT search only reveals hostnames with publicly logged certificates.");
        EXPECT_TRUE(result.relationships.empty());
        EXPECT_TRUE(logs.messages(LogLevel::Warning).empty());
    }
}

TEST_F(SubdomainProviderTest, CancellationFailsTheRun) {
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    const ProviderResult before = provider().run("ctlab.test", "domain", std::nullopt, token);
    EXPECT_FALSE(before.success);
    EXPECT_EQ(before.error_message, "Investigation task was cancelled by user.");
    // No request arrived, so the token is looked at before the search is sent.
    EXPECT_EQ(server_.request_count(), 0u);

    // Cancelled while the first candidate is resolved against a server that
    // never answers (its query would wait a minute): the run stops there and
    // fails without asking for another name.
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) names.push_back("n" + std::to_string(i) + ".ctlab.test");
    server_.route("GET", "/", FixtureResponse::json(ct_answer(names)));
    test::SilentUdpServer silent;
    auto during = std::make_shared<CancellationToken>();
    std::thread canceller([&silent, during] {
        // Polls for the query's arrival (a fact, not a time), then cancels.
        while (!silent.received()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        during->cancel();
    });
    test::LogCapture logs;
    // Both DNS limits are 60 seconds, so neither a retry nor an expired lifetime can end the
    // lookup first; the return has to come from the token.
    const ProviderResult result = provider(true, {.dns_per_try = 60, .dns_lifetime = 60}, silent.server())
                                      .run("ctlab.test", "domain", std::nullopt, during);
    // The thread reads silent by reference, so it must end before silent does. Destroying a
    // std::thread that is still joinable would end the process.
    canceller.join();
    // One query means neither a repeat for the first name nor a lookup for the other 39.
    EXPECT_EQ(silent.queries(), 1u);
    EXPECT_FALSE(result.success);
    // The search had already delivered 40 names, but a cancelled run hands back no partial result.
    EXPECT_TRUE(result.findings.empty());
    EXPECT_EQ(result.error_message, "Investigation task was cancelled by user.");
    EXPECT_TRUE(
        logs.contains("Subdomain Provider error on ctlab.test: Investigation task was cancelled by user."));
}

// A plain TEST without the fixture, so it runs where nsd is missing. It also pins the defaults:
// verification on, at most 25 names.
TEST(SubdomainProvider, AcceptsDomainsAndUrls) {
    const SubdomainProvider provider;
    EXPECT_TRUE(provider.verify_dns());
    EXPECT_EQ(provider.max_verify(), 25u);
    EXPECT_TRUE(provider.is_target_supported("domain"));
    EXPECT_TRUE(provider.is_target_supported("url"));
    EXPECT_FALSE(provider.is_target_supported("email"));
}

}  // namespace
}  // namespace tz
