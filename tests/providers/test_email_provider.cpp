// The e-mail provider end to end: MX, SPF and DMARC against nsd on loopback,
// the breach lookup against an HTTPS fixture answering for the breach service.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/config/constants.h"
#include "app/core/text_utils.h"
#include "app/providers/email_provider.h"
#include "tests/providers/provider_test_env.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"

namespace tz {
namespace {

using test::DebugLogCapture;
using test::FixtureHttpServer;
using test::FixtureResponse;
using test::titles;

// Runs the e-mail provider as a whole and checks its findings, relationship edges, log lines and
// outgoing breach requests. The fixture's provider() ties the parts together: it points DNS and
// the breach URL at local servers and hands over a key callback that counts its reads. A test then
// calls run() and reads the findings by position: syntax, mail exchangers, policies, breach
// lookup. When the breach lookup fails without an HTTP status to report, its finding is left out,
// so three findings instead of four is itself an expected result. A log capture has to exist
// before the run whose lines it checks.
constexpr char kDisplayName[] = "Email Infrastructure & Defensive Configuration Inspector";
constexpr char kLogger[] = "app.providers.email_provider";
constexpr char kKey[] = "k3y-5ecret-0f-the-analyst";
// The '@' of the address must arrive percent-encoded as %40. The route is registered under this
// encoded form and the recorded request path is compared with it, so a provider that sent a bare
// '@' would fail both.
constexpr char kBreachPath[] = "/api/v3/breachedaccount/alice%40example.test";
// Times are in seconds. They are short so that a lookup that gets no answer ends quickly; tests
// that wait for a timeout on purpose pass even smaller values.
const EmailTimings kFast{.dns = {.per_try = 0.5, .lifetime = 1.5}, .breach_timeout = 3.0};

// The provider connects to the fixture under the real host name, so the TLS server has to be set
// up for that name. The client side of the same arrangement is trust_test_ca() on network_.
test::FixtureServerOptions breach_service_options() {
    test::FixtureServerOptions options;
    options.tls = true;
    options.dns_names = {"haveibeenpwned.com"};
    return options;
}

// The breach service on loopback, the name servers of the test zones, and a
// key source that counts its reads.
class EmailProviderTest : public ::testing::Test {
protected:
    // Has to come before the test bodies, because the default argument of provider() dereferences
    // provider_dns_server().
    void SetUp() override { REQUIRE_PROVIDER_DNS(); }

    // Builds a provider from the current state of network_, so a host mapping must be changed
    // before this call, not after it. The key is handed out by a callback instead of being stored,
    // which lets tests count reads. That callback captures this, so the provider must not outlive
    // the fixture.
    EmailProvider provider(std::optional<std::string> key, std::string breach_api = "",
                           DnsServerAddress dns = test::provider_dns_server()->server(),
                           EmailTimings timings = kFast) {
        // Replaces the server list on each call, so a name server passed by one call does not
        // carry over to the next.
        network_.overrides.dns_servers = {dns};
        EmailEndpoints endpoints;
        // The URL keeps the public host name and takes only the port from the fixture; network_
        // maps the name to the loopback address. Using the loopback address in the URL would no
        // longer match the name the TLS fixture is set up for.
        endpoints.breach_api =
            breach_api.empty() ? "https://haveibeenpwned.com:" + std::to_string(breach_.port()) : breach_api;
        return EmailProvider(
            network_.context(), endpoints,
            [this, key] {
                // Counts the read even when the key is absent or empty, so a run without a key
                // still adds one.
                ++key_reads_;
                return key;
            },
            timings);
    }

    // Keeps only lines from the provider's own logger, as "LEVEL message", so lines from other
    // loggers cannot disturb an exact comparison. Checks for a leaked key go through
    // logs.records() instead, which covers the other loggers too.
    std::vector<std::string> provider_logs(const test::LogCapture& logs) const {
        std::vector<std::string> out;
        for (const auto& r : logs.records())
            if (r.logger == kLogger) out.push_back(std::string(level_name(r.level)) + " " + r.message);
        return out;
    }

