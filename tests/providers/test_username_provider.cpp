// The username provider end to end: the eight platforms served by one HTTPS
// fixture on loopback under their own host names, through the real client
// and destination guard.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/config/constants.h"
#include "app/providers/username_provider.h"
#include "tests/providers/provider_test_env.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"

namespace tz {
namespace {

using test::DebugLogCapture;
using test::FixtureHttpServer;
using test::FixtureResponse;
using test::read_file;
using test::real_fixture;
using test::RecordedRequest;
using test::titles;

// Runs the provider against canned answers and checks the findings, relationship edges, outgoing
// requests and log lines that result. A typical test fills a PlatformSites with answers, asks it
// for a provider wired to its endpoints, runs one handle and compares the result with what the
// server recorded. The order of kSites ties these together, because findings, edges and requests
// are matched to it by index. Answers have to be in place before run(), since a target without one
// gets a 404 and the platform then counts as absent.
constexpr char kDisplayName[] = "Public Developer & Social Profile Discovery";
// provider_logs() compares this with each record's logger name, so lines logged by the client or
// the guard under other names do not disturb the log expectations.
constexpr char kLogger[] = "app.providers.username_provider";

// One row per platform: the name shown in findings, the host that the fixture answers for, and the
// endpoint field that has to be redirected to the fixture.
struct Site {
    std::string platform;
    std::string host;
    // A pointer to member lets the PlatformSites constructor fill every endpoint in one loop
    // instead of naming the eight fields again.
    std::string UsernameEndpoints::*endpoint;
};
// The order matters. Tests expect request i, edge i and finding i + 1 to belong to row i, so a
// reordered or added row also means changing the parallel lists in the first test and the
// "Searched 8 platforms" texts.
const std::vector<Site> kSites = {
    {"GitHub", "github.com", &UsernameEndpoints::github},
    {"GitLab", "gitlab.com", &UsernameEndpoints::gitlab},
    {"HackerNews", "news.ycombinator.com", &UsernameEndpoints::hackernews},
    {"Reddit", "www.reddit.com", &UsernameEndpoints::reddit},
    {"Docker Hub", "hub.docker.com", &UsernameEndpoints::docker_hub},
    {"Wikipedia", "en.wikipedia.org", &UsernameEndpoints::wikipedia},
    {"Fosstodon (Mastodon)", "fosstodon.org", &UsernameEndpoints::fosstodon},
    {"Keybase", "keybase.io", &UsernameEndpoints::keybase},
};

// Passing a port lets a second server use the same one as a running server, which the connection
// failure test needs because the endpoint URLs keep their port.
test::FixtureServerOptions tls_options(int port = 0) {
    test::FixtureServerOptions options;
    options.tls = true;
    options.port = port;
    // Clearing first makes the list exactly the hosts of kSites, whatever the options hold by
    // default.
    options.dns_names.clear();
    for (const auto& s : kSites) options.dns_names.push_back(s.host);
    return options;
}

// One HTTPS server answering for every platform host: answers are keyed on
// the Host header and the request target; anything else is a 404.
class PlatformSites {
public:
    PlatformSites() : server_(tls_options()) {
        network_.trust_test_ca();
        for (const auto& s : kSites) {
            network_.host(s.host, server_.address());
            // The member access s.endpoint binds tighter than .*, so this assigns to the field of
            // endpoints_ that the row selects.
            endpoints_.*s.endpoint = base(s.host);
        }
    }

    std::string base(const std::string& host) const {
        // The port is known only from the running server, so expected addresses are built here too
        // rather than written out in the tests.
        return "https://" + host + ":" + std::to_string(server_.port());
    }

