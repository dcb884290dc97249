/*
 * Maps pivot candidates and their status to JSON and back. from_json rejects an object that lacks
 * a required key; to_json writes the same ten keys, with null for an empty case_id.
 */
#include "app/models/pivot.h"

#include "app/models/record_json.h"

namespace tz {

// One row per distinct value: the aliases QUEUED, COMPLETED and IGNORED need none because they
// equal PENDING, EXECUTED and SKIPPED. SKIPPED is written as "ignored", so the text "skipped" does
// not parse.
const std::vector<EnumEntry<PivotStatus>>& EnumText<PivotStatus>::entries() {
    static const std::vector<EnumEntry<PivotStatus>> list{
        {PivotStatus::PENDING, "PENDING", "pending"},
        {PivotStatus::APPROVED, "APPROVED", "approved"},
        {PivotStatus::IN_PROGRESS, "IN_PROGRESS", "in_progress"},
        {PivotStatus::EXECUTED, "EXECUTED", "executed"},
        {PivotStatus::SKIPPED, "SKIPPED", "ignored"},
        {PivotStatus::FAILED, "FAILED", "failed"},
    };
    return list;
}

PivotCandidate PivotCandidate::from_json(const json& values) {
    const RecordReader in(values, "PivotCandidate");
    PivotCandidate p;
    in.read("id", p.id);
    in.read("case_id", p.case_id);
    in.require("parent_target", p.parent_target);
    in.require("candidate_value", p.candidate_value);
    in.require("candidate_type", p.candidate_type);
    // An absent key gives 1. The only range check is that of int, so zero and negative depths
    // pass.
    in.read("depth_level", p.depth_level);
    in.require("source_provider", p.source_provider);
    in.require("rationale", p.rationale);
    in.read("status", p.status);
    in.read("created_at", p.created_at);
    return p;
}

json PivotCandidate::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"parent_target", parent_target},
        {"candidate_value", candidate_value},
        {"candidate_type", candidate_type},
        {"depth_level", depth_level},
        {"source_provider", source_provider},
        {"rationale", rationale},
        {"status", tz::to_value(status)},
        {"created_at", created_at},
    };
}

}  // namespace tz
