#pragma once
// The entity resolution engine: finds pairs of investigated entities (finding
// targets) that share an identifying value, scores each pair from weighted,
// explained evidence factors and stores it as an EntityCorrelation candidate.
// An analyst then confirms a candidate, which adds a `correlated_with` edge to
// the case graph, or dismisses it. The entity resolution page and the identity
// correlation tab are its front ends.
//
// A scan sorts every finding into six buckets by its category (T), title (K)
// and summary value (V, trimmed and lower-cased), in evidence order:
//   1 "Cryptographic PGP Key Match", 1.0: T has "pgp" or K has "fingerprint"; V of 16+ characters
//   2 "Shared Cryptographic Avatar/Profile Hash", 0.95: T has "hash" or "gravatar", or K has
//     "avatar_hash"; V of 32+ characters
//   3 "Shared Registrant/Contact Email", 0.9: T has "email" or "rdap"; V holds "@"
//   4 "Shared Nameserver Infrastructure", 0.6: T has "ns" or "nameserver", or K is "ns" or
//     "nameserver"; V holds "."
//   5 "Shared Handle / Username", 0.55: T has "username" or "profile", or K is "username"; V of 3+
//     characters
//   6 "Co-located Autonomous System (ASN)", 0.35: T has "asn" or "network", or K is "asn"; V starts
//     with "as" or is all digits
// (T and K lower-cased; "has" is a plain substring test; lengths count code
// points). Every two different targets that share a value of a bucket get one
// factor of that bucket. A pair is keyed by its two targets in code-point
// order: source_entity is the lesser, target_entity the greater.
//
// The engine is synchronous, runs on the caller's thread and its database
// connection, makes no network request and keeps nothing between calls but
// what it stores. It shows no messages: the front ends word the outcome.
// Store read errors reach the caller; failed writes are logged by the store.
#include <optional>
#include <string>
#include <vector>

#include "app/models/correlation.h"
#include "app/models/finding.h"

namespace tz {

class DatabaseManager;

class EntityResolutionService {
public:
    // Works on `db`, or on the process-wide manager when none is given.
    explicit EntityResolutionService(DatabaseManager* db = nullptr);

    // The database the engine works on; the front ends load the stored
    // correlations through it (get_correlations_for_case).
    DatabaseManager& db() const { return *db_; }

    // Scans the stored findings of `case_id`; without a case, nothing.
    std::vector<EntityCorrelation> analyze_findings_for_correlations(
        const std::optional<std::string>& case_id = std::nullopt);

    // Scans `findings` as given; `case_id` may be absent. With fewer than two
    // findings the result is empty and the correlation store is not touched.
    // Otherwise every pair found is matched against the stored correlations
    // of the case (of every case without one): a stored candidate is
    // re-scored under its id and saved again, a confirmed or dismissed one is
    // returned unchanged, a new pair is saved as a new candidate. Returns one
    // record per pair found, in the order in which the pairs received their
    // first factor. Stored candidates of pairs not found again are left alone.
    std::vector<EntityCorrelation> analyze_findings_for_correlations(
        const std::optional<std::string>& case_id, const std::vector<Finding>& findings);

    // Marks the stored correlation confirmed (review time now; `notes`, even
    // empty, replace the stored notes, absent notes keep them) and, when it
    // belongs to a case, adds one `correlated_with` relationship between its
    // entities, confidence "Verified (Analyst Confirmed)", provenance
    // "EERE Review: {notes}" ("Analyst confirmed" for absent or empty notes).
    // Every confirmation adds such an edge, also a repeated one. False, with
    // nothing written, for an id that is not stored.
    bool confirm_correlation(const std::string& correlation_id,
                             const std::optional<std::string>& notes = std::nullopt);

    // Marks it dismissed with the same note rule; returns what the store's
    // status update returns (true also for an id that is not stored). An edge
    // added by an earlier confirmation stays in the case.
    bool dismiss_correlation(const std::string& correlation_id,
                             const std::optional<std::string>& notes = std::nullopt);

    // The score of a pair's factors: with m the largest weight and b the sum of
    // 0.15 x weight over the factors lighter than m, min(0.99, m + (1 - m) x
    // min(b, 0.4)), rounded with round_score. 0 for no factors.
    static double composite_score(const std::vector<EvidenceFactor>& factors);
    // The two-decimal value nearest to `value` (an exact tie goes to the even
    // last digit): 0.9650000000000001 gives 0.97, 0.96499999 gives 0.96.
    static double round_score(double value);
    // `deterministic` from 0.85 up, else `heuristic`.
    static CorrelationType type_for_score(double score);

private:
    DatabaseManager* db_;
};

}  // namespace tz
