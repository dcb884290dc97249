/*
 * Links the targets of a case's findings that share an identifying value, and keeps those links as
 * scored correlations. A scan sorts findings into six weighted buckets, turns each value held by
 * two or more targets into pairs, gathers the evidence of each pair, scores it, and merges the
 * result with what the database already holds. Confirming or dismissing then acts on a stored
 * correlation by its id, and a later scan leaves a decided correlation as it is. Targets, values
 * and pairs are handled as indexes during the scan, so the order in which findings arrive fixes
 * the order of the results.
 */
#include "app/services/entity_resolution_service.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/core/text_utils.h"
#include "app/models/relationship.h"
#include "app/storage/database.h"

namespace tz {

namespace {

// What a finding is tested on: its category (T) and title (K) lower-cased,
// its summary value (V) trimmed and lower-cased, and V's length in code points.
struct Traits {
    std::string type;
    std::string key;
    std::string value;
    std::size_t length;
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// str.isdigit(): every code point has a digit value (decimal digits and the
// other digits such as superscripts), and there is at least one.
bool all_digits(std::string_view text) {
    // Without this an empty value would pass the loop untested and count as a number.
    if (text.empty()) return false;
    for (const char32_t c : to_u32(text))
        if (QChar::digitValue(c) < 0) return false;
    return true;
}

// One row of the evidence table. The row's position is the bucket number used throughout a scan,
// so reordering rows also reorders the evidence of a pair. The test is a plain function pointer,
// which works only while the lambdas capture nothing.
struct Bucket {
    const char* factor_name;
    double weight;
    const char* rationale;  // "{value}" stands for V
    bool (*holds)(const Traits&);
};

// The six buckets in evidence order.
const std::array<Bucket, 6> kBuckets = {{
    {"Cryptographic PGP Key Match", 1.0,
     "Both entities share an identical public PGP key fingerprint: {value}",
     [](const Traits& t) {
         // The category and title tests are substring matches, and a finding may pass several
         // rows: category "profile_hash" with a 32-character value lands in both the hash and the
         // handle bucket. Each row also demands something of the value itself, so an empty value
         // never enters a bucket.
         return (contains(t.type, "pgp") || contains(t.key, "fingerprint")) && t.length >= 16;
     }},
    {"Shared Cryptographic Avatar/Profile Hash", 0.95,
     "Both entities share identical cryptographic profile hash: {value}",
     [](const Traits& t) {
         return (contains(t.type, "hash") || contains(t.type, "gravatar") ||
                 contains(t.key, "avatar_hash")) &&
                t.length >= 32;
     }},
    {"Shared Registrant/Contact Email", 0.9,
     "Both entities list the same contact/registration email address: {value}",
     [](const Traits& t) {
         return (contains(t.type, "email") || contains(t.type, "rdap")) && contains(t.value, "@");
     }},
    {"Shared Nameserver Infrastructure", 0.6,
     "Both domains utilize the same authoritative nameserver: {value}",
     [](const Traits& t) {
         return (contains(t.type, "ns") || contains(t.type, "nameserver") || t.key == "ns" ||
                 t.key == "nameserver") &&
                contains(t.value, ".");
     }},
    {"Shared Handle / Username", 0.55, "Entities share exact moniker/username '{value}' across platforms",
     [](const Traits& t) {
         return (contains(t.type, "username") || contains(t.type, "profile") || t.key == "username") &&
                t.length >= 3;
     }},
    {"Co-located Autonomous System (ASN)", 0.35,
     "Entities are hosted within the same routing autonomous system: {value}",
     [](const Traits& t) {
         // Values are compared as text later on, so "as64500" and "64500" both pass here but do
         // not match each other.
         return (contains(t.type, "asn") || contains(t.type, "network") || t.key == "asn") &&
                (starts_with(t.value, "as") || all_digits(t.value));
     }},
}};

// One bucket of a scan: each shared value, in the order first seen, with the
// distinct targets that carry it, in the order first seen.
struct BucketValues {
    struct Entry {
        std::string value;
        std::vector<std::uint32_t> targets;
        std::unordered_set<std::uint32_t> seen;
    };
    std::vector<Entry> entries;
    // Maps a value to its position in entries; positions stay valid when the vector grows, unlike
    // pointers.
    std::unordered_map<std::string, std::size_t> index;