    // `target` is path and query as sent.
    void serve(const std::string& host, const std::string& target, FixtureResponse response) {
        {
            // The lock covers just the map write. It is released before dispatch() calls into the
            // server, so mutex_ is not held across that call.
            std::lock_guard lock(mutex_);
            // The response is captured by value, so repeated requests get the same answer.
            // Assigning through the key replaces an earlier answer, which lets a test call
            // serve_all_found() and then override one platform.
            answers_[{host, target}] = [response](const RecordedRequest&) { return response; };
        }
        dispatch(target);
    }
    // Takes a handler instead of a fixed response, for answers that must do something when the
    // request arrives, such as cancelling the run.
    void serve(const std::string& host, const std::string& target, test::FixtureHandler handler) {
        {
            std::lock_guard lock(mutex_);
            answers_[{host, target}] = std::move(handler);
        }
        dispatch(target);
    }
    // Points a platform host at another address (allowed by the policy).
    void move_host(const std::string& host, const std::string& address) { network_.host(host, address); }

    // The timeout is in seconds. Every call builds a new provider over the same network and
    // endpoints, so several runs in one test add to the same request record.
    UsernameProvider provider(double timeout = 3.0) const {
        return UsernameProvider(network_.context(), endpoints_, timeout);
    }
    FixtureHttpServer& server() { return server_; }
    std::vector<std::string> request_targets() const {
        std::vector<std::string> out;
        // The Host header still carries its port, so an entry reads host, colon, port and target
        // run together. Callers have to include the port when they compare or match prefixes.
        for (const auto& r : server_.requests()) out.push_back(r.header("Host") + r.target);
        return out;
    }

private:
    void dispatch(const std::string& target) {
        // Routes are registered by path alone: "/user?id=ghost" becomes "/user". Without a "?"
        // find() returns npos and substr() keeps the whole target.
        const std::string path = target.substr(0, target.find('?'));
        // Several hosts share a path such as "/mojombo", so the route is not bound to one answer
        // but looks it up per request. Registering the same path again is therefore harmless: the
        // new route does the same lookup.
        server_.route("GET", path, [this](const RecordedRequest& request) {
            std::string host = request.header("Host");
            // Drops the port, because answers_ is keyed on the bare host name.
            host = host.substr(0, host.find(':'));
            test::FixtureHandler handler;
            {
                // The handler is copied out under the lock and called after its release, so a
                // handler does not run with mutex_ held.
                std::lock_guard lock(mutex_);
                // The full target is used here, query included, so "/user?id=ghost" and
                // "/user?id=mojombo" get separate answers although both arrive through the "/user"
                // route.
                auto it = answers_.find({host, request.target});
                if (it != answers_.end()) handler = it->second;
            }
            // An empty handler means that the path is known but not for this host: "/mojombo"
            // served for gitlab.com alone is still a 404 on github.com.
            return handler ? handler(request) : FixtureResponse::text("not found", 404);
        });
    }

