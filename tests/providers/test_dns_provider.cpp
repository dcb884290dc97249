// The DNS provider end to end against nsd on loopback (and a silent port).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/providers/dns_provider.h"
#include "tests/providers/provider_test_env.h"
#include "tests/support/fixture_network.h"

namespace tz {
namespace {

using test::DebugLogCapture;
using test::find_titled;
using test::sorted;
using test::titles;

// Runs the DNS provider against a local name server with fixture zones, and against a UDP port
// that never answers. The helpers build a provider whose network context points at a chosen
// server; each test calls run() and reduces the result to titles, edge texts and log lines for
// exact comparison. Tests that need the name server use the fixture class, which checks for it
// first. The timeout and contract tests are plain tests and do not depend on it.
constexpr char kDisplayName[] = "Authoritative & Recursive DNS Engine";
constexpr char kLogger[] = "app.providers.dns_provider";
// The lifetime is three times the limit for one try (1.5 / 0.5), so a lost datagram can be retried
// before the query is given up.
const DnsQueryTimings kFast{.per_try = 0.5, .lifetime = 1.5};

// No custom name server is passed (nullopt), so the provider has to take its server from the
// network context. CustomNameServerReplacesTheConfiguredOnes covers the other way.
DNSProvider provider_on(const DnsServerAddress& server, DnsQueryTimings timings = kFast) {
    return DNSProvider(std::nullopt, test::TestNetwork().dns(server).context(), timings);
}

DNSProvider fixture_provider() { return provider_on(test::provider_dns_server()->server()); }

// Keeps a message only if both the logger name and the level match, so lines written by other
// components during a run do not disturb the exact comparisons.
std::vector<std::string> provider_logs(const test::LogCapture& logs, LogLevel level) {
    std::vector<std::string> out;
    for (const auto& r : logs.records())
        if (r.logger == kLogger && r.level == level) out.push_back(r.message);
    return out;
}

// Ignores the level, which lets a test claim that the provider logged nothing at all, or exactly
// these lines and no others.
std::vector<std::string> all_provider_logs(const test::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& r : logs.records())
        if (r.logger == kLogger) out.push_back(r.message);
    return out;
}

// "type target" for each edge, sorted.
std::vector<std::string> edge_texts(const ProviderResult& result) {
    // Sorting makes the comparison independent of the order in which records of one type were
    // answered.
    std::vector<std::string> out;
    for (const auto& e : result.relationships) {
        out.push_back(std::string(to_value(e.relationship_type)) + " " + e.source_node + " -> " +
                      e.target_node);
    }
    return sorted(out);
}

class DnsProviderTest : public ::testing::Test {
protected:
    // A skip or fatal failure raised in SetUp keeps the test body from running, so the requirement
    // is settled before fixture_provider() asks for the server's address.
    void SetUp() override { REQUIRE_PROVIDER_DNS(); }
};

TEST_F(DnsProviderTest, SignedZoneGivesOneFindingPerAnsweredTypeAndItsEdges) {
    DebugLogCapture logs;
    // The capitals and the trailing dot are deliberate: the result, its findings and the edges
    // must all carry the plain lower-case "example.test".
    const ProviderResult result = fixture_provider().run("Example.TEST.", "domain", std::string("case-1"));

    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.provider_id, "dns_explorer");
    EXPECT_EQ(result.target, "example.test");
    EXPECT_FALSE(result.error_message);
    // In query order; the apex has no CNAME.
    EXPECT_EQ(titles(result),
              (std::vector<std::string>{"DNS A Records (2)", "DNS AAAA Records (1)", "DNS MX Records (2)",
                                        "DNS NS Records (2)", "DNS TXT Records (2)", "DNS CAA Records (1)",
                                        "DNS SOA Records (1)", "DNSSEC Status"}));

