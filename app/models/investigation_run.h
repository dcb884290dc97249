#pragma once
// Records of the temporal engine: one collection run, each observable seen
// in it, and the comparison of a run with the previous run of its target.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

enum class DeltaStatus { NEW, UNCHANGED, MODIFIED, MISSING };

template <>
struct EnumText<DeltaStatus> {
    static constexpr std::string_view type_name = "DeltaStatus";
    static const std::vector<EnumEntry<DeltaStatus>>& entries();
};

inline DeltaStatus parse_delta_status(std::string_view value) {
    return parse_enum<DeltaStatus>(value);
}

struct InvestigationRun {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::string target_raw{};         // required
    std::string target_normalized{};  // required
    std::string target_type{};        // required: the detected target kind value
    std::string started_at = utc_now_iso();
    std::string completed_at = utc_now_iso();
    int total_findings = 0;
    std::string status = "completed";  // "running", "completed", "partial" or "failed"
    std::optional<std::string> summary_json{};

    static InvestigationRun from_json(const json& values);
    json to_json() const;
    friend bool operator==(const InvestigationRun&, const InvestigationRun&) = default;
};

struct RunObservation {
    std::string id = new_uuid4();
    std::string run_id{};  // required
    std::optional<std::string> finding_id{};
    std::string observable_key{};  // required
    std::string observed_at = utc_now_iso();
    DeltaStatus delta_status = DeltaStatus::NEW;
    std::optional<std::string> observable_value{};
    std::optional<std::string> observation_hash{};

    static RunObservation from_json(const json& values);
    json to_json() const;
    friend bool operator==(const RunObservation&, const RunObservation&) = default;
};

// Never stored; handed to the user interface and exported as JSON.
struct TemporalDeltaSummary {
    std::string target_normalized{};  // required
    std::optional<std::string> previous_run_id{};
    std::optional<std::string> previous_run_time{};
    std::string current_run_id{};    // required
    std::string current_run_time{};  // required
    int new_count = 0;
    int unchanged_count = 0;
    int modified_count = 0;
    int missing_count = 0;
    std::vector<json> deltas{};  // objects

    static TemporalDeltaSummary from_json(const json& values);
    json to_json() const;
    friend bool operator==(const TemporalDeltaSummary&, const TemporalDeltaSummary&) = default;
};

}  // namespace tz
