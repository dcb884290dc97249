/*
 * Looks a handle up on developer platforms through their JSON APIs and turns the answer into an
 * IdentityResult. The constructors give the base class a spec whose URL templates hold a
 * {username} placeholder; _execute_check then receives the finished query and profile URLs, sends
 * one request, and sorts the answer by HTTP status and body. Bitbucket, the forum and Docker Hub
 * leave that sorting to json_object_answer and supply a callback for the account found. GitHub,
 * GitLab and Stack Overflow sort by hand, because their answers need a special header, a list
 * search or their own rate limit test.
 */
#include "app/providers/identity/adapters/developer.h"

#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"

namespace tz {

namespace {

// Fixes the category and the tier for the adapters here, so a constructor states just what
// differs. The strings are taken by value and moved on, which is why no argument may be read again
// after the return expression. Of the six strings, url_template is the page for people and
// api_endpoint the address of the JSON API.
PlatformSpec developer_spec(std::string id, std::string name, std::string url_template, std::string api_endpoint,
                            std::string documentation_url, std::string description) {
    return PlatformSpec{
        .platform_id = std::move(id),
        .name = std::move(name),
        .category = PlatformCategory::DEVELOPER,
        .tier = OperationalTier::DOCUMENTED_API,
        .url_template = std::move(url_template),
        .api_endpoint = std::move(api_endpoint),
        .documentation_url = std::move(documentation_url),
        .description = std::move(description),
    };
}

// The forum platform's brand name, which is its web host name.
constexpr char kDevToName[] = "dev.to";

}  // namespace

// ---------------------------------------------------------------- GitHub

GitHubAdapter::GitHubAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(developer_spec("github", "GitHub", endpoints.github_web + "/{username}",
                                         endpoints.github_api + "/users/{username}",
                                         "https://docs.github.com/en/rest/users/users",
                                         "Looks the handle up in the GitHub REST users endpoint.")) {}

// Unlike its neighbours this check builds the request itself, since get_url takes no headers. A
// 200 must carry a user object, a 404 means no such user, and a 403 needs its body read before it
// can be classed.
IdentityResult GitHubAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    // Starting from the default headers keeps whatever the base class sends; just Accept is set on
    // top, to ask for version 3 of GitHub's JSON format.
    HttpHeaders headers = get_default_headers();
    headers.set("Accept", "application/vnd.github.v3+json");
    // The final false keeps the client from following redirects, so the status judged below is
    // that of the first answer.
    const HttpResponse answer = fetch(client, get_request(query_url, std::move(headers), cancellation), false);
    // The result starts as UNKNOWN and is moved into whichever helper ends the check, so each path
    // hands it over once and must not touch it afterwards.
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    const int code = answer.status;
    if (code == 200) {
        // The parsed body needs a name of its own: user is a reference into it and would dangle if
        // the body were a temporary.
        const json body = json_body(answer);
        const json& user = json_object(body);
        // The display name is optional on GitHub, so an empty one gives way to the login and then
        // to the handle asked for. With no name and the login "octo", the evidence reads
        // "Confirmed GitHub account 'octo'".
        const std::string name =
            first_non_empty({text_member(user, "name", ""), text_member(user, "login", ""), identifier});
        // The count is read twice on purpose: here as a JSON value, so the metadata keeps its
        // type, and below as text for the sentence. Both reads fall back to zero when the member
        // is missing.
        const json repos = member_value(user, "public_repos", 0);
        return with_evidence(std::move(result), CheckStatus::FOUND, code,
                             "Confirmed GitHub account '" + name + "' with " + text_member(user, "public_repos", "0") +
                                 " public repository(ies).",
                             json{{"login", member_value(user, "login")},
                                  {"name", name},
                                  {"repos", repos},
                                  {"id", member_value(user, "id")}});
    }
    if (code == 404) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code, "User not found on GitHub (HTTP 404).");
    }
    // GitHub uses 403 for an exhausted quota as well as for other refusals, so the status alone
    // does not decide. The body is lowercased first, which lets "API rate limit exceeded" and
    // "Rate Limit" both match. A 403 without that phrase goes on to usual_answer.
    if (code == 403 && to_lower(answer.body).find("rate limit") != std::string::npos) {
        return with_reason(std::move(result), CheckStatus::RATE_LIMITED, code,
                           "GitHub unauthenticated API rate limit (60 req/hr) reached.");
    }
    // Only the catch-all text is given, as 404 has already returned above. The {code} mark is left
    // in the text for usual_answer, which is handed the status alongside it.
    return usual_answer(std::move(result), code, {.other = "GitHub API returned unexpected HTTP {code}."});
}

