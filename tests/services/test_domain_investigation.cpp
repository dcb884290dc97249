// A whole domain investigation through the engine with the six real domain
// providers, end to end against loopback fixtures: nsd serving example.test,
// one HTTPS site for example.test (its landing page, robots.txt and the
// certificate the TLS inspector reads) and one HTTPS server standing in for
// the RDAP redirector and registry, the certificate-transparency search and
// the web archive's CDX index.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/providers/dns_provider.h"
#include "app/providers/historical_provider.h"
#include "app/providers/rdap_provider.h"
#include "app/providers/subdomain_provider.h"
#include "app/providers/tls_provider.h"
#include "app/providers/website_provider.h"
#include "app/services/investigation_service.h"
#include "app/storage/database.h"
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
using test::FixtureServerOptions;

// The domain under investigation. The RDAP route paths, the certificate and archive answers and
// many expected values spell this name out literally, so it cannot be changed here alone.
constexpr char DOMAIN[] = "example.test";
// Used both for the route on the fixture server and for the endpoint given to the archive
// provider, so the two cannot drift apart.
constexpr char CDX_PATH[] = "/cdx/search/cdx";
// Expected in the RDAP finding's summary and again as the target node of the associated_domain
// edge.
constexpr char REGISTRAR[] = "RESERVED-Internet Assigned Numbers Authority";

// Display names, compared exactly with the progress messages, with the keys of the error map and,
// for the certificate search, with the provenance of an edge. A name that differs from the
// provider's own would also keep a held answer from being released, because the release looks for
// it in the progress text.
const std::string DNS_NAME = "Authoritative & Recursive DNS Engine";
const std::string RDAP_NAME = "Authoritative RDAP Registration Service";
const std::string TLS_NAME = "Live TLS Handshake & Certificate Inspector";
const std::string WEBSITE_NAME = "Safe Website Metadata & Security Header Inspector";
const std::string SUBDOMAIN_NAME = "Certificate Transparency Subdomain Discovery (crt.sh)";
const std::string ARCHIVE_NAME = "Wayback Machine CDX Public Archive";

// A crt.sh-shaped answer: the wildcard, a name of another domain and the
// candidates cdn, ghost (unknown to the zone), mail and www (an alias in the
// zone) under example.test.
std::string ct_answer() {
    // Builds one certificate row. Only the id and the two name fields vary; name_value may carry
    // several names separated by newlines.
    const auto entry = [](long long id, const std::string& common_name, const std::string& names) {
        return json{{"issuer_ca_id", 185756},
                    {"issuer_name", "C=US, O=Example Trust, CN=Example TLS CA"},
                    {"common_name", common_name},
                    {"name_value", names},
                    {"id", id},
                    {"entry_timestamp", "2024-01-10T23:48:41.932"},
                    {"not_before", "2024-01-10T00:00:00"},
                    {"not_after", "2025-01-24T23:59:59"},
                    {"serial_number", "071a522c3982234f64fdd14b8f4b9577"}};
    };
    return dump_json(
        json::array({entry(8383197569, "example.test", "example.test\n*.example.test"),
                     entry(8383197570, "www.example.test", "WWW.example.test\nmail.example.test"),
                     entry(8383197571, "*.cdn.example.test", "*.cdn.example.test\nghost.example.test"),
                     entry(8383197572, "example.org", "example.org\nwww.example.org")}));
}

// CDX rows in the columns the provider asks for: www twice, old once and the
// domain itself once.
std::string cdx_answer() {
    // The first row names the columns. The data rows are not in time order: www has 2015 and 2019,
    // with old's 2012 between them, so hosts listed by first row give www before old. The 404 row
    // still counts as an archived URL, and the row for example.test yields a URL finding but no
    // host finding.
    return "[[\"original\",\"timestamp\",\"mimetype\",\"statuscode\"],\n"
           "[\"http://www.example.test/\",\"20150301000000\",\"text/html\",\"200\"],\n"
           "[\"http://old.example.test/login\",\"20120704101010\",\"text/html\",\"404\"],\n"
           "[\"https://www.example.test/about\",\"20190101120000\",\"text/html\",\"200\"],\n"
           "[\"http://example.test/robots.txt\",\"20130801111119\",\"text/plain\",\"200\"]]\n";
}

