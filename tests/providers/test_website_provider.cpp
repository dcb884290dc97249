// The website inspector end to end against loopback fixture servers through
// the real HTTP client and destination guard: metadata, header scoring,
// robots.txt, the redirect limit, the body cap and refused redirect hops.
#include <gtest/gtest.h>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/providers/website_provider.h"
#include "tests/providers/web_test_support.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"

namespace tz {
namespace {

using test::DebugLogCapture;
using test::FixtureHttpServer;
using test::FixtureResponse;
using test::FixtureServerOptions;
using test::guard_message;
using test::LogCapture;
using test::RecordedRequest;
using test::TestNetwork;

// The same name goes into the server certificate, the host mapping of the test network and every
// URL built by Site. If one of them differed, name lookup or the TLS host check would fail before
// any assertion about the provider mattered.
constexpr char SITE[] = "site.test";
constexpr char ACCEPT[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// The extra headers are appended rather than merged by name, so a name listed twice goes out as
// two header lines. The test with two Content-Security-Policy entries depends on this.
FixtureResponse html(std::string body, test::HeaderList headers = {}) {
    FixtureResponse r = FixtureResponse::text(std::move(body), 200, "text/html; charset=utf-8");
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    return r;
}

// One HTTPS fixture site reachable as site.test.
FixtureServerOptions tls_site() {
    FixtureServerOptions options;
    options.tls = true;
    options.dns_names = {SITE};
    return options;
}

// Member order matters: the server is constructed first, so its address is known when the
// constructor body maps the host, and it is destroyed last, after the context and the network.
struct Site {
    FixtureHttpServer server{tls_site()};
    TestNetwork net;
    std::shared_ptr<const NetworkContext> context;

    Site() {
        // Both settings are needed before the context is taken. The mapping sends site.test to the
        // loopback server, and trusting the test CA lets the client accept the fixture's
        // certificate.
        net.host(SITE, server.address()).trust_test_ca();
        context = net.context();
    }
    std::string url(const std::string& path = "/") const { return server.url(path, SITE); }
    // Each call builds a new provider over the shared context, so one test can run several
    // inspections in a row. What carries over between them is the server's state: its routes and
    // its recorded requests.
    ProviderResult inspect(const std::string& path = "/", CancellationTokenPtr token = nullptr) const {
        return WebsiteProvider(context).run(url(path), "url", "case-7", std::move(token));
    }
};

TEST(WebsiteProvider, ReportsMetadataHeadersAndRobotsRules) {
    Site site;
    // The page makes extraction work for its result: the title tag is in capitals, has an
    // attribute and spans lines, and the description has blanks at both ends. The expected values
    // further down are trimmed.
    site.server.route(
        "GET", "/",
        html("<html><head>\n<TITLE lang=\"en\">\n  Example Site\n</TITLE>\n"
             "<meta charset=\"utf-8\"><meta name=\"description\" content=\"  An example page \">\n"
             "</head><body>Hello</body></html>",
             {{"Server", "nginx/1.25"},
              {"X-Powered-By", "PHP/8.2"},
              {"Strict-Transport-Security", "max-age=63072000"},
              {"Content-Security-Policy", "default-src 'self'"},
              {"Content-Security-Policy", "img-src *"},
              {"X-Frame-Options", ""},
              {"Referrer-Policy", "no-referrer"}}));
    // These lines hold three rules that count: /admin, /private/ in odd case and spacing, and one
    // with an empty path. The rule behind # does not count. The loop adds 20 more, which gives the
    // 23 in the summary.
    std::string robots =
        "User-agent: *\nDisallow: /admin\n  DISALLOW:   /private/  \nDisallow:\n"
        "Sitemap: https://site.test/sitemap.xml\nsitemap:/s2.xml\n# Disallow: /comment\n";
    for (int i = 0; i < 20; ++i) robots += "Disallow: /extra" + std::to_string(i) + "\n";
    FixtureResponse slow_robots = FixtureResponse::text(robots);
    slow_robots.delay_before_headers = std::chrono::milliseconds(300);
    site.server.route("GET", "/robots.txt", slow_robots);

    const ProviderResult result = site.inspect();

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "website_inspector");
    EXPECT_GE(result.execution_time_seconds, 0.3);  // robots.txt answered after 0.3 s
    EXPECT_EQ(result.target, site.url("/"));
    EXPECT_TRUE(result.relationships.empty());
    // Has to be an ASSERT, because the references taken below index findings 0 to 2 and would be
    // out of range if the run had produced fewer.
    ASSERT_EQ(result.findings.size(), 3u);

    const Finding& page = result.findings[0];
    EXPECT_EQ(page.title, "Website HTTP Response & Metadata");
    EXPECT_EQ(page.category, "Web Headers & Metadata");
    EXPECT_EQ(page.summary_value, "Status: 200 | Title: Example Site | Server: nginx/1.25");
    // Even without a redirect the chain has one entry, since the final response is listed with its
    // own status.
    EXPECT_EQ(page.raw_data, (json{{"status_code", 200},
                                   {"title", "Example Site"},
                                   {"meta_description", "An example page"},
                                   {"server", "nginx/1.25"},
                                   {"x_powered_by", "PHP/8.2"},
                                   {"redirect_chain", json::array({site.url("/") + " [200]"})},
                                   {"final_url", site.url("/")}}));
    EXPECT_EQ(page.provider, "Safe Website Metadata & Security Header Inspector");
    EXPECT_EQ(page.source_url, site.url("/"));
    EXPECT_EQ(page.case_id, "case-7");
    EXPECT_EQ(page.target_value, site.url("/"));
    EXPECT_EQ(page.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(page.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(page.limitations, "Reflects public landing page at query timestamp.");

    // Three present; a header sent empty counts as missing; a repeated header
    // reads as its values joined.
    const Finding& headers = result.findings[1];
    EXPECT_EQ(headers.title, "HTTP Security Headers (3/6 Present)");
    EXPECT_EQ(headers.summary_value,
              "Configured: Strict-Transport-Security, Content-Security-Policy, Referrer-Policy | Missing: "
              "X-Frame-Options, X-Content-Type-Options, Permissions-Policy");
    // Comparing the serialised text also fixes member order and spacing. The raw string needs the
    // delimiter j because the description ends in a bracket followed by a quote, which would close
    // a plain raw string early.
    EXPECT_EQ(
        dump_json(headers.raw_data["Content-Security-Policy"]),
        R"j({"status": "Present", "value": "default-src 'self', img-src *", "description": "CSP (Mitigates XSS / Injections)"})j");
    // Both this header and Permissions-Policy are "Missing", but the value tells them apart: an
    // empty string means the header was sent without content, null means it was not sent at all.
    EXPECT_EQ(dump_json(headers.raw_data["X-Frame-Options"]),
              R"({"status": "Missing", "value": "", "description": "Clickjacking Protection"})");
    EXPECT_EQ(dump_json(headers.raw_data["Permissions-Policy"]),
              R"({"status": "Missing", "value": null, "description": "Browser Feature Permissions"})");
    EXPECT_EQ(headers.limitations, "Evaluates standard OWASP baseline defensive headers.");

    const Finding& rules = result.findings[2];
    EXPECT_EQ(rules.title, "Robots.txt Analysis");
    EXPECT_EQ(rules.summary_value, "Found (200 OK) | Disallow rules: 23 | Sitemaps: 2");
    // The summary counts all 23 rules while the stored list stops at 20: the three leading
    // entries, including the empty path, and then /extra0 to /extra16.
    std::vector<std::string> kept = {"/admin", "/private/", ""};
    for (int i = 0; i < 17; ++i) kept.push_back("/extra" + std::to_string(i));
    EXPECT_EQ(rules.raw_data["disallowed_paths"], json(kept));
    EXPECT_EQ(rules.raw_data["sitemaps"], json::array({"https://site.test/sitemap.xml", "/s2.xml"}));
    // The robots text is 513 bytes long, so substr returns it whole. This checks that a short file
    // is kept unaltered, comment line included; it does not exercise the cut at 1000.
    EXPECT_EQ(rules.raw_data["raw_sample"], robots.substr(0, 1000));
    EXPECT_EQ(rules.source_url, site.url("/robots.txt"));
    EXPECT_EQ(rules.limitations, "Robots.txt represents crawler advisory directives.");

    const std::vector<RecordedRequest> got = site.server.requests();
    // Exactly two requests are expected, the page first and robots.txt second, and both must carry
    // the same Accept and User-Agent values.
    ASSERT_EQ(got.size(), 2u);
    for (const RecordedRequest& r : got) {
        EXPECT_EQ(r.header("Accept"), ACCEPT);
        EXPECT_EQ(r.header("User-Agent"), DEFAULT_USER_AGENT);
    }
    EXPECT_EQ(got[1].path, "/robots.txt");
}

TEST(WebsiteProvider, ScoresAllOrNoneOfTheSixHeaders) {
    test::HeaderList all;
    // The names come from the provider's own table, but the expected titles and summaries are
    // written out. Adding, removing or reordering a header there means updating the strings below.
    for (const auto& [header, description] : WebsiteProvider::SECURITY_HEADERS) all.emplace_back(header, "x");
    struct Case {
        test::HeaderList headers;
        std::string title;
        std::string summary;
    };
    // The two empty lists read differently: with nothing configured the summary says "None", while
    // with nothing missing the text simply ends after "Missing: ".
    const std::vector<Case> cases = {
        {all, "HTTP Security Headers (6/6 Present)",
         "Configured: Strict-Transport-Security, Content-Security-Policy, X-Frame-Options, "
         "X-Content-Type-Options, "
         "Referrer-Policy, Permissions-Policy | Missing: "},
        {{},
         "HTTP Security Headers (0/6 Present)",
         "Configured: None | Missing: Strict-Transport-Security, Content-Security-Policy, X-Frame-Options, "
         "X-Content-Type-Options, Referrer-Policy, Permissions-Policy"},
    };
    for (const Case& c : cases) {
        Site site;
        // The body has no title element and no Server header is passed, so both placeholder texts
        // of the page summary are covered as well.
        site.server.route("GET", "/", html("<p>no title here</p>", c.headers));
        const ProviderResult result = site.inspect();
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        // No robots.txt (404): two findings.
        ASSERT_EQ(result.findings.size(), 2u);
        EXPECT_EQ(result.findings[0].summary_value,
                  "Status: 200 | Title: No <title> found | Server: Hidden / Not Disclosed");
        EXPECT_EQ(result.findings[1].title, c.title);
        EXPECT_EQ(result.findings[1].summary_value, c.summary);
    }
}

TEST(WebsiteProvider, FollowsAtMostFourRedirectsInFiveRequests) {
    Site site;
    // A chain of four visits /four, /four/1, /four/2 and /four/3 and reaches /landing with the
    // fifth request, which is just within the limit. A chain of five needs a sixth request. It
    // answers with 301 so that a second redirect status is covered too.
    site.server.redirect_chain("/four", 4, "/landing");
    site.server.redirect_chain("/five", 5, "/landing", 301);
    site.server.route("GET", "/landing", html("<title>Landed</title>"));

    const ProviderResult ok = site.inspect("/four");
    ASSERT_TRUE(ok.success) << ok.error_message.value_or("");
    EXPECT_EQ(ok.findings[0].raw_data["redirect_chain"],
              json::array({site.url("/four") + " [302]", site.url("/four/1") + " [302]",
                           site.url("/four/2") + " [302]", site.url("/four/3") + " [302]",
                           site.url("/landing") + " [200]"}));
    EXPECT_EQ(ok.findings[0].raw_data["final_url"], site.url("/landing"));
    EXPECT_EQ(ok.findings[0].source_url, site.url("/landing"));
    EXPECT_EQ(ok.findings[1].source_url, site.url("/landing"));

    // The first run left its own requests in the server's record. Without clearing them the count
    // of five below would include those.
    site.server.clear_requests();
    const ProviderResult too_many = site.inspect("/five");
    EXPECT_FALSE(too_many.success);
    EXPECT_TRUE(too_many.findings.empty());
    EXPECT_EQ(too_many.error_message,
              "Exceeded maximum allowed redirects or failed to establish connection.");
    // Five requests, the fifth answer a redirect again; /landing never asked.
    const auto got = site.server.requests();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got.back().path, "/five/4");
}

TEST(WebsiteProvider, RedirectWithoutLocationIsTheFinalResponse) {
    Site site;
    site.server.route("GET", "/", html("<title>Moved, somewhere</title>"));
    FixtureResponse moved = html("<title>Moved, somewhere</title>");
    // Only the status is changed and no Location header is added, so there is nowhere to go. The
    // provider must then read the title from this 302 body as from any other page.
    moved.status = 302;
    site.server.route("GET", "/moved", moved);
    const ProviderResult result = site.inspect("/moved");
    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.findings[0].summary_value,
              "Status: 302 | Title: Moved, somewhere | Server: Hidden / Not Disclosed");
    EXPECT_EQ(result.findings[0].raw_data["redirect_chain"], json::array({site.url("/moved") + " [302]"}));
}

TEST(WebsiteProvider, RefusedRedirectHopFailsTheRunAndIsNeverRequested) {
    Site site;
    // Another loopback server whose address the test's policy does not allow.
    FixtureHttpServer internal;
    internal.route("GET", "/", FixtureResponse::text("internal"));
    const std::string port = std::to_string(site.server.port());
    // Each target is refused for a different part of the URL: an address outside the policy, port
    // 22 on the permitted host, and the ftp scheme on the site's own port.
    const std::vector<std::string> targets = {
        internal.url("/"),
        "https://site.test:22/",
        "ftp://site.test:" + port + "/",
    };
    for (const std::string& target : targets) {
        // The route for /go is registered again on every pass so that it redirects to the current
        // target.
        site.server.route("GET", "/go", FixtureResponse::redirect(target));
        // Created inside the loop, so the log check below sees only the records of the current
        // target.
        LogCapture logs;
        const ProviderResult result = site.inspect("/go");
        // The expected text is taken from the guard itself, which keeps its wording out of this
        // test. The ASSERT_NE that follows makes sure it is a real refusal and not the helper's
        // placeholder.
        const std::string refusal = guard_message(*site.context, target);
        ASSERT_NE(refusal, "(not refused)") << target;
        EXPECT_FALSE(result.success) << target;
        EXPECT_TRUE(result.findings.empty());
        EXPECT_EQ(result.error_message, refusal);
        EXPECT_TRUE(logs.contains("Website inspector error on " + site.url("/go") + ": " + refusal));
    }
    EXPECT_EQ(internal.request_count(), 0u);
}

TEST(WebsiteProvider, RefusedTargetIsASecurityViolationWithoutRequest) {
    FixtureHttpServer internal;
    const auto context = TestNetwork().context();  // allows no address
    LogCapture logs;
    const ProviderResult result = WebsiteProvider(context).run(internal.url("/"), "url");
    EXPECT_FALSE(result.success);
    // A refused starting URL is reported with this prefix and leaves no captured log record. A
    // refused redirect hop, tested above, gives the bare guard message and does log an error.
    EXPECT_EQ(result.error_message, "SSRF Security Violation: " + guard_message(*context, internal.url("/")));
    EXPECT_TRUE(logs.messages().empty());
    EXPECT_EQ(internal.request_count(), 0u);
}

TEST(WebsiteProvider, ReadsTheBodyOnlyUpToTheCap) {
    const std::string filler(DEFAULT_MAX_RESPONSE_BYTES, 'a');
    Site site;
    // The body is more than twice the cap, yet the run must succeed: reaching the cap ends the
    // reading and what was read so far is still parsed.
    FixtureResponse early = html("<title>Early</title>" + filler + filler + std::string(1 << 20, 'b'));
    early.chunk_size = 64 * 1024;
    site.server.route("GET", "/early", early);
    // The filler is exactly as long as the cap, so the title tag starts at the first byte that is
    // not read.
    FixtureResponse late = html(filler + "<title>Late</title>");
    late.chunk_size = 64 * 1024;
    site.server.route("GET", "/late", late);

    const ProviderResult five_mib = site.inspect("/early");
    ASSERT_TRUE(five_mib.success) << five_mib.error_message.value_or("");
    EXPECT_EQ(five_mib.findings[0].raw_data["title"], "Early");
    // A title that starts past the cap is never read.
    const ProviderResult past_cap = site.inspect("/late");
    ASSERT_TRUE(past_cap.success) << past_cap.error_message.value_or("");
    EXPECT_EQ(past_cap.findings[0].raw_data["title"], "No <title> found");
}

TEST(WebsiteProvider, AnalysesOnlyTheHeadOfRobotsInItsCharset) {
    Site site;
    site.server.route("GET", "/", html("<title>t</title>"));
    // Latin-1 text; a rule beyond the first 4096 characters is not analysed.
    std::string robots = "Disallow: /caf\xE9\n";
    // The first line is 16 bytes, so 4080 filler characters bring the text to exactly 4096 and the
    // second rule starts right after it. Latin-1 uses one byte per character, so bytes and
    // characters agree here.
    robots += std::string(4096 - robots.size(), '#') + "\nDisallow: /beyond\n";
    robots += std::string(1 << 20, '#');
    site.server.route("GET", "/robots.txt",
                      FixtureResponse::text(robots, 200, "text/plain; charset=iso-8859-1"));

    const ProviderResult result = site.inspect();
    ASSERT_EQ(result.findings.size(), 3u);
    EXPECT_EQ(result.findings[2].summary_value, "Found (200 OK) | Disallow rules: 1 | Sitemaps: 0");
    // The single byte E9 must come out as U+00E9, which shows that the charset named in the
    // Content-Type header was used for decoding.
    EXPECT_EQ(result.findings[2].raw_data["disallowed_paths"], json::array({"/caf\u00e9"}));
}

TEST(WebsiteProvider, RobotsTroubleNeverFailsTheRun) {
    Site site;
    site.server.route("GET", "/", html("<title>t</title>"));
    FixtureResponse slow = FixtureResponse::text("Disallow: /x\n");
    // The answer is held back for 1.5 s against the read timeout of 0.3 s set below, so the fetch
    // times out with a wide margin on a slow machine.
    slow.delay_before_headers = std::chrono::milliseconds(1500);
    site.server.route("GET", "/robots.txt", slow);
    // The robots failure is logged at debug level, so the capture has to lower the root level for
    // the record to be seen.
    DebugLogCapture logs;
    const ProviderResult result =
        WebsiteProvider(site.context, {.robots_connect = 1.0, .robots_read = 0.3}).run(site.url("/"), "url");
    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.findings.size(), 2u);
    const auto debug = logs.messages(LogLevel::Debug);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_TRUE(debug[0].starts_with("Robots.txt fetch error: Read timed out")) << debug[0];
}

TEST(WebsiteProvider, CancellationFailsTheRun) {
    Site site;
    auto token = std::make_shared<CancellationToken>();
    // Cancelled before the run starts, so the provider has to notice it before sending anything;
    // the request count of zero checks that.
    token->cancel();
    const ProviderResult before = site.inspect("/", token);
    EXPECT_FALSE(before.success);
    EXPECT_EQ(before.error_message, "Investigation task was cancelled by user.");
    EXPECT_EQ(site.server.request_count(), 0u);

    // Cancelled while the body streams.
    auto streaming = std::make_shared<CancellationToken>();
    // The handler cancels the token once the request has arrived, before its response is returned
    // for sending. About 257 chunks of 1 KiB at 2 ms each stretch the body over roughly half a
    // second, so the client must stop during the transfer instead of finishing it.
    site.server.route("GET", "/slow", [streaming](const RecordedRequest&) {
        FixtureResponse r = html("<title>t</title>" + std::string(256 * 1024, 'x'));
        r.chunk_size = 1024;
        r.delay_between_chunks = std::chrono::milliseconds(2);
        streaming->cancel();
        return r;
    });
    const ProviderResult during = site.inspect("/slow", streaming);
    EXPECT_FALSE(during.success);
    EXPECT_TRUE(during.findings.empty());
    EXPECT_EQ(during.error_message, "Investigation task was cancelled by user.");
}

TEST(WebsiteProvider, AcceptsUrlsAndDomains) {
    const WebsiteProvider provider(TestNetwork().context());
    EXPECT_EQ(provider.name(), "Safe Website Metadata & Security Header Inspector");
    EXPECT_TRUE(provider.is_target_supported("url"));
    EXPECT_TRUE(provider.is_target_supported("domain"));
    EXPECT_FALSE(provider.is_target_supported("ipv4"));
    // A domain is inspected as https://{domain}/ (refused here: nothing resolves).
    const ProviderResult result = provider.run("Example.TEST", "domain");
    // The domain is lower-cased when the URL is built, and the target is filled in even though the
    // run fails.
    EXPECT_EQ(result.target, "https://example.test/");
    EXPECT_FALSE(result.success);
}

}  // namespace
}  // namespace tz