    // Records that a target carries a value; repeats of the same target are ignored, so no target
    // can later be paired with itself. The entry is looked up after the push because growing the
    // vector may move its elements.
    void add(const std::string& value, std::uint32_t target) {
        const auto [it, added] = index.try_emplace(value, entries.size());
        if (added) entries.push_back({value, {}, {}});
        Entry& entry = entries[it->second];
        if (entry.seen.insert(target).second) entry.targets.push_back(target);
    }
};

// Packs two target numbers into one key, the first in the upper 32 bits. Order matters: (1, 2) and
// (2, 1) give different keys.
std::uint64_t pair_key(std::uint32_t first, std::uint32_t second) {
    return (static_cast<std::uint64_t>(first) << 32) | second;
}

EvidenceFactor make_factor(const Bucket& bucket, const std::string& value) {
    EvidenceFactor factor;
    factor.factor_name = bucket.factor_name;
    factor.weight = bucket.weight;
    factor.rationale = replace_all(bucket.rationale, "{value}", value);
    factor.observed_value = value;
    return make_evidence_factor(std::move(factor));
}

}  // namespace

EntityResolutionService::EntityResolutionService(DatabaseManager* db)
    : db_(db ? db : &DatabaseManager::instance()) {}

// Both calls use the same locale, so the decimal separator written is the one read back.
double EntityResolutionService::round_score(double value) {
    // printf rounds the exact binary value to two decimals (ties to even);
    // strtod gives back the double nearest to that decimal.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::strtod(text, nullptr);
}

// Starts from the strongest weight and closes part of the gap to 1 with 15% of each weaker one,
// the boost being capped at 0.4 and the score at 0.99. Weights 0.9, 0.6 and 0.35 give a boost of
// 0.1425, so 0.9 + 0.1 * 0.1425 = 0.91425, rounded to 0.91. Factors equal to the strongest add
// nothing: two shared e-mail addresses still score 0.9.
double EntityResolutionService::composite_score(const std::vector<EvidenceFactor>& factors) {
    if (factors.empty()) return 0.0;
    double strongest = factors.front().weight;
    for (const auto& f : factors) strongest = std::max(strongest, f.weight);
    double boost = 0.0;
    for (const auto& f : factors)
        if (f.weight < strongest) boost += 0.15 * f.weight;
    return round_score(std::min(0.99, strongest + (1.0 - strongest) * std::min(boost, 0.4)));
}

// With the table's weights, a pair whose strongest factor is 0.6 reaches at most 0.6 + 0.4 * 0.4 =
// 0.76, so only a key, hash or e-mail match gets past 0.85.
CorrelationType EntityResolutionService::type_for_score(double score) {
    return score >= 0.85 ? CorrelationType::DETERMINISTIC : CorrelationType::HEURISTIC;
}

std::vector<EntityCorrelation> EntityResolutionService::analyze_findings_for_correlations(
    const std::optional<std::string>& case_id) {
    if (!case_id) return {};
    return analyze_findings_for_correlations(case_id, db_->get_findings_for_case(*case_id));
}

std::vector<EntityCorrelation> EntityResolutionService::analyze_findings_for_correlations(
    const std::optional<std::string>& case_id, const std::vector<Finding>& findings) {
    if (findings.size() < 2) return {};

    // Targets by number; a finding without a target names no entity and is
    // left out.
    std::vector<std::string> targets;
    std::unordered_map<std::string, std::uint32_t> target_ids;
    std::array<BucketValues, kBuckets.size()> buckets;
    for (const Finding& f : findings) {
        // Targets are trimmed but keep their case, so two spellings that differ in case count as
        // two entities.
        std::string target = strip(f.target_value);
        if (target.empty()) continue;
        Traits traits{full_lower(f.category), full_lower(f.title), strip(full_lower(f.summary_value)), 0};
        traits.length = cp_length(traits.value);
        const auto [it, added] =
            target_ids.try_emplace(std::move(target), static_cast<std::uint32_t>(targets.size()));
        // The text is read back from the map because the local string was moved into it. A
        // target's number is its index in this vector.
        if (added) targets.push_back(it->first);
        for (std::size_t b = 0; b < kBuckets.size(); ++b)
            if (kBuckets[b].holds(traits)) buckets[b].add(traits.value, it->second);
    }

    // Every pair of targets sharing a value gets one factor per shared value,
    // in bucket order, then value order. The pair is keyed lesser-first.
    struct Pair {
        std::uint32_t lesser, greater;
    };
    struct FactorRef {
        std::uint32_t pair;
        std::uint32_t bucket;
        std::size_t value;
    };
    std::vector<Pair> pairs;
    std::unordered_map<std::uint64_t, std::uint32_t> pair_ids;
    std::vector<FactorRef> refs;
    for (std::uint32_t b = 0; b < kBuckets.size(); ++b) {
        for (std::size_t v = 0; v < buckets[b].entries.size(); ++v) {
            // Holders are distinct, so n of them give n * (n - 1) / 2 pairs, for example 6 for 4,
            // and a pair gets a given value once per bucket.
            const auto& holders = buckets[b].entries[v].targets;
            for (std::size_t i = 0; i < holders.size(); ++i) {
                for (std::size_t j = i + 1; j < holders.size(); ++j) {
                    std::uint32_t lesser = holders[i], greater = holders[j];
                    // Compares the texts, not the numbers, so the same two targets get the same
                    // source and target whatever order the findings come in.
                    if (targets[greater] < targets[lesser]) std::swap(lesser, greater);
                    const auto [it, added] = pair_ids.try_emplace(pair_key(lesser, greater),
                                                                  static_cast<std::uint32_t>(pairs.size()));
                    if (added) pairs.push_back({lesser, greater});
                    refs.push_back({it->second, b, v});
                }
            }
        }
    }
    if (pairs.empty()) return {};
    pair_ids = {};

    // Each pair's factors together, in the order they were found.
    std::vector<std::size_t> first(pairs.size() + 1, 0);
    for (const auto& r : refs) ++first[r.pair + 1];
    for (std::size_t p = 0; p < pairs.size(); ++p) first[p + 1] += first[p];
    std::vector<FactorRef> grouped(refs.size());
    {
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (const auto& r : refs) grouped[next[r.pair]++] = r;
    }
    refs = {};

    // Stored correlations, indexed under (source, target) and then under
    // (target, source), a later entry replacing an earlier one; only those
    // between two targets of this scan can match.
    std::vector<EntityCorrelation> stored = db_->get_correlations_for_case(case_id);
    std::unordered_map<std::uint64_t, std::size_t> stored_index;
    {
        // UINT32_MAX marks a record with an end outside this scan; such records are neither
        // changed nor returned.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ends(stored.size(), {UINT32_MAX, UINT32_MAX});
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const auto s = target_ids.find(stored[i].source_entity);
            const auto t = target_ids.find(stored[i].target_entity);
            if (s != target_ids.end() && t != target_ids.end()) ends[i] = {s->second, t->second};
        }
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (ends[i].first != UINT32_MAX) stored_index[pair_key(ends[i].first, ends[i].second)] = i;
        // Must run after the whole first loop. For a pair looked up as (A, B), a record stored as
        // (B, A) thus wins over one stored as (A, B), whichever came first.
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (ends[i].first != UINT32_MAX) stored_index[pair_key(ends[i].second, ends[i].first)] = i;
    }