// The names in the site's certificate. Their order matters, since the test compares the reported
// list element by element. Just www and cdn are expected to become listed_in_cert edges; the
// domain itself and the wildcard are not.
const std::vector<std::string> SITE_NAMES = {DOMAIN, "*.example.test", "www.example.test",
                                             "cdn.example.test"};

// The web site: on port 443 where the test may listen there (the website
// inspector asks https://example.test/), else on a permitted fixture port, the
// investigation then being asked about the site's URL.
std::unique_ptr<FixtureHttpServer> start_site() {
    FixtureServerOptions options;
    options.tls = true;
    options.port = 443;
    options.dns_names = SITE_NAMES;
    // Relies on the server's constructor throwing std::runtime_error when it cannot listen on 443.
    // Other exception types pass through.
    try {
        return std::make_unique<FixtureHttpServer>(options);
    } catch (const std::runtime_error&) {
        // The port is now left to the server, so later code has to ask site_->port() instead of
        // assuming 443. A failure of this second attempt is not caught and ends the fixture's
        // construction.
        options.port = 0;
        return std::make_unique<FixtureHttpServer>(options);
    }
}

// One server plays four hosts, so its certificate has to list the four names. They must match the
// names mapped in providers() and those used to build the endpoint URLs.
FixtureServerOptions services_options() {
    FixtureServerOptions options;
    options.tls = true;
    options.dns_names = {"rdap.test", "registry.test", "crt.test", "archive.test"};
    return options;
}

// Defaults to a successful answer from each of the three services. A test replaces or gates the
// members it cares about and then hands the whole set to serve().
struct Answers {
    FixtureResponse rdap = FixtureResponse::text(
        test::read_file(test::real_fixture("rdap-domain-verisign.json")), 200, "application/rdap+json");
    FixtureResponse ct = FixtureResponse::json(ct_answer());
    FixtureResponse cdx = FixtureResponse::json(cdx_answer());
};

using Triple = std::tuple<std::string, std::string, std::string>;  // type, source, target

// Sorted so that the comparison does not depend on which provider finished first. Duplicates are
// kept, so an edge reported twice makes the comparison fail.
std::vector<Triple> triples(const std::vector<Relationship>& edges) {
    std::vector<Triple> out;
    for (const auto& e : edges) out.emplace_back(to_value(e.relationship_type), e.source_node, e.target_node);
    std::sort(out.begin(), out.end());
    return out;
}