    // Must stay declared before network_: members are initialized in declaration order, and the
    // initializer of network_ asks this server for its address.
    FixtureHttpServer breach_{breach_service_options()};
    test::TestNetwork network_ = [this] {
        test::TestNetwork n;
        n.host("haveibeenpwned.com", breach_.address()).trust_test_ca();
        return n;
    }();
    // GoogleTest builds a new fixture object for each test, so the count starts at zero and covers
    // all providers made within one test.
    std::atomic<int> key_reads_{0};
};

TEST_F(EmailProviderTest, WithoutKeyChecksSyntaxMailExchangersAndPolicies) {
    DebugLogCapture logs;
    // The spaces around the address and the capitals in its domain are deliberate: the target
    // expected below is trimmed and has a lower-case domain.
    const ProviderResult result =
        provider(std::nullopt).run(" alice@Example.TEST ", "email", std::string("case-3"));

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "email_checks");
    EXPECT_EQ(result.target, "alice@example.test");
    EXPECT_EQ(titles(result), (std::vector<std::string>{
                                  "Email Syntax & Structure", "Mail Exchanger (MX) Records",
                                  "SPF & DMARC Spoofing Protection", "Authorized Breach / Exposure Lookup"}));
    for (const Finding& f : result.findings) {
        SCOPED_TRACE(f.title);
        EXPECT_EQ(f.case_id, "case-3");
        EXPECT_EQ(f.target_value, "alice@example.test");
        EXPECT_EQ(f.category, "Email Infrastructure & Exposure");
    }

