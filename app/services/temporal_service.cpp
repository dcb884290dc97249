/*
 * Compares the findings of a run with the previous run of the same target and records what
 * changed. Each finding is reduced to a key, which says whether it is the same observable, and a
 * hash, which says whether its content is the same. The previous run's observations decide new or
 * known; the oldest stored case finding for a key adds the earlier value, hash and first-seen
 * time. Database reads come first, then the loops over present and past keys, and the observations
 * are written last. Comparing two stored runs takes a shorter path that looks at keys alone.
 */
#include "app/services/temporal_service.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/core/errors.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"
#include "app/storage/database.h"

namespace tz {

namespace {

// Values keyed by text, in the order the keys were first put; putting a key
// again replaces its value but keeps its place.
template <typename T>
class KeyedValues {
public:
    // The key is added to the order only on its first insertion, so keys() lists it once however
    // often it is put.
    void put(const std::string& key, T value) {
        auto [it, inserted] = values_.insert_or_assign(key, std::move(value));
        if (inserted) order_.push_back(key);
    }
    // The pointer refers to the value inside the map and stays good while other keys are added;
    // putting the same key again changes what it points to.
    const T* find(const std::string& key) const {
        const auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    const std::vector<std::string>& keys() const { return order_; }

private:
    std::unordered_map<std::string, T> values_;
    std::vector<std::string> order_;
};

// When a run holds several observations with one key, the last one read wins, at the place of the
// first.
KeyedValues<RunObservation> observations_by_key(const std::vector<RunObservation>& observations) {
    KeyedValues<RunObservation> by_key;
    for (const auto& observation : observations) by_key.put(observation.observable_key, observation);
    return by_key;
}

// The text of a finding's value: a string as it is, any other value as
// compact JSON, nothing when absent.
std::optional<std::string> value_text(const Finding& finding) {
    const std::optional<json> value = finding.value();
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    return dump_json(*value, -1, false);
}

std::string value_text_or_empty(const Finding& finding) { return value_text(finding).value_or(""); }

// Absent and empty count alike here, so an empty stored time or hash is treated as not known.
bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// A copy with the members of every object, nested ones included, in
// ascending order of their keys (UTF-8 byte order is code-point order).
json with_sorted_keys(const json& value) {
    // Sorting makes the text, and so the hash, independent of the order in which a context was
    // filled: {"b":1,"a":2} and {"a":2,"b":1} give the same result. Arrays keep their order,
    // because there it is part of the content.
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& item : value.items()) keys.push_back(item.key());
        std::sort(keys.begin(), keys.end());
        json sorted = json::object();
        for (const auto& key : keys) sorted[key] = with_sorted_keys(value.at(key));
        return sorted;
    }
    if (value.is_array()) {
        json sorted = json::array();
        for (const auto& item : value) sorted.push_back(with_sorted_keys(item));
        return sorted;
    }
    return value;
}

// The two values are passed as JSON so that a side without a value can be null: previous for a new
// observable, current for a missing one.
json delta_record(const std::string& key, DeltaStatus status, const json& previous_value,
                  const json& current_value) {
    json record = json::object();
    record["observable_key"] = key;
    record["status"] = to_value(status);
    record["previous_value"] = previous_value;
    record["current_value"] = current_value;
    return record;
}

json optional_text_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// For example, target type "domain", finding type "dns" and key name " MX Host " give
// "domain:dns:mx host". An absent type becomes "None", so the key keeps its three parts.
std::string generate_observable_key(const Finding& finding) {
    const std::optional<std::string> key_name = finding.key_name();
    if (!key_name) throw ValueError("Finding has no key name to derive an observable key from.");
    return finding.target_type.value_or("None") + ":" + finding.finding_type().value_or("None") + ":" +
           strip(full_lower(*key_name));
}

std::string observation_hash_text(const Finding& finding) {
    const std::optional<std::string> key_name = finding.key_name();
    if (!key_name) throw ValueError("Finding has no key name to derive an observation hash from.");
    const auto value = value_text(finding);
    std::optional<json> context = finding.context_data();
    // An absent, null or empty context is hashed as {}, so going from one of these to another is
    // not a change.
    const bool has_context = context && !context->empty();
    json payload = json::object();
    // The key name is trimmed but not lower-cased here, unlike in the observable key. "Server" and
    // "server" therefore share a key but differ in hash, which makes the finding modified rather
    // than new.
    payload["key"] = strip(*key_name);
    payload["val"] = value ? strip(*value) : std::string("None");
    payload["ctx"] = has_context ? std::move(*context) : json::object();
    return dump_json(with_sorted_keys(payload), -1, true);
}

std::string generate_observation_hash(const Finding& finding) {
    const std::string text = observation_hash_text(finding);
    // The size is given explicitly, so the digest covers the whole text instead of stopping at a
    // zero byte.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                       QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

// Only a reference is kept, so a database passed in must outlive the service.
TemporalService::TemporalService(DatabaseManager* database)
    : db(database ? *database : DatabaseManager::instance()) {}

TemporalRunResult TemporalService::process_run_findings(const InvestigationRun& run,
                                                        const std::vector<Finding>& findings) {
    const std::string now = utc_now_iso();

    std::optional<InvestigationRun> previous_run;
    // Two runs are enough, as at most one of them is the current one. With R3 just stored after R2
    // and R1, the listing is R3, R2 and the loop settles on R2.
    for (auto& candidate : db.get_investigation_runs_for_target(run.target_normalized, 2)) {
        if (candidate.id != run.id) {
            previous_run = std::move(candidate);
            break;
        }
    }

    KeyedValues<RunObservation> previous_observations;
    // Each key maps to the last finding of the case's newest-first listing
    // with that key, i.e. the oldest stored one.
    KeyedValues<Finding> case_findings;
    if (previous_run) {
        previous_observations = observations_by_key(db.get_run_observations(previous_run->id));
        if (previous_run->case_id) {
            for (auto& stored : db.get_findings_for_case(*previous_run->case_id)) {
                // The key is computed before the finding is moved into the map. A stored finding
                // without a key name throws here and ends the call before any observation is
                // written.
                const std::string key = generate_observable_key(stored);
                case_findings.put(key, std::move(stored));
            }
        }
    }

    // The previous value of an observable the previous run saw.
    auto previous_value_of = [&](const std::string& key, const RunObservation& observation) {
        // The case finding's value is preferred; the text kept in the observation serves when no
        // case finding has this key.
        if (const Finding* mapped = case_findings.find(key)) return value_text_or_empty(*mapped);
        return observation.observable_value.value_or("");
    };

    TemporalRunResult result;
    result.findings = findings;
    TemporalDeltaSummary& summary = result.summary;
    summary.target_normalized = run.target_normalized;
    summary.current_run_id = run.id;
    summary.current_run_time = run.started_at;
    if (previous_run) {
        summary.previous_run_id = previous_run->id;
        summary.previous_run_time = previous_run->started_at;
    }

    std::unordered_set<std::string> seen_keys;
    // Works on the copies in the result by reference, so the hash and times set below reach the
    // caller.
    for (Finding& finding : result.findings) {
        const std::string key = generate_observable_key(finding);
        const std::string hash = generate_observation_hash(finding);
        finding.observation_hash = hash;
        // Only the first finding with a key is classified, counted and stored, so the counts are
        // of distinct observables. A later one gets its hash and nothing more.
        if (!seen_keys.insert(key).second) continue;

        const std::string current_value = value_text_or_empty(finding);
        const json finding_type = optional_text_json(finding.finding_type());
        DeltaStatus status = DeltaStatus::NEW;
        if (const RunObservation* observation = previous_observations.find(key)) {
            const Finding* mapped = case_findings.find(key);
            const std::string previous_value = previous_value_of(key, *observation);
            // One difference is enough. An empty previous value cannot show a change by itself, so
            // then the hashes decide; an observation without a hash is skipped in the same way.
            // The values are compared trimmed, so " a" and "a" are equal.
            const bool modified = (!previous_value.empty() && strip(previous_value) != strip(current_value)) ||
                                  (has_text(observation->observation_hash) && *observation->observation_hash != hash) ||
                                  (mapped && mapped->observation_hash != hash);
            if (modified) {
                status = DeltaStatus::MODIFIED;
                ++summary.modified_count;
                json record = delta_record(key, status, previous_value, current_value);
                record["finding_type"] = finding_type;
                summary.deltas.push_back(std::move(record));
            } else {
                status = DeltaStatus::UNCHANGED;
                ++summary.unchanged_count;
            }
            // The first sighting is carried over from the case finding, or else taken from the
            // previous run's start. previous_run is set here, since a previous observation was
            // found.
            finding.first_seen_utc =
                mapped && has_text(mapped->first_seen_utc) ? *mapped->first_seen_utc : previous_run->started_at;
            finding.last_seen_utc = now;
        } else {
            ++summary.new_count;
            finding.first_seen_utc = now;
            finding.last_seen_utc = now;
            json record = delta_record(key, status, nullptr, current_value);
            record["finding_type"] = finding_type;
            summary.deltas.push_back(std::move(record));
        }

        RunObservation observation;
        observation.run_id = run.id;
        observation.finding_id = finding.id;
        observation.observable_key = key;
        observation.observed_at = now;
        observation.delta_status = status;
        observation.observable_value = current_value;
        observation.observation_hash = hash;
        result.observations.push_back(std::move(observation));
    }

    // What is left of the previous run was not seen this time. These records follow those of the
    // current findings, in the order the old observations were read.
    for (const auto& key : previous_observations.keys()) {
        if (seen_keys.contains(key)) continue;
        ++summary.missing_count;
        const Finding* mapped = case_findings.find(key);
        json record = delta_record(key, DeltaStatus::MISSING, previous_value_of(key, *previous_observations.find(key)),
                                   nullptr);
        const std::optional<std::string> mapped_type = mapped ? mapped->finding_type() : std::nullopt;
        record["finding_type"] = mapped_type ? *mapped_type : std::string("observable");
        summary.deltas.push_back(std::move(record));
    }

    // Written after both loops, so an exception in them leaves no observations of this run behind.
    db.save_run_observations_batch(result.observations);
    return result;
}

TemporalDeltaSummary TemporalService::compare_runs(const std::string& run_id_a, const std::string& run_id_b) {
    const auto run_a = db.get_investigation_run(run_id_a);
    const auto run_b = db.get_investigation_run(run_id_b);
    if (!run_a || !run_b) throw ValueError("One or both investigation runs could not be found.");

    // From here only keys count, so no observable is reported as modified even if its stored value
    // or hash differs.
    const auto observations_a = observations_by_key(db.get_run_observations(run_a->id));
    const auto observations_b = observations_by_key(db.get_run_observations(run_b->id));

    TemporalDeltaSummary summary;
    summary.target_normalized = run_b->target_normalized;
    summary.previous_run_id = run_a->id;
    summary.previous_run_time = run_a->started_at;
    summary.current_run_id = run_b->id;
    summary.current_run_time = run_b->started_at;

    // Unchanged records are held back to come last. With x, y in run A and y, z in run B the
    // deltas are z new, x missing, y unchanged, and each count is 1.
    std::vector<json> shared;
    for (const auto& key : observations_b.keys()) {
        if (observations_a.find(key)) {
            ++summary.unchanged_count;
            shared.push_back(delta_record(key, DeltaStatus::UNCHANGED, key, key));
        } else {
            ++summary.new_count;
            summary.deltas.push_back(delta_record(key, DeltaStatus::NEW, nullptr, key));
        }
    }
    for (const auto& key : observations_a.keys()) {
        if (observations_b.find(key)) continue;
        ++summary.missing_count;
        summary.deltas.push_back(delta_record(key, DeltaStatus::MISSING, key, nullptr));
    }
    summary.deltas.insert(summary.deltas.end(), shared.begin(), shared.end());
    return summary;
}

}  // namespace tz