// Holds the servers, the database and the progress record of a run. A test calls serve() first,
// then investigate(), and only then finished_order(), which reads what the run recorded. The DNS
// server is shared by the suite, while the other members are made afresh for each test.
class DomainInvestigationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without nsd the pointer stays null, which SetUp takes as the signal to skip.
        if (FixtureDnsServer::available()) dns_ = new FixtureDnsServer();
    }
    static void TearDownTestSuite() {
        delete dns_;
        dns_ = nullptr;
    }

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so providers() does not reach the
        // null DNS server.
        if (!dns_) GTEST_SKIP() << "nsd is not installed";
        ASSERT_TRUE(dns_->running()) << dns_->error();
        ASSERT_TRUE(dir_.isValid());
        // The database file lives in the temporary directory. Since db_ is declared after dir_, it
        // is destroyed first, before the directory is removed.
        db_ = std::make_unique<DatabaseManager>(dir_.filePath("cases.db").toStdString());

        FixtureResponse page = FixtureResponse::text(
            "<html><head><title>Example Test Site</title>\n"
            "<meta name=\"description\" content=\"Landing page\"></head><body>hi</body></html>",
            200, "text/html; charset=utf-8");
        // Two of these are security headers, which gives the expected title "HTTP Security Headers
        // (2/6 Present)". The Server header shows up in the website finding's summary instead.
        page.headers.insert(page.headers.end(), {{"Server", "fixture-httpd"},
                                                 {"Strict-Transport-Security", "max-age=31536000"},
                                                 {"X-Content-Type-Options", "nosniff"}});
        site_->route("GET", "/", page);
        // The sitemap line is built from site_url(), so it carries the port when the site is not
        // on 443.
        site_->route("GET", "/robots.txt",
                     FixtureResponse::text("User-agent: *\nDisallow: /private\nSitemap: " + site_url() +
                                           "sitemap.xml\n"));
    }

    bool on_443() const { return site_->port() == 443; }
    // "https://example.test/" (with the port when not 443).
    std::string site_url() const {
        return "https://" + std::string(DOMAIN) + (on_443() ? "" : ":" + std::to_string(site_->port())) + "/";
    }
    // A bare domain has no place for a port, so off 443 the investigation is given the URL. This
    // also changes the expected target type from "domain" to "url".
    std::string target() const { return on_443() ? DOMAIN : site_url(); }

    // Takes the answers by value and moves them into the routes, so a gate must be attached before
    // the call. The RDAP query is redirected from rdap.test to registry.test, both on this server.
    // The first test calls this again for its second pass and counts on the new answers replacing
    // the old ones at the same paths.
    void serve(Answers answers) {
        services_.route(
            "GET", "/domain/example.test",
            FixtureResponse::redirect(services_.url("/com/v1/domain/example.test", "registry.test")));
        services_.route("GET", "/com/v1/domain/example.test", std::move(answers.rdap));
        services_.route("GET", "/", std::move(answers.ct));
        services_.route("GET", CDX_PATH, std::move(answers.cdx));
    }

    // The six domain providers of the roster, in roster order, pointed at the fixtures.
    std::vector<std::shared_ptr<const BaseProvider>> providers() const {
        // Maps the fixture host names to the local servers, trusts the test certificate authority
        // and sends DNS queries to nsd. The resulting context is shared by the six providers.
        test::TestNetwork net;
        net.host(DOMAIN, site_->address()).trust_test_ca().dns(dns_->server());
        for (const char* name : {"rdap.test", "registry.test", "crt.test", "archive.test"})
            net.host(name, services_.address());
        const auto context = net.context();
        // The order matters to the first test: the certificate search and the archive come last
        // and are the two it plays against each other. The TLS provider is told the site's port
        // explicitly, because it may not be 443.
        return {
            std::make_shared<const DNSProvider>(std::nullopt, context),
            std::make_shared<const RDAPProvider>(
                context, RDAPEndpoints{.redirector_url = services_.url("", "rdap.test")}),
            std::make_shared<const TLSProvider>(context, TLSProviderOptions{.port = site_->port()}),
            std::make_shared<const WebsiteProvider>(context),
            std::make_shared<const SubdomainProvider>(
                true, 25, context, SubdomainEndpoints{.ct_search = services_.url("", "crt.test")}),
            std::make_shared<const HistoricalProvider>(
                150, context, HistoricalEndpoints{.cdx = services_.url(CDX_PATH, "archive.test")}),
        };
    }

    InvestigationSummary investigate() {
        // The engine borrows the database through a raw pointer; the fixture keeps ownership, so
        // the database can still be read after the run.
        InvestigationService engine(db_.get(), providers(), 4);
        return engine.run_investigation(target(), std::nullopt, nullptr,
                                        [this](const std::string& message, int done, int total) {
                                            // The callback writes progress_ without a lock, so it
                                            // depends on the engine making these calls one at a
                                            // time.
                                            progress_.emplace_back(message, done, total);
                                            // Opening the gate from the progress report fixes the
                                            // order: the held provider cannot get its answer until
                                            // the named one is already reported finished. The " ("
                                            // after the name stops a longer name with the same
                                            // beginning from matching. With release_ empty,
                                            // nothing is released.
                                            if (release_ &&
                                                message.starts_with("Finished " + release_->first + " ("))
                                                release_->second->open();
                                        });
    }

    // Display names in the order the progress reports say they finished.
    std::vector<std::string> finished_order() const {
        // Cuts the name out of messages such as "Finished X (3/6)": with done 3 and total 6 the
        // suffix is " (3/6)", and what lies between it and the prefix is X. Matching the exact
        // suffix matters because one display name itself ends in "(crt.sh)". The opening "Starting
        // analysis" message lacks the prefix and is passed over.
        std::vector<std::string> names;
        for (const auto& [message, done, total] : progress_) {
            const std::string prefix = "Finished ";
            const std::string suffix = " (" + std::to_string(done) + "/" + std::to_string(total) + ")";
            if (message.starts_with(prefix) && message.ends_with(suffix))
                names.push_back(
                    message.substr(prefix.size(), message.size() - prefix.size() - suffix.size()));
        }
        return names;
    }

    static FixtureDnsServer* dns_;
    QTemporaryDir dir_;
    std::unique_ptr<DatabaseManager> db_;
    // Started while the fixture object is being built, so the port is known before SetUp writes
    // the routes and site_url() is first used.
    std::unique_ptr<FixtureHttpServer> site_ = start_site();
    FixtureHttpServer services_{services_options()};
    std::vector<std::tuple<std::string, int, int>> progress_;
    // Opened when the named provider is reported finished.
    std::optional<std::pair<std::string, std::shared_ptr<test::AnswerGate>>> release_;
};
FixtureDnsServer* DomainInvestigationTest::dns_ = nullptr;