    FixtureHttpServer server_;
    test::TestNetwork network_;
    UsernameEndpoints endpoints_;
    // Guards answers_, which tests write and the server's handlers read while run() is waiting for
    // its answers.
    std::mutex mutex_;
    // Keyed on host without port, then target as sent, with its query and percent-encoding.
    std::map<std::pair<std::string, std::string>, test::FixtureHandler> answers_;
};

// Turns each matching record into level, space and message, so one string comparison checks both
// the severity and the text.
std::vector<std::string> provider_logs(const test::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& r : logs.records())
        if (r.logger == kLogger) out.push_back(std::string(level_name(r.level)) + " " + r.message);
    return out;
}

FixtureResponse html(const std::string& body, int status = 200) {
    return FixtureResponse::text("<html><body>" + body + "</body></html>", status,
                                 "text/html; charset=utf-8");
}

// Every platform with a profile for "mojombo", real recorded bodies where there are some.
void serve_all_found(PlatformSites& sites) {
    sites.serve("github.com", "/mojombo",
                FixtureResponse::json(read_file(real_fixture("github-users-get-mojombo-2019.json"))));
    sites.serve("gitlab.com", "/mojombo", html("mojombo · GitLab"));
    sites.serve("news.ycombinator.com", "/user?id=mojombo",
                FixtureResponse::json(read_file(real_fixture("hackernews-firebase-user-jl.json"))));
    // The requested address is not the one shown to the user: findings drop "/about.json" and give
    // "/user/mojombo".
    sites.serve("www.reddit.com", "/user/mojombo/about.json",
                FixtureResponse::json(read_file(real_fixture("reddit-user-about-omgimalexis.json"))));
    // The trailing slash is part of the key, so a request without it would get a 404. The shown
    // address differs here as well: "/u/mojombo".
    sites.serve("hub.docker.com", "/v2/users/mojombo/",
                FixtureResponse::json(R"({"id":"1","username":"mojombo"})"));
    sites.serve("en.wikipedia.org", "/wiki/User:mojombo", html("User:mojombo - Wikipedia"));
    sites.serve("fosstodon.org", "/@mojombo",
                FixtureResponse::json(read_file(real_fixture("mastodon-accounts-lookup-found.json"))));
    sites.serve("keybase.io", "/mojombo", html("mojombo (Keybase)"));
}

TEST(UsernameProvider, ReportsEveryProfileFoundWithItsShownAddressAndEdge) {
    PlatformSites sites;
    serve_all_found(sites);
    DebugLogCapture logs;
    // The blanks and the leading "@" must be gone from the result's target, from the requests and
    // from the shown addresses, which all use "mojombo".
    const ProviderResult result = sites.provider().run("  @mojombo ", "username", std::string("case-7"));

    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "username_discovery");
    EXPECT_EQ(result.target, "mojombo");
    const std::vector<std::string> shown = {
        sites.base("github.com") + "/mojombo",
        sites.base("gitlab.com") + "/mojombo",
        sites.base("news.ycombinator.com") + "/user?id=mojombo",
        sites.base("www.reddit.com") + "/user/mojombo",
        sites.base("hub.docker.com") + "/u/mojombo",
        sites.base("en.wikipedia.org") + "/wiki/User:mojombo",
        sites.base("fosstodon.org") + "/@mojombo",
        sites.base("keybase.io") + "/mojombo",
    };
    const std::vector<std::string> categories = {
        "Developer Ecosystem",  "Developer Ecosystem", "Tech Community", "Community Discussion",
        "Developer Containers", "Open Knowledge",      "Fediverse",      "Cryptographic Identity"};

