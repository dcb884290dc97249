// The e-mail footprint provider end to end: every service it asks (profile,
// keyserver, breach service, profile sites) is one loopback HTTPS fixture under
// several host names, and the domain checks ask a local nsd server.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/providers/email_footprint_provider.h"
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
using test::RecordedRequest;
using test::TestNetwork;

// Runs the e-mail footprint provider and checks its findings, edges, log lines and the exact
// requests it sends. The fixture maps each service's host name to one server, starts the provider
// with matching endpoints, and lets a test replace single routes before it calls run(). Because
// one server receives everything, the recorded Host header is what tells the services apart. The
// name server is shared by the suite, while the HTTP server, its routes and its request list are
// new for each test.
const std::vector<std::string> HOSTS = {"gravatar.test", "keys.openpgp.test", "hibp.test",  "github.test",
                                        "gitlab.test",   "hn.test",           "reddit.test"};
// The local part holds a dot and a plus sign on purpose: both drop out of the derived handle
// "jdoenews". The digests and the encoded form below belong to this address and must change with
// it.
constexpr char ADDRESS[] = "j.doe+news@example.test";
// Also names the profile document, "/<digest>.json", so a wrong digest shows up as a missed route
// and not only in the raw data.
constexpr char MD5[] = "8499df527b09f6afb40359253b5536d9";
constexpr char SHA256[] = "696a642f4c2cd7b140dcc2109e955f3bd59367314d5345a3cbc9e965c6aaf29f";
// "+" becomes %2B and "@" becomes %40, while dots stay. A bare "+" in a query string could be read
// as a space.
constexpr char ENCODED[] = "j.doe%2Bnews%40example.test";
// A distinctive text, so that finding it in a log message or a header cannot be chance.
constexpr char KEY[] = "hibp-test-key-5f1e";

FixtureServerOptions services_options() {
    FixtureServerOptions options;
    options.tls = true;
    // The server's certificate has to be valid for each of these names, since the provider reaches
    // them all over https.
    options.dns_names = HOSTS;
    return options;
}

std::vector<std::string> titles(const ProviderResult& result) {
    std::vector<std::string> out;
    for (const Finding& f : result.findings) out.push_back(f.title);
    return out;
}

