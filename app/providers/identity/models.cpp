/*
 * Supplies the enum text tables, the URL building and the JSON form of the platform check records.
 * A spec turns a handle into a profile URL for the analyst and a query URL for the request, both
 * through the same template filling. The host test reads the same template as the query URL, so
 * the two choices must stay in step.
 */
#include "app/providers/identity/models.h"

#include "app/core/text_utils.h"
#include "app/providers/net/url_encoding.h"

namespace tz {

const std::vector<EnumEntry<CheckStatus>>& EnumText<CheckStatus>::entries() {
    // Built on the first call and kept until the program ends, so references into the list stay
    // valid.
    static const std::vector<EnumEntry<CheckStatus>> list{
        {CheckStatus::FOUND, "FOUND", "FOUND"},
        {CheckStatus::NOT_FOUND, "NOT_FOUND", "NOT_FOUND"},
        {CheckStatus::UNKNOWN, "UNKNOWN", "UNKNOWN"},
        {CheckStatus::UNAVAILABLE, "UNAVAILABLE", "UNAVAILABLE"},
        {CheckStatus::RATE_LIMITED, "RATE_LIMITED", "RATE_LIMITED"},
        {CheckStatus::AUTH_REQUIRED, "AUTH_REQUIRED", "AUTH_REQUIRED"},
        {CheckStatus::ERROR, "ERROR", "ERROR"},
        {CheckStatus::SKIPPED, "SKIPPED", "SKIPPED"},
    };
    return list;
}

// Unlike the statuses, the value text differs from the member name: PACKAGES reads "Package
// Registries". Results carry the value text.
const std::vector<EnumEntry<PlatformCategory>>& EnumText<PlatformCategory>::entries() {
    static const std::vector<EnumEntry<PlatformCategory>> list{
        {PlatformCategory::DEVELOPER, "DEVELOPER", "Developer Ecosystem"},
        {PlatformCategory::PACKAGES, "PACKAGES", "Package Registries"},
        {PlatformCategory::AI_DATA, "AI_DATA", "AI & Data Science"},
        {PlatformCategory::COMMUNITY, "COMMUNITY", "Tech & Community"},
        {PlatformCategory::MEDIA, "MEDIA", "Media & Publishing"},
        {PlatformCategory::PROFESSIONAL, "PROFESSIONAL", "Professional Networks"},
        {PlatformCategory::SOCIAL, "SOCIAL", "Social Networks"},
        {PlatformCategory::MESSAGING, "MESSAGING", "Public Messaging"},
    };
    return list;
}

const std::vector<EnumEntry<OperationalTier>>& EnumText<OperationalTier>::entries() {
    static const std::vector<EnumEntry<OperationalTier>> list{
        {OperationalTier::DOCUMENTED_API, "DOCUMENTED_API", "Documented Automated API"},
        {OperationalTier::EXPERIMENTAL_HTML, "EXPERIMENTAL_HTML", "Experimental HTML-Based"},
        {OperationalTier::MANUAL_LINK_ONLY, "MANUAL_LINK_ONLY", "Manual-Link-Only"},
    };
    return list;
}

std::string fill_url_template(std::string_view url_template, std::string_view identifier) {
    const std::string encoded = percent_encode(identifier);
    // The second pass cannot touch text from the handle, because encoding removes braces: a handle
    // "{email}" is already "%7Bemail%7D".
    return replace_all(replace_all(std::string(url_template), "{username}", encoded), "{email}", encoded);
}

std::string PlatformSpec::get_profile_url(std::string_view identifier) const {
    // A template that is set but empty counts as absent; otherwise the link would be an empty
    // string.
    const bool own = display_url_template && !display_url_template->empty();
    return fill_url_template(own ? *display_url_template : url_template, identifier);
}

std::string PlatformSpec::get_query_url(std::string_view identifier) const {
    const bool own = api_endpoint && !api_endpoint->empty();
    return fill_url_template(own ? *api_endpoint : url_template, identifier);
}

bool PlatformSpec::identifier_in_host() const {
    // Same choice as in get_query_url. Both arms name existing strings, so the reference binds to
    // the member and the view below stays valid.
    const std::string& query = api_endpoint && !api_endpoint->empty() ? *api_endpoint : url_template;
    const auto scheme_end = query.find("://");
    const std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const std::size_t host_end = query.find_first_of("/?#", host_start);
    const std::string_view host =
        std::string_view(query).substr(host_start, host_end == std::string::npos ? std::string::npos
                                                                                   : host_end - host_start);
    return host.find("{username}") != std::string_view::npos || host.find("{email}") != std::string_view::npos;
}

json IdentityResult::to_dict() const {
    json out = json::object();
    out["platform_id"] = platform_id;
    out["platform_name"] = platform_name;
    out["category"] = category;
    out["tier"] = tier;
    out["status"] = to_value(status);
    out["target_identifier"] = target_identifier;
    out["identifier_type"] = identifier_type;
    out["profile_url"] = profile_url;
    // Absent values are written as null instead of being left out, so readers find the same keys
    // in each record.
    out["http_status"] = http_status ? json(*http_status) : json(nullptr);
    out["response_time_ms"] = response_time_ms;
    out["evidence_text"] = evidence_text;
    out["raw_metadata"] = raw_metadata;
    out["uncertainty_reason"] = uncertainty_reason ? json(*uncertainty_reason) : json(nullptr);
    out["checked_at"] = checked_at;
    return out;
}

}  // namespace tz
