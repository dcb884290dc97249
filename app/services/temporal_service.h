#pragma once
// The temporal change engine: gives every finding of a run an observable key
// and a content hash, classifies each observable against the previous run of
// the same normalised target (new, unchanged, modified; the previous run's
// observables not seen again are missing), keeps first/last-seen times on the
// findings and stores one RunObservation per distinct observable. It also
// compares any two stored runs on request.
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/models/finding.h"
#include "app/models/investigation_run.h"

namespace tz {

class DatabaseManager;

// "{target_type or None}:{finding_type}:{key_name lower-cased and trimmed}".
// Throws ValueError for a finding without a key name.
std::string generate_observable_key(const Finding& finding);

// The canonical text that the observation hash digests:
// {"ctx": context_data or {}, "key": key_name trimmed, "val": value text
// trimmed or "None"}, keys of every object sorted, ", " and ": " separators,
// non-ASCII escaped.
std::string observation_hash_text(const Finding& finding);
// Lower-case hexadecimal SHA-256 of observation_hash_text's UTF-8 bytes.
std::string generate_observation_hash(const Finding& finding);

// What process_run_findings hands back.
struct TemporalRunResult {
    std::vector<Finding> findings;            // the run's findings, same order, hash and seen times set
    std::vector<RunObservation> observations;  // as stored
    TemporalDeltaSummary summary;
};

class TemporalService {
public:
    // Works on `database`, or on the process-wide manager when none is given.
    explicit TemporalService(DatabaseManager* database = nullptr);

    // Classifies the just-stored `run`'s findings against the previous run of
    // its target and stores the run's observations. The given findings are
    // not changed: the result carries the updated copies. Database errors and
    // unkeyable findings are not caught.
    TemporalRunResult process_run_findings(const InvestigationRun& run, const std::vector<Finding>& findings);

    // Compares two stored runs by observable key only (`run_id_a` the
    // baseline); nothing is stored. Throws ValueError "One or both
    // investigation runs could not be found." when either is missing.
    TemporalDeltaSummary compare_runs(const std::string& run_id_a, const std::string& run_id_b);

    DatabaseManager& db;
};

}  // namespace tz
