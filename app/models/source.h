/*
 * Describes a source as a plain record whose category gets its text form through the EnumText
 * specialisation and parse_enum. The struct also declares the record's conversion to and from
 * JSON.
 */
#pragma once
// The descriptor of a collection provider or of a documented public source.
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/models/enum_text.h"

namespace tz {

enum class SourceCategory {
    DNS,
    RDAP,
    NETWORK,
    CERTIFICATE,
    WEBSITE,
    SUBDOMAIN,
    USERNAME,
    EMAIL,
    PAKISTAN,
    INTERNATIONAL,
    HISTORICAL,
};

template <>
struct EnumText<SourceCategory> {
    static constexpr std::string_view type_name = "SourceCategory";
    static const std::vector<EnumEntry<SourceCategory>>& entries();
};

inline SourceCategory parse_source_category(std::string_view value) {
    return parse_enum<SourceCategory>(value);
}

// Designated initialisers, as the email footprint provider uses for its METADATA, must follow the
// order of these fields, so moving a field can stop such code from compiling.
struct SourceMetadata {
    std::string id{};    // required
    std::string name{};  // required
    std::string geographic_scope = "International";
    // The empty braces give the enumerator with value 0, DNS, so a category left unset looks the
    // same as a chosen DNS.
    SourceCategory category{};  // required
    std::string official_url{};   // required
    std::string access_method = "REST / Direct Protocol";
    bool requires_auth = false;
    bool requires_api_key = false;
    std::string usage_terms{};  // required
    std::string rate_limits = "Respectful backoff applied";
    std::string status = "Operational";
    std::string last_verified = "2026-10-12";
    std::string known_limitations = "Standard public interface constraints";
    std::string description{};  // required

    static SourceMetadata from_json(const json& values);
    json to_json() const;
    friend bool operator==(const SourceMetadata&, const SourceMetadata&) = default;
};

}  // namespace tz
