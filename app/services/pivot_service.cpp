/*
 * Turns findings into follow-up targets and works through them as a queue. Discovery matches each
 * finding against a few rules and stores the hits; the pipeline takes candidates from the front,
 * investigates them, saves the results and appends newly discovered candidates at the back, which
 * makes the walk breadth-first. Each candidate's status is written to the database as it changes,
 * so the stored queue follows the run. Two separate sets prevent repeats: one per discovery call
 * on lower-cased text, one per run on normalised values.
 */
#include "app/services/pivot_service.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <set>
#include <unordered_set>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/core/validator.h"
#include "app/models/record_json.h"
#include "app/storage/database.h"

namespace tz {

namespace {

const Logger logger("app.services.pivot_service");

// What a matched rule contributes to a candidate: the type used later to normalise it, and where
// and why it was found.
struct DiscoveryRule {
    std::string candidate_type;
    std::string source_provider;
    std::string rationale;
};

// Exact, case-sensitive comparison, so callers pass text that is already lower-cased.
bool is_one_of(const std::string& text, std::initializer_list<const char*> options) {
    return std::any_of(options.begin(), options.end(), [&text](const char* option) { return text == option; });
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The first of the four rules that `value` (of detected type `type`) meets,
// given the finding's type and key, both lower-cased.
std::optional<DiscoveryRule> matching_rule(const std::string& value, TargetType type, const std::string& finding_type,
                                           const std::string& key, const std::string& parent_target) {
    // At most one rule can match: the rules demand different detected types, and the two that
    // share DOMAIN accept separate finding types. Their order therefore does not affect the
    // outcome.
    if (is_one_of(finding_type, {"dns_record", "a_record"}) && contains(key, "a") && type == TargetType::IPV4)
        return DiscoveryRule{"ip", "dns_resolver", "Resolved IPv4 host for target " + parent_target};
    if (is_one_of(finding_type, {"subdomain", "historical_subdomain"}) && type == TargetType::DOMAIN)
        return DiscoveryRule{"domain", "subdomain_discovery", "Discovered active subdomain of " + parent_target};
    if (contains(value, "@") && type == TargetType::EMAIL)
        return DiscoveryRule{"email", "rdap_or_footprint", "Registrant or footprint contact email for " + parent_target};
    // For example, a "dns_record" finding titled "MX Record" has the key "mx record"; if its value
    // is detected as a domain, it becomes an infrastructure candidate.
    if (is_one_of(finding_type, {"dns_record", "nameserver", "mx_record"}) &&
        (contains(key, "ns") || contains(key, "mx")) && type == TargetType::DOMAIN)
        return DiscoveryRule{"domain", "infrastructure_dns",
                             "Authoritative infrastructure host (" + key + ") for " + parent_target};
    return std::nullopt;
}

}  // namespace

PivotService::PivotService(DatabaseManager* database) : db(database ? *database : DatabaseManager::instance()) {}

std::vector<PivotCandidate> PivotService::discover_pivot_candidates(const std::vector<Finding>& findings,
                                                                    const std::string& parent_target,
                                                                    int current_depth,
                                                                    const std::optional<std::string>& case_id) {
    // Level 3 is still discovered; level 4 returns nothing and writes nothing.
    if (current_depth > ABSOLUTE_MAX_DEPTH) return {};
    // Starting with the parent keeps a target from becoming its own candidate, whatever its letter
    // case.
    std::unordered_set<std::string> seen{to_lower(strip(parent_target))};
    std::vector<PivotCandidate> candidates;
    for (const Finding& finding : findings) {
        const std::string value = strip(finding.summary_value);
        if (value.empty()) continue;
        const std::string lowered = to_lower(value);
        if (seen.contains(lowered)) continue;
        const std::optional<DiscoveryRule> rule =
            matching_rule(value, detect_target_type(value), to_lower(finding.category),
                          to_lower(strip(finding.title)), parent_target);
        if (!rule) continue;
        // Only matched values are remembered, so a value that met no rule under one finding's
        // category can still match under a later finding.
        seen.insert(lowered);
        // The caller's case takes precedence; the finding's own case is used when the caller gives
        // none.
        candidates.push_back({
            .case_id = has_text(case_id) ? case_id : finding.case_id,
            .parent_target = parent_target,
            .candidate_value = value,
            .candidate_type = rule->candidate_type,
            .depth_level = current_depth,
            .source_provider = rule->source_provider,
            .rationale = rule->rationale,
            .status = PivotStatus::PENDING,
        });
    }
    if (!candidates.empty()) db.save_pivot_candidates_batch(candidates);
    return candidates;
}

std::vector<PivotCandidate> PivotService::get_pending_pivots(const std::optional<std::string>& case_id) {
    return db.get_pivot_candidates(case_id, to_value(PivotStatus::PENDING));
}

// Changes the local copy and the stored row together; the row is found by candidate.id.
void PivotService::set_status(PivotCandidate& candidate, PivotStatus status) {
    candidate.status = status;
    db.update_pivot_candidate_status(candidate.id, to_value(status));
}

std::vector<PivotCandidate> PivotService::run_pipeline(const Investigate& investigate,
                                                       const std::optional<std::string>& case_id,
                                                       const std::optional<std::vector<PivotCandidate>>& initial_pivots,
                                                       int max_depth, int max_total_pivots, CancellationTokenPtr token,
                                                       const ProgressCallback& progress_callback) {
    // The ceiling wins over the caller: a max_depth of 5 becomes 3, while 2 stays 2.
    const int depth_bound = std::min(max_depth, ABSOLUTE_MAX_DEPTH);
    std::deque<PivotCandidate> queue;
    // An empty list counts as none given and falls back to the stored queue.
    if (initial_pivots && !initial_pivots->empty()) {
        queue.assign(initial_pivots->begin(), initial_pivots->end());
    } else {
        const std::vector<PivotCandidate> pending = get_pending_pivots(case_id);
        queue.assign(pending.begin(), pending.end());
    }
    std::set<std::string> investigated;
    int started = 0;
    std::vector<PivotCandidate> executed;

    const auto fail = [this](PivotCandidate& candidate, const std::exception& error) {
        logger.error("Pivot execution failed for " + candidate.candidate_value + ": " + error.what());
        set_status(candidate, PivotStatus::FAILED);
    };

    // Only started investigations use up the budget; ignored candidates and those that cannot be
    // normalised cost nothing.
    while (!queue.empty() && started < max_total_pivots) {
        // Tested before the candidate leaves the queue, so its stored status is left alone and a
        // later run can pick it up.
        if (token && token->is_cancelled()) {
            logger.info("Pivot pipeline cancelled cooperatively.");
            break;
        }
        PivotCandidate candidate = std::move(queue.front());
        queue.pop_front();

        // A value the normaliser refuses (a URL with port 99999, say) fails
        // this candidate only: left pending, it would stop every later run
        // that starts from the stored queue.
        std::string normalized;
        try {
            normalized = normalize_target(candidate.candidate_value, std::string_view(candidate.candidate_type));
        } catch (const std::exception& error) {
            fail(candidate, error);
            continue;
        }
        if (investigated.contains(normalized) || candidate.depth_level > depth_bound) {
            set_status(candidate, PivotStatus::IGNORED);
            continue;
        }

        // Recorded before the investigation, so a value that fails is not tried again in this run;
        // a later candidate with the same value is ignored.
        investigated.insert(normalized);
        ++started;
        // The callback runs before the status changes and outside the try block: if it throws, the
        // run ends with this candidate's status untouched.
        if (progress_callback) {
            progress_callback("Pivoting into " + candidate.candidate_value + " (Depth " +
                                  std::to_string(candidate.depth_level) + ")...",
                              started, max_total_pivots);
        }
        set_status(candidate, PivotStatus::IN_PROGRESS);

        try {
            const InvestigationSummary summary = investigate(candidate.candidate_value, case_id, token);
            // The investigation engine returns findings and relationships without storing them, so
            // the pipeline has to.
            if (!summary.findings.empty()) db.save_findings_batch(summary.findings);
            if (!summary.relationships.empty()) db.save_relationships_batch(summary.relationships);
            std::vector<PivotCandidate> next_hops;
            // With a bound of 2, a level 1 candidate yields level 2 hops, while a level 2
            // candidate is investigated but yields none.
            if (candidate.depth_level < depth_bound && !summary.findings.empty()) {
                next_hops = discover_pivot_candidates(summary.findings, candidate.candidate_value,
                                                      candidate.depth_level + 1, case_id);
            }
            // Set only after saving and discovery have succeeded; an exception in any of those
            // steps marks the candidate failed instead.
            set_status(candidate, PivotStatus::EXECUTED);
            executed.push_back(candidate);
            // Appending at the back lets all candidates already waiting go before the new hops.
            for (PivotCandidate& next : next_hops) queue.push_back(std::move(next));
        } catch (const std::exception& error) {
            fail(candidate, error);
        }
    }
    return executed;
}

}  // namespace tz
