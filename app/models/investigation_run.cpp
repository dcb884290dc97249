/*
 * Turns three record types into JSON objects and back. Each from_json starts from a record with
 * its member defaults and lets a RecordReader overwrite the fields whose keys are present, so an
 * absent optional key leaves the default, while an absent required key or a wrong type throws
 * ValidationError. Each to_json writes the same keys that from_json reads, so a key renamed in one
 * must be renamed in the other. The status table links the enumerators to the lower-case text used
 * in JSON.
 */
#include "app/models/investigation_run.h"

#include "app/models/record_json.h"

namespace tz {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<EnumEntry<DeltaStatus>>& EnumText<DeltaStatus>::entries() {
    static const std::vector<EnumEntry<DeltaStatus>> list{
        {DeltaStatus::NEW, "NEW", "new"},
        {DeltaStatus::UNCHANGED, "UNCHANGED", "unchanged"},
        {DeltaStatus::MODIFIED, "MODIFIED", "modified"},
        {DeltaStatus::MISSING, "MISSING", "missing"},
    };
    return list;
}

// An object without an id gets a fresh one, so reading the same id-less JSON twice gives two
// unequal records. Absent times likewise become the time of reading.
InvestigationRun InvestigationRun::from_json(const json& values) {
    const RecordReader in(values, "InvestigationRun");
    InvestigationRun r;
    in.read("id", r.id);
    in.read("case_id", r.case_id);
    in.require("target_raw", r.target_raw);
    in.require("target_normalized", r.target_normalized);
    in.require("target_type", r.target_type);
    in.read("started_at", r.started_at);
    in.read("completed_at", r.completed_at);
    in.read("total_findings", r.total_findings);
    // Plain text, not an enumeration: a string outside the usual four is accepted too.
    in.read("status", r.status);
    in.read("summary_json", r.summary_json);
    return r;
}

json InvestigationRun::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"target_raw", target_raw},
        {"target_normalized", target_normalized},
        {"target_type", target_type},
        {"started_at", started_at},
        {"completed_at", completed_at},
        {"total_findings", total_findings},
        {"status", status},
        {"summary_json", optional_json(summary_json)},
    };
}

RunObservation RunObservation::from_json(const json& values) {
    const RecordReader in(values, "RunObservation");
    RunObservation o;
    in.read("id", o.id);
    in.require("run_id", o.run_id);
    in.read("finding_id", o.finding_id);
    in.require("observable_key", o.observable_key);
    in.read("observed_at", o.observed_at);
    // Stays NEW when the key is absent.
    in.read("delta_status", o.delta_status);
    in.read("observable_value", o.observable_value);
    in.read("observation_hash", o.observation_hash);
    return o;
}

json RunObservation::to_json() const {
    return json{
        {"id", id},
        {"run_id", run_id},
        {"finding_id", optional_json(finding_id)},
        {"observable_key", observable_key},
        {"observed_at", observed_at},
        {"delta_status", tz::to_value(delta_status)},
        {"observable_value", optional_json(observable_value)},
        {"observation_hash", optional_json(observation_hash)},
    };
}

TemporalDeltaSummary TemporalDeltaSummary::from_json(const json& values) {
    const RecordReader in(values, "TemporalDeltaSummary");
    TemporalDeltaSummary s;
    in.require("target_normalized", s.target_normalized);
    in.read("previous_run_id", s.previous_run_id);
    in.read("previous_run_time", s.previous_run_time);
    in.require("current_run_id", s.current_run_id);
    in.require("current_run_time", s.current_run_time);
    // The four counts are taken as given and not compared with the length of deltas.
    in.read("new_count", s.new_count);
    in.read("unchanged_count", s.unchanged_count);
    in.read("modified_count", s.modified_count);
    in.read("missing_count", s.missing_count);
    in.read("deltas", s.deltas);
    return s;
}

// Empty optionals become null instead of being left out, and an empty deltas list becomes [].
json TemporalDeltaSummary::to_json() const {
    return json{
        {"target_normalized", target_normalized},
        {"previous_run_id", optional_json(previous_run_id)},
        {"previous_run_time", optional_json(previous_run_time)},
        {"current_run_id", current_run_id},
        {"current_run_time", current_run_time},
        {"new_count", new_count},
        {"unchanged_count", unchanged_count},
        {"modified_count", modified_count},
        {"missing_count", missing_count},
        {"deltas", json(deltas)},
    };
}

}  // namespace tz