// Titles each provider contributes, in its own order.
std::map<std::string, std::vector<std::string>> titles_by_provider(bool with_rdap_and_archive) {
    std::map<std::string, std::vector<std::string>> titles = {
        {DNS_NAME,
         {"DNS A Records (2)", "DNS AAAA Records (1)", "DNS MX Records (2)", "DNS NS Records (2)",
          "DNS TXT Records (2)", "DNS CAA Records (1)", "DNS SOA Records (1)", "DNSSEC Status"}},
        {TLS_NAME, {"TLS Certificate Details", "Certificate SHA-256 Fingerprint"}},
        {WEBSITE_NAME,
         {"Website HTTP Response & Metadata", "HTTP Security Headers (2/6 Present)", "Robots.txt Analysis"}},
        {SUBDOMAIN_NAME, {"Passive Subdomains Discovered (4)"}},
    };
    // These are the two providers that the failure test makes fail. Without them in the map, a
    // lookup by their names finds nothing.
    if (with_rdap_and_archive) {
        titles[RDAP_NAME] = {"Domain Registration & Registrar"};
        // Hosts first, in the order of their first rows, then the URLs.
        titles[ARCHIVE_NAME] = {"www.example.test",
                                "old.example.test",
                                "http://www.example.test/",
                                "http://old.example.test/login",
                                "https://www.example.test/about",
                                "http://example.test/robots.txt"};
    }
    return titles;
}

// Returns the first finding with this exact title, or null if there is none. The pointer refers
// into the summary, which has to outlive it and keep its findings unchanged.
const Finding* find_titled(const InvestigationSummary& summary, const std::string& title) {
    auto it = std::find_if(summary.findings.begin(), summary.findings.end(),
                           [&](const Finding& f) { return f.title == title; });
    return it == summary.findings.end() ? nullptr : &*it;
}