// Only the named sub-checks on.
EnabledSubchecks only(const std::vector<std::string>& keys) {
    EnabledSubchecks map;
    // Writes all keys out, the unwanted ones as false, because a key missing from the map counts
    // as on. only({}) therefore switches everything off, while an empty map switches everything
    // on.
    for (const std::string& key : EmailFootprintProvider::SUBCHECK_KEYS) {
        map[key] = std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    return map;
}

class EmailFootprintTest : public ::testing::Test {
protected:
    // Starts the name server once for all tests of the suite. The pointer stays null when nsd is
    // not installed, and SetUp then skips each test.
    static void SetUpTestSuite() {
        if (FixtureDnsServer::available()) dns_ = new FixtureDnsServer();
    }
    static void TearDownTestSuite() {
        delete dns_;
        dns_ = nullptr;
    }
    void SetUp() override {
        // Must come first, since the next line already dereferences the pointer.
        if (!dns_) GTEST_SKIP() << "nsd is not installed";
        ASSERT_TRUE(dns_->running()) << dns_->error();
        // All host names lead to the address of the same server.
        for (const std::string& host : HOSTS) net_.host(host, server_.address());
        net_.trust_test_ca().dns(dns_->server());
        // Taken last, once the hosts, the test CA and the name server are registered, so the
        // provider gets the complete network.
        context_ = net_.context();
    }

    std::string base(const std::string& host) const { return server_.url("", host); }
    EmailFootprintEndpoints endpoints() const {
        // The API endpoints carry the server's port because they are requested. The two site
        // addresses have none: in these tests they appear only as links in findings.
        return {.gravatar_api = base("gravatar.test"),
                .gravatar_site = "https://gravatar.test",
                .openpgp = base("keys.openpgp.test"),
                .breach_api = base("hibp.test"),
                .breach_site = "https://hibp.test",
                .github = base("github.test"),
                .gitlab = base("gitlab.test"),
                .hackernews = base("hn.test"),
                .reddit = base("reddit.test")};
    }
    EmailFootprintProvider provider(std::optional<std::string> key = KEY) const {
        // The key is handed over as a callback and not as a value. The lambda holds its own copy,
        // so it does not depend on the argument's lifetime.
        return EmailFootprintProvider(context_, endpoints(), [key] { return key; });
    }
    // An unset map and an empty one both mean that all sub-checks run. Tests that need a single
    // one pass only({...}).
    ProviderResult run(const std::optional<EnabledSubchecks>& enabled, std::optional<std::string> key = KEY,
                       CancellationTokenPtr token = nullptr, const std::string& address = ADDRESS) const {
        return provider(std::move(key)).run(address, "email", "case-5", std::move(token), enabled);
    }
    // Lists requests in order of arrival as host, port and path. The query is left out, so tests
    // that care about it look at the recorded request itself.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : server_.requests()) out.push_back(r.header("Host") + r.path);
        return out;
    }
    // The port is part of the text because clients add it to the Host header when it is not the
    // default one.
    std::string host_of(const std::string& host) const { return host + ":" + std::to_string(server_.port()); }

    // Answers for every service: a profile, a key, two breaches, and a handle
    // seen on GitHub (after a redirect) and Reddit only.
    void serve_everything() {
        server_.route(
            "GET", std::string("/") + MD5 + ".json",
            FixtureResponse::json(test::read_file(test::real_fixture("gravatar-profile-entry.json"))));
        server_.route("GET", std::string("/vks/v1/by-email/") + ENCODED,
                      FixtureResponse::text(
                          test::read_file(test::real_fixture("openpgp-armored-pubkey-alice-sample.asc")), 200,
                          "application/pgp-keys"));
        server_.route(
            "GET", std::string("/api/v3/breachedaccount/") + ENCODED,
            FixtureResponse::json(test::read_file(test::real_fixture("hibp-breachedaccount-full.json"))));
        // A route knows only method and path, and GitHub and GitLab are both asked for
        // "/jdoenews". The handler therefore decides by Host: a redirect for GitHub, a 404 for the
        // other.
        const std::string github = host_of("github.test");
        server_.route("GET", "/jdoenews", [github](const RecordedRequest& r) {
            return r.header("Host") == github ? FixtureResponse::redirect("/profiles/jdoenews", 301)
                                              : FixtureResponse::text("not here", 404);
        });
        server_.route("GET", "/profiles/jdoenews", FixtureResponse::text("<html>jdoenews</html>"));
        // Status 200 with a text that denies the user: the provider has to read this body, as the
        // status alone would look like a match.
        server_.route("GET", "/user", FixtureResponse::text("<html>No such user.</html>"));
        server_.route(
            "GET", "/user/jdoenews/about.json",
            FixtureResponse::json(test::read_file(test::real_fixture("reddit-user-about-omgimalexis.json"))));
    }

    static FixtureDnsServer* dns_;
    // GoogleTest makes a new fixture object for each test, so routes and recorded requests never
    // carry over into the next one.
    FixtureHttpServer server_{services_options()};
    TestNetwork net_;
    std::shared_ptr<const NetworkContext> context_;
};
FixtureDnsServer* EmailFootprintTest::dns_ = nullptr;