    // Values are in sorted order because they are compared with sorted(texts). The record texts
    // keep their zone form: trailing dots, the quotes around each TXT string and the MX preference
    // number.
    const std::map<std::string, std::vector<std::string>> records = {
        {"A", {"192.0.2.10", "192.0.2.11"}},
        {"AAAA", {"2001:db8::10"}},
        {"MX", {"10 mail.example.test.", "20 backup-mx.example.test."}},
        {"NS", {"ns1.example.test.", "ns2.example.test."}},
        {"TXT", {"\"first part\" \"second part\"", "\"v=spf1 include:_spf.example.test -all\""}},
        {"CAA", {"0 issue \"ca.example.test\""}},
        {"SOA", {"ns1.example.test. hostmaster.example.test. 2024010101 3600 900 604800 300"}},
    };
    for (const Finding& f : result.findings) {
        SCOPED_TRACE(f.title);
        EXPECT_EQ(f.case_id, "case-1");
        EXPECT_EQ(f.target_value, "example.test");
        EXPECT_EQ(f.category, "DNS Infrastructure");
        EXPECT_EQ(f.provider, kDisplayName);
        EXPECT_EQ(f.confidence, ConfidenceLevel::CONFIRMED);
        EXPECT_EQ(f.verification_status, VerificationStatus::VERIFIED);
        // This finding has no record_type or records in its raw data, so the lookups below would
        // throw; it is checked by itself after the loop.
        if (f.title == "DNSSEC Status") continue;
        const std::string type = f.raw_data.at("record_type").get<std::string>();
        // Stops on a type the table lacks, before records.at(type) would throw.
        ASSERT_TRUE(records.count(type));
        // Kept in the order in which the finding holds them, since the summary has to follow that
        // same order; only the comparison with the table sorts a copy.
        const auto texts = f.raw_data.at("records").get<std::vector<std::string>>();
        EXPECT_EQ(sorted(texts), records.at(type));
        // Keys in this order; the summary lists the records as answered.
        EXPECT_EQ(dump_json(f.raw_data),
                  dump_json(json{{"record_type", type}, {"records", texts}, {"ttl", 300}}));
        EXPECT_EQ(f.summary_value, summarize_items(texts, 5));
        EXPECT_EQ(f.source_url, "dns://example.test/" + type);
        EXPECT_EQ(f.limitations, "DNS responses reflect resolver view at query time.");
        EXPECT_EQ(f.key_name(), f.title);  // made through make_finding
    }

    const Finding* dnssec = find_titled(result, "DNSSEC Status");
    ASSERT_TRUE(dnssec);
    EXPECT_EQ(dnssec->summary_value, "Enabled (DNSKEY RRset Present)");
    EXPECT_EQ(dump_json(dnssec->raw_data), R"({"dnssec_enabled": true})");
    EXPECT_EQ(dnssec->source_url, "dns://example.test/DNSKEY");
    EXPECT_EQ(dnssec->limitations, "Absence of DNSKEY indicates standard unsigned zone.");

