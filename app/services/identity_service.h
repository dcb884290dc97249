#pragma once
// Identity investigations: one handle checked on a list of platforms off the
// GUI thread, at most `max_concurrency` checks at a time, each result
// streamed as it arrives, and the FOUND results turned into findings and
// observed_profile relationships of a case.
//
// The worker and its signals object are made on the GUI thread; the worker
// thread and the check threads hand every report to the signals object's
// thread (queued calls, in the order they were made), where it is emitted.
// A worker runs once; its destructor cancels it and waits for the thread.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/providers/identity/registry.h"
#include "app/providers/net/network_context.h"

Q_DECLARE_METATYPE(tz::IdentityResult)
Q_DECLARE_METATYPE(std::vector<tz::IdentityResult>)

namespace tz {

class DatabaseManager;

class IdentitySignals : public QObject {
    Q_OBJECT
public:
    explicit IdentitySignals(QObject* parent = nullptr);

Q_SIGNALS:
    // A check begins its request phase.
    void started_check(const QString& platform_id, const QString& platform_name);
    // One collected check, in completion order.
    void result_ready(const tz::IdentityResult& result);
    // At the start, after each collected check, and at the end.
    void progress(int completed, int total, const QString& text);
    // Once, when a run ends without cancellation: every collected result.
    void all_completed(const std::vector<tz::IdentityResult>& results);
    // Once, when the run itself fails.
    void error(const QString& text);
    // Once, when a cancelled run ends (after every check in flight ended).
    void cancelled();
};

class IdentityInvestigationWorker : public QThread {
    Q_OBJECT
public:
    // Connect timeout of each check's client, in seconds; the read timeout is
    // the platform's own.
    static constexpr double CONNECT_TIMEOUT_SECONDS = 4.0;

    // `identifier` is trimmed, `identifier_type` lower-cased; without a token
    // the worker makes its own. `case_id` is kept for the caller. `context` is
    // the network the checks use (tests pass a loopback one).
    explicit IdentityInvestigationWorker(std::string identifier, std::string identifier_type = "username",
                                         std::vector<AdapterPtr> adapters = {},
                                         CancellationTokenPtr cancellation_token = nullptr, int max_concurrency = 5,
                                         std::optional<std::string> case_id = std::nullopt,
                                         QObject* parent = nullptr,
                                         std::shared_ptr<const NetworkContext> context = NetworkContext::production());
    // Cancels the run and waits for the thread to end.
    ~IdentityInvestigationWorker() override;

    // Sets the token and returns at once: checks not yet begun are skipped,
    // bodies being read stop at their next chunk.
    void cancel();

    // Lives on the constructing (GUI) thread; connect to its signals.
    IdentitySignals* worker_signals() const { return signals_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& identifier_type() const { return identifier_type_; }
    const std::vector<AdapterPtr>& adapters() const { return adapters_; }
    const CancellationTokenPtr& cancellation_token() const { return token_; }
    int max_concurrency() const { return max_concurrency_; }
    const std::optional<std::string>& case_id() const { return case_id_; }

protected:
    void run() override;

private:
    void investigate();
    // One check on a pool thread.
    IdentityResult run_check(const BasePlatformAdapter& adapter) const;
    // Runs `emit_on_gui` on the signals object's thread, in posting order.
    template <typename Fn>
    void post(Fn&& emit_on_gui) const;

    const std::string identifier_;
    const std::string identifier_type_;
    const std::vector<AdapterPtr> adapters_;
    const CancellationTokenPtr token_;
    const int max_concurrency_;
    const std::optional<std::string> case_id_;
    const std::shared_ptr<const NetworkContext> context_;
    IdentitySignals* const signals_;  // child of this worker
    std::vector<IdentityResult> results_;  // the worker thread's alone
};

// The case store kept fewer records than a save made.
class IdentitySaveError : public std::runtime_error {
public:
    IdentitySaveError(const std::string& message, int findings_saved, int relationships_saved)
        : std::runtime_error(message), findings_saved(findings_saved), relationships_saved(relationships_saved) {}
    const int findings_saved;
    const int relationships_saved;
};

// What a save stored.
struct IdentitySaveCounts {
    int findings = 0;
    int relationships = 0;
    friend bool operator==(const IdentitySaveCounts&, const IdentitySaveCounts&) = default;
};

class IdentityService {
public:
    // `database` null: the process-wide one. `context`, `endpoints` and
    // `cookies` are passed to the registry and the workers (test seams).
    explicit IdentityService(DatabaseManager* database = nullptr,
                             std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                             const IdentityEndpoints& endpoints = {}, CookieSource cookies = stored_session_cookie);

    // The registry's adapters in order; a category or tier that is given,
    // non-empty and not "All" keeps those whose value text equals it.
    std::vector<AdapterPtr> get_registered_adapters(const std::optional<std::string>& category = std::nullopt,
                                                    const std::optional<std::string>& tier = std::nullopt) const;

    // A new worker (not started) over the selected adapters, concurrency 5.
    std::unique_ptr<IdentityInvestigationWorker> create_investigation_worker(
        const std::string& identifier, const std::string& identifier_type = "username",
        const std::optional<std::string>& category = std::nullopt,
        const std::optional<std::string>& tier = std::nullopt, CancellationTokenPtr cancellation_token = nullptr,
        const std::optional<std::string>& case_id = std::nullopt) const;

    // One finding and one observed_profile edge per FOUND result, in order.
    std::pair<std::vector<Finding>, std::vector<Relationship>> convert_results_to_findings(
        const std::vector<IdentityResult>& results, const std::optional<std::string>& case_id = std::nullopt) const;

    // Stores the findings and edges of the FOUND results in the case and
    // returns what was stored (nothing is written without a FOUND result).
    // Throws IdentitySaveError, after logging it, when the store refused any
    // of them (a deleted case, a read-only database). `identifier` and
    // `identifier_type` take no part: each finding's target is its result's.
    IdentitySaveCounts save_results_to_case(const std::vector<IdentityResult>& results, const std::string& case_id,
                                            const std::string& identifier,
                                            const std::string& identifier_type = "username");

    DatabaseManager& db;
    const PlatformRegistry registry;

private:
    const std::shared_ptr<const NetworkContext> context_;
};

}  // namespace tz