TEST_F(EmailFootprintTest, EverySubcheckOnGathersEveryVector) {
    serve_everything();
    // No map is passed at all, which runs every sub-check.
    const ProviderResult result = run(std::nullopt);

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "email_footprint");
    EXPECT_EQ(result.target, ADDRESS);
    // Fatal because the checks below reach into the findings by position, and this list fixes
    // those positions.
    ASSERT_EQ(titles(result),
              (std::vector<std::string>{
                  "Exact-Match Search Engine Query Links", "Domain Mail Exchanger (MX) Routing",
                  "SPF & DMARC Domain Authentication", "Gravatar Public Profile (Direct Evidence)",
                  "OpenPGP Public Key (Direct Evidence)", "Breach Exposure Incidents (2)",
                  "Possible Username Matches for 'jdoenews' (2)"}));
    for (const Finding& f : result.findings) {
        EXPECT_EQ(f.case_id, "case-5");
        EXPECT_EQ(f.target_value, ADDRESS);
    }

    // %22 is an encoded double quote, so the engines search for the whole address as one phrase.
    const std::string quoted = "%22j.doe%2Bnews%40example.test%22";
    const Finding& dorks = result.findings[0];
    EXPECT_EQ(dorks.category, "Public Web Mentions");
    // The last link uses only the domain, since the web archive is asked for pages of a site and
    // not for an address.
    EXPECT_EQ(dorks.raw_data,
              (json{{"search_links",
                     {{"Google Search", "https://www.google.com/search?q=" + quoted},
                      {"DuckDuckGo", "https://duckduckgo.com/?q=" + quoted},
                      {"Bing Search", "https://www.bing.com/search?q=" + quoted},
                      {"GitHub Code Search", "https://github.com/search?q=" + quoted + "&type=code"},
                      {"Pastebin Mentions", "https://duckduckgo.com/?q=site:pastebin.com+" + quoted},
                      {"Wayback Machine", "https://web.archive.org/web/*/example.test"}}}}));
    EXPECT_EQ(dorks.source_url, "https://duckduckgo.com/?q=" + quoted);
    EXPECT_EQ(dorks.provider, "Email Footprint & Public Exposure Engine");
    EXPECT_EQ(dorks.verification_status, VerificationStatus::OBSERVED);

    const Finding& mx = result.findings[1];
    EXPECT_EQ(mx.summary_value,
              "Mail Exchangers Configured (2): 10 mail.example.test., 20 backup-mx.example.test.");
    EXPECT_EQ(mx.raw_data,
              (json{{"domain", "example.test"},
                    {"mx_records", json::array({"10 mail.example.test.", "20 backup-mx.example.test."})}}));
    EXPECT_EQ(mx.source_url, "dns://example.test/MX");
    EXPECT_EQ(mx.verification_status, VerificationStatus::VERIFIED);
    // The summary puts "..." after each policy text even when nothing was cut; the raw data holds
    // the plain text.
    const Finding& policy = result.findings[2];
    EXPECT_EQ(policy.summary_value,
              "SPF: v=spf1 include:_spf.example.test -all... | DMARC: v=DMARC1; p=reject...");
    EXPECT_EQ(policy.raw_data,
              (json{{"spf", "v=spf1 include:_spf.example.test -all"}, {"dmarc", "v=DMARC1; p=reject"}}));
    EXPECT_EQ(policy.source_url, "dns://example.test/TXT");

    const Finding& gravatar = result.findings[3];
    // The profile link comes from the fixture's answer, which is why it names gravatar.com and not
    // the test host.
    EXPECT_EQ(gravatar.summary_value,
              "Direct Profile Match Found: Display Name: Andrew Duthie | Username: aduthie7 | Profile: "
              "http://gravatar.com/aduthie7");
    EXPECT_EQ(gravatar.raw_data["md5_hash"], MD5);
    EXPECT_EQ(gravatar.raw_data["sha256_hash"], SHA256);
    EXPECT_TRUE(gravatar.raw_data["about"].get<std::string>().starts_with("Cincinnati-based developer"));
    EXPECT_EQ(gravatar.provider, "Gravatar Public Profile Service");
    EXPECT_EQ(gravatar.source_url, "http://gravatar.com/aduthie7");
    EXPECT_EQ(gravatar.confidence, ConfidenceLevel::CONFIRMED);

    const Finding& key = result.findings[4];
    EXPECT_EQ(key.category, "Cryptographic & Security Evidence");
    EXPECT_EQ(key.raw_data, (json{{"keyserver", "keys.openpgp.test"},
                                  {"endpoint", base("keys.openpgp.test") + "/vks/v1/by-email/" + ENCODED},
                                  {"verified", true}}));
    EXPECT_EQ(key.provider, "keys.openpgp.test Registry");
    EXPECT_EQ(key.source_url, base("keys.openpgp.test") + "/search?q=" + ENCODED);

    // The two names come from the service's answer, and their number goes into both the title and
    // the summary.
    const Finding& breaches = result.findings[5];
    EXPECT_EQ(breaches.category, "Authorized Exposure Checks");
    EXPECT_EQ(breaches.summary_value, "Exposure Observed: 2 public incident(s) recorded: Adobe, Badoo");
    EXPECT_EQ(breaches.raw_data, (json{{"breaches", json::array({"Adobe", "Badoo"})}}));
    EXPECT_EQ(breaches.provider, "HaveIBeenPwned Official API");
    EXPECT_EQ(breaches.source_url, "https://hibp.test");
    EXPECT_EQ(breaches.verification_status, VerificationStatus::VERIFIED);

    // Hacker News says "No such user"; GitLab has none.
    const Finding& handles = result.findings[6];
    // The address reported is the one first asked for, not "/profiles/jdoenews" where the redirect
    // ended.
    const std::string github = base("github.test") + "/jdoenews";
    // The request goes to ".../about.json", but the finding links to the page that a person would
    // open.
    const std::string reddit = base("reddit.test") + "/user/jdoenews";
    EXPECT_EQ(handles.summary_value,
              "Observed matching username 'jdoenews' on 2 platform(s): GitHub (" + github + "), Reddit (" +
                  reddit + "). ETHICAL WARNING: This is a heuristic match, NOT proof of shared identity.");
    // The arrays are spelled out because a braced list of pairs that start with a string would
    // become a JSON object, and these must be lists of two.
    EXPECT_EQ(handles.raw_data, (json{{"derived_username", "jdoenews"},
                                      {"accounts", json::array({json::array({"GitHub", github}),
                                                                json::array({"Reddit", reddit})})}}));
    EXPECT_EQ(handles.provider, "Public Social & Developer Profiles");
    // Several sites stand behind this finding, so no single source address is given.
    EXPECT_FALSE(handles.source_url);
    // A shared handle is only a hint, so this finding ranks below the confirmed profile and does
    // not produce an edge.
    EXPECT_EQ(handles.confidence, ConfidenceLevel::ESTIMATED);
    EXPECT_EQ(handles.verification_status, VerificationStatus::ESTIMATED);

    // Edges: the first MX records and the Gravatar profile; none for the handles.
    ASSERT_EQ(result.relationships.size(), 3u);
    EXPECT_EQ(result.relationships[0].target_node, "mail.example.test");
    EXPECT_EQ(result.relationships[1].target_node, "backup-mx.example.test");
    // These edges start at the domain and not at the address, and both rest on the one MX finding.
    for (int i : {0, 1}) {
        EXPECT_EQ(result.relationships[i].relationship_type, RelationshipType::ADVERTISES_MX);
        EXPECT_EQ(result.relationships[i].source_node, "example.test");
        EXPECT_EQ(result.relationships[i].evidence_finding_id, mx.id);
        EXPECT_EQ(result.relationships[i].confidence, "Confirmed");
    }
    const Relationship& profile = result.relationships[2];
    EXPECT_EQ(profile.relationship_type, RelationshipType::OBSERVED_PROFILE);
    EXPECT_EQ(profile.source_node, ADDRESS);
    EXPECT_EQ(profile.target_node, "http://gravatar.com/aduthie7");
    EXPECT_EQ(profile.evidence_finding_id, gravatar.id);
    EXPECT_EQ(profile.provenance_source, "Gravatar");

    // The complete traffic in order. GitHub appears twice because its redirect is followed, and
    // the domain checks are absent because they go over DNS.
    EXPECT_EQ(paths(), (std::vector<std::string>{
                           host_of("gravatar.test") + "/" + MD5 + ".json",
                           host_of("keys.openpgp.test") + "/vks/v1/by-email/" + ENCODED,
                           host_of("hibp.test") + "/api/v3/breachedaccount/" + ENCODED,
                           host_of("github.test") + "/jdoenews",
                           host_of("github.test") + "/profiles/jdoenews",
                           host_of("gitlab.test") + "/jdoenews",
                           host_of("hn.test") + "/user",
                           host_of("reddit.test") + "/user/jdoenews/about.json",
                       }));
    // Positions follow the list above: 0 profile, 1 keyserver, 2 breach service, 6 Hacker News.
    const auto got = server_.requests();
    EXPECT_EQ(got[0].header("Accept"), "application/json");
    EXPECT_EQ(got[1].header("Accept"), "application/json");
    EXPECT_EQ(got[2].query, "truncateResponse=false");
    EXPECT_EQ(got[2].header("hibp-api-key"), KEY);
    EXPECT_EQ(got[2].header("User-Agent"), DEFAULT_USER_AGENT);
    // paths() leaves out the query, so the handle sent to Hacker News has to be checked here.
    EXPECT_EQ(got[6].query, "id=jdoenews");
    EXPECT_EQ(got[6].header("Accept"), "text/html,application/json");
    // The key goes to the breach service only.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].has_header("hibp-api-key"), i == 2) << i;
}