    // Two A, one AAAA, two MX and two NS records give seven edges; TXT, CAA and SOA records give
    // none. For an edge "10 mail.example.test." loses its preference and its final dot.
    EXPECT_EQ(edge_texts(result), sorted({
                                      "advertises_mx example.test -> backup-mx.example.test",
                                      "advertises_mx example.test -> mail.example.test",
                                      "resolves_to example.test -> 192.0.2.10",
                                      "resolves_to example.test -> 192.0.2.11",
                                      "resolves_to example.test -> 2001:db8::10",
                                      "uses_nameserver example.test -> ns1.example.test",
                                      "uses_nameserver example.test -> ns2.example.test",
                                  }));
    // Names the record type whose finding must back each kind of edge. Addresses have two possible
    // types, so AAAA is told apart in the loop.
    const std::map<RelationshipType, std::string> evidence_type = {{RelationshipType::RESOLVES_TO, "A"},
                                                                   {RelationshipType::ADVERTISES_MX, "MX"},
                                                                   {RelationshipType::USES_NAMESERVER, "NS"}};
    for (const Relationship& e : result.relationships) {
        SCOPED_TRACE(e.target_node);
        EXPECT_EQ(e.case_id, "case-1");
        EXPECT_EQ(e.confidence, "Confirmed");
        EXPECT_EQ(e.provenance_source, kDisplayName);
        // An edge refers to its proof by finding id, and that finding must be part of the same
        // result.
        const auto evidence = std::find_if(result.findings.begin(), result.findings.end(),
                                           [&](const Finding& f) { return f.id == e.evidence_finding_id; });
        // Has to be fatal, because the next line dereferences the iterator.
        ASSERT_NE(evidence, result.findings.end());
        const std::string type = evidence->raw_data.at("record_type").get<std::string>();
        // A colon occurs here only in IPv6 addresses, so this picks out the edge to 2001:db8::10.
        if (e.target_node.find(':') != std::string::npos) {
            EXPECT_EQ(type, "AAAA");
        } else {
            EXPECT_EQ(type, evidence_type.at(e.relationship_type));
        }
    }
    // The apex has no CNAME, and still there is no log line: a type without data is a normal
    // answer.
    EXPECT_TRUE(all_provider_logs(logs).empty());
}

TEST_F(DnsProviderTest, NamesAndZonesOfOtherShapes) {
    struct Case {
        std::string target;
        std::string target_type;
        std::string domain;
        std::vector<std::string> titles;
        std::string dnssec_summary;
        std::vector<std::string> edges;
    };
    // Each row pairs the raw target with the domain it must come down to. The first loses its
    // scheme, port 8443, path and query, and its capitals. The last has no address records and
    // still succeeds on its other types.
    const std::vector<Case> cases = {
        // A URL names its host; the alias chain is followed for the address.
        {"https://Alias.Example.test:8443/path?q=1",
         "url",
         "alias.example.test",
         {"DNS A Records (1)", "DNS CNAME Records (1)", "DNSSEC Status"},
         "Not Configured / Inactive",
         {"resolves_to alias.example.test -> 192.0.2.80"}},
        // An address and nothing else (no data for every other type).
        {"nodata.example.test",
         "domain",
         "nodata.example.test",
         {"DNS A Records (1)", "DNSSEC Status"},
         "Not Configured / Inactive",
         {"resolves_to nodata.example.test -> 192.0.2.99"}},
        // An unsigned zone whose name-server and exchange names carry capitals.
        {"providers.test",
         "domain",
         "providers.test",
         {"DNS MX Records (5)", "DNS NS Records (1)", "DNS TXT Records (2)", "DNS SOA Records (1)",
          "DNSSEC Status"},
         "Not Configured / Inactive",
         {"advertises_mx providers.test -> mx1.providers.test",
          "advertises_mx providers.test -> mx2.providers.test",
          "advertises_mx providers.test -> mx3.providers.test",
          "advertises_mx providers.test -> mx4.providers.test",
          "advertises_mx providers.test -> mx5.providers.test",
          "uses_nameserver providers.test -> ns1.providers.test"}},
    };
    // One const provider serves all rows, so anything carried over from an earlier run would show
    // up in a later row's exact lists.
    const DNSProvider provider = fixture_provider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const ProviderResult result = provider.run(c.target, c.target_type);
        ASSERT_TRUE(result.success);
        EXPECT_EQ(result.target, c.domain);
        EXPECT_EQ(titles(result), c.titles);
        const Finding* dnssec = find_titled(result, "DNSSEC Status");
        ASSERT_TRUE(dnssec);
        EXPECT_EQ(dnssec->summary_value, c.dnssec_summary);
        // An unsigned zone still gets its DNSSEC finding, with false. That differs from a DNSKEY
        // query that fails, which leaves the finding out.
        EXPECT_EQ(dump_json(dnssec->raw_data), R"({"dnssec_enabled": false})");
        EXPECT_EQ(edge_texts(result), sorted(c.edges));
        for (const Finding& f : result.findings) {
            EXPECT_EQ(f.target_value, c.domain);
            // No case id was passed to run(), and it must stay unset and not become an empty
            // string.
            EXPECT_FALSE(f.case_id);
        }
    }

    const ProviderResult alias = provider.run("alias.example.test", "domain");
    const Finding* cname = find_titled(alias, "DNS CNAME Records (1)");
    ASSERT_TRUE(cname);
    // The record text keeps the final dot, unlike the edge targets.
    EXPECT_EQ(cname->summary_value, "www.example.test.");
    EXPECT_TRUE(cname->raw_data.at("records") == json::array({"www.example.test."}));
    // The address comes from the end of the chain, with that record's TTL.
    EXPECT_EQ(find_titled(alias, "DNS A Records (1)")->raw_data.at("ttl"), 600);
}

