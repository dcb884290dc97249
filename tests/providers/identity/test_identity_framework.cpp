// The identity check framework: result records, the registry, URL filling,
// and the check template (cancellation, safe handles, destination checks,
// failures of the network, the body cap).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/core/time_utils.h"
#include "app/providers/identity/identity.h"
#include "tests/providers/identity/adapter_cases.h"
#include "tests/providers/identity/stub_adapter.h"
#include "tests/providers/web_test_support.h"

namespace tz {
namespace {

using test::FixtureResponse;
using test::html;
using test::StubAdapter;

// Polls `condition` for up to ten seconds.
bool eventually(const std::function<bool()>& condition) {
    // The steady clock keeps the deadline valid even if the system time is changed while waiting.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // true without sleeping, and one that turns true during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // The short pause keeps the loop from using a whole core while the server thread has to
        // make progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Keeps the order and any duplicates of the input, so comparing the result with a literal list
// checks membership and order in one step. Each pointer is dereferenced, so the list must not hold
// null.
std::vector<std::string> ids(const std::vector<AdapterPtr>& adapters) {
    std::vector<std::string> out;
    for (const auto& a : adapters) out.push_back(a->platform_id());
    return out;
}

// The first half pins what a record shows for fields nobody set; the second half fills the same
// record and checks that the optional fields change from null to their values.
TEST(IdentityResultRecord, MinimalResultToDict) {
    IdentityResult r;
    r.platform_id = "github";
    r.platform_name = "GitHub";
    r.category = "Developer Ecosystem";
    r.tier = "Documented Automated API";
    r.status = CheckStatus::NOT_FOUND;
    r.target_identifier = "alice";
    r.profile_url = "https://github.com/alice";
    const json d = r.to_dict();

    std::vector<std::string> keys;
    // Collects the keys as the JSON object yields them. The comparison below is on the sequence,
    // so moving a field in to_dict() fails this test even if the set of keys stays the same.
    for (const auto& [key, value] : d.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"platform_id", "platform_name", "category", "tier", "status",
                                              "target_identifier", "identifier_type", "profile_url", "http_status",
                                              "response_time_ms", "evidence_text", "raw_metadata",
                                              "uncertainty_reason", "checked_at"}));
    EXPECT_EQ(d["status"], "NOT_FOUND");
    EXPECT_EQ(d["identifier_type"], "username");
    // A missing HTTP status is null rather than 0, so "no answer came" can be told from a real
    // code. The response time has no such state and starts at 0.
    EXPECT_TRUE(d["http_status"].is_null());
    EXPECT_EQ(d["response_time_ms"], 0);
    EXPECT_EQ(d["evidence_text"], "");
    // Unset metadata is an empty object, not null, so a reader of the record can look up keys
    // without a null test.
    EXPECT_EQ(dump_json(d["raw_metadata"]), "{}");
    EXPECT_TRUE(d["uncertainty_reason"].is_null());
    // The test never sets checked_at, so the record has to supply a time itself. It must parse as
    // ISO text and carry the explicit UTC offset "+00:00"; a trailing "Z" would fail the next
    // check.
    EXPECT_TRUE(parse_iso(d["checked_at"].get<std::string>()));
    EXPECT_TRUE(d["checked_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_FALSE(r.is_verified_found());

    r.status = CheckStatus::FOUND;
    r.http_status = 200;
    // The braces decide the JSON type: a list of pairs that start with a string becomes an object,
    // while {1, 2} becomes an array. The dump below therefore reads {"nested": {"list": [1, 2]}},
    // with a blank after each colon and comma.
    r.raw_metadata = json{{"nested", {{"list", {1, 2}}}}};
    r.uncertainty_reason = "why";
    EXPECT_TRUE(r.is_verified_found());
    EXPECT_EQ(dump_json(r.to_dict()["raw_metadata"]), R"({"nested": {"list": [1, 2]}})");
    EXPECT_EQ(r.to_dict()["http_status"], 200);
    EXPECT_EQ(r.to_dict()["uncertainty_reason"], "why");
}

// These texts are what records and filters carry, and the tables are compared in sequence, so
// renaming or reordering an entry shows up here.
TEST(IdentityVocabulary, ValueTextsInDeclarationOrder) {
    std::vector<std::string> statuses, categories, tiers;
    for (const auto& e : EnumText<CheckStatus>::entries()) {
        // For a status the text equals the member name. That does not hold for categories: the
        // member SOCIAL has the text "Social Networks".
        EXPECT_EQ(e.value, e.name);
        statuses.push_back(e.value);
    }
    for (const auto& e : EnumText<PlatformCategory>::entries()) categories.push_back(e.value);
    for (const auto& e : EnumText<OperationalTier>::entries()) tiers.push_back(e.value);
    EXPECT_EQ(statuses, (std::vector<std::string>{"FOUND", "NOT_FOUND", "UNKNOWN", "UNAVAILABLE", "RATE_LIMITED",
                                                  "AUTH_REQUIRED", "ERROR", "SKIPPED"}));
    EXPECT_EQ(categories, (std::vector<std::string>{"Developer Ecosystem", "Package Registries", "AI & Data Science",
                                                    "Tech & Community", "Media & Publishing", "Professional Networks",
                                                    "Social Networks", "Public Messaging"}));
    EXPECT_EQ(tiers, (std::vector<std::string>{"Documented Automated API", "Experimental HTML-Based",
                                               "Manual-Link-Only"}));
}

// Pins the built-in set with its order, names and shared limits. Adding an adapter means changing
// the count, the id list, the name list and the tier totals together.
TEST(PlatformRegistryTest, DefaultAdaptersInOrder) {
    const PlatformRegistry registry;
    // The same total is split by tier further down: 15 + 7 + 3 = 25.
    EXPECT_EQ(registry.count(), 25u);
    EXPECT_EQ(ids(registry.get_all_adapters()),
              (std::vector<std::string>{"github", "gitlab", "bitbucket", "devto", "stackoverflow", "dockerhub", "npm",
                                        "pypi", "huggingface", "kaggle", "reddit", "hackernews", "bluesky",
                                        "mastodon", "keybase", "youtube", "pinterest", "tumblr", "medium", "twitch",
                                        "wikipedia", "telegram", "linkedin", "instagram", "facebook"}));
    std::vector<std::string> names;
    for (const auto& a : registry.get_all_adapters()) {
        names.push_back(a->name());
        // Adds the platform id to any failure in this round of the loop; without it a failed check
        // would not say which adapter broke.
        SCOPED_TRACE(a->platform_id());
        EXPECT_TRUE(a->spec.url_template.starts_with("https://"));
        // A template without the placeholder would give the same URL for every handle.
        EXPECT_NE(a->spec.url_template.find("{username}"), std::string::npos);
        EXPECT_TRUE(a->spec.documentation_url.starts_with("https://"));
        EXPECT_FALSE(a->spec.description.empty());
        EXPECT_EQ(a->spec.timeout_seconds, 6.0);
        EXPECT_EQ(a->spec.rate_limit_per_minute, 60);
        // Comparing the two booleans checks both directions: a manual-link adapter must require a
        // login, and an adapter of another tier must not.
        EXPECT_EQ(a->spec.requires_auth, a->tier() == "Manual-Link-Only");
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "GitHub", "GitLab", "Bitbucket", "dev.to", "Stack Overflow", "Docker Hub", "npm", "PyPI",
                         "Hugging Face", "Kaggle", "Reddit", "HackerNews", "Bluesky", "Mastodon (Fosstodon)",
                         "Keybase", "YouTube", "Pinterest", "Tumblr", "Medium", "Twitch", "Wikipedia", "Telegram",
                         "LinkedIn", "Instagram", "Facebook"}));
    // The counts come as a list of pairs rather than a map, so the order of the tiers is part of
    // what is compared.
    EXPECT_EQ(registry.counts_by_tier(), (std::vector<std::pair<std::string, int>>{
                                             {"Documented Automated API", 15},
                                             {"Experimental HTML-Based", 7},
                                             {"Manual-Link-Only", 3}}));
}

// Both filters accept either the enum member or its value text, and the two forms must select the
// same adapters in registry order.
TEST(PlatformRegistryTest, FiltersByMemberOrText) {
    const PlatformRegistry registry;
    // Registry order, not alphabetical: bluesky stands in the middle of the default list, while
    // instagram and facebook close it.
    const std::vector<std::string> social = {"bluesky", "instagram", "facebook"};
    EXPECT_EQ(ids(registry.get_adapters_by_category("Social Networks")), social);
    EXPECT_EQ(ids(registry.get_adapters_by_category(PlatformCategory::SOCIAL)), social);
    const std::vector<std::string> pages = {"youtube", "pinterest", "tumblr", "medium",
                                            "twitch",  "wikipedia", "telegram"};
    EXPECT_EQ(ids(registry.get_adapters_by_tier(OperationalTier::EXPERIMENTAL_HTML)), pages);
    EXPECT_EQ(ids(registry.get_adapters_by_tier("Experimental HTML-Based")), pages);
    EXPECT_EQ(ids(registry.get_adapters_by_category(PlatformCategory::PACKAGES)),
              (std::vector<std::string>{"npm", "pypi"}));
    // Category and tier are independent: wikipedia is listed here by category and above among the
    // HTML pages by tier.
    EXPECT_EQ(ids(registry.get_adapters_by_category(PlatformCategory::COMMUNITY)),
              (std::vector<std::string>{"reddit", "hackernews", "mastodon", "keybase", "wikipedia"}));
    // Member names are not value texts.
    EXPECT_TRUE(registry.get_adapters_by_category("SOCIAL").empty());
    EXPECT_TRUE(registry.get_adapters_by_tier("Manual").empty());
}

// The platform id is the key of a registration: a known id takes over the existing slot, a new one
// goes to the end.
TEST(PlatformRegistryTest, RegisterReplacesInPlaceOrAppends) {
    PlatformRegistry registry;
    // Both stubs share this check body. The test looks only at registration and starts no check,
    // so the body just has to fit the stub's constructor.
    auto body = [](const StubAdapter& self, const std::string& id, const std::string& url) {
        return self.found(id, url);
    };
    auto replacement = std::make_shared<StubAdapter>("gitlab", "GitLab (mirror)", body);
    registry.register_adapter(replacement);
    // The count stays at 25 because "gitlab" was already present. Index 1 is the slot it held in
    // the default order, and lookup by id must return the very same object as the list.
    EXPECT_EQ(registry.count(), 25u);
    EXPECT_EQ(registry.get_all_adapters()[1], replacement);
    EXPECT_EQ(registry.get_adapter("gitlab"), replacement);

    registry.register_adapter(std::make_shared<StubAdapter>("mirror", "Mirror", body, PlatformCategory::SOCIAL,
                                                            OperationalTier::MANUAL_LINK_ONLY));
    // A new id raises the count from 25 to 26, and the tier and category views must follow: manual
    // links go from 3 to 4, and "mirror" comes last in its category.
    EXPECT_EQ(registry.count(), 26u);
    EXPECT_EQ(registry.get_all_adapters().back()->platform_id(), "mirror");
    EXPECT_EQ(registry.counts_by_tier()[2], (std::pair<std::string, int>{"Manual-Link-Only", 4}));
    EXPECT_EQ(ids(registry.get_adapters_by_category("Social Networks")),
              (std::vector<std::string>{"bluesky", "instagram", "facebook", "mirror"}));
    // An unknown id gives a null pointer, so callers with an id from outside must test the result.
    // The other tests dereference it directly because they use ids known to be registered.
    EXPECT_EQ(registry.get_adapter("myspace"), nullptr);
}

// Runs the same handles through templates that place them in a path, at the end of a query and in
// the middle of a query, to show that the encoding does not depend on the position.
TEST(UrlFilling, HandlesArePercentEncodedIntoEveryTemplate) {
    const PlatformRegistry registry;
    // Pairs a raw handle with the text expected in its place in the URL.
    struct Row {
        std::string handle;
        std::string encoded;
    };
    // ASCII letters, digits, '-', '.', '_' and '~' stay; other bytes become %XX. UTF-8 is encoded
    // byte by byte, so the two bytes C3 AB give %C3%AB. A percent sign is encoded as well, so
    // "50%" becomes "50%25". In "../admin" the dots stay, but the slash turns into %2F and the
    // handle cannot climb a path level.
    const std::vector<Row> rows = {
        {"a b/c?d", "a%20b%2Fc%3Fd"},
        {"x#y@z", "x%23y%40z"},
        {"../admin", "..%2Fadmin"},
        {"Zo\xc3\xab", "Zo%C3%AB"},
        {"Jane.Doe_99-x~", "Jane.Doe_99-x~"},
        {"50%", "50%25"},
        {"a&b=c", "a%26b%3Dc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handle);
        EXPECT_EQ(registry.get_adapter("github")->spec.get_query_url(row.handle),
                  "https://api.github.com/users/" + row.encoded);
        EXPECT_EQ(registry.get_adapter("github")->spec.get_profile_url(row.handle), "https://github.com/" + row.encoded);
        EXPECT_EQ(registry.get_adapter("gitlab")->spec.get_query_url(row.handle),
                  "https://gitlab.com/api/v4/users?username=" + row.encoded);
        EXPECT_EQ(registry.get_adapter("hackernews")->spec.get_profile_url(row.handle),
                  "https://news.ycombinator.com/user?id=" + row.encoded);
        // Only the handle is encoded, not the template around it: the colon after "maintainer" and
        // the "&size=5" behind the handle stay as written.
        EXPECT_EQ(registry.get_adapter("npm")->spec.get_query_url(row.handle),
                  "https://registry.npmjs.org/-/v1/search?text=maintainer:" + row.encoded + "&size=5");
    }
    // Reddit's display template is its profile template; an {email}
    // placeholder fills like {username}.
    EXPECT_EQ(registry.get_adapter("reddit")->spec.get_profile_url("a b"), "https://www.reddit.com/user/a%20b");
    EXPECT_EQ(registry.get_adapter("reddit")->spec.get_query_url("a b"),
              "https://www.reddit.com/user/a%20b/about.json");
    EXPECT_EQ(fill_url_template("https://x.example/{email}/{username}", "a@b"), "https://x.example/a%40b/a%40b");
    // Here the handle becomes part of the host name instead of the path. identifier_in_host()
    // reports this, since a host label allows fewer characters than an encoded path segment.
    EXPECT_EQ(registry.get_adapter("tumblr")->spec.get_profile_url("alice"), "https://alice.tumblr.com/");
    EXPECT_TRUE(registry.get_adapter("tumblr")->spec.identifier_in_host());
    EXPECT_FALSE(registry.get_adapter("github")->spec.identifier_in_host());
}

// Gives each test its own fake platforms and a registry whose adapters point at them, so whole
// checks run without touching the real sites.
class CheckTemplate : public ::testing::Test {
protected:
    // Must be declared before the registry: members are initialised in declaration order, and the
    // registry's initialiser calls endpoints() on this object.
    test::PlatformSites sites_;
    PlatformRegistry registry_{sites_.endpoints()};
};

// The handle mixes characters that would end a path segment, start a query or fragment, or mark
// user info in a URL. The requests seen by the server show whether any of them took effect.
TEST_F(CheckTemplate, HostileHandleStaysOneSegmentOnTheRightHost) {
    const std::string handle = "a b/c?d#e@f..g \xc3\xbc";
    // The two answers lead to different results: an empty object from GitHub still counts as a
    // user, while an empty array from GitLab means that no user matched.
    sites_.serve("api.github.test", "/users/a%20b%2Fc%3Fd%23e%40f..g%20%C3%BC", FixtureResponse::json("{}"));
    sites_.serve("gitlab.test", "/api/v4/users?username=a%20b%2Fc%3Fd%23e%40f..g%20%C3%BC",
                 FixtureResponse::json("[]"));
    const auto client = sites_.client();
    // The checks run one after the other, which is why the recorded requests can be told apart by
    // index below.
    const IdentityResult github = registry_.get_adapter("github")->check(*client, handle);
    const IdentityResult gitlab = registry_.get_adapter("gitlab")->check(*client, handle);
    EXPECT_EQ(github.status, CheckStatus::FOUND);
    EXPECT_EQ(gitlab.status, CheckStatus::NOT_FOUND);
    // The record keeps the handle as it was typed; the encoded form appears only in URLs.
    EXPECT_EQ(github.target_identifier, handle);
    EXPECT_EQ(github.profile_url, sites_.base("github.test") + "/a%20b%2Fc%3Fd%23e%40f..g%20%C3%BC");

    const auto requests = sites_.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(test::PlatformSites::host_of(requests[0]), "api.github.test");
    EXPECT_EQ(requests[0].path, "/users/a%20b%2Fc%3Fd%23e%40f..g%20%C3%BC");
    // An empty query shows that the '?' inside the handle stayed in the path as %3F.
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(test::PlatformSites::host_of(requests[1]), "gitlab.test");
    EXPECT_EQ(requests[1].path, "/api/v4/users");
    EXPECT_EQ(requests[1].query, "username=a%20b%2Fc%3Fd%23e%40f..g%20%C3%BC");
}

// With the token cancelled beforehand, each adapter must return a complete record without doing
// any network work.
TEST_F(CheckTemplate, CancelledTokenSkipsWithoutResolving) {
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    const auto client = sites_.client();
    for (const auto& adapter : registry_.get_all_adapters()) {
        const IdentityResult r = adapter->check(*client, "alice", "username", token);
        SCOPED_TRACE(adapter->platform_id());
        EXPECT_EQ(r.status, CheckStatus::SKIPPED);
        EXPECT_EQ(r.uncertainty_reason, "Investigation cancelled by analyst.");
        // A skipped record still carries the profile link, so the analyst can open the page by
        // hand.
        EXPECT_EQ(r.profile_url, adapter->spec.get_profile_url("alice"));
        EXPECT_EQ(r.response_time_ms, 0);
    }
    // No name lookup took place, so the token is tested before the destination check, which needs
    // to resolve the host. Testing it later would still cost a lookup for each skipped platform.
    EXPECT_EQ(sites_.network().resolver->calls("api.github.test"), 0);
    EXPECT_EQ(sites_.server().request_count(), 0u);
}

// Dots survive percent-encoding, so a handle such as ".." would become a dot segment: "/users/.."
// means the parent path and asks about something other than a user. Such handles are refused
// before the URL is used.
TEST_F(CheckTemplate, EmptyOrDotsOnlyHandleMakesNoRequest) {
    const auto client = sites_.client();
    for (const std::string& handle : {std::string(), std::string("."), std::string(".."), std::string("....")}) {
        for (const auto& adapter : registry_.get_all_adapters()) {
            SCOPED_TRACE(adapter->platform_id() + " '" + handle + "'");
            const IdentityResult r = adapter->check(*client, handle);
            EXPECT_EQ(r.status, CheckStatus::ERROR);
            ASSERT_TRUE(r.uncertainty_reason);
            // Only the opening words are pinned; the explanation after them is left open.
            EXPECT_TRUE(r.uncertainty_reason->starts_with("No request made: ")) << *r.uncertainty_reason;
            EXPECT_EQ(r.http_status, std::nullopt);
            EXPECT_EQ(r.response_time_ms, 0);
        }
    }
    EXPECT_EQ(sites_.server().request_count(), 0u);
    EXPECT_EQ(sites_.network().resolver->calls("api.github.test"), 0);
    // A handle with dots and letters is an ordinary handle.
    sites_.serve("api.github.test", "/users/..a", FixtureResponse::json(R"({"login":"..a"})"));
    // Comes after the zero-request checks because this one does reach the server. It shows that
    // the refusal covers handles of dots alone, not those that merely start with dots.
    EXPECT_EQ(registry_.get_adapter("github")->check(*client, "..a").status, CheckStatus::FOUND);
}

// The destination check runs on the resolved address, so a public-looking host name does not help
// when it points into a private network.
TEST_F(CheckTemplate, RefusedQueryUrlIsAnErrorBeforeAnyRequest) {
    // Has to exist before the check runs, so that the log line written during the check is
    // captured.
    test::DebugLogCapture logs;
    // Points the usual host name at an address from a private range; the URL itself stays the
    // same.
    sites_.network().resolver->set("api.github.test", {"10.0.0.8"});
    const auto client = sites_.client();
    const IdentityResult r = registry_.get_adapter("github")->check(*client, "alice");
    EXPECT_EQ(r.status, CheckStatus::ERROR);
    // Asks the guard for its own message on the same URL and context, so this test follows a
    // change of wording and pins only how the adapter wraps it.
    const std::string refusal = test::guard_message(*sites_.context(), sites_.base("api.github.test") + "/users/alice");
    EXPECT_EQ(r.uncertainty_reason, "SSRF policy blocked query: " + refusal);
    EXPECT_NE(refusal.find("10.0.0.8"), std::string::npos);
    // Time counts only for a request, and none was sent. The profile link is filled in all the
    // same.
    EXPECT_EQ(r.response_time_ms, 0);
    EXPECT_EQ(r.profile_url, sites_.base("github.test") + "/alice");
    EXPECT_TRUE(logs.contains("SSRF block on GitHub query URL " + sites_.base("api.github.test") + "/users/alice: " +
                              refusal));
    EXPECT_EQ(sites_.server().request_count(), 0u);

    // A name that does not resolve is refused the same way (what every check
    // reports without network).
    IdentityEndpoints nowhere = sites_.endpoints();
    // Only the host name differs from a working endpoint; the port is still that of the running
    // server. The refusal therefore comes from name resolution and not from a closed port.
    nowhere.pypi = "https://unresolvable.test:" + std::to_string(sites_.server().port());
    const IdentityResult offline = PlatformRegistry(nowhere).get_adapter("pypi")->check(*client, "alice");
    EXPECT_EQ(offline.status, CheckStatus::ERROR);
    EXPECT_EQ(offline.uncertainty_reason,
              "SSRF policy blocked query: DNS resolution failed for 'unresolvable.test': Name or service not known");
}

// An npm check may need two hosts: the registry search, then the web site. The guard has to be
// applied to the second URL as well, not only to the one the check starts with.
TEST_F(CheckTemplate, RefusedSecondRequestIsAnError) {
    IdentityEndpoints endpoints = sites_.endpoints();
    endpoints.npm_web = "https://npm-private.test:" + std::to_string(sites_.server().port());
    sites_.network().resolver->set("npm-private.test", {"192.168.1.20"});
    // An empty search result does not settle the question, so the adapter goes on to the web site,
    // whose host now resolves to a private address.
    sites_.serve("registry.npmjs.test", "/-/v1/search?text=maintainer:bcoe&size=5",
                 FixtureResponse::json(R"({"objects":[],"total":0})"));
    const auto client = sites_.client();
    const IdentityResult r = PlatformRegistry(endpoints).get_adapter("npm")->check(*client, "bcoe");
    EXPECT_EQ(r.status, CheckStatus::ERROR);
    ASSERT_TRUE(r.uncertainty_reason);
    EXPECT_TRUE(r.uncertainty_reason->starts_with("SSRF policy blocked query: Security block: Host 'npm-private.test'"))
        << *r.uncertainty_reason;
    // The search was sent and nothing after it, so the refusal came before the second request
    // left.
    EXPECT_EQ(sites_.request_targets(),
              (std::vector<std::string>{"registry.npmjs.test/-/v1/search?text=maintainer:bcoe&size=5"}));
}

// A time-out or a refused connection says nothing about whether the account exists, so the result
// must be UNAVAILABLE and never NOT_FOUND.
TEST_F(CheckTemplate, NetworkFailuresBecomeUnavailable) {
    // No answer within the read time-out.
    FixtureResponse slow = FixtureResponse::json("{}");
    // Ten times the 0.3 s read time-out of the client below, so a slow machine does not let the
    // answer arrive in time.
    slow.delay_before_headers = std::chrono::milliseconds(3000);
    sites_.serve("api.github.test", "/users/slow", slow);
    // The first argument is the connect time-out and the second the read time-out. The generous 4
    // s leave the read limit as the one that runs out.
    const auto impatient = sites_.client(4.0, 0.3);
    const IdentityResult timed_out = registry_.get_adapter("github")->check(*impatient, "slow");
    EXPECT_EQ(timed_out.status, CheckStatus::UNAVAILABLE);
    EXPECT_EQ(timed_out.uncertainty_reason, "Connection timed out.");
    EXPECT_EQ(timed_out.http_status, std::nullopt);
    EXPECT_EQ(timed_out.evidence_text, "");
    // Failed requests record their time too. Only a lower bound is checked, because scheduling can
    // add to the 300 ms.
    EXPECT_GE(timed_out.response_time_ms, 300);

    // A TLS handshake that never completes runs into the connect time-out.
    test::SilentTcpServer silent;
    IdentityEndpoints endpoints = sites_.endpoints();
    endpoints.kaggle = "https://silent.test:" + std::to_string(silent.port());
    sites_.network().host("silent.test", silent.address());
    // Nothing listens at the second address of a free pair: refused.
    const test::LoopbackPair pair = test::free_loopback_pair(true);
    endpoints.pypi = "https://refusing.test:" + std::to_string(pair.port);
    sites_.network().host("refusing.test", pair.second);
    // Built only after both endpoints have been changed; the fixture's own registry was created
    // from the unchanged ones.
    const PlatformRegistry registry(endpoints);
    // The limits are the other way round here: a short connect time-out, so the stalled handshake
    // ends after about 0.3 s and not after the 6 s allowed for reading.
    const auto client = sites_.client(0.3, 6.0);

    const IdentityResult no_handshake = registry.get_adapter("kaggle")->check(*client, "alice");
    EXPECT_EQ(no_handshake.status, CheckStatus::UNAVAILABLE);
    EXPECT_EQ(no_handshake.uncertainty_reason, "Connection timed out.");

    const IdentityResult refused = registry.get_adapter("pypi")->check(*client, "alice");
    EXPECT_EQ(refused.status, CheckStatus::UNAVAILABLE);
    ASSERT_TRUE(refused.uncertainty_reason);
    // Only the prefix is compared, because the rest describes the particular connection error.
    EXPECT_TRUE(refused.uncertainty_reason->starts_with("Host unreachable / Connection failed: "))
        << *refused.uncertainty_reason;
}

// The cap affects the two kinds of answer differently: cut JSON is an error, while a cut page is
// still searched for its markers.
TEST_F(CheckTemplate, BodiesAreReadUpToTheCap) {
    test::DebugLogCapture logs;
    // Taken from the class so that the bodies below grow with the limit. Each holds at least this
    // many filler bytes plus some text, which puts it over the cap.
    const std::size_t cap = BasePlatformAdapter::MAX_BODY_BYTES;
    // JSON larger than the cap is not parsed from a cut body.
    sites_.serve("api.github.test", "/users/big",
                 FixtureResponse::json(R"({"login":"big","bio":")" + std::string(cap, 'x') + R"("})"));
    // A page is judged on what was read: a marker within the cap counts,
    // one beyond it is never seen.
    sites_.serve("wikipedia.test", "/wiki/User:early",
                 html("does not have a user page" + std::string(cap, ' ')));
    // At least a full cap of blanks stands before the marker, so reading stops before its first
    // byte.
    sites_.serve("wikipedia.test", "/wiki/User:late", html(std::string(cap, ' ') + "does not have a user page"));
    const auto client = sites_.client();

    const IdentityResult big = registry_.get_adapter("github")->check(*client, "big");
    EXPECT_EQ(big.status, CheckStatus::ERROR);
    EXPECT_EQ(big.uncertainty_reason,
              "Unexpected error: answer is larger than " + std::to_string(cap) + " bytes; its JSON was not read");
    EXPECT_TRUE(logs.contains("Exception in GitHub adapter for big: answer is larger than " + std::to_string(cap) +
                              " bytes; its JSON was not read"));
    EXPECT_EQ(registry_.get_adapter("wikipedia")->check(*client, "early").status, CheckStatus::NOT_FOUND);
    // Without the marker in the part that was read, the page counts as an existing user page. This
    // is the price of the cap for very long pages.
    EXPECT_EQ(registry_.get_adapter("wikipedia")->check(*client, "late").status, CheckStatus::FOUND);
}

// Covers the token being set in the middle of a transfer, where a test at the start of the check
// would come too early to notice it.
TEST_F(CheckTemplate, CancellingWhileTheBodyStreamsStopsTheCheck) {
    FixtureResponse trickle = html(std::string(4096, 'x'));
    // 4096 bytes in pieces of 64 make 64 chunks, which gives the client many points at which it
    // can notice the token.
    trickle.chunk_size = 64;
    trickle.delay_between_chunks = std::chrono::milliseconds(100);  // about 6 s for the whole page
    sites_.serve("twitch.test", "/alice", trickle);
    auto token = std::make_shared<CancellationToken>();
    // Waits until the server has seen the request, so that the cancellation hits a running
    // transfer and not the early exit. If the wait runs out the token is cancelled anyway, so the
    // check cannot go on unstopped.
    std::thread canceller([&] {
        eventually([&] { return sites_.server().request_count() > 0; });
        token->cancel();
    });
    const auto client = sites_.client();
    const auto start = std::chrono::steady_clock::now();
    const IdentityResult r = registry_.get_adapter("twitch")->check(*client, "alice", "username", token);
    // Taken before the join, so that waiting for the helper thread is not counted.
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread uses local variables by reference and must end before they do; destroying a
    // thread that is still joinable would end the program.
    canceller.join();
    EXPECT_EQ(r.status, CheckStatus::SKIPPED);
    EXPECT_EQ(r.uncertainty_reason, "Investigation cancelled by analyst.");
    // The full page needs about 64 x 100 ms = 6.4 s, so finishing within 5 s is possible only if
    // reading stopped early.
    EXPECT_LT(took, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace tz
