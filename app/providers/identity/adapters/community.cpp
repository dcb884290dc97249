/*
 * Checks whether a handle exists on several community and social platforms through their JSON
 * endpoints. Each constructor describes its platform to the base class, and each check fetches the
 * query URL, starts from a result set to UNKNOWN and fills in status, evidence text and data.
 * Answers that follow the usual HTTP meanings go to shared helpers with a callback for the found
 * case. Platforms that signal an unknown user in another way are handled in the check itself,
 * before the helper or inside the callback.
 */
#include "app/providers/identity/adapters/community.h"

#include "app/config/constants.h"
#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"

namespace tz {

namespace {

// Strings are taken by value and moved into the description. The tier is the same for every
// platform built here, and the display URL template is left at its default, so an adapter that
// needs one sets it afterwards.
PlatformSpec community_spec(std::string id, std::string name, PlatformCategory category, std::string url_template,
                            std::string api_endpoint, std::string documentation_url, std::string description) {
    return PlatformSpec{
        .platform_id = std::move(id),
        .name = std::move(name),
        .category = category,
        .tier = OperationalTier::DOCUMENTED_API,
        .url_template = std::move(url_template),
        .api_endpoint = std::move(api_endpoint),
        .documentation_url = std::move(documentation_url),
        .description = std::move(description),
    };
}

// The publisher's contact address: "contact@" and the host of its web site.
std::string publisher_contact() {
    std::string host = WEBSITE_URL;
    if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    host = host.substr(0, host.find_first_of(":/"));
    return "contact@" + host;
}

}  // namespace

// ---------------------------------------------------------------- Reddit

RedditAdapter::RedditAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter([&] {
          // The description must be complete before the base class is constructed, so a lambda
          // called on the spot builds it and adds the one extra field.
          PlatformSpec spec = community_spec("reddit", "Reddit", PlatformCategory::COMMUNITY,
                                             endpoints.reddit + "/user/{username}",
                                             endpoints.reddit + "/user/{username}/about.json",
                                             "https://www.reddit.com/dev/api/",
                                             "Reads the account's public about document from Reddit.");
          spec.display_url_template = spec.url_template;
          return spec;
      }()) {}

// Sends its own request instead of using get_url because the User-Agent header has to differ from
// the default set.
IdentityResult RedditAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    // Reddit asks API clients for a descriptive agent of their own.
    HttpHeaders headers = get_default_headers();
    headers.set("User-Agent", "DIDIVA-VERAV-Desktop/1.3.0 (Defensive Intelligence Suite; " + publisher_contact() + ")");
    const HttpResponse answer = fetch(client, get_request(query_url, std::move(headers), cancellation), false);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    // Handled before the shared helper, which would give it the general HTTP text. The status
    // stays UNKNOWN because a 403 does not settle whether the account exists.
    if (answer.status == 403) {
        return with_reason(std::move(result), CheckStatus::UNKNOWN, 403,
                           "Account suspended, shadowbanned, or private (HTTP 403 Forbidden).");
    }
    return json_object_answer(
        std::move(result), answer,
        {"Reddit user does not exist (HTTP 404).", "Reddit API rate limit exceeded.", "Reddit returned HTTP {code}."},
        [&](IdentityResult found, const json& about) {
            // A missing "data" becomes an empty object, which passes the check on the next line;
            // the profile is then reported as found with the identifier as its name and 0 karma.
            // json_object is called here for that check alone.
            const json data = member_value(about, "data", json::object());
            json_object(data, "member 'data'");
            const std::string name = text_member(data, "name", identifier);
            // The sentence uses the karma as text, while the evidence data keeps the JSON value as
            // received, so a number stays a number there.
            return with_evidence(std::move(found), CheckStatus::FOUND, 200,
                                 "Confirmed active Reddit profile 'u/" + name + "' with " +
                                     text_member(data, "total_karma", "0") + " total karma.",
                                 json{{"name", name},
                                      {"total_karma", member_value(data, "total_karma", 0)},
                                      {"created_utc", member_value(data, "created_utc")}});
        });
}

// ---------------------------------------------------------------- HackerNews

