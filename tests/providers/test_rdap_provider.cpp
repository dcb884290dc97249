// The RDAP provider end to end: a loopback HTTPS redirector that forwards to
// a loopback "registry" answering with real registry bodies, through the real
// HTTP client and destination guard.
#include <gtest/gtest.h>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/providers/rdap_provider.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::FixtureHttpServer;
using test::FixtureResponse;
using test::FixtureServerOptions;
using test::LogCapture;

// The media type is the same for good, error and malformed bodies, so a test varies only the text
// and the status. A row that needs another type, such as the HTML one, calls FixtureResponse::text
// itself.
FixtureResponse rdap_body(std::string body, int status = 200) {
    return FixtureResponse::text(std::move(body), status, "application/rdap+json");
}

std::string real_body(const std::string& name) { return test::read_file(test::real_fixture(name)); }

// The redirector "rdap.test" and the registry "registry.test" on one HTTPS
// fixture server; both names resolve to it and its certificate covers them.
class RdapFixture : public ::testing::Test {
protected:
    // The server's options go in through the initialiser because its certificate names have to be
    // known when it starts. The names are mapped in the body, once the server has an address to
    // give. Without the trusted test CA the HTTPS requests would fail before reaching any route.
    RdapFixture() : server_(tls_options()) {
        net_.host("rdap.test", server_.address()).host("registry.test", server_.address()).trust_test_ca();
    }
    // Static because it is called while server_ is still being constructed, when no member may be
    // used yet.
    static FixtureServerOptions tls_options() {
        FixtureServerOptions o;
        o.tls = true;
        o.dns_names = {"rdap.test", "registry.test"};
        return o;
    }
    // Only the redirector's URL is handed over. The provider learns the registry's address from
    // the redirect, as it would with a real registry.
    RDAPProvider provider() const { return RDAPProvider(net_.context(), {.redirector_url = redirector()}); }
    // Expected source URLs are built by appending "/domain/" or "/ip/" and the normalised target
    // to this base.
    std::string redirector() const { return server_.url("", "rdap.test"); }
    std::string registry(const std::string& path) const { return server_.url(path, "registry.test"); }
    // The redirector forwards `path` to the registry, which answers `answer`.
    void forward(const std::string& path, const std::string& registry_path, FixtureResponse answer) {
        // The redirect carries an absolute URL under the other host name. Both hops reach the same
        // server and port, so the Host header is what tells them apart in the recorded requests.
        server_.route("GET", path, FixtureResponse::redirect(registry(registry_path)));
        server_.route("GET", registry_path, std::move(answer));
    }

    // Declared before net_, so it is constructed first and destroyed last: the network setup never
    // outlives the server its names resolve to.
    FixtureHttpServer server_;
    test::TestNetwork net_;
};