// ---------------------------------------------------------------- GitLab

GitLabAdapter::GitLabAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(developer_spec("gitlab", "GitLab", endpoints.gitlab + "/{username}",
                                         endpoints.gitlab + "/api/v4/users?username={username}",
                                         "https://docs.gitlab.com/ee/api/users.html",
                                         "Searches the GitLab users API for an exact username match.")) {}

// The endpoint is a search by username, so a missing user shows up as a 200 with an empty list and
// not as a 404. The status alone therefore cannot confirm an account.
IdentityResult GitLabAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    const int code = answer.status;
    if (code == 200) {
        const json body = json_body(answer);
        // The emptiness test has to come before front(), which must not be called on an empty
        // array.
        if (body.is_array() && !body.empty()) {
            // The first entry is taken as the match, because the query already asks for the one
            // username. The whole entry becomes the metadata, while the sentence falls back to the
            // handle and to "unknown" where a member is missing.
            const json& user = json_object(body.front(), "first user entry");
            return with_evidence(std::move(result), CheckStatus::FOUND, code,
                                 "Confirmed GitLab user profile '" + text_member(user, "name", identifier) +
                                     "' (ID: " + text_member(user, "id", "unknown") + ").",
                                 user);
        }
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code,
                             "GitLab users API returned empty match list.");
    }
    // These texts are given by position: not found, rate limited, anything else. Swapping two
    // would still compile and attach the wrong sentence to a status.
    return usual_answer(std::move(result), code,
                        {"GitLab profile not found (HTTP 404).", "GitLab rate limit exceeded.",
                         "GitLab returned HTTP {code}."});
}

// ---------------------------------------------------------------- Bitbucket

BitbucketAdapter::BitbucketAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(developer_spec("bitbucket", "Bitbucket", endpoints.bitbucket_web + "/{username}/",
                                         endpoints.bitbucket_api + "/2.0/users/{username}",
                                         "https://developer.atlassian.com/cloud/bitbucket/rest/api-group-users/",
                                         "Reads the account from the Bitbucket 2.0 users endpoint.")) {}

// The callback handles just the account that was found; the texts passed beside it cover the other
// outcomes.
IdentityResult BitbucketAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                const std::string& identifier_type, const std::string& query_url,
                                                const std::string& profile_url,
                                                const CancellationToken* cancellation) const {
    // C++ does not fix which of make_result and get_url runs first, so neither argument may come
    // to depend on the other.
    return json_object_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation),
        {"Bitbucket profile does not exist (HTTP 404).", "Bitbucket API rate limit reached.",
         "Bitbucket returned HTTP {code}."},
        [&](IdentityResult result, const json& account) {
            // The callback is not told the status, so 200 is written out here. If display_name is
            // missing the handle stands in, and a missing account_id reads "unknown".
            return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                                 "Confirmed Bitbucket profile: " + text_member(account, "display_name", identifier) +
                                     " (Account ID: " + text_member(account, "account_id", "unknown") + ").",
                                 account);
        });
}

// ---------------------------------------------------------------- dev.to

DevToAdapter::DevToAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(developer_spec("devto", kDevToName, endpoints.devto + "/{username}",
                                         endpoints.devto + "/api/users/by_username?url={username}",
                                         "https://developers.forem.com/api/v0#tag/users",
                                         "Reads the author from the forum's Forem users API.")) {}

// Follows the same path as Bitbucket, but names the texts by field, which leaves the rate limit
// text at its default.
IdentityResult DevToAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                            const std::string& identifier_type, const std::string& query_url,
                                            const std::string& profile_url,
                                            const CancellationToken* cancellation) const {
    // The name is a plain char array, and adding a literal to it would not compile; wrapping it in
    // std::string first makes each + a string concatenation.
    return json_object_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation),
        {.not_found = std::string(kDevToName) + " user not found (HTTP 404).",
         .other = std::string(kDevToName) + " API returned HTTP {code}."},
        [&](IdentityResult result, const json& user) {
            // An empty name gives way to the username, then to the handle. A user with name "" and
            // username "ann" is reported as "ann".
            const std::string name =
                first_non_empty({text_member(user, "name", ""), text_member(user, "username", ""), identifier});
            return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                                 std::string("Confirmed ") + kDevToName + " profile: " + name +
                                     " (Forem ID: " + text_member(user, "id", "unknown") + ").",
                                 user);
        });
}