TEST_F(DomainInvestigationTest, SixProvidersReportAndTheSharedSubdomainEdgeIsKeptFromTheFirstToFinish) {
    // The certificate search or the archive holds its answer until the other
    // of the two queued providers is reported finished.
    const struct {
        const char* label;
        // When true the certificate search is held, otherwise the archive. The name beside it must
        // be that of the other provider: naming the held one would make it wait for its own
        // completion.
        bool hold_certificate_search;
        std::string first_of_the_two;
    } cases[] = {
        {"archive first", true, ARCHIVE_NAME},
        {"certificate search first", false, SUBDOMAIN_NAME},
    };
    // Both passes use the same fixture, servers and database. The answers, the gate, the progress
    // record and the log capture are renewed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Answers answers;
        // A fresh gate for each pass, since the one before has been opened. It is shared between
        // the response that waits on it, release_, which opens it, and the test, which counts
        // arrivals.
        const auto gate = std::make_shared<test::AnswerGate>();
        (c.hold_certificate_search ? answers.ct : answers.cdx).gate = gate;
        release_ = {c.first_of_the_two, gate};
        serve(std::move(answers));
        // The record belongs to the fixture and would otherwise still hold the seven reports of
        // the first pass, breaking the count below.
        progress_.clear();
        test::LogCapture logs;

        const InvestigationSummary summary = investigate();
        // A repeated request for the held answer would raise this count above one.
        EXPECT_EQ(gate->arrivals(), 1) << "the held answer was asked for once";

        EXPECT_EQ(summary.target_raw, target());
        EXPECT_EQ(summary.target_normalized, on_443() ? DOMAIN : site_url());
        EXPECT_EQ(summary.target_type, on_443() ? "domain" : "url");
        EXPECT_EQ(summary.total_providers_run, 6);
        EXPECT_EQ(summary.successful_providers, 6);
        EXPECT_EQ(summary.failed_providers, 0);
        EXPECT_EQ(summary.errors, (std::map<std::string, std::string>{}));

        // Progress: the start, then one report per provider as it finished.
        ASSERT_EQ(progress_.size(), 7u);
        EXPECT_EQ(progress_[0],
                  std::make_tuple("Starting analysis for " + summary.target_normalized + "...", 0, 6));
        const std::vector<std::string> order = finished_order();
        ASSERT_EQ(order.size(), 6u);
        std::vector<std::string> expected_names = {DNS_NAME,     RDAP_NAME,      TLS_NAME,
                                                   WEBSITE_NAME, SUBDOMAIN_NAME, ARCHIVE_NAME};
        // The completion order of the other providers is free, so the names are compared sorted.
        // The unsorted list is kept for the checks on order that follow.
        std::vector<std::string> sorted_order = order;
        std::sort(sorted_order.begin(), sorted_order.end());
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(sorted_order, expected_names);
        const auto position = [&](const std::string& name) {
            return std::find(order.begin(), order.end(), name);
        };
        // Confirms that the gate really forced the intended order; the edge checks at the end of
        // the pass depend on it.
        const std::string first_of_the_two =
            position(SUBDOMAIN_NAME) < position(ARCHIVE_NAME) ? SUBDOMAIN_NAME : ARCHIVE_NAME;
        EXPECT_EQ(first_of_the_two, c.first_of_the_two);

        // Findings in completion order, each provider's own in its order.
        const auto titles = titles_by_provider(true);
        std::vector<std::string> expected_titles;
        // Findings are expected grouped by provider, so the list is put together from the observed
        // completion order. at() throws if a reported name has no titles.
        for (const auto& name : order)
            expected_titles.insert(expected_titles.end(), titles.at(name).begin(), titles.at(name).end());
        std::vector<std::string> got_titles;
        for (const auto& f : summary.findings) got_titles.push_back(f.title);
        EXPECT_EQ(got_titles, expected_titles);
        ASSERT_TRUE(summary.temporal_summary.has_value());

        const Finding* rdap = find_titled(summary, "Domain Registration & Registrar");
        ASSERT_NE(rdap, nullptr);
        EXPECT_EQ(rdap->summary_value,
                  std::string("Registrar: ") + REGISTRAR +
                      " | Created: 1995-08-14T04:00:00Z | Expires: 2021-08-13T04:00:00Z | "
                      "Status: client delete prohibited, client transfer prohibited, client "
                      "update prohibited");
        const Finding* certificate = find_titled(summary, "TLS Certificate Details");
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(certificate->raw_data.at("sans"), json(SITE_NAMES));
        const Finding* site = find_titled(summary, "Website HTTP Response & Metadata");
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->summary_value, "Status: 200 | Title: Example Test Site | Server: fixture-httpd");
        EXPECT_EQ(site->raw_data.at("final_url"), site_url());
        const Finding* subdomains = find_titled(summary, "Passive Subdomains Discovered (4)");
        ASSERT_NE(subdomains, nullptr);
        // The text lists the four candidates alphabetically, not just the verified ones: 2 of 4
        // counts mail and www, which the next check names with their addresses.
        EXPECT_EQ(
            subdomains->summary_value,
            "Discovered 4 passive candidate subdomains. Verified active (2 of 4 sampled): cdn.example.test, "
            "ghost.example.test, mail.example.test, www.example.test");
        // The outer braces make a JSON array and the inner ones its two objects, so the order of
        // the entries is compared too.
        EXPECT_EQ(subdomains->raw_data.at("verified_active"),
                  (json{{{"subdomain", "mail.example.test"}, {"ip", "192.0.2.25"}},
                        {{"subdomain", "www.example.test"}, {"ip", "192.0.2.80"}}}));
        const Finding* archived_host = find_titled(summary, "www.example.test");
        ASSERT_NE(archived_host, nullptr);
        // www has two rows, 20150301000000 and 20190101120000, which give the first snapshot, the
        // latest one and the count of 2.
        EXPECT_EQ(archived_host->raw_data, (json{{"first_archive_snapshot", "20150301000000"},
                                                 {"latest_archive_snapshot", "20190101120000"},
                                                 {"snapshot_occurrences", 2},
                                                 {"archive_source", "Wayback Machine CDX"}}));

        // Every edge once: the subdomain_of edge of www from both the
        // certificate search and the archive is present a single time.
        const std::string d = DOMAIN;
        // An unverified candidate such as ghost still gets a subdomain_of edge, and old gets one
        // from the archive alone. Archived URLs hang off their own host, so robots.txt is linked
        // from the domain itself.
        std::vector<Triple> expected_edges = {
            {"resolves_to", d, "192.0.2.10"},
            {"resolves_to", d, "192.0.2.11"},
            {"resolves_to", d, "2001:db8::10"},
            {"advertises_mx", d, "mail.example.test"},
            {"advertises_mx", d, "backup-mx.example.test"},
            {"uses_nameserver", d, "ns1.example.test"},
            {"uses_nameserver", d, "ns2.example.test"},
            {"associated_domain", d, REGISTRAR},
            {"listed_in_cert", d, "www.example.test"},
            {"listed_in_cert", d, "cdn.example.test"},
            {"subdomain_of", "cdn.example.test", d},
            {"subdomain_of", "ghost.example.test", d},
            {"subdomain_of", "mail.example.test", d},
            {"subdomain_of", "www.example.test", d},
            {"subdomain_of", "old.example.test", d},
            {"historical_link", "www.example.test", "http://www.example.test/"},
            {"historical_link", "old.example.test", "http://old.example.test/login"},
            {"historical_link", "www.example.test", "https://www.example.test/about"},
            {"historical_link", d, "http://example.test/robots.txt"},
        };
        std::sort(expected_edges.begin(), expected_edges.end());
        EXPECT_EQ(triples(summary.relationships), expected_edges);
        // The comparison above allows one such edge, so the first match is the one that was kept.
        const auto shared =
            std::find_if(summary.relationships.begin(), summary.relationships.end(), [](const auto& e) {
                return e.relationship_type == RelationshipType::SUBDOMAIN_OF &&
                       e.source_node == "www.example.test";
            });
        ASSERT_NE(shared, summary.relationships.end());
        // The two providers describe the same edge differently, and the version of the first to
        // finish stays whole: source, confidence and evidence are not mixed. The certificate
        // search links the edge to its finding, while the archive gives no evidence id.
        if (first_of_the_two == SUBDOMAIN_NAME) {
            EXPECT_EQ(shared->provenance_source, SUBDOMAIN_NAME);
            EXPECT_EQ(shared->confidence, "Medium");
            EXPECT_EQ(shared->evidence_finding_id, subdomains->id);
        } else {
            EXPECT_EQ(shared->provenance_source, "Wayback Machine CDX");
            EXPECT_EQ(shared->confidence, "High (Cryptographic / Direct Handshake)");
            EXPECT_FALSE(shared->evidence_finding_id);
        }

        ASSERT_TRUE(summary.run_id.has_value());
        // Reads the run back from the database, so this checks what was stored and not just the
        // returned summary.
        const auto run = db_->get_investigation_run(*summary.run_id);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->status, "completed");
        // Compared as text, so key order and spacing count as well as the numbers.
        EXPECT_EQ(run->summary_json, R"({"successful": 6, "failed": 0})");
        EXPECT_EQ(run->total_findings, static_cast<int>(summary.findings.size()));
        EXPECT_TRUE(logs.messages(LogLevel::Error).empty());
        EXPECT_TRUE(logs.messages(LogLevel::Warning).empty());
    }
}

