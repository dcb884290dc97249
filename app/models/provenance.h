#pragma once
// Grades of a finding's source and state of its verification, and the
// provenance record that pairs them with their origin.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/models/enum_text.h"

namespace tz {

enum class ConfidenceLevel { CONFIRMED, HIGH, MEDIUM, ESTIMATED, UNVERIFIED };

template <>
struct EnumText<ConfidenceLevel> {
    static constexpr std::string_view type_name = "ConfidenceLevel";
    static const std::vector<EnumEntry<ConfidenceLevel>>& entries();
};

inline ConfidenceLevel parse_confidence_level(std::string_view value) {
    return parse_enum<ConfidenceLevel>(value);
}

enum class VerificationStatus { VERIFIED, OBSERVED, ESTIMATED, UNVERIFIED, FAILED, ERROR };

template <>
struct EnumText<VerificationStatus> {
    static constexpr std::string_view type_name = "VerificationStatus";
    static const std::vector<EnumEntry<VerificationStatus>>& entries();
};

inline VerificationStatus parse_verification_status(std::string_view value) {
    return parse_enum<VerificationStatus>(value);
}

// Declared for completeness; nothing builds, stores or reads it.
struct Provenance {
    std::string provider{};                  // required
    std::optional<std::string> source_url{};
    std::string collection_timestamp_utc{};  // required
    ConfidenceLevel confidence = ConfidenceLevel::HIGH;
    VerificationStatus verification_status = VerificationStatus::VERIFIED;
    std::optional<std::string> limitations{};

    static Provenance from_json(const json& values);
    json to_json() const;
    friend bool operator==(const Provenance&, const Provenance&) = default;
};

}  // namespace tz