// ---------------------------------------------------------------- Stack Overflow

StackOverflowAdapter::StackOverflowAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(developer_spec(
          "stackoverflow", "Stack Overflow", endpoints.stackoverflow_web + "/users/{username}",
          endpoints.stackexchange_api + "/2.2/users?inname={username}&site=stackoverflow",
          "https://api.stackexchange.com/docs/users",
          "Searches Stack Overflow users by display name through the Stack Exchange API.")) {}

// The search matches parts of display names, so a 200 may bring several people, or none. The check
// picks one of them, then takes the profile link from that entry. Display names are not unique on
// Stack Overflow, so FOUND means a matching name and not a proven owner of the handle.
IdentityResult StackOverflowAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                    const std::string& identifier_type, const std::string& query_url,
                                                    const std::string& profile_url,
                                                    const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    const int code = answer.status;
    if (code == 200) {
        const json body = json_body(answer);
        // A missing "items" becomes an empty array and so ends as NOT_FOUND. This variable also
        // has to stay alive to the end of the branch, since chosen points into it.
        const json items = member_value(json_object(body), "items", json::array());
        // A member that is present but not an array is a malformed answer and is raised as an
        // error; otherwise the loop below would walk the values of an object as if they were
        // users.
        if (!items.is_array()) throw ValueError("member 'items' is not a JSON array");
        // Both sides of the comparison are lowercased, this one once before the loop.
        const std::string wanted = to_lower(identifier);
        // Null means that no entry has been picked yet; the two steps below rely on that to tell
        // an exact match from none.
        const json* chosen = nullptr;
        for (const json& item : items) {
            // The first equal name in search order wins. For the handle "Ann" and the hits
            // "Annabel", "ann", "ANN", the second is chosen. An entry without display_name
            // compares as an empty text.
            if (to_lower(text_member(json_object(item, "user item"), "display_name", "")) == wanted) {
                chosen = &item;
                break;
            }
        }
        // No exact display name: the search's first hit stands for the handle.
        if (!chosen && !items.empty()) chosen = &json_object(items.front(), "user item");
        // After the fallback above, chosen can be null only when the list was empty.
        if (!chosen) {
            return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code,
                                 "No matching user found on Stack Overflow.");
        }
        // Stack Overflow addresses users by number, so the URL made from the name is replaced by
        // the link in the entry, if there is one. This must happen before result is moved into
        // with_evidence.
        result.profile_url = text_member(*chosen, "link", profile_url);
        return with_evidence(std::move(result), CheckStatus::FOUND, code,
                             "Confirmed Stack Overflow profile '" + text_member(*chosen, "display_name", identifier) +
                                 "' with " + text_member(*chosen, "reputation", "0") + " reputation.",
                             *chosen);
    }
    // The API can report throttling under a status other than 429, naming it in the error body, so
    // the text is searched too. A 400 whose body holds "throttle_violation" is thus RATE_LIMITED.
    // The search comes after the 200 branch, so a user entry containing the word cannot trigger
    // it.
    if (code == 429 || to_lower(answer.body).find("throttle") != std::string::npos) {
        return with_reason(std::move(result), CheckStatus::RATE_LIMITED, code, "Stack Exchange API throttle engaged.");
    }
    return usual_answer(std::move(result), code, {.other = "Stack Exchange API returned HTTP {code}."});
}

// ---------------------------------------------------------------- Docker Hub

DockerHubAdapter::DockerHubAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(developer_spec("dockerhub", "Docker Hub", endpoints.dockerhub + "/u/{username}",
                                         endpoints.dockerhub + "/v2/users/{username}/",
                                         "https://docs.docker.com/docker-hub/api/latest/",
                                         "Reads the user namespace from the Docker Hub v2 API.")) {}

// A plain lookup by name, so json_object_answer can do the sorting and the callback just words the
// evidence.
IdentityResult DockerHubAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                const std::string& identifier_type, const std::string& query_url,
                                                const std::string& profile_url,
                                                const CancellationToken* cancellation) const {
    return json_object_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation),
        {"Docker Hub namespace does not exist (HTTP 404).", "Docker Hub rate limit exceeded.",
         "Docker Hub returned HTTP {code}."},
        [&](IdentityResult result, const json& user) {
            // The username from the answer is preferred over the handle, as it carries the
            // platform's own spelling; the complete user object is kept as metadata.
            return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                                 "Confirmed Docker Hub user namespace: " + text_member(user, "username", identifier) +
                                     ".",
                                 user);
        });
}

}  // namespace tz
