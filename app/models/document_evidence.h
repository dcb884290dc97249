#pragma once
// Records of the document extractor: an imported local document with its
// custody data, and the indicators found in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

enum class ExtractedEntityType {
    IPV4,
    IPV6,
    DOMAIN,
    URL,
    EMAIL,
    HASH_SHA256,
    HASH_SHA1,
    HASH_MD5,
    CVE,
    ASN,
    USERNAME,
};

template <>
struct EnumText<ExtractedEntityType> {
    static constexpr std::string_view type_name = "ExtractedEntityType";
    static const std::vector<EnumEntry<ExtractedEntityType>>& entries();
};

inline ExtractedEntityType parse_extracted_entity_type(std::string_view value) {
    return parse_enum<ExtractedEntityType>(value);
}

// One indicator found in a document (never stored). raw_value/value and
// context_snippet/context are two names for the same facts;
// make_extracted_entity fills each from the other.
struct ExtractedEntity {
    std::string id = new_uuid4();
    ExtractedEntityType entity_type{};  // required
    std::string raw_value{};
    std::string normalized_value{};
    std::string context_snippet{};
    int line_number = 1;
    double confidence = 0.9;
    bool selected = true;
    std::optional<std::string> value{};
    std::optional<std::string> context{};

    // Validates, then applies the mirror steps.
    static ExtractedEntity from_json(const json& values);
    json to_json() const;
    friend bool operator==(const ExtractedEntity&, const ExtractedEntity&) = default;
};

// Applies the mirror steps once and returns the entity: a `value` given
// without raw_value becomes raw_value, and normalized_value becomes it
// stripped and lower-cased; a raw_value given without `value` becomes value.
// Then context and context_snippet fill each other the same way.
ExtractedEntity make_extracted_entity(ExtractedEntity entity);

struct EvidenceDocument {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::string file_name{};            // required
    std::int64_t file_size_bytes{};   // required
    std::string sha256_hash{};          // required: hexadecimal
    std::string content_type{};         // required
    std::string imported_at = utc_now_iso();
    int total_extracted = 0;
    std::string provenance_notes{};
    std::optional<std::string> raw_text{};
    std::vector<ExtractedEntity> extracted_entities{};  // not stored with the document

    static EvidenceDocument from_json(const json& values);
    json to_json() const;

    // "1023 B", "2.0 KB" (one decimal), "1.25 MB" (two decimals); the number
    // in its shortest form with at least one decimal.
    std::string display_size() const;

    friend bool operator==(const EvidenceDocument&, const EvidenceDocument&) = default;
};

}  // namespace tz