    // One summary, always first, followed by one finding for each of the eight profiles.
    ASSERT_EQ(result.findings.size(), 9u);
    const Finding& summary = result.findings[0];
    EXPECT_EQ(summary.title, "Public Profile Discovery Summary");
    EXPECT_EQ(
        summary.summary_value,
        "Searched 8 platforms: Found 8 active profile(s). Platforms: GitHub, GitLab, HackerNews, Reddit, "
        "Docker Hub, Wikipedia, Fosstodon (Mastodon), Keybase");
    json found = json::array();
    for (std::size_t i = 0; i < kSites.size(); ++i) {
        found.push_back(json{{"platform", kSites[i].platform},
                             {"category", categories[i]},
                             {"url", shown[i]},
                             {"status", "Confirmed Public Profile"}});
    }
    // Comparing the serialized text also pins the order of the keys, not just their values.
    EXPECT_EQ(dump_json(summary.raw_data), dump_json(json{{"total_checked", 8}, {"found", found}}));
    EXPECT_EQ(summary.category, "Public Social & Developer Profiles");
    // The summary draws on all platforms, so it has no single source address, unlike the profile
    // findings below.
    EXPECT_FALSE(summary.source_url);
    EXPECT_EQ(summary.confidence, ConfidenceLevel::HIGH);
    EXPECT_EQ(summary.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(summary.limitations,
              "Shared or generic usernames frequently belong to different unrelated persons "
              "across different online services.");

    ASSERT_EQ(result.relationships.size(), 8u);
    for (std::size_t i = 0; i < kSites.size(); ++i) {
        SCOPED_TRACE(kSites[i].platform);
        // Skips the summary at index 0; the edges have no such entry and use i directly.
        const Finding& f = result.findings[i + 1];
        EXPECT_EQ(f.title, "Public Profile: " + kSites[i].platform);
        EXPECT_EQ(f.summary_value, "Observed handle on " + kSites[i].platform + ": " + shown[i]);
        EXPECT_EQ(dump_json(f.raw_data),
                  dump_json(json{{"platform", kSites[i].platform}, {"url", shown[i]}, {"http_status", 200}}));
        EXPECT_EQ(f.source_url, shown[i]);
        EXPECT_EQ(f.category, "Public Social & Developer Profiles");
        EXPECT_EQ(f.provider, kDisplayName);
        EXPECT_EQ(f.target_value, "mojombo");
        EXPECT_EQ(f.case_id, "case-7");
        EXPECT_EQ(f.confidence, ConfidenceLevel::HIGH);
        EXPECT_EQ(f.verification_status, VerificationStatus::OBSERVED);
        EXPECT_EQ(f.limitations,
                  "IMPORTANT: The presence of this username only proves the account exists. It "
                  "DOES NOT prove that this account belongs to any particular individual.");
        const Relationship& e = result.relationships[i];
        EXPECT_EQ(e.relationship_type, RelationshipType::OBSERVED_PROFILE);
        EXPECT_EQ(e.source_node, "mojombo");
        EXPECT_EQ(e.target_node, shown[i]);
        // Each edge must point to the finding that supports it, so this fails if edges and
        // findings get out of step.
        EXPECT_EQ(e.evidence_finding_id, f.id);
        EXPECT_EQ(e.confidence, "High");
        EXPECT_EQ(e.provenance_source, kDisplayName);
        EXPECT_EQ(e.case_id, "case-7");
    }

    // One plain GET per platform, in table order, with the run's headers.
    const auto requests = sites.server().requests();
    // Exactly eight requests also means that no platform is asked twice or probed beforehand.
    ASSERT_EQ(requests.size(), 8u);
    const std::vector<std::string> requested = {
        "/mojombo",           "/mojombo",           "/user?id=mojombo", "/user/mojombo/about.json",
        "/v2/users/mojombo/", "/wiki/User:mojombo", "/@mojombo",        "/mojombo"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requested[i]);
        EXPECT_EQ(requests[i].method, "GET");
        // Matching by index proves that the platforms are asked one after another in table order;
        // requests sent in parallel could arrive in another order.
        EXPECT_EQ(requests[i].target, requested[i]);
        EXPECT_EQ(requests[i].header("Host"), kSites[i].host + ":" + std::to_string(sites.server().port()));
        EXPECT_EQ(requests[i].header("User-Agent"), DEFAULT_USER_AGENT);
        EXPECT_EQ(requests[i].header("Accept"), "text/html,application/json,*/*");
    }
    EXPECT_TRUE(provider_logs(logs).empty());
}

TEST(UsernameProvider, AbsentAnswersGiveOnlyTheSummary) {
    PlatformSites sites;
    sites.serve("github.com", "/ghost",
                FixtureResponse::json(read_file(real_fixture("github-error-404-not-found-2022.json")), 404));
    sites.serve("gitlab.com", "/ghost", html("Sign in", 410));
    // Both pages answer 200 and say there is nobody.
    sites.serve("news.ycombinator.com", "/user?id=ghost", html("No such user."));
    sites.serve(
        "en.wikipedia.org", "/wiki/User:ghost",
        html("<b>User account \"ghost\" is not registered.</b> Wikipedia does not have a user page with "
             "this exact name."));
    sites.serve("www.reddit.com", "/user/ghost/about.json",
                FixtureResponse::json(R"({"message": "Not Found", "error": 404})", 404));
    sites.serve(
        "fosstodon.org", "/@ghost",
        FixtureResponse::json(read_file(real_fixture("mastodon-accounts-lookup-notfound-404.json")), 404));
    sites.serve("keybase.io", "/ghost", html("Internal error", 500));
    // Docker Hub is not served at all (the fixture's own 404).
    DebugLogCapture logs;
    const ProviderResult result = sites.provider().run("ghost", "username");

    ASSERT_TRUE(result.success);
    EXPECT_EQ(titles(result), std::vector<std::string>{"Public Profile Discovery Summary"});
    EXPECT_EQ(result.findings[0].summary_value,
              "Searched 8 platforms: Found 0 active profile(s). Platforms: None");
    EXPECT_EQ(dump_json(result.findings[0].raw_data), R"({"total_checked": 8, "found": []})");
    EXPECT_TRUE(result.relationships.empty());
    // The platform without an answer is still asked, so all eight requests are recorded.
    EXPECT_EQ(sites.server().request_count(), 8u);
    EXPECT_TRUE(provider_logs(logs).empty());  // an answer other than 200 is no error
}