HackerNewsAdapter::HackerNewsAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(community_spec("hackernews", "HackerNews", PlatformCategory::COMMUNITY,
                                         endpoints.hackernews_web + "/user?id={username}",
                                         endpoints.hackernews_api + "/v0/user/{username}.json",
                                         "https://github.com/HackerNews/API",
                                         "Reads the user item from the HackerNews Firebase API.")) {}

// An unknown user also comes back with status 200, so the status alone cannot decide. After other
// codes are turned away, the body is tested in three steps: empty or null, not an object with an
// "id", and finally a real user.
IdentityResult HackerNewsAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                 const std::string& identifier_type, const std::string& query_url,
                                                 const std::string& profile_url,
                                                 const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    const int code = answer.status;
    // Only the general text is supplied, because on this API a missing user is not expected to
    // show as an HTTP error.
    if (code != 200) return usual_answer(std::move(result), code, {.other = "HackerNews API returned HTTP {code}."});
    // The API answers an unknown user with the JSON literal null.
    const std::string text = strip(answer.body);
    // Tested on the raw text before parsing, because an empty body is not valid JSON and would end
    // in a parse error instead of NOT_FOUND.
    if (text.empty() || text == "null") {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code,
                             "User not found on HackerNews (API returned null).");
    }
    const json body = json_body(answer);
    // This test also protects the read of body["id"] below: on a const JSON object, indexing a key
    // that is absent is undefined behaviour.
    if (!body.is_object() || !body.contains("id")) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code, "User not found on HackerNews.");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, code,
                         "Confirmed active HackerNews user '" + text_member(body, "id", "") + "' with " +
                             text_member(body, "karma", "0") + " karma.",
                         json{{"id", body["id"]},
                              {"karma", member_value(body, "karma", 0)},
                              {"created", member_value(body, "created")}});
}

// ---------------------------------------------------------------- Bluesky

BlueskyAdapter::BlueskyAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(community_spec(
          "bluesky", "Bluesky", PlatformCategory::SOCIAL,
          endpoints.bluesky_web + "/profile/{username}." + endpoints.bluesky_handle_domain,
          endpoints.bluesky_api + "/xrpc/app.bsky.actor.getProfile?actor={username}." + endpoints.bluesky_handle_domain,
          "https://docs.bsky.app/docs/api/app-bsky-actor-get-profile",
          "Reads the profile of the handle under the default handle domain from the public AppView API.")) {}

// The handle is looked up under the configured handle domain: with example.org as that domain,
// alice is requested as alice.example.org. Codes 400 and 404 are settled here, and the remaining
// answers go to the shared helper.
IdentityResult BlueskyAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                              const std::string& identifier_type, const std::string& query_url,
                                              const std::string& profile_url,
                                              const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    const int code = answer.status;
    // Both codes give NOT_FOUND whatever the body holds; the body only selects the wording.
    if (code == 400 || code == 404) {
        bool account_not_found = false;
        try {
            const json body = json_body(answer);
            // For a 404 any JSON object is enough, while a 400 must name the error. A 400 with
            // {"error":"AccountNotFound"} gets the specific text, and a 400 with another error
            // gets the general one.
            account_not_found = body.is_object() && (code == 404 || text_member(body, "error", "") == "AccountNotFound");
        } catch (const std::exception&) {
            // An unreadable error body still says the account was not found.
        }
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code,
                             account_not_found ? "Bluesky handle does not exist (AccountNotFound)."
                                               : "Bluesky account not found.");
    }
    // No text for a missing account is given, since 404 has already returned above.
    return json_object_answer(
        std::move(result), answer,
        {.rate_limited = "Bluesky public API rate limit reached.", .other = "Bluesky API returned HTTP {code}."},
        [&](IdentityResult found, const json& profile) {
            // Here the handle is the one the answer names.
            const std::string handle = text_member(profile, "handle", identifier);
            // A profile may have no display name or an empty one; the handle then stands in, so
            // the evidence never shows an empty name.
            const std::string display_name = first_non_empty({text_member(profile, "displayName", ""), handle});
            return with_evidence(std::move(found), CheckStatus::FOUND, 200,
                                 "Confirmed active Bluesky profile '" + display_name + "' (@" + handle + ") with " +
                                     text_member(profile, "followersCount", "0") + " followers.",
                                 json{{"handle", handle},
                                      {"displayName", display_name},
                                      {"followers", member_value(profile, "followersCount", 0)},
                                      {"did", member_value(profile, "did")}});
        });
}

