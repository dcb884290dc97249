/*
 * Defines a candidate record whose status travels as text through a table of value texts, with
 * defaults that make a new candidate pending at depth 1.
 */
#pragma once
// A discovered value eligible for a next-hop investigation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

// An alias shares the number of the name it equals, and counting goes on from there: PENDING and
// QUEUED are 0, APPROVED 1, IN_PROGRESS 2, EXECUTED and COMPLETED 3, SKIPPED and IGNORED 4, FAILED
// 5. A switch with cases for both names of a pair does not compile.
enum class PivotStatus {
    PENDING,
    QUEUED = PENDING,
    APPROVED,
    IN_PROGRESS,
    EXECUTED,
    COMPLETED = EXECUTED,
    SKIPPED,
    IGNORED = SKIPPED,
    FAILED,
};

template <>
struct EnumText<PivotStatus> {
    static constexpr std::string_view type_name = "PivotStatus";
    static const std::vector<EnumEntry<PivotStatus>>& entries();
};

inline PivotStatus parse_pivot_status(std::string_view value) {
    return parse_enum<PivotStatus>(value);
}

struct PivotCandidate {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::string parent_target{};    // required
    std::string candidate_value{};  // required
    std::string candidate_type{};   // required: a target or extracted-entity type value
    int depth_level = 1;
    std::string source_provider{};  // required
    std::string rationale{};        // required
    PivotStatus status = PivotStatus::PENDING;
    std::string created_at = utc_now_iso();

    static PivotCandidate from_json(const json& values);
    json to_json() const;
    friend bool operator==(const PivotCandidate&, const PivotCandidate&) = default;
};

}  // namespace tz