TEST(UsernameProvider, AbsenceTextsCountOnlyOnTheirOwnPlatform) {
    PlatformSites sites;
    // Holds both absence phrases and must still count as a profile, as neither belongs to this
    // platform. The next two lines swap the phrases between the platforms that do use them.
    sites.serve("github.com", "/ghost", html("No such user does not have a user page"));
    sites.serve("en.wikipedia.org", "/wiki/User:ghost", html("No such user"));
    sites.serve("news.ycombinator.com", "/user?id=ghost", html("does not have a user page"));
    const ProviderResult result = sites.provider().run("ghost", "username");
    // The other five platforms answer 404. The expected order is that of kSites, not the order in
    // which the answers were served above.
    EXPECT_EQ(titles(result),
              (std::vector<std::string>{"Public Profile Discovery Summary", "Public Profile: GitHub",
                                        "Public Profile: HackerNews", "Public Profile: Wikipedia"}));
}

TEST(UsernameProvider, RedirectsAreFollowedHopByHopThroughTheGuard) {
    PlatformSites sites;
    // A moved profile is followed to its new place; the shown address stays the request address.
    sites.serve("gitlab.com", "/mojombo", FixtureResponse::redirect("/users/mojombo", 301));
    // The redirect gives a path without a host, so the second hop has to arrive under gitlab.com
    // again for this answer to be found.
    sites.serve("gitlab.com", "/users/mojombo", html("mojombo"));
    // Twenty redirects are followed, a twenty-first is not.
    sites.server().redirect_chain("/wiki/User:mojombo", 20, "/wiki/Special:Landing");
    // The chain is registered on the server directly and ignores the host, but its landing page
    // goes through answers_ and needs the Host header to survive all twenty hops.
    sites.serve("en.wikipedia.org", "/wiki/Special:Landing", html("User page"));
    // The first request and twenty followed redirects make 21 requests; the answer to the last is
    // the twenty-first redirect, which is refused, so the landing page is not reached.
    sites.server().redirect_chain("/v2/users/mojombo/", 21, "/v2/landing");
    sites.serve("hub.docker.com", "/v2/landing", FixtureResponse::json("{}"));
    // A redirect to a loopback address that the policy does not allow is refused before it is requested.
    FixtureHttpServer inner;
    inner.route("GET", "/admin", FixtureResponse::text("secret"));
    // The address of inner was not registered with the test network, unlike those of the platform
    // hosts, so the policy does not cover it.
    sites.serve("keybase.io", "/mojombo", FixtureResponse::redirect(inner.url("/admin")));

    DebugLogCapture logs;
    const ProviderResult result = sites.provider().run("mojombo", "username");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(titles(result),
              (std::vector<std::string>{"Public Profile Discovery Summary", "Public Profile: GitLab",
                                        "Public Profile: Wikipedia"}));
    EXPECT_EQ(result.findings[1].source_url, sites.base("gitlab.com") + "/mojombo");
    // The refusal must come before any connection is used for a request; a check made on the
    // response would leave a count of one here.
    EXPECT_EQ(inner.request_count(), 0u);

    const auto logged = provider_logs(logs);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "DEBUG Error checking mojombo on Docker Hub: Exceeded maximum allowed redirects.");
    EXPECT_TRUE(logged[1].starts_with("DEBUG Error checking mojombo on Keybase: ")) << logged[1];
    // The message has to name the refused address, so that the log shows where the redirect led.
    EXPECT_NE(logged[1].find(inner.address()), std::string::npos) << logged[1];

    std::size_t docker_requests = 0;
    // starts_with() yields a bool that adds 0 or 1. The colon in the prefix matches the port that
    // follows the host in each entry.
    for (const auto& t : sites.request_targets()) docker_requests += t.starts_with("hub.docker.com:");
    EXPECT_EQ(docker_requests, 21u);  // the first request and twenty redirects
}