TEST_F(RdapFixture, DomainRecordsOfRealRegistries) {
    forward("/domain/example.com", "/com/v1/domain/example.com",
            rdap_body(real_body("rdap-domain-verisign.json")));
    forward("/domain/example.cz", "/cz/domain/example.cz", rdap_body(real_body("rdap-domain-cznic.json")));
    json no_status = parse_json(real_body("rdap-domain-verisign.json"));
    no_status.erase("status");
    forward("/domain/www.example.org", "/org/domain/www.example.org", rdap_body(dump_json(no_status)));

    struct Case {
        std::string target;
        std::string type;
        std::string normalised;
        std::string summary;
        // Typed as json rather than string so that a row can expect null, as the two rows without
        // a port43 value do.
        json handle;
        json port43;
        std::optional<std::string> registrar_edge;
    };
    // The name appears twice in a row that uses it: inside the summary text and as the target of
    // the registrar edge.
    const std::string iana = "RESERVED-Internet Assigned Numbers Authority";
    const std::vector<Case> cases = {
        {"EXAMPLE.com", "domain", "example.com",
         "Registrar: " + iana +
             " | Created: 1995-08-14T04:00:00Z | Expires: 2021-08-13T04:00:00Z | Status: client delete "
             "prohibited, "
             "client transfer prohibited, client update prohibited",
         "2336799_DOMAIN_COM-VRSN", nullptr, iana},
        // The registrar entity has no vCard: no name, no edge.
        {"example.cz", "domain", "example.cz",
         "Registrar: Unknown Registrar | Created: 2004-08-30T22:55:00+00:00 | Expires: "
         "2019-08-30T12:00:00+00:00 | "
         "Status: active",
         "example.cz", "whois.nic.cz", std::nullopt},
        // A URL is asked about by its host; no status list reads "Active".
        {"https://www.example.org:8443/path?q=1", "url", "www.example.org",
         "Registrar: " + iana +
             " | Created: 1995-08-14T04:00:00Z | Expires: 2021-08-13T04:00:00Z | Status: Active",
         "2336799_DOMAIN_COM-VRSN", nullptr, iana},
    };
    // One const provider serves all the rows and the extra runs below, so a run must not leave
    // state that changes the next one.
    const RDAPProvider rdap = provider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const ProviderResult result = rdap.run(c.target, c.type, "case-7");
        // ASSERT ends the whole test, not just this row. That is needed here and at the size check
        // below, because findings[0] on an empty vector is undefined behaviour.
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        EXPECT_EQ(result.provider_id, "rdap_registration");
        EXPECT_EQ(result.target, c.normalised);
        EXPECT_FALSE(result.error_message);
        ASSERT_EQ(result.findings.size(), 1u);
        const Finding& f = result.findings[0];
        EXPECT_EQ(f.category, "Registration Data (RDAP)");
        EXPECT_EQ(f.title, "Domain Registration & Registrar");
        EXPECT_EQ(f.summary_value, c.summary);
        EXPECT_EQ(f.target_value, c.normalised);
        EXPECT_EQ(f.case_id, "case-7");
        EXPECT_EQ(f.provider, "Authoritative RDAP Registration Service");
        // The source is the redirector's address, the one that was asked, not the registry URL
        // that finally answered.
        EXPECT_EQ(f.source_url, redirector() + "/domain/" + c.normalised);
        EXPECT_EQ(f.confidence, ConfidenceLevel::CONFIRMED);
        EXPECT_EQ(f.verification_status, VerificationStatus::VERIFIED);
        EXPECT_EQ(
            f.limitations,
            "Registration records indicate administrative custodian, not proven identity or ownership.");

        std::vector<std::string> keys;
        for (const auto& item : f.raw_data.items()) keys.push_back(item.key());
        // The list is compared in order, so it also pins the order in which the provider writes
        // the members. All five are expected even where the value is null or an empty list, which
        // lets the lookups below read them by name.
        EXPECT_EQ(keys, (std::vector<std::string>{"registrar", "events", "status", "handle", "port43"}));
        EXPECT_EQ(f.raw_data["handle"], c.handle);
        EXPECT_EQ(f.raw_data["port43"], c.port43);

        // The optional drives both outcomes: a name demands exactly one edge from the domain to
        // that registrar, and nullopt demands that there is none, even though the summary then
        // says "Unknown Registrar".
        if (c.registrar_edge) {
            ASSERT_EQ(result.relationships.size(), 1u);
            const Relationship& edge = result.relationships[0];
            EXPECT_EQ(edge.source_node, c.normalised);
            EXPECT_EQ(edge.target_node, *c.registrar_edge);
            EXPECT_EQ(edge.relationship_type, RelationshipType::ASSOCIATED_DOMAIN);
            // The edge refers to its finding by id, so the claimed relationship can be traced back
            // to the record that supports it.
            EXPECT_EQ(edge.evidence_finding_id, f.id);
            EXPECT_EQ(edge.confidence, "Confirmed");
            EXPECT_EQ(edge.provenance_source, "Authoritative RDAP Registration Service");
            EXPECT_EQ(edge.case_id, "case-7");
        } else {
            EXPECT_TRUE(result.relationships.empty());
        }
    }

    // The whole event map in answer order, and the status list as given.
    const ProviderResult com = rdap.run("example.com", "domain");
    // The answer's events become one object keyed by action. The summary shows only the
    // registration and expiration dates, so the third entry, the database update, can be checked
    // only here.
    EXPECT_EQ(dump_json(com.findings.at(0).raw_data["events"]),
              R"({"registration": "1995-08-14T04:00:00Z", "expiration": "2021-08-13T04:00:00Z", )"
              R"("last update of RDAP database": "2021-06-08T09:58:51Z"})");
    EXPECT_EQ(com.findings.at(0).raw_data["status"].size(), 3u);
    // The raw data keeps an empty list where the answer had no status. The word "Active" belongs
    // to the summary alone and must not leak into the stored evidence.
    EXPECT_EQ(rdap.run("www.example.org", "domain").findings.at(0).raw_data["status"], json::array());

    // Every query went to the redirector with the RDAP media types, then on
    // to the registry.
    const auto requests = server_.requests();
    // The server records requests in order of arrival, so the first two belong to the first row:
    // one to the redirector, one to the registry. The size is asserted before indexing.
    ASSERT_GE(requests.size(), 2u);
    // The row asked for EXAMPLE.com, so the lower-case path shows that the name is normalised
    // before the query and not just in the result.
    EXPECT_EQ(requests[0].path, "/domain/example.com");
    EXPECT_EQ(requests[0].header("Host"), "rdap.test:" + std::to_string(server_.port()));
    EXPECT_EQ(requests[0].header("Accept"), "application/rdap+json, application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), DEFAULT_USER_AGENT);
    EXPECT_EQ(requests[1].path, "/com/v1/domain/example.com");
    EXPECT_EQ(requests[1].header("Host"), "registry.test:" + std::to_string(server_.port()));
}

