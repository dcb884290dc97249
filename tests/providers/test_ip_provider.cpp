// The IP provider end to end: reverse names from a real nsd serving reverse
// zones on loopback, geolocation answers (real recorded bodies) from a
// loopback HTTP server, through the real network layer and guard.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/core/cancellation.h"
#include "app/providers/ip_provider.h"
#include "tests/support/fixture_dns_server.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::FixtureDnsServer;
using test::FixtureHttpServer;
using test::FixtureResponse;
using test::LogCapture;

// The exact query expected on the wire, and also the tail of the geolocation finding's source_url.
// Field order counts in both comparisons.
const char* const FIELDS =
    "fields=status,message,country,countryCode,regionName,city,zip,lat,lon,timezone,isp,org,as,query";

// Returns the recording as text, so a test can serve it unchanged or parse and alter it first.
std::string real_body(const std::string& name) { return test::read_file(test::real_fixture(name)); }

// Sets the root log level for one scope and puts the old one back in the destructor, so a failed
// ASSERT that leaves the test early cannot change the level for later tests. Geolocation lookup
// errors are logged at Debug, hence its use in the tests that look for them.
class LogLevelScope {
public:
    explicit LogLevelScope(LogLevel level) : old_(root_level()) { set_root_level(level); }
    ~LogLevelScope() { set_root_level(old_); }

private:
    LogLevel old_;
};

// One DNS server serves the whole suite, while each test has its own geolocation server and
// network, so routes and request counts start fresh.
class IpFixture : public ::testing::Test {
protected:
    // Without nsd the pointer stays null, which SetUp turns into a skip. The second zone name is
    // the prefix 2001:4860 written as reversed hex digits, so it covers the IPv6 address used
    // below.
    static void SetUpTestSuite() {
        if (!FixtureDnsServer::available()) return;
        const std::string dir = test::test_fixture("ip/");
        dns_ = new FixtureDnsServer({{"0.48.24.in-addr.arpa", dir + "0.48.24.in-addr.arpa.zone"},
                                     {"0.6.8.4.1.0.0.2.ip6.arpa", dir + "0.6.8.4.1.0.0.2.ip6.arpa.zone"}});
    }
    // Deleting a null pointer does nothing, so this also works when the server was not started.
    // The reset keeps a later suite set-up from seeing a stale pointer.
    static void TearDownTestSuite() {
        delete dns_;
        dns_ = nullptr;
    }
    // A skip or a failed ASSERT here keeps the test body from running, so the tests can use dns_
    // without checking it. An installed server that failed to start is an error, not a reason to
    // skip.
    void SetUp() override {
        if (!dns_) GTEST_SKIP() << "nsd is not installed";
        ASSERT_TRUE(dns_->running()) << dns_->error();
        net_.host("ip-api.com", geo_.address()).dns(dns_->server());
    }
    // An empty URL means the fixture server under the service's own name. The context is requested
    // on each call, so a test that needs another host registers it before calling this.
    IPProvider provider(std::string geolocation_url = "") const {
        if (geolocation_url.empty()) geolocation_url = geo_.url("", "ip-api.com");
        return IPProvider(net_.context(), {.geolocation_url = geolocation_url});
    }
    // Each address has its own path, so one test can prepare different answers for many addresses
    // and then run them in turn.
    void answer(const std::string& address, FixtureResponse response) {
        geo_.route("GET", "/json/" + address, std::move(response));
    }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and null
    // whenever nsd is missing.
    static FixtureDnsServer* dns_;
    FixtureHttpServer geo_;
    test::TestNetwork net_;
};
FixtureDnsServer* IpFixture::dns_ = nullptr;