TEST(UsernameProvider, TimeoutsAndConnectionFailuresCountAsAbsent) {
    PlatformSites sites;
    serve_all_found(sites);
    FixtureResponse slow = html("late");
    // The wait of 1500 ms is well beyond the 0.4 s timeout given to the provider below.
    slow.delay_before_headers = std::chrono::milliseconds(1500);
    // Replaces the answer that serve_all_found() stored under the same host and target.
    sites.serve("news.ycombinator.com", "/user?id=mojombo", slow);
    // An allowed address where nothing listens any more.
    std::string dead_address;
    {
        // Binding a server on the shared port yields an address the fixture can really use;
        // leaving the block destroys the server, so connections to that address then fail.
        const FixtureHttpServer gone(tls_options(sites.server().port()));
        dead_address = gone.address();
    }
    sites.move_host("keybase.io", dead_address);

    DebugLogCapture logs;
    const ProviderResult result = sites.provider(0.4).run("mojombo", "username");
    ASSERT_TRUE(result.success);
    // Six of eight remain: a failure on one platform is skipped, and those after HackerNews are
    // still asked.
    EXPECT_EQ(
        result.findings[0].summary_value,
        "Searched 8 platforms: Found 6 active profile(s). Platforms: GitHub, GitLab, Reddit, Docker Hub, "
        "Wikipedia, Fosstodon (Mastodon)");
    const auto logged = provider_logs(logs);
    ASSERT_EQ(logged.size(), 2u);
    // A timeout has a message of its own without details. Other failures append the cause, whose
    // wording can vary, so the Keybase line is matched by its prefix.
    EXPECT_EQ(logged[0], "DEBUG Timeout checking mojombo on HackerNews");
    EXPECT_TRUE(logged[1].starts_with("DEBUG Error checking mojombo on Keybase: ")) << logged[1];
}

TEST(UsernameProvider, HandleIsPercentEncodedIntoPathAndQuery) {
    PlatformSites sites;
    // Left raw, the "/" would add a path segment, the "?" would start a query and the "#" would
    // cut off the rest as a fragment.
    const ProviderResult result = sites.provider().run("a/b?c#d é", "username");
    ASSERT_TRUE(result.success);
    // Each reserved character becomes one escape and the blank becomes %20, not "+". The last
    // letter is two bytes in UTF-8 and so becomes two escapes, %C3%A9.
    const std::string e = "a%2Fb%3Fc%23d%20%C3%A9";
    // Nothing is served yet, so every platform answers 404, but the server records the targets all
    // the same.
    EXPECT_EQ(sites.request_targets(),
              (std::vector<std::string>{
                  "github.com:" + std::to_string(sites.server().port()) + "/" + e,
                  "gitlab.com:" + std::to_string(sites.server().port()) + "/" + e,
                  "news.ycombinator.com:" + std::to_string(sites.server().port()) + "/user?id=" + e,
                  "www.reddit.com:" + std::to_string(sites.server().port()) + "/user/" + e + "/about.json",
                  "hub.docker.com:" + std::to_string(sites.server().port()) + "/v2/users/" + e + "/",
                  "en.wikipedia.org:" + std::to_string(sites.server().port()) + "/wiki/User:" + e,
                  "fosstodon.org:" + std::to_string(sites.server().port()) + "/@" + e,
                  "keybase.io:" + std::to_string(sites.server().port()) + "/" + e,
              }));

    // A profile found under such a handle is shown with the encoded address.
    sites.serve("www.reddit.com", "/user/" + e + "/about.json", FixtureResponse::json("{}"));
    const ProviderResult found = sites.provider().run("a/b?c#d é", "username");
    ASSERT_EQ(found.relationships.size(), 1u);
    // The node for the handle keeps the text as entered; the encoding applies to addresses alone.
    EXPECT_EQ(found.relationships[0].source_node, "a/b?c#d é");
    EXPECT_EQ(found.relationships[0].target_node, sites.base("www.reddit.com") + "/user/" + e);
}