TEST_F(RdapFixture, NetworkAllocationsOfRealRegistries) {
    const std::string arin = real_body("rdap-ip-arin.json");
    const std::string ripe = real_body("rdap-ip-ripe.json");
    forward("/ip/74.125.225.229", "/registry/ip/74.125.225.229", rdap_body(arin));
    // Answered directly under the redirector's name, without a second hop, so the provider has to
    // work whether or not a redirect comes.
    server_.route("GET", "/ip/62.239.237.1", rdap_body(ripe));
    // The route is spelled in the compressed lower-case form. A query with the target as typed,
    // 2A00:1450:4001:080B::200E, would ask for a different path, so this row also proves the
    // rewriting: 080B loses its leading zero.
    server_.route("GET", "/ip/2a00:1450:4001:80b::200e", rdap_body(R"({"handle": "2A00:1450::/29"})"));

    struct Case {
        std::string target;
        std::string type;
        std::string normalised;
        std::string summary;
        std::string body;
    };
    const std::vector<Case> cases = {
        {" 74.125.225.229 ", "ipv4", "74.125.225.229",
         "Network: GOOGLE (NET-74-125-0-0-1) | Range: 074.125.000.000 - 074.125.255.255 | Version: v4", arin},
        {"62.239.237.1", "ipv4", "62.239.237.1",
         "Network: BT-CORPORATE (62.239.237.0 - 62.239.237.255) | Range: 62.239.237.0/32 - 62.239.237.255/32 "
         "| "
         "Version: v4",
         ripe},
        // An IPv6 address with the type "ipv4" (as the IP tool page passes it)
        // is still an address query; missing members read as unknown.
        {"2A00:1450:4001:080B::200E", "ipv4", "2a00:1450:4001:80b::200e",
         "Network: Unknown Network (2A00:1450::/29) | Range: Unknown Range | Version: ",
         R"({"handle": "2A00:1450::/29"})"},
    };
    const RDAPProvider rdap = provider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const ProviderResult result = rdap.run(c.target, c.type);
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        EXPECT_EQ(result.target, c.normalised);
        ASSERT_EQ(result.findings.size(), 1u);
        const Finding& f = result.findings[0];
        EXPECT_EQ(f.title, "IP Network Allocation (RIR)");
        EXPECT_EQ(f.summary_value, c.summary);
        EXPECT_EQ(f.raw_data, parse_json(c.body));  // the whole answer, in its order
        EXPECT_EQ(f.source_url, redirector() + "/ip/" + c.normalised);
        EXPECT_EQ(f.confidence, ConfidenceLevel::CONFIRMED);
        EXPECT_EQ(f.verification_status, VerificationStatus::VERIFIED);
        EXPECT_EQ(
            f.limitations,
            "RIR network allocations reflect IP custodian / LIR assignment, not specific physical end-user.");
        // An allocation names a custodian of the address block, and no relationship is drawn from
        // it.
        EXPECT_TRUE(result.relationships.empty());
    }
    // Compares the serialised text as well, where a change in member order would show. Parsing and
    // dumping the fixture on the expected side removes differences in white space.
    EXPECT_EQ(dump_json(rdap.run("74.125.225.229", "ipv4").findings.at(0).raw_data),
              dump_json(parse_json(arin)));
}

