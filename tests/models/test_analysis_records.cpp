/*
 * Pins the stored texts of the analysis enums and the JSON form, defaults and error messages of
 * the records built on them. Records are made from JSON objects, from designated initialisers or
 * through the make_ functions, then often written with to_json and read back to be compared with
 * the original. Field order is checked by listing the keys of the written object. The tests share
 * no state, and the last one runs a table of builds that must fail with an exact message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/models.h"

namespace tz {
namespace {

// Gives the keys in the order the object iterates them. The expected lists below are in field
// order, not alphabetical, so these checks rely on json keeping insertion order.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
}

// Lists an enum as pairs of member name and stored value, in the order of enum_values. There is no
// parameter to deduce E from, so callers must name it.
template <TextEnum E>
std::vector<std::pair<std::string, std::string>> names_and_values() {
    std::vector<std::pair<std::string, std::string>> listed;
    for (E member : enum_values<E>()) listed.emplace_back(member_name(member), to_value(member));
    return listed;
}

using Listing = std::vector<std::pair<std::string, std::string>>;

// Whole lists are compared, so adding, dropping, renaming or reordering a member fails here, as
// does changing a stored text.
TEST(AnalysisEnums, MembersNamesAndStoredValues) {
    EXPECT_EQ(names_and_values<DeltaStatus>(),
              (Listing{{"NEW", "new"}, {"UNCHANGED", "unchanged"}, {"MODIFIED", "modified"}, {"MISSING", "missing"}}));
    EXPECT_EQ(names_and_values<CorrelationType>(),
              (Listing{{"DETERMINISTIC", "deterministic"}, {"INFRASTRUCTURE", "infrastructure"},
                       {"HEURISTIC", "heuristic"}}));
    EXPECT_EQ(names_and_values<CorrelationStatus>(),
              (Listing{{"CANDIDATE", "candidate"}, {"CONFIRMED", "confirmed"}, {"DISMISSED", "dismissed"}}));
    // The name and the stored value can differ by more than case: HASH_SHA256 is stored as
    // "sha256". That is why "hash_sha256" is refused in the table of bad values at the end.
    EXPECT_EQ(names_and_values<ExtractedEntityType>(),
              (Listing{{"IPV4", "ipv4"}, {"IPV6", "ipv6"}, {"DOMAIN", "domain"}, {"URL", "url"},
                       {"EMAIL", "email"}, {"HASH_SHA256", "sha256"}, {"HASH_SHA1", "sha1"}, {"HASH_MD5", "md5"},
                       {"CVE", "cve"}, {"ASN", "asn"}, {"USERNAME", "username"}}));
    // Second names are the same members: six pivot states, not nine.
    EXPECT_EQ(names_and_values<PivotStatus>(),
              (Listing{{"PENDING", "pending"}, {"APPROVED", "approved"}, {"IN_PROGRESS", "in_progress"},
                       {"EXECUTED", "executed"}, {"SKIPPED", "ignored"}, {"FAILED", "failed"}}));
}

// A second name is another enumerator with the same value, so nothing at run time can tell which
// of the two was written. Looking up the name of PENDING_REVIEW therefore gives CANDIDATE.
TEST(AnalysisEnums, SecondNamesAreTheFirstMember) {
    EXPECT_EQ(parse_correlation_status("candidate"), CorrelationStatus::CANDIDATE);
    EXPECT_EQ(parse_correlation_status("candidate"), CorrelationStatus::PENDING_REVIEW);
    EXPECT_EQ(member_name(CorrelationStatus::PENDING_REVIEW), "CANDIDATE");

    // Each row holds a second name, the name of the member it stands for, and the stored text.
    // QUEUED, for example, reports PENDING and is stored as "pending".
    const std::vector<std::tuple<PivotStatus, std::string, std::string>> aliases{
        {PivotStatus::QUEUED, "PENDING", "pending"},
        {PivotStatus::COMPLETED, "EXECUTED", "executed"},
        {PivotStatus::IGNORED, "SKIPPED", "ignored"},
    };
    for (const auto& [alias, name, value] : aliases) {
        EXPECT_EQ(member_name(alias), name);
        EXPECT_EQ(to_value(alias), value);
        // Parsing yields the first member, which compares equal to its second name.
        EXPECT_EQ(parse_pivot_status(value), alias);
    }
    // Second names exist in code only. Neither they nor a lower-cased member name parse unless
    // they happen to be the stored value: the texts that do parse here are "executed" and
    // "ignored".
    EXPECT_THROW(parse_pivot_status("completed"), ValidationError);
    EXPECT_THROW(parse_pivot_status("skipped"), ValidationError);
    EXPECT_THROW(parse_correlation_status("pending_review"), ValidationError);
}

TEST(PivotCandidate, AliasStatusIsStoredAsItsValue) {
    const PivotCandidate p{.parent_target = "shop.test",
                           .candidate_value = "mail.shop.test",
                           .candidate_type = "domain",
                           .source_provider = "DNS",
                           .rationale = "MX host",
                           .status = PivotStatus::COMPLETED};
    // COMPLETED and EXECUTED are one member, so the record writes the text of EXECUTED and reading
    // it back still compares equal.
    EXPECT_EQ(p.to_json()["status"], "executed");
    EXPECT_EQ(PivotCandidate::from_json(p.to_json()), p);
    EXPECT_EQ(keys(p.to_json()),
              (std::vector<std::string>{"id", "case_id", "parent_target", "candidate_value", "candidate_type",
                                        "depth_level", "source_provider", "rationale", "status", "created_at"}));
}

// The factor holds two pairs of fields with the same meaning: name with factor_name, and
// matched_value with observed_value. When one of a pair is missing, building copies it from the
// other, in either direction.
TEST(EvidenceFactor, EitherNameFillsBoth) {
    const EvidenceFactor given_second = EvidenceFactor::from_json(
        {{"factor_name", "Shared Nameserver"}, {"observed_value", "ns1"}});
    EXPECT_EQ(given_second.name, "Shared Nameserver");
    EXPECT_EQ(given_second.matched_value, "ns1");

    // make_evidence_factor applies the same filling to a record made in code as from_json does to
    // stored data.
    const EvidenceFactor given_first = make_evidence_factor({.name = "Same e-mail", .matched_value = "a@shop.test"});
    EXPECT_EQ(given_first.factor_name, "Same e-mail");
    EXPECT_EQ(given_first.observed_value, "a@shop.test");

    // When both are given, neither overwrites the other, even if they differ.
    const EvidenceFactor both = make_evidence_factor({.name = "A", .factor_name = "B"});
    EXPECT_EQ(both.name, "A");
    EXPECT_EQ(both.factor_name, "B");

    // Both halves of each pair are written, with the second names at the end.
    EXPECT_EQ(keys(given_first.to_json()),
              (std::vector<std::string>{"name", "category", "weight", "matched_value", "rationale", "factor_name",
                                        "observed_value"}));
}

TEST(ExtractedEntity, MirrorsValueAndContext) {
    // With no raw_value given, it is taken from value untrimmed, and the normalised form is worked
    // out again by trimming and lower-casing. The given text "given" is replaced: "  Shop.TEST "
    // becomes "shop.test".
    const ExtractedEntity from_value = ExtractedEntity::from_json(
        {{"entity_type", "domain"}, {"value", "  Shop.TEST "}, {"normalized_value", "given"}, {"context", "at x"}});
    EXPECT_EQ(from_value.raw_value, "  Shop.TEST ");
    EXPECT_EQ(from_value.normalized_value, "shop.test");
    EXPECT_EQ(from_value.context_snippet, "at x");

    // In the other direction only value and context are filled. The normalised form is not derived
    // from a given raw_value, so it stays empty here.
    const ExtractedEntity from_raw = make_extracted_entity(
        {.entity_type = ExtractedEntityType::URL, .raw_value = "x", .context_snippet = "line"});
    EXPECT_EQ(from_raw.value, "x");
    EXPECT_EQ(from_raw.normalized_value, "");
    EXPECT_EQ(from_raw.context, "line");

    // With both present nothing is derived, so the caller's normalised text "n" survives although
    // value is "B".
    const ExtractedEntity both = make_extracted_entity(
        {.entity_type = ExtractedEntityType::EMAIL, .raw_value = "a", .normalized_value = "n", .value = "B"});
    EXPECT_EQ(both.raw_value, "a");
    EXPECT_EQ(both.normalized_value, "n");
    EXPECT_EQ(both.value, "B");
}

TEST(EntityCorrelation, ConfidencePercentTruncates) {
    const std::vector<std::pair<double, std::string>> cases{
        {0.5, "50%"}, {0.57, "56%"}, {1.0, "100%"}, {0.0, "0%"}, {0.999, "99%"}, {-0.001, "0%"}, {-0.5, "-50%"},
    };
    for (const auto& [score, text] : cases) {
        EntityCorrelation c{.source_entity = "a", .target_entity = "b", .confidence_score = score};
        EXPECT_EQ(c.confidence_percent_str(), text) << score;
    }
    // NaN has no integer value, and converting it would be undefined in C++, so it has to be
    // refused with an error.
    EntityCorrelation bad{.confidence_score = std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(bad.confidence_percent_str(), ValueError);
}

TEST(EntityCorrelation, BuildsFactorsFromStoredObjects) {
    // The score is stored as an integer and must still be read as a double. The two factors each
    // use a different mix of first and second names, so the nested objects have to go through the
    // same filling as a single factor.
    const json stored{
        {"source_entity", "alice"},
        {"target_entity", "alice@shop.test"},
        {"correlation_type", "infrastructure"},
        {"confidence_score", 1},
        {"evidence_vector", json::array({json{{"factor_name", "Shared MX"}, {"weight", 0.7}},
                                         json{{"name", "Same handle"}, {"observed_value", "alice"}}})},
        {"status", "confirmed"},
    };
    const EntityCorrelation c = EntityCorrelation::from_json(stored);
    EXPECT_EQ(c.correlation_type, CorrelationType::INFRASTRUCTURE);
    EXPECT_EQ(c.status, CorrelationStatus::CONFIRMED);
    EXPECT_DOUBLE_EQ(c.confidence_score, 1.0);
    ASSERT_EQ(c.evidence_vector.size(), 2u);
    EXPECT_EQ(c.evidence_vector[0].name, "Shared MX");
    EXPECT_DOUBLE_EQ(c.evidence_vector[0].weight, 0.7);
    EXPECT_EQ(c.evidence_vector[1].factor_name, "Same handle");
    EXPECT_EQ(c.evidence_vector[1].matched_value, "alice");
    // The partners filled in on the first reading are written out too, so a second reading finds
    // nothing left to change.
    EXPECT_EQ(EntityCorrelation::from_json(c.to_json()), c);
    EXPECT_EQ(keys(c.to_json()),
              (std::vector<std::string>{"id", "case_id", "source_entity", "target_entity", "correlation_type",
                                        "confidence_score", "evidence_vector", "status", "reviewed_at",
                                        "reviewer_notes", "created_at"}));

    // Only the two entities are given; type, status and score fall back to their defaults.
    const EntityCorrelation defaults = EntityCorrelation::from_json({{"source_entity", "a"}, {"target_entity", "b"}});
    EXPECT_EQ(defaults.correlation_type, CorrelationType::HEURISTIC);
    EXPECT_EQ(defaults.status, CorrelationStatus::CANDIDATE);
    EXPECT_DOUBLE_EQ(defaults.confidence_score, 0.5);
}

// The unit is chosen from the byte count before rounding: below 1024 bytes, below 1048576, or
// above. So 1048575 bytes is still KB and shows as 1024.0. KB has one decimal; MB is rounded to
// two, but a trailing zero is dropped down to one decimal, giving 1.5 and not 1.50. There is no
// larger unit: 5 * 1024 MB shows as 5120.0 MB. That row needs the LL suffix because its product
// does not fit a 32-bit int.
TEST(EvidenceDocument, DisplaySize) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {2048, "2.0 KB"},
        {1280, "1.2 KB"},  // 1.25: a tie, to even
        {1792, "1.8 KB"},  // 1.75: a tie, to even
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1179648, "1.12 MB"},  // 1.125: a tie, to even
        {1310720, "1.25 MB"},
        {1572864, "1.5 MB"},
        {5LL * 1024 * 1048576, "5120.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EvidenceDocument d{.file_name = "f", .file_size_bytes = bytes, .sha256_hash = "h", .content_type = "t"};
        EXPECT_EQ(d.display_size(), text) << bytes;
    }
}

TEST(EvidenceDocument, JsonCarriesEntitiesInFieldOrder) {
    // Designated initialisers must follow the declaration order of the fields; those left out keep
    // their defaults. The entity goes through make_extracted_entity so that its raw_value is
    // filled from value.
    const EvidenceDocument d{.file_name = "report.txt",
                             .file_size_bytes = 12,
                             .sha256_hash = std::string(64, 'a'),
                             .content_type = "text/plain",
                             .extracted_entities = {make_extracted_entity(
                                 {.entity_type = ExtractedEntityType::IPV4, .value = "192.0.2.1"})}};
    const json out = d.to_json();
    EXPECT_EQ(keys(out), (std::vector<std::string>{"id", "case_id", "file_name", "file_size_bytes", "sha256_hash",
                                                   "content_type", "imported_at", "total_extracted",
                                                   "provenance_notes", "raw_text", "extracted_entities"}));
    // A nested entity is written as a full object of its own, with value and context, the partners
    // of raw_value and context_snippet, last.
    EXPECT_EQ(keys(out["extracted_entities"][0]),
              (std::vector<std::string>{"id", "entity_type", "raw_value", "normalized_value", "context_snippet",
                                        "line_number", "confidence", "selected", "value", "context"}));
    EXPECT_EQ(out["extracted_entities"][0]["entity_type"], "ipv4");
    // Reading back must rebuild the nested entities as well for the two documents to be equal.
    EXPECT_EQ(EvidenceDocument::from_json(out), d);
}

TEST(RunRecords, JsonFormAndDefaults) {
    // Only the target's three texts are given, so status, count and summary show their defaults.
    const InvestigationRun run = InvestigationRun::from_json(
        {{"target_raw", "Shop.test"}, {"target_normalized", "shop.test"}, {"target_type", "domain"}});
    EXPECT_EQ(run.status, "completed");
    EXPECT_EQ(run.total_findings, 0);
    EXPECT_EQ(run.summary_json, std::nullopt);
    EXPECT_EQ(keys(run.to_json()),
              (std::vector<std::string>{"id", "case_id", "target_raw", "target_normalized", "target_type",
                                        "started_at", "completed_at", "total_findings", "status", "summary_json"}));
    EXPECT_EQ(InvestigationRun::from_json(run.to_json()), run);

    // The delta status is given as its stored text and becomes a typed member on reading.
    const RunObservation obs = RunObservation::from_json(
        {{"run_id", run.id}, {"observable_key", "dns|A|shop.test"}, {"delta_status", "modified"}});
    EXPECT_EQ(obs.delta_status, DeltaStatus::MODIFIED);
    EXPECT_EQ(RunObservation::from_json(obs.to_json()), obs);

    // The deltas are plain JSON maps rather than typed records.
    const TemporalDeltaSummary summary{.target_normalized = "shop.test",
                                       .current_run_id = run.id,
                                       .current_run_time = run.started_at,
                                       .new_count = 1,
                                       .deltas = {json{{"observable_key", "k"}, {"status", "new"}}}};
    // Fields that were not set are still written, such as previous_run_id, so the set of keys
    // stays the same.
    EXPECT_EQ(keys(summary.to_json()),
              (std::vector<std::string>{"target_normalized", "previous_run_id", "previous_run_time",
                                        "current_run_id", "current_run_time", "new_count", "unchanged_count",
                                        "modified_count", "missing_count", "deltas"}));
    EXPECT_EQ(TemporalDeltaSummary::from_json(summary.to_json()), summary);
}

TEST(AnalysisRecords, BuildingRejectsBadValuesNamingTheField) {
    // This local type hides the Case record of the models inside this test.
    struct Case {
        const char* name;
        std::function<void()> build;
        std::string message;
    };
    // Messages have the form record, field, reason, and are compared in full. Rewording one or
    // renaming a field has to be matched here.
    const std::vector<Case> cases{
        {"observation without key", [] { RunObservation::from_json({{"run_id", "r"}}); },
         "RunObservation.observable_key: field required"},
        {"bad delta status",
         [] { RunObservation::from_json({{"run_id", "r"}, {"observable_key", "k"}, {"delta_status", "NEW"}}); },
         "RunObservation.delta_status: 'NEW' is not a valid DeltaStatus"},
        {"run without kind",
         [] { InvestigationRun::from_json({{"target_raw", "a"}, {"target_normalized", "a"}}); },
         "InvestigationRun.target_type: field required"},
        {"factor weight as text",
         [] {
             // An empty object is an acceptable factor, so the first element passes and the error
             // names index 1, counted from zero. The factor's own message follows the prefix of
             // the outer record.
             EntityCorrelation::from_json({{"source_entity", "a"},
                                           {"target_entity", "b"},
                                           {"evidence_vector", json::array({json::object(), json{{"weight", "high"}}})}});
         },
         "EntityCorrelation.evidence_vector[1]: EvidenceFactor.weight: expected a number"},
        {"factor not an object",
         [] {
             // The array holds one plain text, so building stops at the element itself, before its
             // fields are looked at.
             EntityCorrelation::from_json({{"source_entity", "a"}, {"target_entity", "b"},
                                           {"evidence_vector", json::array({"x"})}});
         },
         "EntityCorrelation.evidence_vector[0]: EvidenceFactor: expected an object"},
        {"bad correlation type",
         [] {
             // Matching is case-sensitive; the stored text is "heuristic".
             EntityCorrelation::from_json({{"source_entity", "a"}, {"target_entity", "b"},
                                           {"correlation_type", "Heuristic"}});
         },
         "EntityCorrelation.correlation_type: 'Heuristic' is not a valid CorrelationType"},
        {"entity without type", [] { ExtractedEntity::from_json({{"value", "x"}}); },
         "ExtractedEntity.entity_type: field required"},
        {"entity type hash name", [] { ExtractedEntity::from_json({{"entity_type", "hash_sha256"}}); },
         "ExtractedEntity.entity_type: 'hash_sha256' is not a valid ExtractedEntityType"},
        {"document size as text",
         [] {
             // A number written as text is not converted.
             EvidenceDocument::from_json({{"file_name", "f"}, {"file_size_bytes", "12"}, {"sha256_hash", "h"},
                                          {"content_type", "t"}});
         },
         "EvidenceDocument.file_size_bytes: expected an integer"},
        {"document without size",
         [] { EvidenceDocument::from_json({{"file_name", "f"}, {"sha256_hash", "h"}, {"content_type", "t"}}); },
         "EvidenceDocument.file_size_bytes: field required"},
        {"pivot second name as text",
         [] {
             // Records apply the same rule as the parse functions: a second name is not accepted
             // as stored text.
             PivotCandidate::from_json({{"parent_target", "p"}, {"candidate_value", "c"}, {"candidate_type", "t"},
                                        {"source_provider", "s"}, {"rationale", "r"}, {"status", "completed"}});
         },
         "PivotCandidate.status: 'completed' is not a valid PivotStatus"},
        {"pivot without rationale",
         [] {
             PivotCandidate::from_json({{"parent_target", "p"}, {"candidate_value", "c"}, {"candidate_type", "t"},
                                        {"source_provider", "s"}});
         },
         "PivotCandidate.rationale: field required"},
        {"delta not a map",
         [] {
             // Here the value is a list but its element is not a map; the message names the field
             // without an index.
             TemporalDeltaSummary::from_json({{"target_normalized", "t"}, {"current_run_id", "r"},
                                              {"current_run_time", "x"}, {"deltas", json::array({1})}});
         },
         "TemporalDeltaSummary.deltas: expected a list of maps"},
    };
    for (const auto& c : cases) {
        try {
            c.build();
            // Reached only when nothing was thrown. ADD_FAILURE does not stop the test, so the
            // remaining rows still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ValidationError& e) {
            // The comparison is by content, since one side is a std::string.
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace tz