// No gate is set here and release_ stays empty, so the completion order is left open and the
// expectations are built from the order observed.
TEST_F(DomainInvestigationTest, ProviderFailuresAreReportedByDisplayNameAndThePartialRunStored) {
    Answers answers;
    // The body carries its own error title, but the expected message is built from the HTTP status
    // alone.
    answers.rdap = FixtureResponse::json(R"({"errorCode":429,"title":"Too Many Requests"})", 429);
    answers.cdx = FixtureResponse::text("Service Unavailable", 503);
    serve(std::move(answers));

    const InvestigationSummary summary = investigate();

    // Failed providers still count as run: 4 successes and 2 failures make 6.
    EXPECT_EQ(summary.total_providers_run, 6);
    EXPECT_EQ(summary.successful_providers, 4);
    EXPECT_EQ(summary.failed_providers, 2);
    // The whole map is compared, so an error from one of the other four providers would fail the
    // test too.
    EXPECT_EQ(summary.errors,
              (std::map<std::string, std::string>{{RDAP_NAME, "RDAP query returned HTTP 429"},
                                                  {ARCHIVE_NAME, "Wayback Machine returned HTTP 503"}}));

    // Only the succeeding providers' findings, in completion order.
    const auto titles = titles_by_provider(false);
    std::vector<std::string> expected_titles;
    for (const auto& name : finished_order()) {
        // Uses find() rather than at(), since the failed providers have no titles here and are
        // simply passed over if they appear among the finished ones.
        const auto it = titles.find(name);
        if (it != titles.end())
            expected_titles.insert(expected_titles.end(), it->second.begin(), it->second.end());
    }
    std::vector<std::string> got_titles;
    for (const auto& f : summary.findings) got_titles.push_back(f.title);
    EXPECT_EQ(got_titles, expected_titles);
    // In the full run the associated_domain edge comes from RDAP, and the historical links and
    // old.example.test come from the archive. Their absence shows that a failed provider leaves no
    // edges behind.
    for (const auto& edge : summary.relationships) {
        EXPECT_NE(edge.relationship_type, RelationshipType::ASSOCIATED_DOMAIN);
        EXPECT_NE(edge.relationship_type, RelationshipType::HISTORICAL_LINK);
        EXPECT_NE(edge.source_node, "old.example.test");
    }

    const auto run = db_->get_investigation_run(*summary.run_id);
    ASSERT_TRUE(run.has_value());
    // Two failures turn the stored status from "completed" to "partial", while the run and its
    // counts are still saved.
    EXPECT_EQ(run->status, "partial");
    EXPECT_EQ(run->summary_json, R"({"successful": 4, "failed": 2})");
}

}  // namespace
}  // namespace tz