    const Finding& syntax = result.findings[0];
    EXPECT_EQ(syntax.summary_value, "Valid Syntax: alice@example.test | Local: alice | Domain: example.test");
    EXPECT_EQ(dump_json(syntax.raw_data),
              R"({"email": "alice@example.test", "local_part": "alice", "domain": "example.test"})");
    EXPECT_EQ(syntax.provider, kDisplayName);
    EXPECT_FALSE(syntax.source_url);
    EXPECT_EQ(syntax.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(syntax.verification_status, VerificationStatus::VERIFIED);
    EXPECT_FALSE(syntax.limitations);

    const Finding& mx = result.findings[1];
    const auto records = mx.raw_data.at("mx_records").get<std::vector<std::string>>();
    // The order of records in a DNS answer is not fixed, so the list is sorted before comparing.
    // The summary below is built from the unsorted list because it must follow the order the
    // provider stored.
    EXPECT_EQ(test::sorted(records),
              (std::vector<std::string>{"10 mail.example.test.", "20 backup-mx.example.test."}));
    EXPECT_EQ(mx.summary_value, "Configured (2 MX records): " + records[0] + ", " + records[1]);
    EXPECT_EQ(mx.source_url, "dns://example.test/MX");
    EXPECT_EQ(mx.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(mx.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(mx.limitations, "Indicates legitimate mail routing infrastructure is active for domain.");
    ASSERT_EQ(result.relationships.size(), 2u);
    std::vector<std::string> exchanges;
    for (const Relationship& e : result.relationships) {
        exchanges.push_back(e.target_node);
        EXPECT_EQ(e.relationship_type, RelationshipType::ADVERTISES_MX);
        EXPECT_EQ(e.source_node, "example.test");
        // Ties the edge to the MX finding of this same run, so a user of the result can get from
        // an exchanger back to its evidence.
        EXPECT_EQ(e.evidence_finding_id, mx.id);
        EXPECT_EQ(e.confidence, "Confirmed");
        EXPECT_EQ(e.provenance_source, kDisplayName);
        EXPECT_EQ(e.case_id, "case-3");
    }
    // An edge names the bare host: the stored record "10 mail.example.test." loses its preference
    // and its trailing dot.
    EXPECT_EQ(test::sorted(exchanges),
              (std::vector<std::string>{"backup-mx.example.test", "mail.example.test"}));

    const Finding& policies = result.findings[2];
    EXPECT_EQ(policies.summary_value,
              "SPF: v=spf1 include:_spf.example.test -all... | DMARC: v=DMARC1; p=reject...");
    // Compares the serialized text, so the order of the keys counts as well as their values.
    EXPECT_EQ(dump_json(policies.raw_data),
              R"({"spf": "v=spf1 include:_spf.example.test -all", "dmarc": "v=DMARC1; p=reject"})");
    EXPECT_EQ(policies.source_url, "dns://example.test/TXT");
    EXPECT_EQ(policies.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(policies.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(policies.limitations, "Evaluates domain-level spoofing and phishing resistance configuration.");

    const Finding& breach = result.findings[3];
    EXPECT_EQ(breach.summary_value, "Feature Inactive (Requires Authorized HIBP API Key in Settings).");
    EXPECT_EQ(dump_json(breach.raw_data), R"({"status": "api_key_required"})");
    EXPECT_EQ(breach.provider, "Authorized Exposure Registry");
    EXPECT_FALSE(breach.source_url);
    EXPECT_EQ(breach.confidence, ConfidenceLevel::HIGH);
    EXPECT_EQ(breach.verification_status, VerificationStatus::OBSERVED);
    EXPECT_EQ(breach.limitations,
              "In compliance with security standards, breach checks require an authorized commercial API key "
              "(Settings -> API Keys). No mock or fabricated data is presented.");

    // Without a key the lookup ends before any request, yet the callback has run once, since that
    // read is how the provider learns that no key is set.
    EXPECT_EQ(breach_.request_count(), 0u);
    EXPECT_EQ(key_reads_, 1);
    EXPECT_TRUE(provider_logs(logs).empty());

    // An empty stored key is no key either.
    const ProviderResult blank = provider(std::string()).run("alice@example.test", "email");
    EXPECT_EQ(blank.findings.back().title, "Authorized Breach / Exposure Lookup");
    EXPECT_EQ(breach_.request_count(), 0u);
}

// Runs one table through three shapes of domain: many exchangers, an existing name with no mail
// data, and a name that does not exist. The last two give the same findings and differ only in the
// log.
TEST_F(EmailProviderTest, DomainShapesOfTheDnsChecks) {
    struct Case {
        std::string address;
        std::string target;
        std::string mx_prefix;  // the MX summary up to the records
        // Zero selects the branch for a domain without exchangers; the other branch spells out its
        // three shown records itself.
        std::size_t mx_shown;
        std::size_t edges;
        std::string spf;
        std::string dmarc;
        std::vector<std::string> logs;
    };
    // In the first case the SPF text has 59 characters and so survives the 60-character cut whole,
    // while the DMARC text has 69 and is cut after "providers.t". The raw data must still hold
    // both in full.
    const std::vector<Case> cases = {
        // Five exchangers: three named, three edges; the local part keeps its case.
        {"Bob.Smith+tag@Providers.TEST",
         "Bob.Smith+tag@providers.test",
         "Configured (5 MX records): ",
         3,
         3,
         "v=spf1 ip4:192.0.2.0/24 \" \"include:_spf.providers.test ~all",
         "v=DMARC1; p=quarantine; rua=mailto:dmarc-reports@providers.test; fo=1",
         {}},
        // No mail exchanger (no data), no SPF record, no DMARC name.
        {"carol@bare.providers.test",
         "carol@bare.providers.test",
         "",
         0,
         0,
         "Not Configured",
         "Not Configured",
         {}},
        // A domain that does not exist: the MX failure is logged, the run goes on.
        {"dave@missing.example.test",
         "dave@missing.example.test",
         "",
         0,
         0,
         "Not Configured",
         "Not Configured",
         {"DEBUG MX lookup failed for missing.example.test: The DNS query name does not exist: "
          "missing.example.test."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        DebugLogCapture logs;
        const ProviderResult result = provider(std::nullopt).run(c.address, "email");
        ASSERT_TRUE(result.success);
        EXPECT_EQ(result.target, c.target);
        ASSERT_EQ(result.findings.size(), 4u);
        const Finding& mx = result.findings[1];
        const auto records = mx.raw_data.at("mx_records").get<std::vector<std::string>>();
        if (c.mx_shown == 0) {
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(mx.summary_value, "No MX records found for domain. Inbound email may fail or bounce.");
            EXPECT_EQ(mx.verification_status, VerificationStatus::OBSERVED);
            EXPECT_FALSE(mx.limitations);
            EXPECT_EQ(mx.source_url, "dns://" + c.target.substr(c.target.rfind('@') + 1) + "/MX");
        } else {
            ASSERT_EQ(records.size(), 5u);
            // Five records are counted and stored but three are listed, in the order of the raw
            // data.
            EXPECT_EQ(mx.summary_value, c.mx_prefix + records[0] + ", " + records[1] + ", " + records[2]);
            std::vector<std::string> expected_edges;
            // "20 MX2.Providers.TEST." points at mx2.providers.test, and so on.
            for (std::size_t i = 0; i < c.edges; ++i) {
                // Takes the first digit of the preference as the host number, so the test zone
                // must keep the two in step: preference 20 belongs to mx2. The edges are compared
                // unsorted and must follow the first three stored records.
                expected_edges.push_back("mx" + records[i].substr(0, 1) + ".providers.test");
            }
            std::vector<std::string> edges;
            for (const auto& e : result.relationships) edges.push_back(e.target_node);
            EXPECT_EQ(edges, expected_edges);
        }
        EXPECT_EQ(result.relationships.size(), c.edges);
        const Finding& policies = result.findings[2];
        EXPECT_EQ(policies.raw_data.at("spf"), c.spf);
        EXPECT_EQ(policies.raw_data.at("dmarc"), c.dmarc);
        // Each text cut to 60 characters, and "..." after it in any case.
        EXPECT_EQ(policies.summary_value,
                  "SPF: " + c.spf.substr(0, 60) + "... | DMARC: " + c.dmarc.substr(0, 60) + "...");
        // An exact comparison, so it also proves silence: a name without MX data logs nothing, and
        // for the missing domain the failed policy lookups add no line to that of the MX lookup.
        EXPECT_EQ(provider_logs(logs), c.logs);
    }
}

// A name server that stays silent must not fail the run. The result reads like that of a domain
// without records, and only the debug line tells the two apart.
TEST_F(EmailProviderTest, DnsTimeoutCountsAsNoRecordsAndTheRunSucceeds) {
    test::SilentUdpServer silent;
    DebugLogCapture logs;
    // Only the DNS times are given, so the breach timeout keeps its default, which does not matter
    // without a key. A try lasts 0.05 s within a lifetime of 0.15 s, and the message expected
    // below quotes the lifetime, not the single try.
    const ProviderResult result =
        provider(std::nullopt, "", silent.server(), {.dns = {.per_try = 0.05, .lifetime = 0.15}})
            .run("alice@example.test", "email");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.findings[1].summary_value,
              "No MX records found for domain. Inbound email may fail or bounce.");
    EXPECT_EQ(result.findings[2].summary_value, "SPF: Not Configured... | DMARC: Not Configured...");
    EXPECT_EQ(provider_logs(logs),
              std::vector<std::string>{"DEBUG MX lookup failed for example.test: The DNS "
                                       "operation timed out after 0.15 seconds"});
}

// Seven breaches, the fourth without a name, built from the recorded answer.
std::string seven_breaches() {
    const json recorded = parse_json(test::read_file(test::real_fixture("hibp-breachedaccount-full.json")));
    json out = json::array();
    for (int i = 0; i < 7; ++i) {
        // Alternates between the first two recorded breaches, so the recording needs at least two
        // entries. Copying real entries keeps their other fields in the answer.
        json breach = recorded[static_cast<std::size_t>(i % 2)];
        breach["Name"] = "Breach" + std::to_string(i + 1);
        // Index 3 is the fourth entry, which the provider is expected to list as "Unknown" instead
        // of dropping it or rejecting the whole answer.
        if (i == 3) breach.erase("Name");
        out.push_back(breach);
    }
    return dump_json(out);
}

TEST_F(EmailProviderTest, BreachLookupAnswers) {
    // Following the redirect would carry the request, and possibly the key header, to another
    // server. This one exists so that its request count can prove that did not happen.
    FixtureHttpServer elsewhere;  // a redirect target that must never be asked
    elsewhere.route("GET", "/steal", FixtureResponse::text("ok"));
    struct Case {
        std::string label;
        FixtureResponse answer;
        std::string title;  // empty: no breach finding
        std::string summary;
        std::string raw_data;
        bool site_url;
        ConfidenceLevel confidence;
        VerificationStatus verification;
        std::optional<std::string> limitations;
        std::string log_prefix;  // of the one debug line, when expected
    };
    const std::string limitation =
        "Only breach titles and public incident dates are referenced. Passwords/hashes are NEVER fetched.";
    // Opens a list, an object and a string and closes none of them, starting with 65536 letters.
    // As the body never ends, the provider has to stop reading by itself; the expected log line
    // puts that limit at 8 MiB.
    FixtureResponse endless = FixtureResponse::json(R"([{"Name": ")" + std::string(1 << 16, 'n'));
    endless.endless_body = true;
    // The answers fall into three groups. A readable list or a 404 is a verified result, 404
    // meaning no exposure. Other statuses give a failed finding that carries the code. A body that
    // cannot be used gives no finding but one debug line, and the confidence and verification in
    // those rows are fillers that are not compared. With seven breaches the summary names five,
    // while the raw data keeps all seven.
    const std::vector<Case> cases = {
        {"recorded answer",
         FixtureResponse::json(test::read_file(test::real_fixture("hibp-breachedaccount-full.json"))),
         "Authorized Exposure Lookup (2 Breaches)",
         "Exposure Observed: 2 public incident(s) recorded: Adobe, Badoo",
         R"({"breaches": ["Adobe", "Badoo"]})", true, ConfidenceLevel::HIGH, VerificationStatus::VERIFIED,
         limitation, ""},
        {"seven breaches", FixtureResponse::json(seven_breaches()), "Authorized Exposure Lookup (7 Breaches)",
         "Exposure Observed: 7 public incident(s) recorded: Breach1, Breach2, Breach3, Unknown, Breach5",
         R"({"breaches": ["Breach1", "Breach2", "Breach3", "Unknown", "Breach5", "Breach6", "Breach7"]})",
         true, ConfidenceLevel::HIGH, VerificationStatus::VERIFIED, limitation, ""},
        {"not pwned", FixtureResponse::text("", 404), "Authorized Exposure Lookup",
         "No exposure observed across monitored public incidents (404 Not Found).", R"({"breaches": []})",
         true, ConfidenceLevel::HIGH, VerificationStatus::VERIFIED, std::nullopt, ""},
        {"wrong key",
         FixtureResponse::json(
             R"({"statusCode": 401, "message": "Access denied due to invalid hibp-api-key."})", 401),
         "Authorized Exposure Lookup", "Service responded with HTTP 401", R"({"status_code": 401})", false,
         ConfidenceLevel::MEDIUM, VerificationStatus::FAILED, std::nullopt, ""},
        {"rate limited",
         FixtureResponse::json(
             R"({"statusCode": 429, "message": "Rate limit is exceeded. Try again in 2 seconds."})", 429),
         "Authorized Exposure Lookup", "Service responded with HTTP 429", R"({"status_code": 429})", false,
         ConfidenceLevel::MEDIUM, VerificationStatus::FAILED, std::nullopt, ""},
        {"redirect not followed", FixtureResponse::redirect(elsewhere.url("/steal")),
         "Authorized Exposure Lookup", "Service responded with HTTP 302", R"({"status_code": 302})", false,
         ConfidenceLevel::MEDIUM, VerificationStatus::FAILED, std::nullopt, ""},
        {"not JSON", FixtureResponse::text("<html>maintenance</html>"), "", "", "", false,
         ConfidenceLevel::HIGH, VerificationStatus::VERIFIED, std::nullopt, "DEBUG HIBP API query error: "},
        {"JSON but no list", FixtureResponse::json(R"({"Name": "Adobe"})"), "", "", "", false,
         ConfidenceLevel::HIGH, VerificationStatus::VERIFIED, std::nullopt,
         "DEBUG HIBP API query error: unexpected breach answer: the answer is not a list"},
        {"list of names", FixtureResponse::json(R"(["Adobe"])"), "", "", "", false, ConfidenceLevel::HIGH,
         VerificationStatus::VERIFIED, std::nullopt,
         "DEBUG HIBP API query error: unexpected breach answer: a breach is not an object"},
        {"name of another type", FixtureResponse::json(R"([{"Name": 7}])"), "", "", "", false,
         ConfidenceLevel::HIGH, VerificationStatus::VERIFIED, std::nullopt,
         "DEBUG HIBP API query error: unexpected breach answer: 'Name' is not text"},
        {"endless answer", endless, "", "", "", false, ConfidenceLevel::HIGH, VerificationStatus::VERIFIED,
         std::nullopt, "DEBUG HIBP API query error: answer larger than 8 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The server is shared by all the cases, so earlier requests are dropped to let the count
        // below stand for this run alone. That one request also shows that 429 and unusable
        // answers are not retried.
        breach_.clear_requests();
        breach_.route("GET", kBreachPath, c.answer);
        DebugLogCapture logs;
        const ProviderResult result = provider(std::string(kKey)).run("alice@example.test", "email");
        ASSERT_TRUE(result.success);

        ASSERT_EQ(breach_.request_count(), 1u);
        const auto request = breach_.requests()[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, kBreachPath);
        EXPECT_EQ(request.query, "truncateResponse=false");
        EXPECT_EQ(request.header("hibp-api-key"), kKey);
        EXPECT_EQ(request.header("user-agent"), DEFAULT_USER_AGENT);
        // Header names are case-insensitive, so they are lowered before counting. A second default
        // agent sent next to the provider's own would go unseen by the value check above but makes
        // this count two.
        EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                                [](const auto& h) { return to_lower(h.first) == "user-agent"; }),
                  1);
        EXPECT_FALSE(request.has_header("Cookie"));

        if (c.title.empty()) {
            EXPECT_EQ(titles(result).size(), 3u);
            const auto logged = provider_logs(logs);
            ASSERT_EQ(logged.size(), 1u);
            // Only the start is compared, because what follows the prefix for a body that is not
            // JSON is the parser's own wording.
            EXPECT_TRUE(logged[0].starts_with(c.log_prefix)) << logged[0];
        } else {
            ASSERT_EQ(result.findings.size(), 4u);
            const Finding& f = result.findings[3];
            EXPECT_EQ(f.title, c.title);
            EXPECT_EQ(f.summary_value, c.summary);
            EXPECT_EQ(dump_json(f.raw_data), c.raw_data);
            EXPECT_EQ(f.provider, "HaveIBeenPwned Official API");
            EXPECT_EQ(f.category, "Email Infrastructure & Exposure");
            EXPECT_EQ(f.source_url,
                      c.site_url ? std::optional<std::string>("https://haveibeenpwned.com") : std::nullopt);
            EXPECT_EQ(f.confidence, c.confidence);
            EXPECT_EQ(f.verification_status, c.verification);
            EXPECT_EQ(f.limitations, c.limitations);
            EXPECT_TRUE(provider_logs(logs).empty());
        }
        // Searches the lines of all captured loggers, then the serialized findings, since the key
        // could also slip out through a lower layer or a raw data field.
        for (const auto& r : logs.records()) EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.message;
        for (const auto& f : result.findings) EXPECT_EQ(dump_json(f.to_json()).find(kKey), std::string::npos);
    }
    // Checked after the loop so that it covers the redirect case along with the others.
    EXPECT_EQ(elsewhere.request_count(), 0u);
    EXPECT_EQ(key_reads_, static_cast<int>(cases.size()));  // read at each run
}

// Three lookups fail before any HTTP answer arrives. Each run must still succeed with its three
// DNS and syntax findings, and no log line may contain the key.
TEST_F(EmailProviderTest, FailedLookupsNeverShowTheKey) {
    DebugLogCapture logs;
    // A key that cannot be sent as a header value: nothing is sent.
    const ProviderResult bad_key =
        provider(std::string(kKey) + "\r\nX-Injected: 1").run("alice@example.test", "email");
    EXPECT_TRUE(bad_key.success);
    EXPECT_EQ(bad_key.findings.size(), 3u);
    EXPECT_EQ(breach_.request_count(), 0u);

    // A service that is gone, and one that does not speak TLS.
    std::string dead_address;
    {
        test::FixtureServerOptions options = breach_service_options();
        // provider() builds its URL from the port of breach_, so the vanished server must have
        // used the same port. Leaving the block destroys it, and its address remains with nobody
        // behind it.
        options.port = breach_.port();
        const FixtureHttpServer gone(options);
        dead_address = gone.address();
    }
    network_.host("haveibeenpwned.com", dead_address);
    EXPECT_EQ(provider(std::string(kKey)).run("alice@example.test", "email").findings.size(), 3u);
    FixtureHttpServer plain;
    // Replaces the mapping to the dead address. The port differs this time, so the URL is passed
    // explicitly, still under the public host name.
    network_.host("haveibeenpwned.com", plain.address());
    // A plain HTTP server may leave a TLS handshake waiting, so the breach timeout is cut to 0.5 s
    // while the DNS times stay as they are.
    const ProviderResult no_tls =
        provider(std::string(kKey), "https://haveibeenpwned.com:" + std::to_string(plain.port()),
                 test::provider_dns_server()->server(), {.dns = kFast.dns, .breach_timeout = 0.5})
            .run("alice@example.test", "email");
    EXPECT_TRUE(no_tls.success);
    EXPECT_EQ(no_tls.findings.size(), 3u);

    const auto logged = provider_logs(logs);
    // One capture spans the three runs, so three lines mean one for each failure.
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& line : logged) EXPECT_TRUE(line.starts_with("DEBUG HIBP API query error: ")) << line;
    for (const auto& r : logs.records()) EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.message;
}

TEST_F(EmailProviderTest, MalformedAddressFailsWithoutLogLookupOrKeyRead) {
    struct Case {
        std::string input;
        std::string message;
    };
    // The messages quote the address after normalizing: "Alice@Example" is reported as
    // "Alice@example", which shows that the domain is lowered before the syntax check. The last
    // case fails because a domain label may not begin with a hyphen.
    const std::vector<Case> cases = {
        {"not-an-email", "Email 'not-an-email' does not match standard RFC 5322 syntax."},
        {"Alice@Example", "Email 'Alice@example' does not match standard RFC 5322 syntax."},
        {"a b@example.test", "Email 'a b@example.test' does not match standard RFC 5322 syntax."},
        {"x@-bad.test", "Email 'x@-bad.test' does not match standard RFC 5322 syntax."},
    };
    DebugLogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A usable key is supplied on purpose, so that the zero reads below come from the early
        // exit and not from a missing key.
        const ProviderResult result = provider(std::string(kKey)).run(c.input, "email");
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error_message, c.message);
        EXPECT_TRUE(result.findings.empty());
    }
    EXPECT_TRUE(provider_logs(logs).empty());
    EXPECT_EQ(key_reads_, 0);
    EXPECT_EQ(breach_.request_count(), 0u);
}

TEST_F(EmailProviderTest, CancelledTokenFailsTheRun) {
    auto token = std::make_shared<CancellationToken>();
    // Cancelled before the run starts, so the outcome does not depend on timing.
    token->cancel();
    DebugLogCapture logs;
    const ProviderResult result =
        provider(std::string(kKey)).run("alice@example.test", "email", std::nullopt, token);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.target, "alice@example.test");
    // Unlike a failed lookup, cancelling fails the whole run: no findings or edges are handed
    // back, and the line is logged as an error instead of debug.
    EXPECT_EQ(result.error_message, "Investigation task was cancelled by user.");
    EXPECT_TRUE(result.findings.empty());
    EXPECT_TRUE(result.relationships.empty());
    EXPECT_EQ(provider_logs(logs),
              std::vector<std::string>{"ERROR Email Provider error on alice@example.test: "
                                       "Investigation task was cancelled by user."});
    EXPECT_EQ(breach_.request_count(), 0u);
}

// Uses plain TEST because nothing is looked up here, so it does not go through the fixture's check
// for the name servers.
TEST(EmailProviderContract, AcceptsEmailAddressesOnly) {
    const EmailProvider provider(test::TestNetwork().context(), {},
                                 [] { return std::optional<std::string>(); });
    EXPECT_EQ(provider.provider_id(), "email_checks");
    EXPECT_EQ(provider.name(), kDisplayName);
    EXPECT_TRUE(provider.is_target_supported("email"));
    // "Email" with a capital is in the list because the type is matched case-sensitively.
    for (const char* type : {"domain", "url", "username", "ipv4", "ipv6", "unknown", "Email"}) {
        EXPECT_FALSE(provider.is_target_supported(type)) << type;
    }
}

}  // namespace
}  // namespace tz
