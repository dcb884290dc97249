#pragma once
// Records of the entity-resolution engine: a scored, explainable link between
// two entities and the factors that support it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

enum class CorrelationType { DETERMINISTIC, INFRASTRUCTURE, HEURISTIC };

template <>
struct EnumText<CorrelationType> {
    static constexpr std::string_view type_name = "CorrelationType";
    static const std::vector<EnumEntry<CorrelationType>>& entries();
};

inline CorrelationType parse_correlation_type(std::string_view value) {
    return parse_enum<CorrelationType>(value);
}

enum class CorrelationStatus {
    CANDIDATE,
    PENDING_REVIEW = CANDIDATE,
    CONFIRMED,
    DISMISSED,
};

template <>
struct EnumText<CorrelationStatus> {
    static constexpr std::string_view type_name = "CorrelationStatus";
    static const std::vector<EnumEntry<CorrelationStatus>>& entries();
};

inline CorrelationStatus parse_correlation_status(std::string_view value) {
    return parse_enum<CorrelationStatus>(value);
}

// One matching factor. name/factor_name and matched_value/observed_value are
// two names for the same facts; make_evidence_factor fills each from the other.
struct EvidenceFactor {
    std::string name{};
    std::string category = "Heuristic";
    double weight = 0.5;
    std::string matched_value{};
    std::string rationale{};
    std::optional<std::string> factor_name{};
    std::optional<std::string> observed_value{};

    // Validates, then applies the mirror steps.
    static EvidenceFactor from_json(const json& values);
    // The seven keys in order (also the stored form inside evidence_vector).
    json to_json() const;
    friend bool operator==(const EvidenceFactor&, const EvidenceFactor&) = default;
};

// Applies the two mirror steps once and returns the factor.
EvidenceFactor make_evidence_factor(EvidenceFactor factor);

struct EntityCorrelation {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::string source_entity{};  // required
    std::string target_entity{};  // required
    CorrelationType correlation_type = CorrelationType::HEURISTIC;
    double confidence_score = 0.5;
    std::vector<EvidenceFactor> evidence_vector{};
    CorrelationStatus status = CorrelationStatus::CANDIDATE;
    std::optional<std::string> reviewed_at{};
    std::optional<std::string> reviewer_notes{};
    std::string created_at = utc_now_iso();

    static EntityCorrelation from_json(const json& values);
    json to_json() const;

    // The score times 100, truncated toward zero, then "%" (0.57 gives "56%").
    // Throws ValueError when the score is not a finite number.
    std::string confidence_percent_str() const;

    friend bool operator==(const EntityCorrelation&, const EntityCorrelation&) = default;
};

}  // namespace tz