TEST_F(RdapFixture, UnregisteredDomainIsAFindingNotAFailure) {
    forward("/domain/unregistered.example", "/domain/unregistered.example",
            rdap_body(R"({"errorCode": 404, "title": "Not Found"})", 404));
    const ProviderResult result = provider().run("unregistered.example", "domain", "c1");
    // A 404 is an answer about the object, so the run succeeds and carries a finding. The other
    // HTTP errors tested below, 429 and 500, fail the run instead.
    ASSERT_TRUE(result.success);
    ASSERT_EQ(result.findings.size(), 1u);
    const Finding& f = result.findings[0];
    EXPECT_EQ(f.category, "Registration Data (RDAP)");
    EXPECT_EQ(f.title, "RDAP Status");
    EXPECT_EQ(f.summary_value, "Object Not Found (404) or Unregistered");
    // Only the status code is kept; the errorCode and title of the registry's own body are not
    // copied.
    EXPECT_EQ(dump_json(f.raw_data), R"({"status_code": 404})");
    EXPECT_EQ(f.source_url, redirector() + "/domain/unregistered.example");
    EXPECT_EQ(f.confidence, ConfidenceLevel::CONFIRMED);
    // The confidence is the same as for a record, but the verification is OBSERVED rather than
    // VERIFIED. Code that tells the two kinds of finding apart by confidence alone would mix them
    // up.
    EXPECT_EQ(f.verification_status, VerificationStatus::OBSERVED);
    EXPECT_EQ(f.limitations, "Target may be unregistered, private TLD, or registry does not publish RDAP.");
    EXPECT_TRUE(result.relationships.empty());
}

TEST_F(RdapFixture, FailedAnswersAndTheirLogLines) {
    // The rows cover two kinds of failure. An HTTP error status gives a plain message and no error
    // log line. Unusable content gives a message starting "RDAP collection error: " and one error
    // line.
    struct Case {
        std::string target;
        std::string type;
        FixtureResponse answer;
        std::string message;  // the failed result's message (a prefix where marked)
        bool logged;          // at error level, as "RDAP provider exception for ..."
        bool prefix = false;
    };
    // A registrar entity whose vCard "fn" value is not text.
    const std::string numeric_registrar =
        R"({"entities": [{"roles": ["registrar"], "vcardArray": ["vcard", [["version", {}, "text", "4.0"], )"
        R"(["fn", {}, "text", 146]]]}]})";
    // The opening quote is never closed, so the text is invalid JSON wherever it is cut. If the
    // size limit were not reported first, this row would end in a parse error instead.
    FixtureResponse endless = rdap_body(R"({"handle": ")" + std::string(1 << 16, 'x'));
    endless.endless_body = true;
    // 1 GiB is 128 times the 8 MiB cap, yet it compresses to roughly a thousandth of that. The cap
    // therefore has to count the expanded bytes, since the compressed ones would pass under it.
    FixtureResponse bomb = FixtureResponse::gzip_bomb(std::size_t{1} << 30);
    const std::vector<Case> cases = {
        {"limited.example", "domain", rdap_body("{}", 429), "RDAP query returned HTTP 429", false},
        {"broken.example", "domain", rdap_body("oops", 500), "RDAP query returned HTTP 500", false},
        {"html.example", "domain", FixtureResponse::text("<html>busy</html>", 200, "text/html"),
         "RDAP collection error: unexpected RDAP answer: not valid JSON (line 1, column 1: ", true, true},
        {"list.example", "domain", rdap_body("[1, 2]"),
         "RDAP collection error: unexpected RDAP answer: the answer is not an object", true},
        {"entities.example", "domain", rdap_body(R"({"entities": {"roles": ["registrar"]}})"),
         "RDAP collection error: unexpected RDAP answer: 'entities' is not a list", true},
        {"registrar.example", "domain", rdap_body(numeric_registrar),
         "RDAP collection error: unexpected RDAP answer: the registrar name is not text", true},
        {"status.example", "domain", rdap_body(R"({"status": ["active", {"code": 1}]})"),
         "RDAP collection error: unexpected RDAP answer: a status is not text", true},
        {"events.example", "domain",
         rdap_body(R"({"events": [{"eventAction": "registration", "eventDate": 1}]})"),
         "RDAP collection error: unexpected RDAP answer: 'eventDate' is not text", true},
        {"198.51.100.7", "ipv4", rdap_body(R"({"name": ["NET-1"], "handle": "NET-198-51-100-0-1"})"),
         "RDAP collection error: unexpected RDAP answer: 'name' is not text", true},
        // Copying so deep a status list would exhaust the stack.
        {"deep.example", "domain",
         rdap_body(R"({"status": )" + std::string(200000, '[') + std::string(200000, ']') + "}"),
         "RDAP collection error: unexpected RDAP answer: not valid JSON (JSON text nests deeper than 1000 "
         "levels)",
         true},
        // Endless and compressed answers stop at the cap, with a clear error
        // rather than a parse error of the cut text.
        {"huge.example", "domain", endless, "RDAP collection error: answer larger than 8 MiB", true},
        {"bomb.example", "domain", bomb, "RDAP collection error: answer larger than 8 MiB", true},
    };
    for (const Case& c : cases) {
        // The path has to match the one the provider builds from the type, or the row would fail
        // for want of a route and not for its prepared answer.
        const std::string kind = c.type == "domain" ? "/domain/" : "/ip/";
        forward(kind + c.target, "/r/" + c.target, c.answer);
    }
    const RDAPProvider rdap = provider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Created inside the loop and before the run, so each row sees only the lines logged by
        // its own query.
        const LogCapture logs;
        const ProviderResult result = rdap.run(c.target, c.type);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.findings.empty());
        ASSERT_TRUE(result.error_message);
        if (c.prefix) {
            EXPECT_TRUE(result.error_message->starts_with(c.message)) << *result.error_message;
        } else {
            EXPECT_EQ(*result.error_message, c.message);
        }
        // Words about the answer, never the JSON library's own message.
        EXPECT_EQ(result.error_message->find("json.exception"), std::string::npos) << *result.error_message;
        const auto errors = logs.messages(LogLevel::Error);
        if (c.logged) {
            // The log line must repeat the result's message without its 23-character prefix. For
            // list.example the remainder is "unexpected RDAP answer: the answer is not an object".
            // Taking it from the actual message also covers the HTML row, whose full text the
            // table does not hold.
            const std::string error =
                result.error_message->substr(std::string("RDAP collection error: ").size());
            EXPECT_EQ(errors,
                      std::vector<std::string>{"RDAP provider exception for " + c.target + ": " + error});
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST_F(RdapFixture, RedirectIntoABlockedAddressIsRefusedAndNeverRequested) {
    // A server on a loopback address the policy does not allow.
    FixtureHttpServer internal;
    // The second server has a good record ready, so following the redirect would give a successful
    // result and make the mistake visible.
    internal.route("GET", "/domain/example.com", rdap_body(real_body("rdap-domain-verisign.json")));
    const std::string blocked = internal.url("/domain/example.com");
    // The first hop is allowed and the second is not, so the destination check has to run again
    // for the redirect's target, not just for the URL first asked.
    server_.route("GET", "/domain/example.com", FixtureResponse::redirect(blocked, 307));

    const LogCapture logs;
    const ProviderResult result = provider().run("example.com", "domain");
    const std::string refusal =
        "Security block: Loopback address (" + internal.address() + ") is not permitted.";
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, "RDAP collection error: " + refusal);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{"RDAP provider exception for example.com: " + refusal});
    // One request for the redirect and none at the target: the refusal comes before anything is
    // sent there, not after its answer is read.
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(internal.request_count(), 0u);
}

