/*
 * Carries one target from raw text to a finished summary on the calling thread, with only the
 * provider calls running on pool threads. The run is saved twice: once as "running" before any
 * provider starts, and again with its counts and status once the pool has drained. Because results
 * are merged solely in the calling thread's loop, the summary needs no lock. The temporal step
 * comes after the second save and may fail without losing the investigation.
 */
#include "app/services/investigation_service.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "app/config/settings.h"
#include "app/core/completion_pool.h"
#include "app/core/errors.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/time_utils.h"
#include "app/storage/database.h"

namespace tz {

namespace {

const Logger logger("app.services.investigation_service");

// An explicit bound wins over the settings, and the result is never below 1, so a bound of 0 or -4
// still gives one worker thread.
int pool_bound(std::optional<int> max_concurrent_tasks) {
    const int bound = max_concurrent_tasks ? *max_concurrent_tasks
                                           : SettingsManager::instance().get_settings().max_concurrent_tasks;
    return std::max(1, bound);
}

// Keeps the first edge for each source, target and type and drops later ones whole, whatever their
// other fields hold. Direction counts: A to B and B to A are two edges.
std::vector<Relationship> without_duplicate_edges(std::vector<Relationship> relationships) {
    std::set<std::tuple<std::string, std::string, RelationshipType>> seen;
    std::vector<Relationship> unique;
    for (auto& edge : relationships) {
        // emplace copies the strings into the key, so the edge can still be moved out afterwards.
        if (seen.emplace(edge.source_node, edge.target_node, edge.relationship_type).second)
            unique.push_back(std::move(edge));
    }
    return unique;
}

}  // namespace

// The header declares db before temporal_service, so &db is bound when the temporal service takes
// it; reordering those members would break this. A database passed in stays the caller's and must
// outlive the service.
InvestigationService::InvestigationService(DatabaseManager* database,
                                           std::vector<std::shared_ptr<const BaseProvider>> roster,
                                           std::optional<int> max_concurrent_tasks)
    : db(database ? *database : DatabaseManager::instance()),
      temporal_service(&db),
      max_concurrent_tasks(pool_bound(max_concurrent_tasks)),
      roster_(std::move(roster)) {}

std::vector<std::shared_ptr<const BaseProvider>> InvestigationService::select_providers(
    const std::string& target_type) const {
    std::vector<std::shared_ptr<const BaseProvider>> selected;
    for (const auto& provider : roster_)
        if (provider->is_target_supported(target_type)) selected.push_back(provider);
    return selected;
}

std::vector<std::shared_ptr<const BaseProvider>> InvestigationService::select_providers(
    TargetType target_type) const {
    // Goes through the string overload so that both forms share one filter.
    return select_providers(to_value(target_type));
}

InvestigationSummary InvestigationService::run_investigation(const std::string& target_raw,
                                                             const std::optional<std::string>& case_id,
                                                             CancellationTokenPtr token,
                                                             const ProgressCallback& progress_callback) {
    // Durations use the monotonic clock, which wall-clock adjustments cannot disturb; started_at
    // is the readable UTC time.
    const double start = monotonic_seconds();
    const std::string started_at = utc_now_iso();
    auto report = [&](const std::string& message, int completed, int total) {
        if (progress_callback) progress_callback(message, completed, total);
    };

    const TargetValidation validation = validate_target(target_raw);
    // Must stay ahead of the first save, so that a refused target leaves no run behind.
    if (!validation.is_valid) throw ValueError("Invalid target: " + validation.message);
    const std::string type_value = to_value(validation.detected_type);
    const std::string normalized = normalize_target(target_raw, validation.detected_type);

    InvestigationRun run;
    run.case_id = case_id;
    run.target_raw = target_raw;
    run.target_normalized = normalized;
    run.target_type = type_value;
    run.started_at = started_at;
    run.status = "running";
    db.save_investigation_run(run);

    const auto selected = select_providers(type_value);
    const int total = static_cast<int>(selected.size());
    report("Starting analysis for " + normalized + "...", 0, total);

    InvestigationSummary summary;
    summary.target_raw = target_raw;
    summary.target_normalized = normalized;
    summary.target_type = type_value;
    summary.total_providers_run = total;
    std::vector<Relationship> relationships;

    if (!selected.empty()) {
        // No more threads than there is work: a bound of 8 with 3 selected providers gives 3.
        const auto threads = static_cast<std::size_t>(std::min(max_concurrent_tasks, total));
        // The task captures locals by reference. They are declared outside this block, so they
        // outlive the pool and every call it waits for.
        CompletionPool<ProviderResult> pool(selected.size(), threads, [&](std::size_t i) {
            return selected[i]->run(normalized, type_value, case_id, token);
        });
        int completed = 0;
        while (auto outcome = pool.next()) {
            // The outcome just taken is dropped, but the code below still records and returns what
            // was merged before the cancellation.
            if (token && token->is_cancelled()) break;
            ++completed;
            const std::string& name = selected[outcome->index]->name();
            // An empty result means the call threw; a provider that fails in an orderly way
            // returns a result with success false.
            if (outcome->result) {
                ProviderResult& result = *outcome->result;
                if (result.success) {
                    ++summary.successful_providers;
                    std::move(result.findings.begin(), result.findings.end(), std::back_inserter(summary.findings));
                    std::move(result.relationships.begin(), result.relationships.end(),
                              std::back_inserter(relationships));
                } else if (result.error_message && !result.error_message->empty()) {
                    summary.errors[name] = *result.error_message;
                }
            } else {
                logger.error("Provider " + name + " threw exception: " + outcome->error);
                summary.errors[name] = outcome->error;
            }
            report("Finished " + name + " (" + std::to_string(completed) + "/" + std::to_string(total) + ")",
                   completed, total);
        }
        // Leaving the scope waits for the calls still running or queued.
    }
    // Derived from the map, which is keyed by display name, so this count always agrees with the
    // errors shown.
    summary.failed_providers = static_cast<int>(summary.errors.size());

    run.completed_at = utc_now_iso();
    run.total_findings = static_cast<int>(summary.findings.size());
    // No errors gives "completed", also when no provider was selected. With errors, 4 successes
    // and 1 error give "partial", while 0 successes and 2 errors give "failed".
    run.status = summary.errors.empty() ? "completed" : summary.successful_providers > 0 ? "partial" : "failed";
    json counts = json::object();
    counts["successful"] = summary.successful_providers;
    counts["failed"] = summary.failed_providers;
    run.summary_json = dump_json(counts);
    // Saves the same run object as before, now completed, ahead of the temporal step so that a
    // failure there cannot cost the outcome.
    summary.run_id = db.save_investigation_run(run);

    // Both assignments follow the call, so if it throws, temporal_summary stays empty and the
    // summary is still returned.
    try {
        TemporalRunResult temporal = temporal_service.process_run_findings(run, summary.findings);
        summary.findings = std::move(temporal.findings);
        summary.temporal_summary = std::move(temporal.summary);
    } catch (const std::exception& e) {
        logger.warning(std::string("Temporal processing encountered error: ") + e.what());
    }

    summary.relationships = without_duplicate_edges(std::move(relationships));
    summary.total_execution_time_seconds = round_seconds(monotonic_seconds() - start);
    return summary;
}

}  // namespace tz