TEST(UsernameProvider, HandleWithoutASegmentOfItsOwnIsAbsentEverywhereWithoutRequests) {
    PlatformSites sites;
    // What the collapsed paths would reach: the sites' home and parent pages.
    for (const auto& s : kSites) {
        // These pages answer 200, so a request that slipped through would show up as a false
        // profile. For example, "." in "/user/./about.json" collapses to "/user/about.json", and
        // ".." in "/v2/users/../" collapses to "/v2/".
        for (const char* target :
             {"/", "/user?id=.", "/user?id=..", "/user/about.json", "/v2/", "/wiki/", "/@."}) {
            sites.serve(s.host, target, html("home"));
        }
    }
    // "@.." and " @ " become ".." and an empty handle once the blanks and the "@" are removed, so
    // the check has to come after that step. "..." is no dot segment in a URL but is treated the
    // same way.
    for (const char* handle : {".", "..", "@..", "...", "", " @ "}) {
        SCOPED_TRACE(handle);
        const ProviderResult result = sites.provider().run(handle, "username");
        // Such a handle is not an error: the run succeeds and its summary still speaks of eight
        // platforms.
        ASSERT_TRUE(result.success);
        EXPECT_EQ(titles(result), std::vector<std::string>{"Public Profile Discovery Summary"});
        EXPECT_EQ(result.findings[0].summary_value,
                  "Searched 8 platforms: Found 0 active profile(s). Platforms: None");
        EXPECT_TRUE(result.relationships.empty());
    }
    // Checked after the loop, so it covers all six handles at once.
    EXPECT_EQ(sites.server().request_count(), 0u);
}

TEST(UsernameProvider, CancellationFailsTheRunBeforeTheNextPlatform) {
    PlatformSites sites;
    serve_all_found(sites);
    // Shared between the handler, which captures a copy of the pointer, and the run, so both see
    // the same cancellation.
    auto token = std::make_shared<CancellationToken>();
    // Cancelled while the first platform's request is on the wire.
    sites.serve("github.com", "/mojombo", [token](const RecordedRequest&) {
        // Cancels before the answer is returned, so the provider sees the cancelled state at the
        // earliest after its first request was sent.
        token->cancel();
        return html("mojombo");
    });
    DebugLogCapture logs;
    // The case id is given as nullopt because the token comes after it in the argument list.
    const ProviderResult result = sites.provider().run("mojombo", "username", std::nullopt, token);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.target, "mojombo");
    EXPECT_EQ(result.error_message, "Investigation task was cancelled by user.");
    // Cancellation discards partial results: GitHub was answered with a profile, yet neither a
    // finding nor a summary is returned.
    EXPECT_TRUE(result.findings.empty());
    EXPECT_TRUE(result.relationships.empty());
    EXPECT_EQ(sites.server().request_count(), 1u);
    // Cancellation ends the whole run and is logged as ERROR, whereas a failure on a single
    // platform is logged as DEBUG and skipped.
    EXPECT_EQ(provider_logs(logs),
              std::vector<std::string>{
                  "ERROR Username Provider error on mojombo: Investigation task was cancelled by user."});

    // Already cancelled: no request at all.
    const ProviderResult again = sites.provider().run("mojombo", "username", std::nullopt, token);
    EXPECT_EQ(again.error_message, "Investigation task was cancelled by user.");
    // The token stays cancelled, so the count is still the one request from the first run.
    EXPECT_EQ(sites.server().request_count(), 1u);
}

TEST(UsernameProvider, AcceptsUsernamesOnly) {
    const UsernameProvider provider(test::TestNetwork().context());
    EXPECT_EQ(provider.provider_id(), "username_discovery");
    EXPECT_EQ(provider.name(), kDisplayName);
    EXPECT_TRUE(provider.is_target_supported("username"));
    // The capitalised "Username" shows that the type is matched case-sensitively.
    for (const char* type : {"domain", "url", "email", "ipv4", "ipv6", "unknown", "Username"}) {
        EXPECT_FALSE(provider.is_target_supported(type)) << type;
    }
}

}  // namespace
}  // namespace tz