// The full result for a public address. Findings come in a fixed order, classification, reverse
// name, geolocation, and the later tests index them by it. The spaces around the address are
// trimmed before use.
TEST_F(IpFixture, PublicAddressGetsClassificationReverseNameAndGeolocation) {
    const std::string body = real_body("ipapi-json-success-default.json");
    answer("24.48.0.1", FixtureResponse::json(body));
    const ProviderResult result = provider().run(" 24.48.0.1 ", "ipv4", "case-3");

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "ip_intelligence");
    EXPECT_EQ(result.target, "24.48.0.1");
    ASSERT_EQ(result.findings.size(), 3u);

    const Finding& cls = result.findings[0];
    EXPECT_EQ(cls.category, "Network & Routing (BGP/ASN)");
    EXPECT_EQ(cls.title, "IP Address Classification");
    EXPECT_EQ(cls.summary_value,
              "Version: IPv4 | Type: Public Routable | Multicast: False | Loopback: False");
    // Comparing the dumped text, not the parsed value, also fixes the key order and the lower-case
    // JSON booleans. The summary above spells the same flags with capitals.
    EXPECT_EQ(dump_json(cls.raw_data),
              R"({"ip": "24.48.0.1", "version": 4, "is_private": false, )"
              R"("is_loopback": false, "is_multicast": false, "is_reserved": false})");
    EXPECT_FALSE(cls.source_url);
    EXPECT_EQ(cls.provider, "IP & Network Routing Intelligence Engine");
    EXPECT_EQ(cls.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(cls.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(cls.limitations, "RFC standards classification.");
    EXPECT_EQ(cls.case_id, "case-3");

    const Finding& ptr = result.findings[1];
    EXPECT_EQ(ptr.title, "Reverse DNS (PTR Record)");
    EXPECT_EQ(ptr.summary_value, "modemcable001.0-48-24.mc.videotron.ca");
    EXPECT_EQ(dump_json(ptr.raw_data), R"({"ptr": "modemcable001.0-48-24.mc.videotron.ca"})");
    // The address is written in its normal order here, not reversed as in the DNS query name.
    EXPECT_EQ(ptr.source_url, "dns://in-addr.arpa/24.48.0.1");
    EXPECT_EQ(ptr.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(ptr.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(ptr.limitations, "PTR records are configured by the IP delegator and may be outdated.");

    const Finding& geo = result.findings[2];
    EXPECT_EQ(geo.title, "ASN & Estimated Geolocation");
    EXPECT_EQ(geo.summary_value,
              "Location: Montreal, Quebec, Canada | ISP: Le Groupe Videotron Ltee | AS: AS5769 Videotron "
              "Telecom Ltee");
    // The whole answer is kept as evidence, not just the fields in the summary. Parsing and
    // dumping the recording again removes differences of layout from the comparison.
    EXPECT_EQ(dump_json(geo.raw_data), dump_json(parse_json(body)));
    EXPECT_EQ(geo.provider, "IP-API Public Intelligence Service");
    EXPECT_EQ(geo.source_url, geo_.url("/json/24.48.0.1?", "ip-api.com") + FIELDS);
    EXPECT_EQ(geo.confidence, ConfidenceLevel::ESTIMATED);
    EXPECT_EQ(geo.verification_status, VerificationStatus::ESTIMATED);
    EXPECT_TRUE(
        geo.limitations->starts_with("IMPORTANT: IP geolocation provides coarse regional approximations"));

    ASSERT_EQ(result.relationships.size(), 2u);
    const Relationship& resolves = result.relationships[0];
    EXPECT_EQ(resolves.source_node, "24.48.0.1");
    EXPECT_EQ(resolves.target_node, "modemcable001.0-48-24.mc.videotron.ca");
    EXPECT_EQ(resolves.relationship_type, RelationshipType::RESOLVES_TO);
    // Each edge names the finding that supports it: the reverse name for this one, the geolocation
    // answer for the next.
    EXPECT_EQ(resolves.evidence_finding_id, ptr.id);
    EXPECT_EQ(resolves.confidence, "Confirmed");
    EXPECT_EQ(resolves.provenance_source, "IP & Network Routing Intelligence Engine");
    const Relationship& asn = result.relationships[1];
    // Only the first word of the answer's AS text becomes the node: "AS5769 Videotron Telecom
    // Ltee" gives "AS5769".
    EXPECT_EQ(asn.target_node, "AS5769");
    EXPECT_EQ(asn.relationship_type, RelationshipType::HOSTED_ON_ASN);
    EXPECT_EQ(asn.evidence_finding_id, geo.id);
    EXPECT_EQ(asn.confidence, "High");
    EXPECT_EQ(asn.provenance_source, "IP-API Public Intelligence Service");
    EXPECT_EQ(asn.case_id, "case-3");

    // Plain HTTP to the one service host, the address and the field list only.
    ASSERT_EQ(geo_.request_count(), 1u);
    const auto request = geo_.requests()[0];
    EXPECT_EQ(request.path, "/json/24.48.0.1");
    EXPECT_EQ(request.query, FIELDS);
    // The port is part of the Host value because the fixture does not listen on the default HTTP
    // port.
    EXPECT_EQ(request.header("Host"), "ip-api.com:" + std::to_string(geo_.port()));
    EXPECT_FALSE(request.has_header("Authorization"));
    EXPECT_FALSE(request.has_header("Cookie"));
}

TEST_F(IpFixture, ReverseNameAndGeolocationVariants) {
    // The recorded answer with only its AS text changed, so the IPv6 case differs from the Moscow
    // one in that field alone.
    json other_as = parse_json(real_body("ipapi-json-success-compact.json"));
    other_as["as"] = "Private Transit Network";
    answer("24.48.0.2", FixtureResponse::json(real_body("ipapi-json-fail-invalid-query.json")));
    answer("77.88.21.37", FixtureResponse::json(real_body("ipapi-json-success-compact.json")));
    answer("2001:4860:4860::8888", FixtureResponse::json(dump_json(other_as)));
    answer("24.48.0.3", FixtureResponse::json(real_body("ipapi-json-fail-invalid-key-403.json"), 403));
    answer("24.48.0.4", FixtureResponse::text("<html>rate limited</html>", 200, "text/html"));

    // One row per address, giving the expected result of both lookups. They are independent:
    // either can come back empty while the run still succeeds.
    struct Case {
        std::string address;
        std::optional<std::string> ptr;          // absent: the "no name" finding
        std::optional<std::string> geo_summary;  // absent: no geolocation finding
        std::optional<std::string> as_edge;
        bool debug_logged;  // "Public routing API lookup error for ..."
    };
    // Three answers give no geolocation finding, but only one of them is logged. A "fail" status
    // and an HTTP 403 are dropped quietly, while an HTML page sent with status 200 fails to parse
    // and leaves a Debug line.
    const std::vector<Case> cases = {
        // No name in the served zone (NXDOMAIN); a "fail" answer gives no finding.
        {"24.48.0.2", std::nullopt, std::nullopt, std::nullopt, false},
        // A zone nobody serves here (the server refuses): no name either.
        {"77.88.21.37", std::nullopt,
         "Location: Moscow, Moscow, Russia | ISP: Yandex enterprise network | AS: AS208722 Yandex Oy",
         "AS208722", false},
        // IPv6 reverse name; an AS text that does not begin with "AS" links whole.
        {"2001:4860:4860::8888", "dns.example.test",
         "Location: Moscow, Moscow, Russia | ISP: Yandex enterprise network | AS: Private Transit Network",
         "Private Transit Network", false},
        {"24.48.0.3", std::nullopt, std::nullopt, std::nullopt, false},
        {"24.48.0.4", std::nullopt, std::nullopt, std::nullopt, true},
    };
    const IPProvider ip = provider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The level is lowered before the capture starts and, as locals are destroyed in reverse
        // order, restored after it ends.
        const LogLevelScope debug(LogLevel::Debug);
        const LogCapture logs;
        const ProviderResult result =
            ip.run(c.address, c.address.find(':') == std::string::npos ? "ipv4" : "ipv6");
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        // Classification and reverse DNS give a finding each time, the latter even when there is
        // no name. Only geolocation can be missing, so the count is 2 or 3.
        ASSERT_EQ(result.findings.size(), c.geo_summary ? 3u : 2u);
        const Finding& ptr = result.findings[1];
        EXPECT_EQ(ptr.title, "Reverse DNS (PTR Record)");
        // Counts the edges as they are checked, because their positions depend on the case. With
        // both a name and an AS the edges sit at 0 and 1; with the AS alone it sits at 0. The
        // final size check then rules out surplus edges.
        std::size_t edges = 0;
        if (c.ptr) {
            EXPECT_EQ(ptr.summary_value, *c.ptr);
            EXPECT_EQ(ptr.source_url, "dns://in-addr.arpa/" + c.address);
            EXPECT_EQ(result.relationships.at(edges++).target_node, *c.ptr);
        } else {
            // A missing name is reported as a finding of its own, with a null value, no source URL
            // and the status OBSERVED instead of VERIFIED.
            EXPECT_EQ(ptr.summary_value, "No Reverse DNS PTR record found");
            EXPECT_EQ(dump_json(ptr.raw_data), R"({"ptr": null})");
            EXPECT_FALSE(ptr.source_url);
            EXPECT_EQ(ptr.confidence, ConfidenceLevel::CONFIRMED);
            EXPECT_EQ(ptr.verification_status, VerificationStatus::OBSERVED);
            EXPECT_FALSE(ptr.limitations);
        }
        if (c.geo_summary) {
            EXPECT_EQ(result.findings[2].summary_value, *c.geo_summary);
        }
        if (c.as_edge) {
            // This check reads the edge without advancing, and the next one reads the same edge
            // and then moves on. The at() call throws on a missing edge instead of reading past
            // the end.
            EXPECT_EQ(result.relationships.at(edges).target_node, *c.as_edge);
            EXPECT_EQ(result.relationships.at(edges++).relationship_type, RelationshipType::HOSTED_ON_ASN);
        }
        EXPECT_EQ(result.relationships.size(), edges);

        const auto debug_lines = logs.messages(LogLevel::Debug);
        // The prefix includes the address, so a line about another address does not count. The
        // reason after it is left open here and is checked in the next test.
        const bool logged = std::any_of(debug_lines.begin(), debug_lines.end(), [&](const std::string& m) {
            return m.starts_with("Public routing API lookup error for " + c.address + ": ");
        });
        EXPECT_EQ(logged, c.debug_logged);
        EXPECT_TRUE(logs.messages(LogLevel::Error).empty());
    }
}

// An answer of an unexpected shape leaves the geolocation finding out and is
// named in words about the answer, never in the JSON library's own terms.
TEST_F(IpFixture, GeolocationAnswersOfAnUnexpectedShapeAreNamedInTheLog) {
    // The string value never closes, so the answer is never complete JSON. The size limit has to
    // end the read, and its message is the one expected in the last case.
    FixtureResponse endless =
        FixtureResponse::json(R"({"status": "success", "isp": ")" + std::string(1 << 16, 'i'));
    endless.endless_body = true;
    struct Case {
        std::string address;
        FixtureResponse answer;
        std::string error;
        // Set when only the start of the message is fixed. For a syntax error the text after the
        // position depends on the parser, so it is not compared in full.
        bool prefix = false;
    };
    // The first four bodies are valid JSON with a wrong type, either the whole answer or a single
    // field, and the message names the field concerned. Wrong types are rejected, not converted:
    // the number 7 is not accepted as a country.
    const std::vector<Case> cases = {
        {"24.48.0.11", FixtureResponse::json("[1, 2]"),
         "unexpected geolocation answer: the answer is not an object"},
        {"24.48.0.12", FixtureResponse::json(R"({"status": "success", "country": 7})"),
         "unexpected geolocation answer: 'country' is not text"},
        {"24.48.0.13", FixtureResponse::json(R"({"status": "success", "as": ["AS5769"]})"),
         "unexpected geolocation answer: 'as' is not text"},
        {"24.48.0.14", FixtureResponse::json(R"({"status": true})"),
         "unexpected geolocation answer: 'status' is not text"},
        {"24.48.0.15", FixtureResponse::text("<html>busy</html>", 200, "text/html"),
         "unexpected geolocation answer: not valid JSON (line 1, column 1: ", true},
        {"24.48.0.16", endless, "answer larger than 1 MiB"},
    };
    for (const Case& c : cases) answer(c.address, c.answer);
    const IPProvider ip = provider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const LogLevelScope debug(LogLevel::Debug);
        const LogCapture logs;
        const ProviderResult result = ip.run(c.address, "ipv4");
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        // The run still succeeds, with classification and reverse DNS in place. A bad geolocation
        // answer costs only its own finding.
        EXPECT_EQ(result.findings.size(), 2u);
        std::vector<std::string> lines;
        for (const std::string& m : logs.messages(LogLevel::Debug)) {
            if (m.starts_with("Public routing API lookup error for ")) lines.push_back(m);
        }
        // Exactly one line per bad answer. This must be an ASSERT, since lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        // Cuts off the known prefix by its length, leaving just the reason.
        const std::string logged =
            lines[0].substr(("Public routing API lookup error for " + c.address + ": ").size());
        if (c.prefix) {
            EXPECT_TRUE(logged.starts_with(c.error)) << logged;
        } else {
            EXPECT_EQ(logged, c.error);
        }
        // Needed most for the prefix case, whose tail is not compared: text from the JSON library
        // could otherwise get through unnoticed.
        EXPECT_EQ(logged.find("json.exception"), std::string::npos) << logged;
    }
}

// Cancelling while a request is waiting must break the wait and fail the whole run, although any
// other geolocation error leaves the run successful.
TEST_F(IpFixture, CancelDuringTheGeolocationRequestFailsTheRunAtOnce) {
    FixtureResponse slow = FixtureResponse::json(R"({"status": "success", "country": "Canada"})");
    // Far longer than the 5 s allowed below, so a run that waited for the answer could not pass.
    slow.delay_before_headers = std::chrono::seconds(20);
    test::ArrivalLatch arrived;
    // Opening the latch from the handler shows that the request has reached the server, so the
    // token is cancelled in mid-request and not before it.
    geo_.route("GET", "/json/24.48.0.1", [&](const test::RecordedRequest&) {
        arrived.open();
        return slow;
    });
    auto token = std::make_shared<CancellationToken>();
    // The cancel comes from a second thread because run blocks this one. It happens only if wait()
    // reports the arrival.
    std::thread canceller([&] {
        if (arrived.wait()) token->cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const ProviderResult result = provider().run("24.48.0.1", "ipv4", std::nullopt, token);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks, because destroying a std::thread that is still joinable ends the
    // process.
    canceller.join();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, kCancelledMessage);
    EXPECT_LT(took, std::chrono::seconds(5));
}

// A dead geolocation service must not cost the findings that do not depend on it: the run succeeds
// and the reverse name is still there.
TEST_F(IpFixture, UnreachableGeolocationServiceOnlyLeavesItsFindingOut) {
    std::string down_url;
    {
        // The server lives only inside this block. Afterwards its name still maps to the old
        // address, but nothing listens there, so the connection fails. The URL is built while the
        // server exists because it needs the port.
        FixtureHttpServer gone;
        net_.host("down.test", gone.address());
        down_url = gone.url("", "down.test");
    }
    const LogLevelScope debug(LogLevel::Debug);
    const LogCapture logs;
    const ProviderResult result = provider(down_url).run("24.48.0.1", "ipv4");
    ASSERT_TRUE(result.success);
    ASSERT_EQ(result.findings.size(), 2u);
    EXPECT_EQ(result.findings[1].summary_value, "modemcable001.0-48-24.mc.videotron.ca");
    const auto debug_lines = logs.messages(LogLevel::Debug);
    // All captured Debug lines are counted here, not just those with the prefix, so the failure is
    // reported once and nothing else is logged at that level.
    ASSERT_EQ(debug_lines.size(), 1u);
    EXPECT_TRUE(debug_lines[0].starts_with("Public routing API lookup error for 24.48.0.1: "))
        << debug_lines[0];
}

// Addresses that are not publicly routable stop after classification, with one finding and no
// edges. No reverse zones are needed, so this is a plain TEST that also runs where nsd is not
// installed.
TEST(IpProvider, RestrictedAddressesAreOnlyClassifiedAndNothingIsSent) {
    struct Case {
        std::string address;
        int version;
        bool is_private, is_loopback, is_multicast, is_reserved;
    };
    // The flags are independent of each other and of the decision to stop. Multicast addresses are
    // not private, the reserved IPv4 one is both private and reserved, and the shared-space one
    // has no flag set yet is still held back. For the mapped address the version stays 6 and the
    // text stays as given; only the flags come from the embedded address.
    const std::vector<Case> cases = {
        {"10.1.2.3", 4, true, false, false, false},
        {"127.0.0.1", 4, true, true, false, false},
        {"169.254.169.254", 4, true, false, false, false},
        {"224.0.0.251", 4, false, false, true, false},
        {"240.0.0.1", 4, true, false, false, true},
        // Shared address space: blocked by its listed network, yet not private.
        {"100.64.0.1", 4, false, false, false, false},
        {"::1", 6, true, true, false, true},
        {"fe80::1", 6, true, false, false, false},
        {"ff02::1", 6, false, false, true, false},
        // Mapped: classified as the embedded IPv4 address.
        {"::ffff:192.168.1.1", 6, true, false, false, false},
    };
    FixtureHttpServer geo;
    // Nothing has to be answered here. The server is there to show whether a query arrived at all.
    const test::SilentUdpServer dns;
    test::TestNetwork net;
    net.host("ip-api.com", geo.address()).dns(dns.server());
    const IPProvider ip(net.context(), {.geolocation_url = geo.url("", "ip-api.com")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ProviderResult result = ip.run(c.address, c.version == 4 ? "ipv4" : "ipv6");
        ASSERT_TRUE(result.success);
        ASSERT_EQ(result.findings.size(), 1u);
        const Finding& f = result.findings[0];
        EXPECT_EQ(f.title, "IP Address Classification");
        // The type label is the same for each case, even where all four flags are false, so it
        // follows the decision to hold the address back and not is_private.
        EXPECT_EQ(f.summary_value, "Version: IPv" + std::to_string(c.version) +
                                       " | Type: Private / Internal / Reserved | Multicast: " +
                                       (c.is_multicast ? "True" : "False") +
                                       " | Loopback: " + (c.is_loopback ? "True" : "False"));
        // The keys are listed in the provider's own order, because the two objects are compared as
        // dumped text.
        const json expected = {{"ip", c.address},
                               {"version", c.version},
                               {"is_private", c.is_private},
                               {"is_loopback", c.is_loopback},
                               {"is_multicast", c.is_multicast},
                               {"is_reserved", c.is_reserved}};
        EXPECT_EQ(dump_json(f.raw_data), dump_json(expected));
        EXPECT_TRUE(result.relationships.empty());
    }
    // Checked after the loop, so the zero covers all ten addresses. Any one of them causing a
    // request or a DNS query would fail the test.
    EXPECT_EQ(geo.request_count(), 0u);
    EXPECT_FALSE(dns.received());
}

// Both early failures come back as failed results, not exceptions, and neither causes any traffic.
// The second uses a public address, which would be looked up if the token were not cancelled.
TEST(IpProvider, NoAddressOrCancelledTokenFailsBeforeAnyLookup) {
    FixtureHttpServer geo;
    const test::SilentUdpServer dns;
    test::TestNetwork net;
    net.host("ip-api.com", geo.address()).dns(dns.server());
    const IPProvider ip(net.context(), {.geolocation_url = geo.url("", "ip-api.com")});

    const ProviderResult invalid = ip.run("  not-an-ip ", "ipv4");
    EXPECT_FALSE(invalid.success);
    // The target is trimmed even when it is invalid, and the error message quotes the trimmed
    // form.
    EXPECT_EQ(invalid.target, "not-an-ip");
    EXPECT_EQ(invalid.error_message,
              "Invalid IP address format: 'not-an-ip' does not appear to be an IPv4 or IPv6 address");
    EXPECT_TRUE(invalid.findings.empty());

    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    // The capture starts after the invalid-address run, so it holds only what the cancelled run
    // logs.
    const LogCapture logs;
    const ProviderResult cancelled = ip.run("24.48.0.1", "ipv4", std::nullopt, token);
    EXPECT_FALSE(cancelled.success);
    EXPECT_EQ(cancelled.error_message, kCancelledMessage);
    // Comparing the whole list requires exactly one Error line. A cancellation is therefore logged
    // as an error as well as returned in the result.
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{std::string("IP Provider error on 24.48.0.1: ") + kCancelledMessage});

    EXPECT_EQ(geo.request_count(), 0u);
    EXPECT_FALSE(dns.received());
}

TEST(IpProvider, AcceptsAddressesOnly) {
    const IPProvider ip;
    EXPECT_EQ(ip.provider_id(), "ip_intelligence");
    EXPECT_EQ(ip.name(), "IP & Network Routing Intelligence Engine");
    EXPECT_TRUE(ip.is_target_supported("ipv4"));
    EXPECT_TRUE(ip.is_target_supported("ipv6"));
    // The last entry shows that type names are matched with their case: "ipv4" is accepted and
    // "IPV4" is not.
    for (const char* type : {"domain", "url", "email", "unknown", "IPV4"})
        EXPECT_FALSE(ip.is_target_supported(type));
}

}  // namespace
}  // namespace tz
