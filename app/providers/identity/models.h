#pragma once
// The vocabulary of platform checks: outcomes, platform groupings and
// reliability tiers, the static description of a platform and the record of
// one check's outcome.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

// Each value text equals the member's name.
enum class CheckStatus {
    FOUND,          // the answer confirms a public account under the handle
    NOT_FOUND,      // the answer says there is none
    UNKNOWN,        // an answer that decides neither way
    UNAVAILABLE,    // no usable answer (time-out, failed connection)
    RATE_LIMITED,   // the platform throttles the client
    AUTH_REQUIRED,  // a login wall: no session cookie, or the platform rejected it
    ERROR,          // destination refused, unreadable answer or unexpected failure
    SKIPPED,        // cancelled before the platform was asked
};

template <>
struct EnumText<CheckStatus> {
    static constexpr std::string_view type_name = "CheckStatus";
    static const std::vector<EnumEntry<CheckStatus>>& entries();
};

// In the order the username search offers them.
enum class PlatformCategory { DEVELOPER, PACKAGES, AI_DATA, COMMUNITY, MEDIA, PROFESSIONAL, SOCIAL, MESSAGING };

template <>
struct EnumText<PlatformCategory> {
    static constexpr std::string_view type_name = "PlatformCategory";
    static const std::vector<EnumEntry<PlatformCategory>>& entries();
};

enum class OperationalTier { DOCUMENTED_API, EXPERIMENTAL_HTML, MANUAL_LINK_ONLY };

template <>
struct EnumText<OperationalTier> {
    static constexpr std::string_view type_name = "OperationalTier";
    static const std::vector<EnumEntry<OperationalTier>>& entries();
};

// The identifier as it goes into a URL template: its UTF-8 bytes, every byte
// other than ASCII letters, digits, "-", ".", "_" and "~" percent-encoded.
// Every "{username}" and "{email}" of `url_template` is replaced by it.
std::string fill_url_template(std::string_view url_template, std::string_view identifier);

// The static description of one platform. Adapters build it once; it is
// never changed afterwards.
struct PlatformSpec {
    std::string platform_id;  // lower case, unique in the registry
    std::string name;         // display name
    PlatformCategory category{};
    OperationalTier tier{};
    std::string url_template;  // https profile URL with "{username}"
    std::optional<std::string> display_url_template{};  // profile URL when it differs
    std::optional<std::string> api_endpoint{};          // request URL when it differs
    bool requires_auth = false;
    double timeout_seconds = 6.0;
    int rate_limit_per_minute = 60;
    std::string documentation_url{};
    std::string description{};

    // The display template when set and non-empty, else the URL template, filled.
    std::string get_profile_url(std::string_view identifier) const;
    // The API endpoint when set and non-empty, else the URL template, filled.
    std::string get_query_url(std::string_view identifier) const;
    // Whether the query template puts the identifier into the host name.
    bool identifier_in_host() const;
};

// The outcome of one check. Filled by one thread.
struct IdentityResult {
    std::string platform_id;
    std::string platform_name;
    std::string category;  // the category's value text
    std::string tier;      // the tier's value text
    CheckStatus status = CheckStatus::UNKNOWN;
    std::string target_identifier;
    std::string identifier_type = "username";
    std::string profile_url;
    std::optional<int> http_status{};
    long long response_time_ms = 0;
    std::string evidence_text{};
    json raw_metadata = json::object();
    std::optional<std::string> uncertainty_reason{};
    std::string checked_at = utc_now_iso();  // creation time

    bool is_verified_found() const { return status == CheckStatus::FOUND; }
    // The 14 fields under their names in field order; `status` as its value
    // text, absent values as null, `raw_metadata` nested unchanged.
    json to_dict() const;
};

}  // namespace tz
