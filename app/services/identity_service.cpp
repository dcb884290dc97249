/*
 * Runs a handle through a list of platform adapters on background threads and turns the hits into
 * case records. The service picks the adapters and builds a worker; once started, the worker's
 * thread feeds a completion pool, whose threads run the checks, and collects the outcomes as they
 * finish. Every report travels through post() to the thread of the signals object, so pool threads
 * never emit directly. One cancellation token is shared by the worker, its checks and possibly the
 * caller. Saving is a separate step: the caller passes collected results back to the service,
 * which converts and stores them.
 */
#include "app/services/identity_service.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>

#include "app/core/completion_pool.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/storage/database.h"

namespace tz {

namespace {

const Logger logger("app.services.identity_service");

// Goes into the limitations of each finding built from a FOUND result, so the caveat travels with
// the stored record.
constexpr char kNonAttribution[] =
    "CRITICAL NON-ATTRIBUTION RULE: Presence of a username on a platform proves the account exists, but does NOT "
    "confirm ownership by any particular individual without corroborating evidence.";

// A given, non-empty filter other than "All".
bool filters(const std::optional<std::string>& value) { return value && !value->empty() && *value != "All"; }

}  // namespace

// ---------------------------------------------------------------- signals

IdentitySignals::IdentitySignals(QObject* parent) : QObject(parent) {
    // Qt needs both argument types registered before a queued connection can carry them to a
    // receiver on another thread.
    qRegisterMetaType<tz::IdentityResult>();
    qRegisterMetaType<std::vector<tz::IdentityResult>>();
}

// ---------------------------------------------------------------- worker

IdentityInvestigationWorker::IdentityInvestigationWorker(std::string identifier, std::string identifier_type,
                                                         std::vector<AdapterPtr> adapters,
                                                         CancellationTokenPtr cancellation_token, int max_concurrency,
                                                         std::optional<std::string> case_id, QObject* parent,
                                                         std::shared_ptr<const NetworkContext> context)
    : QThread(parent),
      identifier_(strip(identifier)),
      identifier_type_(to_lower(identifier_type)),
      adapters_(std::move(adapters)),
      token_(cancellation_token ? std::move(cancellation_token) : std::make_shared<CancellationToken>()),
      max_concurrency_(max_concurrency),
      case_id_(std::move(case_id)),
      context_(context ? std::move(context) : NetworkContext::production()),
      signals_(new IdentitySignals(this)) {}

// The wait has to finish before the members go away, because the pool threads still read the
// adapters, the token and the identifier. It can block for as long as the checks in flight take to
// end. The signals object, a child, is deleted later by the QObject base.
IdentityInvestigationWorker::~IdentityInvestigationWorker() {
    cancel();
    wait();
}

// A token supplied by the caller is shared, not copied, so cancelling here also cancels whatever
// else holds that same token, and the caller can stop this run through it.
void IdentityInvestigationWorker::cancel() { token_->cancel(); }

template <typename Fn>
void IdentityInvestigationWorker::post(Fn&& emit_on_gui) const {
    // Dropped by Qt when the signals object is gone before the call runs.
    QMetaObject::invokeMethod(signals_, std::forward<Fn>(emit_on_gui), Qt::QueuedConnection);
}

// An exception leaving a thread's run() would end the process, so this is the last barrier;
// investigate() already reports standard exceptions itself.
void IdentityInvestigationWorker::run() {
    try {
        investigate();
    } catch (...) {
        // Reporting itself failed (out of memory); nothing is left to tell.
    }
}

// Several pool threads can be in here at once, so it only reads members that are fixed at
// construction and reports through post(). An exception thrown here comes back to investigate() as
// an outcome without a result.
IdentityResult IdentityInvestigationWorker::run_check(const BasePlatformAdapter& adapter) const {
    // Tested before started_check is posted, so a skipped platform is never announced as started
    // and no client is built for it.
    if (token_->is_cancelled()) {
        IdentityResult skipped = adapter.make_result(CheckStatus::SKIPPED, identifier_, identifier_type_,
                                                     adapter.spec.get_profile_url(identifier_));
        skipped.uncertainty_reason = "Cancelled before execution.";
        return skipped;
    }
    IdentitySignals* const out = signals_;
    // The texts are converted and captured by value, so the queued call does not touch the adapter
    // when it runs later on another thread.
    post([out, id = QString::fromStdString(adapter.platform_id()), name = QString::fromStdString(adapter.name())] {
        Q_EMIT out->started_check(id, name);
    });
    // Each check builds its own client, so checks running side by side share no client and each
    // platform keeps its own read timeout.
    HttpClientOptions options;
    options.connect_timeout = CONNECT_TIMEOUT_SECONDS;
    options.read_timeout = adapter.spec.timeout_seconds;
    const HttpClient client(context_, std::move(options));
    // The token goes along so that a cancel can also reach a check that has already begun.
    return adapter.check(client, identifier_, identifier_type_, token_);
}

// With two adapters and no cancellation the collector posts progress 0/2, then result_ready and
// progress 1/2, the same again with 2/2, a closing progress 2/2, and finally all_completed. The
// started_check reports come from the pool threads and fall in between.
void IdentityInvestigationWorker::investigate() {
    IdentitySignals* const out = signals_;
    const int total = static_cast<int>(adapters_.size());
    // An empty list still gets its closing all_completed, without any progress report. Returning
    // here also keeps total at 1 or more, which the clamp below relies on.
    if (total == 0) {
        post([out] { Q_EMIT out->all_completed({}); });
        return;
    }
    results_.clear();
    logger.info("Starting identity investigation for '" + identifier_ + "' across " + std::to_string(total) +
                " platforms.");
    post([out, total, text = QString::fromStdString("Preparing checks for " + identifier_ + "...")] {
        Q_EMIT out->progress(0, total, text);
    });
    try {
        {
            // Never more threads than checks, and at least one: a limit of 5 with 3 adapters gives
            // 3 threads, and a limit of 0 gives 1.
            const auto threads = static_cast<std::size_t>(std::clamp(max_concurrency_, 1, total));
            CompletionPool<IdentityResult> pool(adapters_.size(), threads,
                                                [this](std::size_t i) { return run_check(*adapters_[i]); });
            int completed = 0;
            while (auto outcome = pool.next()) {
                // The outcome just taken is dropped too, so no result is streamed once the
                // collector has seen the cancellation.
                if (token_->is_cancelled()) {
                    logger.info("Identity investigation cancelled by analyst.");
                    break;
                }
                IdentityResult result;
                // A check that threw has no result, so an ERROR one is made from the adapter at
                // the outcome's index. It is stored, streamed and counted like the others, which
                // lets the count still reach the total.
                if (outcome->result) {
                    result = std::move(*outcome->result);
                } else {
                    const BasePlatformAdapter& adapter = *adapters_[outcome->index];
                    result = adapter.make_result(CheckStatus::ERROR, identifier_, identifier_type_,
                                                 adapter.spec.get_profile_url(identifier_));
                    result.uncertainty_reason = "Worker exception: " + outcome->error;
                }
                // The copy for the final list and the progress text must both be taken before the
                // result is moved into the queued call below.
                results_.push_back(result);
                ++completed;
                const QString text = QString::fromStdString("Checked " + result.platform_name + " (" +
                                                            std::to_string(completed) + "/" + std::to_string(total) +
                                                            ")...");
                post([out, result = std::move(result)] { Q_EMIT out->result_ready(result); });
                post([out, completed, total, text] { Q_EMIT out->progress(completed, total, text); });
            }
            // Leaving the scope waits for every check: queued ones end at once
            // (skipped), those in flight when their requests end.
        }
        // The token is read again after the pool is gone. A cancel that arrives after the last
        // result was collected therefore ends the run with cancelled instead of all_completed,
        // although every result was already streamed.
        if (token_->is_cancelled()) {
            post([out] { Q_EMIT out->cancelled(); });
        } else {
            post([out, total] { Q_EMIT out->progress(total, total, QStringLiteral("Investigation completed.")); });
            // Captures a copy of the list, so the receiving thread never reads the vector that
            // belongs to this one.
            post([out, results = results_] { Q_EMIT out->all_completed(results); });
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Identity investigation worker failed: ") + e.what());
        post([out, text = QString::fromStdString(std::string("Investigation execution error: ") + e.what())] {
            Q_EMIT out->error(text);
        });
    }
}

// ---------------------------------------------------------------- service

IdentityService::IdentityService(DatabaseManager* database, std::shared_ptr<const NetworkContext> context,
                                 const IdentityEndpoints& endpoints, CookieSource cookies)
    : db(database ? *database : DatabaseManager::instance()),
      registry(endpoints, std::move(cookies)),
      context_(context ? std::move(context) : NetworkContext::production()) {}

// The two filters combine: an adapter must pass both, and the comparison is case-sensitive. With
// no category and tier "All", the whole registry comes back.
std::vector<AdapterPtr> IdentityService::get_registered_adapters(const std::optional<std::string>& category,
                                                                 const std::optional<std::string>& tier) const {
    std::vector<AdapterPtr> selected;
    for (const AdapterPtr& adapter : registry.get_all_adapters()) {
        if (filters(category) && adapter->category() != *category) continue;
        if (filters(tier) && adapter->tier() != *tier) continue;
        selected.push_back(adapter);
    }
    return selected;
}

std::unique_ptr<IdentityInvestigationWorker> IdentityService::create_investigation_worker(
    const std::string& identifier, const std::string& identifier_type, const std::optional<std::string>& category,
    const std::optional<std::string>& tier, CancellationTokenPtr cancellation_token,
    const std::optional<std::string>& case_id) const {
    // The parent is null because the unique_ptr owns the worker; a QObject parent would delete it
    // a second time.
    return std::make_unique<IdentityInvestigationWorker>(identifier, identifier_type,
                                                         get_registered_adapters(category, tier),
                                                         std::move(cancellation_token), 5, case_id, nullptr, context_);
}

// The two lists run in parallel: the relationship at a given position names the finding at the
// same position as its evidence. Results with any other status are left out of both.
std::pair<std::vector<Finding>, std::vector<Relationship>> IdentityService::convert_results_to_findings(
    const std::vector<IdentityResult>& results, const std::optional<std::string>& case_id) const {
    std::vector<Finding> findings;
    std::vector<Relationship> relationships;
    for (const IdentityResult& result : results) {
        if (result.status != CheckStatus::FOUND) continue;
        Finding finding = make_finding({
            .case_id = case_id,
            .target_value = result.target_identifier,
            .category = result.category,
            .title = "Public Profile: " + result.platform_name,
            .summary_value = "Observed active account on " + result.platform_name + ": " + result.profile_url,
            .raw_data = result.to_dict(),
            .provider = "Identity Intelligence (" + result.platform_name + ")",
            .source_url = result.profile_url,
            .confidence = ConfidenceLevel::HIGH,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations = kNonAttribution,
        });
        // Reads finding.id, so this must come before the finding is moved into its list.
        relationships.push_back({.case_id = case_id,
                                 .source_node = result.target_identifier,
                                 .target_node = result.profile_url,
                                 .relationship_type = RelationshipType::OBSERVED_PROFILE,
                                 .evidence_finding_id = finding.id,
                                 .confidence = "High",
                                 .provenance_source = result.platform_name});
        findings.push_back(std::move(finding));
    }
    return {std::move(findings), std::move(relationships)};
}

IdentitySaveCounts IdentityService::save_results_to_case(const std::vector<IdentityResult>& results,
                                                         const std::string& case_id,
                                                         const std::string& /*identifier*/,
                                                         const std::string& /*identifier_type*/) {
    auto [findings, relationships] = convert_results_to_findings(results, case_id);
    // Without a FOUND result the store is not called, and the zero counts are a normal return, not
    // a failure.
    if (findings.empty()) return {};
    IdentitySaveCounts saved;
    // A refused finding does not stop the loop; it only leaves the count short. Findings are
    // written before the relationships that refer to them by id.
    for (const Finding& finding : findings) {
        if (db.save_finding(finding)) ++saved.findings;
    }
    saved.relationships = db.save_relationships_batch(relationships);
    // Complete means both counts match: with 3 findings made and 2 stored, the save throws even if
    // all 3 relationships were kept.
    const bool complete = saved.findings == static_cast<int>(findings.size()) &&
                          saved.relationships == static_cast<int>(relationships.size());
    if (!complete) {
        const std::string message = "The case store refused identity findings: stored " +
                                    std::to_string(saved.findings) + " of " + std::to_string(findings.size()) +
                                    " findings and " + std::to_string(saved.relationships) + " of " +
                                    std::to_string(relationships.size()) + " relationships in case " + case_id + ".";
        logger.error(message);
        // The exception carries both counts so the caller can tell a partial save from an empty
        // one; what was already stored is not removed here.
        throw IdentitySaveError(message, saved.findings, saved.relationships);
    }
    logger.info("Saved " + std::to_string(saved.findings) + " identity findings and " +
                std::to_string(saved.relationships) + " relationships to case " + case_id + ".");
    return saved;
}

}  // namespace tz
