#pragma once
// The investigation engine: investigates one target end to end. It validates
// and normalises the target, records an investigation run, runs every
// provider that accepts the target's type on a bounded pool of threads with
// progress reports and cooperative cancellation, records the run's outcome,
// lets the temporal engine classify the run's observations, removes
// duplicate edges and returns an InvestigationSummary. It stores no findings
// and no relationships.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cancellation.h"
#include "app/core/validator.h"
#include "app/models/finding.h"
#include "app/models/investigation_run.h"
#include "app/models/relationship.h"
#include "app/providers/base.h"
#include "app/services/provider_roster.h"
#include "app/services/temporal_service.h"

namespace tz {

class DatabaseManager;

// The outcome of one investigation handed to the user interface.
struct InvestigationSummary {
    std::string target_raw{};         // as the analyst typed it
    std::string target_normalized{};
    std::string target_type{};        // the detected TargetType value
    int total_providers_run = 0;      // providers selected
    int successful_providers = 0;
    int failed_providers = 0;         // entries in errors
    std::vector<Finding> findings{};  // of the successful providers, after the temporal step
    std::vector<Relationship> relationships{};  // without duplicate edges
    std::map<std::string, std::string> errors{};  // provider display name -> message
    double total_execution_time_seconds = 0.0;    // two decimal places
    std::optional<std::string> run_id{};
    std::optional<TemporalDeltaSummary> temporal_summary{};  // absent when that step failed
};

class InvestigationService {
public:
    // (message, completed, total), called on the thread of run_investigation.
    using ProgressCallback = std::function<void(const std::string& message, int completed, int total)>;

    // Production: the process-wide DatabaseManager, the default roster and
    // max_concurrent_tasks read once from the process-wide settings. Tests
    // pass their own database, fake providers and pool bound.
    explicit InvestigationService(DatabaseManager* database = nullptr,
                                  std::vector<std::shared_ptr<const BaseProvider>> roster = default_roster(),
                                  std::optional<int> max_concurrent_tasks = std::nullopt);

    // The roster's providers, in roster order, that accept the type.
    std::vector<std::shared_ptr<const BaseProvider>> select_providers(const std::string& target_type) const;
    std::vector<std::shared_ptr<const BaseProvider>> select_providers(TargetType target_type) const;

    // Throws ValueError "Invalid target: {message}" for an invalid target
    // (nothing stored); every other failure is reported in the summary. May
    // be called from any thread but the GUI thread; blocks until every
    // provider call has ended, also after a cancellation.
    InvestigationSummary run_investigation(const std::string& target_raw,
                                           const std::optional<std::string>& case_id = std::nullopt,
                                           CancellationTokenPtr token = nullptr,
                                           const ProgressCallback& progress_callback = nullptr);

    const std::vector<std::shared_ptr<const BaseProvider>>& providers() const { return roster_; }

    DatabaseManager& db;
    TemporalService temporal_service;
    const int max_concurrent_tasks;

private:
    std::vector<std::shared_ptr<const BaseProvider>> roster_;
};

}  // namespace tz