    std::vector<EntityCorrelation> result;
    result.reserve(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        std::vector<EvidenceFactor> factors;
        factors.reserve(first[p + 1] - first[p]);
        for (std::size_t k = first[p]; k < first[p + 1]; ++k)
            factors.push_back(make_factor(kBuckets[grouped[k].bucket],
                                          buckets[grouped[k].bucket].entries[grouped[k].value].value));
        // Computed before the factors are moved into a record below.
        const double score = composite_score(factors);

        const auto found = stored_index.find(pair_key(pairs[p].lesser, pairs[p].greater));
        if (found != stored_index.end()) {
            // Each stored record matches one pair only, so it can be moved out.
            EntityCorrelation correlation = std::move(stored[found->second]);
            // Only an undecided record gets new evidence and a new score, under its existing id.
            // One with any other status is returned as stored and not written again.
            if (correlation.status == CorrelationStatus::CANDIDATE) {
                correlation.confidence_score = score;
                correlation.evidence_vector = std::move(factors);
                correlation.correlation_type = type_for_score(score);
                db_->save_correlation(correlation);
            }
            result.push_back(std::move(correlation));
            continue;
        }
        EntityCorrelation correlation;
        correlation.case_id = case_id;
        correlation.source_entity = targets[pairs[p].lesser];
        correlation.target_entity = targets[pairs[p].greater];
        correlation.correlation_type = type_for_score(score);
        correlation.confidence_score = score;
        correlation.evidence_vector = std::move(factors);
        db_->save_correlation(correlation);
        result.push_back(std::move(correlation));
    }
    return result;
}

// Returns false for an unknown id, and otherwise whether the status update succeeded. The record
// is fetched first because the graph edge needs its case and both ends.
bool EntityResolutionService::confirm_correlation(const std::string& correlation_id,
                                                  const std::optional<std::string>& notes) {
    std::optional<EntityCorrelation> correlation;
    for (auto& c : db_->get_correlations_for_case()) {
        if (c.id == correlation_id) {
            correlation = std::move(c);
            break;
        }
    }
    if (!correlation) return false;
    const bool updated =
        db_->update_correlation_status(correlation_id, to_value(CorrelationStatus::CONFIRMED), notes);
    // An edge is written only after a successful update and only for a correlation that belongs to
    // a case; without one, the confirmation changes the status alone.
    if (updated && correlation->case_id && !correlation->case_id->empty()) {
        Relationship edge;
        edge.case_id = correlation->case_id;
        edge.source_node = correlation->source_entity;
        edge.target_node = correlation->target_entity;
        edge.relationship_type = RelationshipType::CORRELATED_WITH;
        edge.confidence = "Verified (Analyst Confirmed)";
        edge.provenance_source =
            "EERE Review: " + (notes && !notes->empty() ? *notes : std::string("Analyst confirmed"));
        db_->save_relationships_batch({edge});
    }
    return updated;
}

// Needs no lookup, since dismissing adds no edge; the result is that of the status update.
bool EntityResolutionService::dismiss_correlation(const std::string& correlation_id,
                                                  const std::optional<std::string>& notes) {
    return db_->update_correlation_status(correlation_id, to_value(CorrelationStatus::DISMISSED), notes);
}

}  // namespace tz