TEST_F(DnsProviderTest, SevenAddressesShowFiveAndCountTheRest) {
    const ProviderResult result = fixture_provider().run("many.example.test", "domain");
    ASSERT_TRUE(result.success);
    const Finding* a = find_titled(result, "DNS A Records (7)");
    ASSERT_TRUE(a);
    const auto texts = a->raw_data.at("records").get<std::vector<std::string>>();
    EXPECT_EQ(sorted(texts), (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4",
                                                       "192.0.2.5", "192.0.2.6", "192.0.2.7"}));
    // The expected text is built from the returned order, because the order of addresses within an
    // answer is not fixed. Five are shown and 7 - 5 = 2 are counted.
    EXPECT_EQ(a->summary_value, texts[0] + ", " + texts[1] + ", " + texts[2] + ", " + texts[3] + ", " +
                                    texts[4] + " (+2 more)");
    // The limit of five shortens the summary only: raw data and edges still hold all seven
    // addresses.
    EXPECT_EQ(result.relationships.size(), 7u);
    for (const auto& e : result.relationships) {
        EXPECT_EQ(e.relationship_type, RelationshipType::RESOLVES_TO);
        EXPECT_EQ(e.evidence_finding_id, a->id);
    }
}

TEST_F(DnsProviderTest, MissingNameFailsWithoutMessageOrLogLine) {
    DebugLogCapture logs;
    // A name that does not exist counts as an unsuccessful run but not as an error, so
    // error_message stays unset. Compare nodata.example.test, which exists and succeeds with a
    // single address.
    const ProviderResult result = fixture_provider().run("missing.example.test", "domain");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.target, "missing.example.test");
    EXPECT_FALSE(result.error_message);
    EXPECT_TRUE(result.findings.empty());
    EXPECT_TRUE(result.relationships.empty());
    EXPECT_TRUE(all_provider_logs(logs).empty());
}

TEST_F(DnsProviderTest, RefusedQueriesAreLoggedAndSkipped) {
    DebugLogCapture logs;
    // The server answers REFUSED for this name. Each type is tried all the same, so one refusal
    // does not end the run.
    const ProviderResult result = fixture_provider().run("elsewhere.test", "domain");
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error_message);
    EXPECT_TRUE(result.findings.empty());
    const std::string server = test::provider_dns_server()->server().to_string();
    std::vector<std::string> expected;
    // Built from the provider's own list, so a new record type is expected here without an edit,
    // and the order of the log lines is checked as well.
    for (const std::string& type : DNSProvider::RECORD_TYPES) {
        expected.push_back("DNS query error for " + type + " on elsewhere.test: DNS server " + server +
                           " answered REFUSED for elsewhere.test " + type);
    }
    // The DNSKEY step fails silently.
    EXPECT_EQ(provider_logs(logs, LogLevel::Debug), expected);
    EXPECT_TRUE(provider_logs(logs, LogLevel::Error).empty());
}