// ---------------------------------------------------------------- Mastodon

MastodonAdapter::MastodonAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(community_spec("mastodon", "Mastodon (Fosstodon)", PlatformCategory::COMMUNITY,
                                         endpoints.mastodon + "/@{username}",
                                         endpoints.mastodon + "/api/v1/accounts/lookup?acct={username}",
                                         "https://docs.joinmastodon.org/methods/accounts/#lookup",
                                         "Looks the account up on one fixed Mastodon server.")) {}

// The lookup covers one server, so NOT_FOUND says nothing about accounts with the same name
// elsewhere in the network.
IdentityResult MastodonAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                               const std::string& identifier_type, const std::string& query_url,
                                               const std::string& profile_url,
                                               const CancellationToken* cancellation) const {
    return json_object_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation),
        {.not_found = "Account not found on Mastodon node (HTTP 404).", .other = "Mastodon node returned HTTP {code}."},
        [&](IdentityResult result, const json& account) {
            // The address that the server reports replaces the one built from the template, which
            // remains the fallback when the answer has no "url".
            result.profile_url = text_member(account, "url", profile_url);
            // The first text that is not empty wins: display name, then user name, then the
            // identifier. An account with an empty display name and the user name alice is shown
            // as alice.
            const std::string display_name = first_non_empty(
                {text_member(account, "display_name", ""), text_member(account, "username", ""), identifier});
            // The whole account object is stored as evidence, so its members are whatever the
            // server sent, not a fixed selection as in the other adapters here.
            return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                                 "Confirmed active Mastodon Fediverse profile: " + display_name + ".", account);
        });
}

// ---------------------------------------------------------------- Keybase

KeybaseAdapter::KeybaseAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(community_spec("keybase", "Keybase", PlatformCategory::COMMUNITY,
                                         endpoints.keybase + "/{username}",
                                         endpoints.keybase + "/_/api/1.0/user/lookup.json?usernames={username}",
                                         "https://keybase.io/docs/api/1.0/call/user/lookup",
                                         "Looks the user up in the Keybase user lookup API.")) {}

// A 200 answer does not yet mean that the user exists: the callback also needs status code 0
// inside the body and a first entry in "them" that is not null.
IdentityResult KeybaseAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                              const std::string& identifier_type, const std::string& query_url,
                                              const std::string& profile_url,
                                              const CancellationToken* cancellation) const {
    return json_object_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation),
        {.not_found = "Keybase user not found (HTTP 404).", .other = "Keybase returned HTTP {code}."},
        [&](IdentityResult result, const json& lookup) {
            const json status = member_value(lookup, "status", json::object());
            const json them = member_value(lookup, "them", json::array());
            // A missing code reads as JSON null, which does not equal 0, so an answer without a
            // status counts as not found.
            const bool ok = json_object(status, "member 'status'").value("code", json()) == json(0);
            // The order matters: front() is undefined on an empty array, so the type and emptiness
            // tests come first. For example, {"status":{"code":0},"them":[null]} passes those
            // tests and is caught by the last one.
            if (!ok || !them.is_array() || them.empty() || them.front().is_null()) {
                return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "User not found on Keybase.");
            }
            // May refer into `them`, which therefore has to stay a local copy that lives until the
            // callback returns.
            const json& user = json_object(them.front(), "first user entry");
            // An entry without a profile still counts as found; the empty object makes the full
            // name fall back to the identifier.
            const json profile = member_value(user, "profile", json::object());
            const std::string full_name = first_non_empty({text_member(profile, "full_name", ""), identifier});
            return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                                 "Confirmed verified Keybase cryptographic profile for '" + full_name + "'.",
                                 json{{"id", member_value(user, "id")}, {"full_name", full_name}});
        });
}

}  // namespace tz