// Six sub-checks give seven findings because the domain check makes two, one for MX and one for
// SPF and DMARC.
TEST_F(EmailFootprintTest, EnabledMapSwitchesSubchecks) {
    serve_everything();
    // An empty map means all six on.
    EXPECT_EQ(run(EnabledSubchecks{}).findings.size(), 7u);

    // A missing key means on; false means off.
    server_.clear_requests();
    // The two sub-checks switched off would give one finding each, so 7 - 2 = 5 remain.
    const ProviderResult partial = run(EnabledSubchecks{{"gravatar", false}, {"heuristic_usernames", false}});
    ASSERT_TRUE(partial.success);
    EXPECT_EQ(titles(partial), (std::vector<std::string>{
                                   "Exact-Match Search Engine Query Links",
                                   "Domain Mail Exchanger (MX) Routing", "SPF & DMARC Domain Authentication",
                                   "OpenPGP Public Key (Direct Evidence)", "Breach Exposure Incidents (2)"}));
    // Only the keyserver and the breach service are asked over HTTP. The search links are merely
    // built, and the domain check uses DNS.
    EXPECT_EQ(server_.request_count(), 2u);

    // All six off: success with nothing, and not one request.
    server_.clear_requests();
    // All six keys are present and false here, unlike the empty map at the start of this test.
    const ProviderResult none = run(only({}));
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.findings.empty());
    EXPECT_TRUE(none.relationships.empty());
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(EmailFootprintTest, GravatarAnswers) {
    const std::string request = base("gravatar.test") + "/" + MD5 + ".json";
    struct Case {
        std::string name;
        FixtureResponse answer;
        std::string summary;  // empty: no finding
        std::optional<std::string> source_url;
        VerificationStatus status;
    };
    // An object without "entry" is reported as a profile whose fields are all N/A, and N/A even
    // ends up in the link. An empty list under "entry" gives no finding at all.
    const std::vector<Case> cases = {
        {"404",
         FixtureResponse::json(test::read_file(test::real_fixture("gravatar-profile-notfound.json")), 404),
         "No public Gravatar profile published for this email hash (404 Not Found).", request,
         VerificationStatus::OBSERVED},
        {"500", FixtureResponse::text("oops", 500), "Service responded with HTTP 500", std::nullopt,
         VerificationStatus::FAILED},
        {"no entry list", FixtureResponse::json("{}"),
         "Direct Profile Match Found: Display Name: N/A | Username: N/A | Profile: https://gravatar.test/N/A",
         "https://gravatar.test/N/A", VerificationStatus::VERIFIED},
        {"empty entry list", FixtureResponse::json(R"({"entry": []})"), "", std::nullopt,
         VerificationStatus::FAILED},
        {"not JSON", FixtureResponse::text("<html/>"), "", std::nullopt, VerificationStatus::FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.route("GET", std::string("/") + MD5 + ".json", c.answer);
        // Made anew for each row, so the count of debug lines covers this row's run only.
        DebugLogCapture logs;
        const ProviderResult result = run(only({"gravatar"}));
        ASSERT_TRUE(result.success);
        // For these rows the lookup fails inside the sub-check: one debug line, no finding, and
        // the run as a whole still succeeds.
        if (c.summary.empty()) {
            EXPECT_TRUE(result.findings.empty());
            const auto debug = logs.messages(LogLevel::Debug);
            ASSERT_EQ(debug.size(), 1u);
            EXPECT_TRUE(debug[0].starts_with("Gravatar lookup error: ")) << debug[0];
            continue;
        }
        ASSERT_EQ(result.findings.size(), 1u);
        EXPECT_EQ(result.findings[0].summary_value, c.summary);
        EXPECT_EQ(result.findings[0].source_url, c.source_url);
        EXPECT_EQ(result.findings[0].verification_status, c.status);
        EXPECT_EQ(result.findings[0].provider, "Gravatar Public Profile Service");
    }
    // The lambda runs at once, so the route is replaced before the const result is made. This 404
    // has a plain text body, unlike the JSON one above, and gives a finding all the same.
    const ProviderResult not_found = [&] {
        server_.route("GET", std::string("/") + MD5 + ".json", FixtureResponse::text("User not found", 404));
        return run(only({"gravatar"}));
    }();
    // Comparing the dumped text also fixes the order of the keys, which comparing JSON values
    // might not.
    EXPECT_EQ(dump_json(not_found.findings.at(0).raw_data),
              std::string(R"({"md5_hash": ")") + MD5 + R"(", "status": "not_found"})");
    EXPECT_EQ(not_found.findings[0].limitations,
              "Absence of profile only indicates no public profile is published under this hash.");

    // Answers of an unexpected shape give no finding and are named in words
    // about the answer.
    FixtureResponse endless =
        FixtureResponse::json(R"({"entry": [{"aboutMe": ")" + std::string(1 << 16, 'a'));
    // The text starts with 1 << 16 = 65536 letters inside a string that is never closed. With a
    // body that does not end, only the limit of 1 MiB can stop the download.
    endless.endless_body = true;
    const std::vector<std::pair<FixtureResponse, std::string>> unexpected = {
        {FixtureResponse::json(R"({"entry": ["alice"]})"),
         "unexpected Gravatar answer: the profile entry is not an object"},
        {FixtureResponse::json(R"({"entry": [{"displayName": {"first": "A"}}]})"),
         "unexpected Gravatar answer: 'displayName' is not text"},
        {FixtureResponse::json(R"({"entry": {"displayName": "A"}})"),
         "unexpected Gravatar answer: 'entry' is not a list"},
        {endless, "answer larger than 1 MiB"},
    };
    // The whole debug list is compared, so each odd answer must leave exactly one line, and that
    // line must say what was wrong with the answer.
    for (const auto& [answer, error] : unexpected) {
        SCOPED_TRACE(error);
        server_.route("GET", std::string("/") + MD5 + ".json", answer);
        DebugLogCapture logs;
        EXPECT_TRUE(run(only({"gravatar"})).findings.empty());
        EXPECT_EQ(logs.messages(LogLevel::Debug),
                  std::vector<std::string>{"Gravatar lookup error: " + error});
    }
}

TEST_F(EmailFootprintTest, KeyserverAnswers) {
    const std::string path = std::string("/vks/v1/by-email/") + ENCODED;
    // A 404 is a real answer from the keyserver and becomes a finding of its own, with a title
    // different from that of a found key.
    server_.route("GET", path, FixtureResponse::text("No key found for this email address", 404));
    const ProviderResult missing = run(only({"openpgp"}));
    ASSERT_EQ(missing.findings.size(), 1u);
    EXPECT_EQ(missing.findings[0].title, "OpenPGP Public Key Search");
    EXPECT_EQ(missing.findings[0].summary_value,
              "No cryptographic PGP key registered for this email on keys.openpgp.test.");
    EXPECT_EQ(dump_json(missing.findings[0].raw_data), R"({"verified": false, "status": "not_found"})");
    EXPECT_EQ(missing.findings[0].confidence, ConfidenceLevel::HIGH);

    // Any other answer gives no finding.
    server_.route("GET", path, FixtureResponse::text("rate limited", 429));
    // A 429 tells nothing about the key, so nothing is reported. The Gravatar check differs: there
    // a 500 does become a finding.
    const ProviderResult other = run(only({"openpgp"}));
    EXPECT_TRUE(other.success);
    EXPECT_TRUE(other.findings.empty());
}

TEST_F(EmailFootprintTest, BreachLookupKeepsTheKeyToItsOwnHeader) {
    const std::string path = std::string("/api/v3/breachedaccount/") + ENCODED;
    // Lives until the end of the test, so the last loop searches the messages of every run made
    // here for the key.
    DebugLogCapture logs;

    // Without a key nothing is asked.
    for (const std::optional<std::string>& no_key :
         {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        // A key of blanks counts as no key. The finding then says that the feature is inactive, so
        // the user does not mistake silence for a clean answer.
        const ProviderResult inactive = run(only({"exposure_hibp"}), no_key);
        ASSERT_EQ(inactive.findings.size(), 1u);
        const Finding& f = inactive.findings[0];
        EXPECT_EQ(f.title, "Authorized Breach Exposure Checks");
        EXPECT_EQ(f.summary_value,
                  "Feature Inactive (Requires Authorized HIBP Commercial API Key in Settings).");
        EXPECT_EQ(dump_json(f.raw_data), R"({"status": "api_key_required"})");
        EXPECT_EQ(f.provider, "Authorized Exposure Registry");
        EXPECT_EQ(f.verification_status, VerificationStatus::OBSERVED);
    }
    EXPECT_EQ(server_.request_count(), 0u);

    // Six named entries and one without a name make seven. The title and summary count all seven,
    // but only the first five names are listed, so F6 and the unnamed entry show up only in the
    // number.
    json seven = json::array();
    for (const char* name : {"A1", "B2", "C3", "D4", "E5", "F6"})
        seven.push_back({{"Name", name}, {"PwnCount", 1}});
    seven.push_back({{"Title", "untitled"}});
    // A second server that only counts requests; the redirect row points at it.
    FixtureHttpServer elsewhere;
    struct Case {
        FixtureResponse answer;
        std::string title;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {FixtureResponse::json(dump_json(seven)), "Breach Exposure Incidents (7)",
         "Exposure Observed: 7 public incident(s) recorded: A1, B2, C3, D4, E5"},
        {FixtureResponse::text("", 404), "Breach Exposure Incidents",
         "No exposure records observed across monitored public breaches (404 Not Found)."},
        {FixtureResponse::text("unauthorised", 401), "Breach Exposure Incidents",
         "Service responded with HTTP 401"},
        // Redirects are not followed: the key goes nowhere else.
        {FixtureResponse::redirect(elsewhere.url("/collect")), "Breach Exposure Incidents",
         "Service responded with HTTP 302"},
    };
    // The title carries a number only when breaches were found; the 404, 401 and 302 rows keep the
    // bare title and explain themselves in the summary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        server_.route("GET", path, c.answer);
        const ProviderResult result = run(only({"exposure_hibp"}));
        ASSERT_EQ(result.findings.size(), 1u);
        EXPECT_EQ(result.findings[0].title, c.title);
        EXPECT_EQ(result.findings[0].summary_value, c.summary);
        EXPECT_EQ(result.findings[0].provider, "HaveIBeenPwned Official API");
    }
    // The summary for the 302 row alone would not show that the target stayed uncontacted; this
    // count does.
    EXPECT_EQ(elsewhere.request_count(), 0u);

    // A body that is no JSON and echoes the key (the parser quotes what it
    // read): no finding, and the key stays out of the log.
    server_.route("GET", path, FixtureResponse::json(std::string(R"({"detail": ")") + KEY));
    EXPECT_TRUE(run(only({"exposure_hibp"})).findings.empty());
    const auto debug = logs.messages(LogLevel::Debug);
    // Fatal because back() on an empty list is undefined.
    ASSERT_FALSE(debug.empty());
    EXPECT_TRUE(debug.back().starts_with("HIBP query error: ")) << debug.back();
    // Without an argument messages() is not limited to one level, so a key logged at any captured
    // level would be caught.
    for (const std::string& message : logs.messages())
        EXPECT_EQ(message.find(KEY), std::string::npos) << message;
}

TEST_F(EmailFootprintTest, HandleFromTheLocalPart) {
    // The route does not look at Host, so GitHub and GitLab both find the profile.
    server_.route("GET", "/johnnyb_-1", FixtureResponse::text("profile"));
    // Too short or too long a handle: no probe at all.
    for (const std::string& address :
         {std::string("a.b+@example.test"), std::string(33, 'x') + "@example.test"}) {
        // "a.b+" shrinks to "ab", two characters, and the other local part is 33 characters long.
        // Both lie outside the accepted length.
        SCOPED_TRACE(address);
        const ProviderResult result = run(only({"heuristic_usernames"}), KEY, nullptr, address);
        EXPECT_TRUE(result.success);
        EXPECT_TRUE(result.findings.empty());
    }
    EXPECT_EQ(server_.request_count(), 0u);

    // Dots and plus signs go; "_" and "-" stay. A redirect the guard refuses
    // skips the site and is never requested.
    FixtureHttpServer internal;
    // Hacker News is asked at this path, and its redirect leads to another loopback server that
    // was never registered as a host of the test network.
    server_.route("GET", "/user", FixtureResponse::redirect(internal.url("/user")));
    const ProviderResult result =
        run(only({"heuristic_usernames"}), KEY, nullptr, "johnny.b+_-1@example.test");
    ASSERT_EQ(result.findings.size(), 1u);
    EXPECT_EQ(result.findings[0].title, "Possible Username Matches for 'johnnyb_-1' (2)");
    // "johnny.b+_-1" becomes "johnnyb_-1". Hacker News drops out through the refused redirect, and
    // Reddit has no route here, so two sites remain.
    EXPECT_EQ(result.findings[0].raw_data["accounts"],
              json::array({json::array({"GitHub", base("github.test") + "/johnnyb_-1"}),
                           json::array({"GitLab", base("gitlab.test") + "/johnnyb_-1"})}));
    // Shows that the redirect was stopped before a request was made, not merely that its answer
    // was ignored.
    EXPECT_EQ(internal.request_count(), 0u);
}

TEST_F(EmailFootprintTest, CancellationDuringTheProbesKeepsEarlierFindings) {
    serve_everything();
    auto token = std::make_shared<CancellationToken>();
    // Replaces the route from serve_everything(). The token is cancelled while GitHub's redirect
    // target is being answered, so the probes are already under way.
    server_.route("GET", "/profiles/jdoenews", [token](const RecordedRequest&) {
        token->cancel();
        return FixtureResponse::text("profile");
    });
    DebugLogCapture logs;
    const ProviderResult result = run(std::nullopt, KEY, token);
    // The username check handles the cancellation itself and only logs it, so the run still counts
    // as successful.
    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    // Seven findings less the one for handles. The GitHub match already under way is dropped too,
    // because that finding is made from all probes together.
    EXPECT_EQ(result.findings.size(), 6u);
    EXPECT_EQ(result.findings.back().title, "Breach Exposure Incidents (2)");
    EXPECT_TRUE(logs.contains("Heuristic username check error: Investigation task was cancelled by user."));
    // The last request is GitHub's own; GitLab, next in line, is no longer asked.
    EXPECT_EQ(paths().back(), host_of("github.test") + "/profiles/jdoenews");
}

TEST_F(EmailFootprintTest, CancellationBeforeASubcheckFailsTheRun) {
    serve_everything();
    auto cancelled = std::make_shared<CancellationToken>();
    cancelled->cancel();
    // A token cancelled beforehand stops the run before the first request.
    const ProviderResult before = run(std::nullopt, KEY, cancelled);
    EXPECT_FALSE(before.success);
    EXPECT_EQ(before.error_message, "Investigation task was cancelled by user.");
    EXPECT_EQ(server_.request_count(), 0u);

    // Cancelled while the profile is fetched: the next sub-check does not start.
    auto token = std::make_shared<CancellationToken>();
    // The Gravatar request itself is answered normally. The cancellation is noticed only at the
    // check before the following sub-check.
    server_.route("GET", std::string("/") + MD5 + ".json", [token](const RecordedRequest&) {
        token->cancel();
        return FixtureResponse::text("", 404);
    });
    test::LogCapture logs;
    const ProviderResult during = run(std::nullopt, KEY, token);
    EXPECT_FALSE(during.success);
    // The search links, the domain checks and the Gravatar answer came before the cancellation,
    // yet they are discarded. Cancelled between sub-checks, the run fails as a whole; cancelled
    // inside the username probes, as in the test above, it keeps what it has.
    EXPECT_TRUE(during.findings.empty());
    EXPECT_EQ(during.error_message, "Investigation task was cancelled by user.");
    EXPECT_TRUE(
        logs.contains("Email footprint provider error on j.doe+news@example.test: Investigation task was "
                      "cancelled by user."));
    // The single request is the profile lookup; the keyserver, next in order, was not contacted.
    EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(EmailFootprintTest, DomainWithoutMailExchangers) {
    DebugLogCapture logs;
    struct Case {
        std::string address;
        std::string debug;  // empty: none
    };
    // The first domain exists but has no MX record; the second does not exist. Both give the same
    // two findings, and the missing name also leaves a debug line.
    for (const Case& c : std::vector<Case>{{"someone@nodata.example.test", ""},
                                           {"someone@missing.example.test",
                                            "MX query failed for missing.example.test: The DNS query name "
                                            "does not exist: missing.example.test."}}) {
        SCOPED_TRACE(c.address);
        const ProviderResult result = run(only({"domain_infrastructure"}), KEY, nullptr, c.address);
        ASSERT_EQ(result.findings.size(), 2u);
        const Finding& mx = result.findings[0];
        EXPECT_EQ(mx.summary_value, "No MX records found for domain. Inbound messages may fail or bounce.");
        // The list is present but empty, so a reader of the raw data need not deal with a missing
        // key or null.
        EXPECT_EQ(mx.raw_data["mx_records"], json::array());
        EXPECT_EQ(mx.verification_status, VerificationStatus::OBSERVED);
        EXPECT_EQ(mx.limitations,
                  "Missing MX records indicates missing mail server or reliance on root A fallback.");
        // A policy that was not found appears as None, and the fixed "..." follows it as it does a
        // real one.
        EXPECT_EQ(result.findings[1].summary_value, "SPF: None... | DMARC: None...");
        EXPECT_TRUE(result.relationships.empty());
        if (!c.debug.empty()) {
            EXPECT_TRUE(logs.contains(c.debug));
        }
    }
}

// A plain test outside the fixture class, so it runs even where nsd is not installed.
TEST(EmailFootprintProvider, RefusesAnInvalidAddressWithoutRequest) {
    FixtureHttpServer server;
    test::LogCapture logs;
    // Only the profile endpoint is set, and the others keep their defaults. That is enough here,
    // because the address is refused before any service is asked.
    const EmailFootprintProvider provider(TestNetwork().host("gravatar.test", server.address()).context(),
                                          {.gravatar_api = server.url("", "gravatar.test")},
                                          [] { return std::optional<std::string>(); });
    // The message quotes 'not-an-email', so the blanks are trimmed and the capitals lowered before
    // the address is checked.
    const ProviderResult result = provider.run("  Not-An-Email ", "email");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, "Invalid email format: 'not-an-email' does not adhere to RFC 5322.");
    // A malformed address is an ordinary input mistake: it is reported in the result but not
    // logged, unlike the cancelled run above.
    EXPECT_TRUE(logs.messages().empty());
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(provider.is_target_supported("email"));
    EXPECT_FALSE(provider.is_target_supported("username"));
}

}  // namespace
}  // namespace tz
