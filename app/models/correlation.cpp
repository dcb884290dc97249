/*
 * Converts correlations and their evidence factors to and from JSON, supplies the enum texts, and
 * formats the confidence score. Factors read from JSON pass through make_evidence_factor, which
 * brings the paired names into line; code that builds a factor by hand has to call it to get the
 * same result. Enum members are written as their value text, so the entry tables here define the
 * JSON form.
 */
#include "app/models/correlation.h"

#include <cmath>
#include <cstdio>

#include "app/models/record_json.h"

namespace tz {

// to_value and member_name return references into this list, so it has to be static. A new enum
// member needs an entry here, or to_value throws ValueError for it.
const std::vector<EnumEntry<CorrelationType>>& EnumText<CorrelationType>::entries() {
    static const std::vector<EnumEntry<CorrelationType>> list{
        {CorrelationType::DETERMINISTIC, "DETERMINISTIC", "deterministic"},
        {CorrelationType::INFRASTRUCTURE, "INFRASTRUCTURE", "infrastructure"},
        {CorrelationType::HEURISTIC, "HEURISTIC", "heuristic"},
    };
    return list;
}

// PENDING_REVIEW equals CANDIDATE and therefore comes out as "candidate"; a row of its own would
// never be reached by a lookup by member.
const std::vector<EnumEntry<CorrelationStatus>>& EnumText<CorrelationStatus>::entries() {
    static const std::vector<EnumEntry<CorrelationStatus>> list{
        {CorrelationStatus::CANDIDATE, "CANDIDATE", "candidate"},
        {CorrelationStatus::CONFIRMED, "CONFIRMED", "confirmed"},
        {CorrelationStatus::DISMISSED, "DISMISSED", "dismissed"},
    };
    return list;
}

// Works on its own copy and fills only a missing side. With factor_name "shared_ip" and an empty
// name, name becomes "shared_ip"; when both are set they stay as they are, even if they differ,
// and when both are empty nothing changes.
EvidenceFactor make_evidence_factor(EvidenceFactor f) {
    if (has_text(f.factor_name) && f.name.empty()) {
        f.name = *f.factor_name;
    } else if (!has_text(f.factor_name) && !f.name.empty()) {
        f.factor_name = f.name;
    }
    // The observed pair is settled independently of the name pair, so one factor may be filled in
    // opposite directions for the two.
    if (has_text(f.observed_value) && f.matched_value.empty()) {
        f.matched_value = *f.observed_value;
    } else if (!has_text(f.observed_value) && !f.matched_value.empty()) {
        f.observed_value = f.matched_value;
    }
    return f;
}

EvidenceFactor EvidenceFactor::from_json(const json& values) {
    const RecordReader in(values, "EvidenceFactor");
    EvidenceFactor f;
    in.read("name", f.name);
    in.read("category", f.category);
    in.read("weight", f.weight);
    in.read("matched_value", f.matched_value);
    in.read("rationale", f.rationale);
    in.read("factor_name", f.factor_name);
    in.read("observed_value", f.observed_value);
    // Mirroring has to wait until all keys are read, because it depends on which side of each pair
    // is still empty.
    return make_evidence_factor(std::move(f));
}

json EvidenceFactor::to_json() const {
    return json{
        {"name", name},
        {"category", category},
        {"weight", weight},
        {"matched_value", matched_value},
        {"rationale", rationale},
        {"factor_name", optional_json(factor_name)},
        {"observed_value", optional_json(observed_value)},
    };
}

// Only the two entities are required; a record lacking either cannot describe a link.
EntityCorrelation EntityCorrelation::from_json(const json& values) {
    const RecordReader in(values, "EntityCorrelation");
    EntityCorrelation c;
    in.read("id", c.id);
    in.read("case_id", c.case_id);
    in.require("source_entity", c.source_entity);
    in.require("target_entity", c.target_entity);
    in.read("correlation_type", c.correlation_type);
    in.read("confidence_score", c.confidence_score);
    in.read("evidence_vector", c.evidence_vector);
    in.read("status", c.status);
    in.read("reviewed_at", c.reviewed_at);
    in.read("reviewer_notes", c.reviewer_notes);
    in.read("created_at", c.created_at);
    return c;
}

json EntityCorrelation::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"source_entity", source_entity},
        {"target_entity", target_entity},
        {"correlation_type", tz::to_value(correlation_type)},
        {"confidence_score", confidence_score},
        {"evidence_vector", records_json(evidence_vector)},
        {"status", tz::to_value(status)},
        {"reviewed_at", optional_json(reviewed_at)},
        {"reviewer_notes", optional_json(reviewer_notes)},
        {"created_at", created_at},
    };
}

std::string EntityCorrelation::confidence_percent_str() const {
    // Binary rounding shows here: 0.57 * 100.0 is 56.99999999999999, which truncates to 56.
    const double percent = confidence_score * 100.0;
    // Tests the product and not the score, so a finite score such as 1e307, which overflows when
    // multiplied, is refused as well.
    if (!std::isfinite(percent)) throw ValueError("confidence score is not a finite number");
    // trunc is integral, so "%.0f" prints it exactly (any size, no locale
    // digits involved); adding 0.0 turns -0.0 into 0.0.
    char text[400];
    // The largest finite double has 309 digits, so with a sign and the terminating null it still
    // fits in 400 characters.
    std::snprintf(text, sizeof text, "%.0f", std::trunc(percent) + 0.0);
    return std::string(text) + "%";
}

}  // namespace tz
