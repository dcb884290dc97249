#pragma once
// The guided recursive pivot pipeline: turns the findings of an investigation
// into pivot candidates (a resolved address, a subdomain, a contact e-mail,
// an infrastructure host), keeps them in the case database, and runs a
// bounded, breadth-first chain of further investigations from the queued
// candidates, each hop discovering the candidates of the next. A set of the
// values investigated in the run, a depth bound and a budget of
// investigations keep the expansion finite.
//
// Every hop goes through the investigation engine handed to the run (and so
// through its providers, the destination guard and the network layer); the
// pipeline itself makes no request.
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/models/pivot.h"
#include "app/services/investigation_service.h"

namespace tz {

class DatabaseManager;

inline constexpr int DEFAULT_MAX_DEPTH = 2;    // default depth bound of a run
inline constexpr int ABSOLUTE_MAX_DEPTH = 3;   // ceiling of the bound; deepest level discovered
inline constexpr int DEFAULT_MAX_PIVOTS = 15;  // default number of investigations in a run

// What a run asks of an investigation engine: InvestigationService, or a
// stand-in with the same operation.
template <typename Engine>
concept PivotInvestigator = requires(Engine& engine, const std::string& target,
                                     const std::optional<std::string>& case_id, CancellationTokenPtr token) {
    { engine.run_investigation(target, case_id, token) } -> std::convertible_to<InvestigationSummary>;
};

class PivotService {
public:
    // (message, investigations started so far, max_total_pivots), on the caller's thread.
    using ProgressCallback = std::function<void(const std::string& message, int started, int max_total)>;

    // Works on `database`, or on the process-wide manager when none is given.
    explicit PivotService(DatabaseManager* database = nullptr);

    // The new candidates found in `findings` (stored as "pending"); none when
    // `current_depth` is above ABSOLUTE_MAX_DEPTH.
    std::vector<PivotCandidate> discover_pivot_candidates(const std::vector<Finding>& findings,
                                                          const std::string& parent_target, int current_depth = 1,
                                                          const std::optional<std::string>& case_id = std::nullopt);

    // The stored "pending" candidates of the case (of every case when
    // absent), lowest depth first, then newest.
    std::vector<PivotCandidate> get_pending_pivots(const std::optional<std::string>& case_id = std::nullopt);

    // Investigates the queue (`initial_pivots` when given and not empty, else
    // the stored pending candidates of the case) first in, first out, and
    // returns the candidates investigated successfully, in order. A candidate
    // whose value was investigated earlier in the run, or that lies deeper
    // than min(max_depth, ABSOLUTE_MAX_DEPTH), becomes "ignored"; one whose
    // value cannot be normalised or whose investigation fails becomes
    // "failed" and the run goes on. At most `max_total_pivots` investigations
    // start; the token is tested before each candidate and handed to the
    // engine. Candidates still queued at the end stay "pending".
    template <PivotInvestigator Engine>
    std::vector<PivotCandidate> execute_pivot_pipeline(
        Engine& investigation_service, const std::optional<std::string>& case_id,
        const std::optional<std::vector<PivotCandidate>>& initial_pivots = std::nullopt,
        int max_depth = DEFAULT_MAX_DEPTH, int max_total_pivots = DEFAULT_MAX_PIVOTS,
        CancellationTokenPtr cancellation_token = nullptr, const ProgressCallback& progress_callback = nullptr) {
        return run_pipeline(
            [&investigation_service](const std::string& target, const std::optional<std::string>& run_case,
                                     CancellationTokenPtr token) -> InvestigationSummary {
                return investigation_service.run_investigation(target, run_case, std::move(token));
            },
            case_id, initial_pivots, max_depth, max_total_pivots, std::move(cancellation_token), progress_callback);
    }

    DatabaseManager& db;

private:
    using Investigate = std::function<InvestigationSummary(
        const std::string& target, const std::optional<std::string>& case_id, CancellationTokenPtr token)>;

    std::vector<PivotCandidate> run_pipeline(const Investigate& investigate, const std::optional<std::string>& case_id,
                                             const std::optional<std::vector<PivotCandidate>>& initial_pivots,
                                             int max_depth, int max_total_pivots, CancellationTokenPtr token,
                                             const ProgressCallback& progress_callback);
    void set_status(PivotCandidate& candidate, PivotStatus status);
};

}  // namespace tz