TEST_F(RdapFixture, CancelledTokenSendsNothing) {
    // The route would answer with a valid record, so only the cancelled token can explain the
    // failure.
    server_.route("GET", "/domain/example.com", rdap_body(real_body("rdap-domain-verisign.json")));
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    // The token is cancelled before the run starts, so it must be looked at before the first
    // request. The nullopt stands for the case id that precedes it in the argument list.
    const ProviderResult result = provider().run("example.com", "domain", std::nullopt, token);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, std::string("RDAP collection error: ") + kCancelledMessage);
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST(RdapProvider, AcceptsDomainsUrlsAndAddresses) {
    // Needs no fixture server, because the id, the name and the type check are answered without a
    // query.
    const RDAPProvider rdap;
    EXPECT_EQ(rdap.provider_id(), "rdap_registration");
    EXPECT_EQ(rdap.name(), "Authoritative RDAP Registration Service");
    for (const char* type : {"domain", "url", "ipv4", "ipv6"})
        EXPECT_TRUE(rdap.is_target_supported(type)) << type;
    // Types are matched exactly, including case: "IPv4" is refused although "ipv4" is accepted, so
    // callers must pass the lower-case form.
    for (const char* type : {"email", "username", "unknown", "IPv4", ""})
        EXPECT_FALSE(rdap.is_target_supported(type)) << type;
}

}  // namespace
}  // namespace tz
