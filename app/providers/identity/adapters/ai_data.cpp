/*
 * Checks whether a handle exists on two platforms, one through a JSON API and one through its
 * profile page. Each constructor describes its platform to the base class, with URLs built from
 * the configurable endpoints and {username} left in as a placeholder. Each check then fetches the
 * query URL and passes the answer, with a result preset to UNKNOWN, to a shared helper together
 * with the platform's texts.
 */
#include "app/providers/identity/adapters/ai_data.h"

#include "app/providers/json_fields.h"

namespace tz {

namespace {

// Elements of an array (or members of an object) under `key`; 0 otherwise.
std::size_t element_count(const json& object, std::string_view key) {
    // A missing member becomes an empty array and counts 0. The type test is needed because the
    // JSON library reports size 1 for a string or a number, so "models": 5 would otherwise count
    // as one model.
    const json value = member_value(object, key, json::array());
    return value.is_array() || value.is_object() ? value.size() : 0;
}

}  // namespace

// ---------------------------------------------------------------- Hugging Face

HuggingFaceAdapter::HuggingFaceAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(PlatformSpec{
          .platform_id = "huggingface",
          .name = "Hugging Face",
          .category = PlatformCategory::AI_DATA,
          .tier = OperationalTier::DOCUMENTED_API,
          .url_template = endpoints.huggingface + "/{username}",
          .api_endpoint = endpoints.huggingface + "/api/users/{username}/overview",
          .documentation_url = "https://huggingface.co/docs/hub/api",
          .description = "Reads the author overview (models and datasets) from the Hugging Face Hub API.",
      }) {}

// The texts are given by position: not found, rate limited, any other status. The callback writes
// status 200 itself, so it must be reached only for a 200 answer.
IdentityResult HuggingFaceAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                  const std::string& identifier_type, const std::string& query_url,
                                                  const std::string& profile_url,
                                                  const CancellationToken* cancellation) const {
    return json_object_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation),
        {"Hugging Face user profile not found (HTTP 404).", "Hugging Face API rate limit reached.",
         "Hugging Face returned HTTP {code}."},
        [&](IdentityResult result, const json& user) {
            // A missing or empty full name falls back to the identifier, so the evidence text
            // always has a name to show.
            const std::string fullname = first_non_empty({text_member(user, "fullname", ""), identifier});
            const std::size_t models = element_count(user, "models");
            const std::size_t datasets = element_count(user, "datasets");
            return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                                 "Confirmed Hugging Face author '" + fullname + "' with " + std::to_string(models) +
                                     " models and " + std::to_string(datasets) + " datasets.",
                                 json{{"models_count", models}, {"datasets_count", datasets}, {"fullname", fullname}});
        });
}

// ---------------------------------------------------------------- Kaggle

KaggleAdapter::KaggleAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(PlatformSpec{
          .platform_id = "kaggle",
          .name = "Kaggle",
          .category = PlatformCategory::AI_DATA,
          .tier = OperationalTier::DOCUMENTED_API,
          .url_template = endpoints.kaggle + "/{username}",
          .documentation_url = "https://www.kaggle.com/docs/api",
          .description = "Requests the handle's public Kaggle profile page.",
      }) {}

// No JSON member is read and no evidence data is attached: the decision is left to the shared
// helper, and the confirmation text repeats the identifier as it was given instead of a name taken
// from the page.
IdentityResult KaggleAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    return presence_answer(make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
                           get_url(client, query_url, cancellation),
                           {"Kaggle user profile not found (HTTP 404).", "Kaggle request throttled.",
                            "Kaggle returned HTTP {code}."},
                           "Confirmed active Kaggle profile for '" + identifier + "'.");
}

}  // namespace tz
