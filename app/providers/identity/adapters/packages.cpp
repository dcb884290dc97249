/*
 * Asks the two package registries whether a handle exists and turns the HTTP answer into an
 * IdentityResult. The npm check reads the registry's search answer first and requests the profile
 * page only when that search shows no package, so it costs one or two requests. The PyPI check
 * needs a single request and leaves the whole mapping to a shared helper. Both start from an
 * UNKNOWN result that carries the handle and profile URL, and pass it by move into the helper that
 * fills in the final status and texts. Each constructor does no more than describe its platform to
 * the base class, with URLs built from the endpoints.
 */
#include "app/providers/identity/adapters/packages.h"

#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"

namespace tz {

namespace {

// Upper limit on the search entries examined for example names; entries without a package count
// towards it too.
constexpr std::size_t kSampleSize = 3;

}  // namespace

// ---------------------------------------------------------------- npm

NpmAdapter::NpmAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(PlatformSpec{
          .platform_id = "npm",
          .name = "npm",
          .category = PlatformCategory::PACKAGES,
          .tier = OperationalTier::DOCUMENTED_API,
          .url_template = endpoints.npm_web + "/~{username}",
          .api_endpoint = endpoints.npm_registry + "/-/v1/search?text=maintainer:{username}&size=5",
          .documentation_url = "https://github.com/npm/registry/blob/master/docs/REGISTRY-API.md",
          .description = "Searches the npm registry for packages the handle maintains, then its profile page.",
      }) {}

IdentityResult NpmAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                          const std::string& identifier_type, const std::string& query_url,
                                          const std::string& profile_url,
                                          const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    const int code = answer.status;
    if (code != 200) {
        // The texts are positional: not found, rate limit, then any other code, with "{code}" as
        // the place for the number.
        return usual_answer(std::move(result), code,
                            {"npm maintainer not found (HTTP 404).", "npm registry API rate limit reached.",
                             "npm returned HTTP {code}."});
    }
    // Kept in a named variable because `search` is bound by reference and may point into it.
    const json body = json_body(answer);
    const json& search = json_object(body);
    const json objects = member_value(search, "objects", json::array());
    // The loop below indexes by position, which needs an array; a member of another kind ends the
    // check with an exception that is not caught here.
    if (!objects.is_array()) throw ValueError("member 'objects' is not a JSON array");
    const long long total = count_member(search, "total");
    // Either sign is enough: entries without a positive total still count as a find, and so does a
    // positive total without entries.
    if (total > 0 || !objects.empty()) {
        json sample = json::array();
        std::vector<std::string> names;
        // With a total of 12 and five entries, the first three are read, while the evidence text
        // still reports 12 packages.
        for (std::size_t i = 0; i < objects.size() && i < kSampleSize; ++i) {
            const json& entry = json_object(objects[i], "search entry");
            // Must come before the lookups below, since operator[] on a const JSON object requires
            // the key to exist.
            if (!entry.contains("package")) continue;
            const json name = member_value(json_object(entry["package"], "package"), "name");
            sample.push_back(name);
            // The sample keeps the name as JSON, but the sentence takes only non-empty text, so
            // `names` can be shorter than `sample`.
            const std::string text = text_member(entry["package"], "name", "");
            if (!text.empty()) names.push_back(text);
        }
        return with_evidence(std::move(result), CheckStatus::FOUND, code,
                             "Confirmed npm author maintainer with " + std::to_string(total) +
                                 " package(s) (e.g., " + join(names, ", ") + ").",
                             json{{"total_packages", member_value(search, "total", 0)}, {"sample", sample}});
    }

    // No package names the handle as maintainer: the profile page tells
    // whether the account exists at all.
    const HttpResponse profile = get_url(client, profile_url, cancellation);
    // An existing page is enough for FOUND, so an account that maintains no packages is still
    // reported.
    if (profile.status == 200) {
        return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                             "Confirmed active npm user account: " + identifier + ".");
    }
    if (profile.status == 404) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 404, "npm author profile not found (HTTP 404).");
    }
    return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200,
                         "No packages maintained by this handle on npm.");
}

// ---------------------------------------------------------------- PyPI

PyPIAdapter::PyPIAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(PlatformSpec{
          .platform_id = "pypi",
          .name = "PyPI",
          .category = PlatformCategory::PACKAGES,
          .tier = OperationalTier::DOCUMENTED_API,
          .url_template = endpoints.pypi + "/user/{username}/",
          .documentation_url = "https://pypi.org/help/#search",
          .description = "Requests the handle's public PyPI user page.",
      }) {}

IdentityResult PyPIAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                           const std::string& identifier_type, const std::string& query_url,
                                           const std::string& profile_url,
                                           const CancellationToken* cancellation) const {
    // The result is built with the profile URL, while the request goes to the query URL; the last
    // text is used when the page exists.
    return presence_answer(make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
                           get_url(client, query_url, cancellation),
                           {"PyPI user profile not found (HTTP 404).", "PyPI rate limit encountered.",
                            "PyPI returned HTTP {code}."},
                           "Confirmed active PyPI maintainer profile for '" + identifier + "'.");
}

}  // namespace tz