TEST_F(DnsProviderTest, CustomNameServerReplacesTheConfiguredOnes) {
    test::SilentUdpServer silent;
    // The context points at the silent port, so the answers can only have come from the server
    // given as the first argument.
    const DNSProvider provider(test::provider_dns_server()->server(),
                               test::TestNetwork().dns(silent.server()).context(), kFast);
    const ProviderResult result = provider.run("nodata.example.test", "domain");
    EXPECT_TRUE(result.success);
    EXPECT_EQ(titles(result), (std::vector<std::string>{"DNS A Records (1)", "DNSSEC Status"}));
}

TEST(DnsProviderTimeouts, SilentServerSkipsEveryTypeAndTheDnssecFinding) {
    test::SilentUdpServer silent;
    DebugLogCapture logs;
    // Every type waits out its whole lifetime here, one after another, so the limits are a tenth
    // of the usual ones to keep the test short.
    const ProviderResult result =
        provider_on(silent.server(), {.per_try = 0.05, .lifetime = 0.15}).run("example.test", "domain");
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error_message);
    EXPECT_TRUE(result.findings.empty());
    std::vector<std::string> expected;
    for (const std::string& type : DNSProvider::RECORD_TYPES) {
        expected.push_back("DNS timeout querying " + type + " for example.test");
    }
    // One line for each type and nothing more: the DNSKEY query that also gets no answer leaves
    // neither a log line nor a finding.
    EXPECT_EQ(all_provider_logs(logs), expected);
}

TEST(DnsProviderTimeouts, CancelledTokenFailsBeforeAnyQuery) {
    test::SilentUdpServer silent;
    DebugLogCapture logs;
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    // The URL is still reduced to its host although the token is already cancelled, so the failed
    // result names the domain and not the raw input.
    const ProviderResult result =
        provider_on(silent.server()).run("https://example.test/", "url", std::nullopt, token);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.target, "example.test");
    EXPECT_EQ(result.error_message, "Investigation task was cancelled by user.");
    // A query sent to the silent port would have added a timeout line, so this single line also
    // shows that none was tried.
    EXPECT_EQ(all_provider_logs(logs),
              std::vector<std::string>{
                  "DNS provider error on example.test: Investigation task was cancelled by user."});
    // Cancellation is reported at error level, whereas timeouts and refusals stay at debug level.
    EXPECT_EQ(provider_logs(logs, LogLevel::Error).size(), 1u);
}

TEST(DnsProviderContract, AcceptsDomainsAndUrlsOnly) {
    // run() is not called in this test, so the address only fills the context and the timings can
    // stay at their default.
    const DNSProvider provider(std::nullopt, test::TestNetwork().dns({"127.0.0.1", 9}).context());
    EXPECT_EQ(provider.provider_id(), "dns_explorer");
    EXPECT_EQ(provider.name(), kDisplayName);
    for (const char* type : {"domain", "url"}) EXPECT_TRUE(provider.is_target_supported(type)) << type;
    // Matching is exact and case-sensitive: "Domain" and the empty string are refused like any
    // foreign type.
    for (const char* type : {"ipv4", "ipv6", "email", "username", "unknown", "Domain", ""}) {
        EXPECT_FALSE(provider.is_target_supported(type)) << type;
    }
}

TEST(DnsProviderContract, ExchangeHostIsTheLastWordLowerCasedWithoutDots) {
    // The last word is "MAIL.Example.TEST."; lower-casing it and dropping the final dot gives the
    // host, and the preference 10 is ignored.
    EXPECT_EQ(mx_exchange_host("10 MAIL.Example.TEST."), "mail.example.test");
    // A text without a preference works too, and all final dots go, not just one.
    EXPECT_EQ(mx_exchange_host("mx.example.test.."), "mx.example.test");
    // "0 ." is the null MX, by which a domain says that it takes no mail. Its host is empty once
    // the dot is gone.
    EXPECT_EQ(mx_exchange_host("0 ."), "");
    EXPECT_EQ(mx_exchange_host(""), "");
}

}  // namespace
}  // namespace tz
