// Runs, observations, correlations, documents, pivots, saved searches, notes.
#include <gtest/gtest.h>

#include "app/storage/database.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/log_capture.h"

namespace tz::test {
namespace {

// Checks how DatabaseManager writes, orders, filters and re-reads analysis records, and what it
// does with bad input. SetUp builds a new manager for each test on the path from the base fixture;
// the test then saves through it and reads back through it. RawDb works on the same file with
// plain SQL, either to see the exact stored text or to plant states such as a missing column, a
// NULL or broken JSON. The make_ helpers leave ids to the record types, so expectations compare
// against the id held by the local object. LogCapture is declared just before a call that should
// fail, and its messages are then compared.
class AnalysisStoreTest : public StorageTest {
protected:
    void SetUp() override { db_ = std::make_unique<DatabaseManager>(db_path()); }
    DatabaseManager& db() { return *db_; }
    // GoogleTest destroys the fixture object after TearDown, so the manager is still alive while
    // TearDown runs.
    std::unique_ptr<DatabaseManager> db_;
};

// Raw and normalized target get the same text, so a lookup test built on this helper cannot tell
// which of the two was matched. The id comes from the record's own default, and callers rely on it
// differing between runs.
InvestigationRun make_run(const std::string& target, const std::string& started_at) {
    InvestigationRun run;
    run.target_raw = target;
    run.target_normalized = target;
    run.target_type = "domain";
    run.started_at = started_at;
    return run;
}

// Value and hash are derived from the key, so two observations with different keys differ in these
// fields too. The run id has to belong to a saved run, because a foreign key rejects the insert
// otherwise.
RunObservation make_observation(const std::string& run_id, const std::string& key) {
    RunObservation o;
    o.run_id = run_id;
    o.observable_key = key;
    o.observable_value = "value of " + key;
    o.observation_hash = "hash of " + key;
    return o;
}

// Keeps the order of the input, so comparing the result with a literal list checks sorting and
// filtering together.
std::vector<std::string> ids_of(const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

// ---- Runs and observations ------------------------------------------------

TEST_F(AnalysisStoreTest, ResavingARunKeepsItsObservations) {
    InvestigationRun run = make_run("example.test", "2026-01-01T00:00:00+00:00");
    run.status = "running";
    EXPECT_EQ(db().save_investigation_run(run), run.id);
    ASSERT_EQ(db().save_run_observations_batch(
                  {make_observation(run.id, "dns:a"), make_observation(run.id, "dns:mx")}),
              2);

    // The second save uses the same id and must update the row in place. Replacing the row by
    // delete and insert could take the two observations with it, which the count of 2 below would
    // show.
    run.status = "completed";
    run.total_findings = 12;
    run.summary_json = R"({"successful": 3, "failed": 1})";
    EXPECT_EQ(db().save_investigation_run(run), run.id);
    EXPECT_EQ(db().get_investigation_run(run.id), run);
    // A lookup by id would look right even if the second save had added a row; the raw count rules
    // that out.
    EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM investigation_runs;"), 1);
    EXPECT_EQ(db().get_run_observations(run.id).size(), 2u);
    EXPECT_FALSE(db().get_investigation_run("missing").has_value());
}

TEST_F(AnalysisStoreTest, RunsOfATargetNewestFirstWithinTheLimit) {
    std::vector<InvestigationRun> runs;
    for (int day = 1; day <= 4; ++day) {
        runs.push_back(make_run("example.test", "2026-01-0" + std::to_string(day) + "T00:00:00+00:00"));
        db().save_investigation_run(runs.back());
    }
    // This run is newer than the four others, so it would take one of the three places below if
    // the limit were applied before the target filter.
    db().save_investigation_run(make_run("other.test", "2027-01-01T00:00:00+00:00"));

    // Of days 1 to 4, a limit of 3 keeps days 4, 3 and 2, held at indexes 3, 2 and 1.
    EXPECT_EQ(ids_of(db().get_investigation_runs_for_target("example.test", 3)),
              (std::vector<std::string>{runs[3].id, runs[2].id, runs[1].id}));
    EXPECT_EQ(db().get_investigation_runs_for_target("example.test").size(), 4u);
    // Target matching is case sensitive: the lookup does not fold the text it is given.
    EXPECT_TRUE(db().get_investigation_runs_for_target("EXAMPLE.test").empty());
    EXPECT_EQ(db().list_recent_runs(2).at(0).target_normalized, "other.test");
    EXPECT_EQ(db().list_recent_runs().size(), 5u);
}

// Pins which runs count as identity history. Without a case, runs of type username or identity
// qualify, and so does a domain run whose raw target is an address with an @; the plain domain
// runs do not. With a case, the listing is limited to that case but also takes in a plain domain
// run if its target is short.
TEST_F(AnalysisStoreTest, IdentityRunHistory) {
    struct Seed {
        const char* name;
        std::optional<std::string> case_id;
        const char* raw;
        const char* type;
    };
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    // Position sets the date: the first seed starts on day 1, the last on day 6. The expected
    // lists are newest first, so moving a seed changes them.
    const std::vector<Seed> seeds = {
        {"user", std::nullopt, "octocat", "username"},
        {"mail", std::nullopt, "a@b.test", "domain"},
        {"ident", c.id, "someone", "identity"},
        {"short_in_case", c.id, "example.test", "domain"},
        {"long_in_case", c.id, "a-very-long-domain-name-for-history.example.test", "domain"},
        {"domain", std::nullopt, "example.test", "domain"},
    };
    std::map<std::string, std::string> name_of;
    int day = 1;
    for (const Seed& seed : seeds) {
        InvestigationRun run = make_run(seed.raw, "2026-01-0" + std::to_string(day++) + "T00:00:00+00:00");
        run.case_id = seed.case_id;
        run.target_type = seed.type;
        // Saving returns the run id, which is mapped back to the seed name so that a failed
        // comparison prints readable names.
        name_of[db().save_investigation_run(run)] = seed.name;
    }
    const auto names = [&](const std::vector<InvestigationRun>& runs) {
        std::vector<std::string> out;
        for (const auto& r : runs) out.push_back(name_of[r.id]);
        return out;
    };
    // "ident" belongs to a case and is still listed, so passing no case means no case filter, not
    // "runs without a case". By day the order is 3, 2, 1.
    EXPECT_EQ(names(db().list_identity_runs(std::nullopt)),
              (std::vector<std::string>{"ident", "mail", "user"}));
    // The two domain runs of this case differ in target and day: the 12-character target is
    // listed, the 48-character one is not. The exact cut-off between those lengths is not pinned
    // here.
    EXPECT_EQ(names(db().list_identity_runs(c.id)), (std::vector<std::string>{"short_in_case", "ident"}));
    EXPECT_EQ(names(db().list_identity_runs(std::nullopt, 1)), std::vector<std::string>{"ident"});
}

TEST_F(AnalysisStoreTest, ObservationsLinkOnlyStoredFindings) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    const Finding stored = make_test_finding(c.id, 1);
    ASSERT_TRUE(db().save_finding(stored));
    InvestigationRun run = make_run("example.test", "2026-01-01T00:00:00+00:00");
    db().save_investigation_run(run);

    RunObservation linked = make_observation(run.id, "linked");
    linked.finding_id = stored.id;
    linked.delta_status = DeltaStatus::MODIFIED;
    RunObservation dangling = make_observation(run.id, "dangling");
    dangling.finding_id = "never-stored";
    RunObservation empty = make_observation(run.id, "empty");
    empty.finding_id = "";
    // The batch counts 3 although one finding id does not exist. The unknown id is dropped to null
    // before it can break the batch, unlike an unknown run id, which fails it.
    ASSERT_EQ(db().save_run_observations_batch({linked, dangling, empty}), 3);

    std::map<std::string, RunObservation> by_key;
    // Keyed by observable_key so that the checks do not depend on the order in which observations
    // are returned.
    for (const auto& o : db().get_run_observations(run.id)) by_key[o.observable_key] = o;
    EXPECT_EQ(by_key.at("linked"), linked);
    EXPECT_FALSE(by_key.at("dangling").finding_id.has_value());
    EXPECT_FALSE(by_key.at("empty").finding_id.has_value());
    // Reads the column itself, because a round trip through the manager would also pass with some
    // other spelling of the status.
    EXPECT_EQ(
        RawDb(db_path()).text("SELECT delta_status FROM run_observations WHERE observable_key = 'linked';"),
        "modified");

    // Re-saving the finding under its id overwrites it in place: the link stays.
    ASSERT_TRUE(db().save_finding(stored));
    // Covers the batch path as well as the single save above; either one would lose the link if it
    // deleted and reinserted the finding.
    ASSERT_EQ(db().save_findings_batch({stored}), 1);
    EXPECT_EQ(
        RawDb(db_path()).text("SELECT finding_id FROM run_observations WHERE observable_key = 'linked';"),
        stored.id);

    // Deleting the case takes its findings; the observation stays, unlinked.
    ASSERT_TRUE(db().delete_case(c.id));
    for (const auto& o : db().get_run_observations(run.id))
        EXPECT_FALSE(o.finding_id.has_value()) << o.observable_key;
    // The loop above would pass on an empty list, so the count proves that the observations
    // survived the deletion.
    EXPECT_EQ(db().get_run_observations(run.id).size(), 3u);
}

TEST_F(AnalysisStoreTest, ObservationsOnATableWithoutTheLaterColumns) {
    // The table as databases made before the temporal columns have it.
    RawDb(db_path()).exec(
        "DROP TABLE run_observations; CREATE TABLE run_observations (id TEXT PRIMARY KEY, run_id TEXT, "
        "finding_id TEXT, observable_key TEXT, observed_at TEXT, delta_status TEXT);");
    InvestigationRun run = make_run("example.test", "2026-01-01T00:00:00+00:00");
    db().save_investigation_run(run);
    // The observation carries a value and a hash that have no column here. The save still counts
    // as 1, and both fields read back as absent.
    ASSERT_EQ(db().save_run_observations_batch({make_observation(run.id, "k")}), 1);
    const auto loaded = db().get_run_observations(run.id);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].observable_key, "k");
    EXPECT_FALSE(loaded[0].observable_value.has_value());
    EXPECT_FALSE(loaded[0].observation_hash.has_value());
}

TEST_F(AnalysisStoreTest, ObservationBatchIsAllOrNothing) {
    InvestigationRun run = make_run("example.test", "2026-01-01T00:00:00+00:00");
    db().save_investigation_run(run);
    RunObservation good = make_observation(run.id, "good");
    RunObservation orphan = make_observation("no-such-run", "orphan");
    LogCapture logs;
    // The valid observation comes first, so it has been accepted by the time the second one breaks
    // the foreign key. Returning 0 and finding no rows shows that it was rolled back too.
    EXPECT_EQ(db().save_run_observations_batch({good, orphan}), 0);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{"Failed to save run observations: FOREIGN KEY constraint failed"});
    EXPECT_TRUE(db().get_run_observations(run.id).empty());
    // An empty batch also returns 0, so a caller cannot tell "nothing to do" from "failed" by the
    // count alone.
    EXPECT_EQ(db().save_run_observations_batch({}), 0);
}

// ---- Correlations ---------------------------------------------------------

TEST_F(AnalysisStoreTest, CorrelationRoundTripAndStoredEvidenceForm) {
    EntityCorrelation c;
    c.case_id = "case-1";
    c.source_entity = "alice@example.test";
    c.target_entity = "alice";
    c.correlation_type = CorrelationType::DETERMINISTIC;
    // 0.875 and the weight 0.25 are exact in binary floating point, so the equality check on the
    // reloaded record needs no tolerance.
    c.confidence_score = 0.875;
    c.evidence_vector = {
        make_evidence_factor({.name = "Shared Nameserver", .weight = 0.25, .matched_value = "ns1"})};
    c.reviewer_notes = "first look";
    ASSERT_TRUE(db().save_correlation(c));

    const auto loaded = db().get_correlations_for_case("case-1");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], c);
    // Compares the stored text byte for byte, including key order and the space after each colon
    // and comma. factor_name and observed_value repeat name and matched_value, although the test
    // set just the latter pair.
    EXPECT_EQ(RawDb(db_path()).text("SELECT evidence_vector FROM entity_correlations;"),
              "[{\"name\": \"Shared Nameserver\", \"category\": \"Heuristic\", \"weight\": 0.25, "
              "\"matched_value\": \"ns1\", \"rationale\": \"\", \"factor_name\": \"Shared Nameserver\", "
              "\"observed_value\": \"ns1\"}]");
}

TEST_F(AnalysisStoreTest, CorrelationStatusUpdates) {
    EntityCorrelation c;
    c.source_entity = "a";
    c.target_entity = "b";
    c.reviewer_notes = "keep me";
    ASSERT_TRUE(db().save_correlation(c));

    // Leaving out the notes argument keeps the existing notes, while passing an empty string, as
    // done further down, overwrites them.
    ASSERT_TRUE(db().update_correlation_status(c.id, "confirmed"));
    auto loaded = db().get_correlations_for_case().at(0);
    EXPECT_EQ(loaded.status, CorrelationStatus::CONFIRMED);
    EXPECT_EQ(loaded.reviewer_notes, "keep me");
    ASSERT_TRUE(loaded.reviewed_at.has_value());
    EXPECT_TRUE(loaded.reviewed_at->ends_with("+00:00"));

    ASSERT_TRUE(db().update_correlation_status(c.id, "dismissed", ""));
    loaded = db().get_correlations_for_case().at(0);
    EXPECT_EQ(loaded.status, CorrelationStatus::DISMISSED);
    EXPECT_EQ(loaded.reviewer_notes, "");
    // Success means that the statement ran, not that a row changed: an unknown id also returns
    // true.
    EXPECT_TRUE(db().update_correlation_status("missing", "confirmed"));

    // The status text is written as given; a text that is no member fails the read.
    ASSERT_TRUE(db().update_correlation_status(c.id, "Confirmed"));
    EXPECT_THROW(db().get_correlations_for_case(), ValidationError);
}

TEST_F(AnalysisStoreTest, StoredEvidenceIsReadLeniently) {
    RawDb raw(db_path());
    // The values are pasted into the SQL text, so evidence passed here must not contain a single
    // quote.
    const auto insert = [&](const std::string& id, const std::string& evidence) {
        raw.exec(
            "INSERT INTO entity_correlations (id, source_entity, target_entity, correlation_type, "
            "confidence_score, evidence_vector, status, created_at) VALUES ('" +
            id +
            "', 'a', 'b', "
            "'heuristic', 0.5, '" +
            evidence + "', 'candidate', '2026');");
    };
    insert("one_name", R"([{"name": "x"}])");
    insert("not_json", "not json");
    // One element with a text weight empties the whole list; the valid "ok" element before it is
    // not kept.
    insert("bad_element", R"([{"name": "ok"}, {"weight": "heavy"}])");
    insert("null_text", "");
    std::map<std::string, std::vector<EvidenceFactor>> by_id;
    // A single listing call returns every planted row, so unreadable evidence must not throw,
    // whereas an unknown status text does.
    for (const auto& c : db().get_correlations_for_case()) by_id[c.id] = c.evidence_vector;
    ASSERT_EQ(by_id.at("one_name").size(), 1u);
    EXPECT_EQ(by_id.at("one_name")[0].factor_name, "x");
    EXPECT_TRUE(by_id.at("not_json").empty());
    EXPECT_TRUE(by_id.at("bad_element").empty());
    EXPECT_TRUE(by_id.at("null_text").empty());
}

TEST_F(AnalysisStoreTest, CorrelationListingOrderAndFilters) {
    const auto save = [&](const char* id, const char* case_id, double score, const char* created,
                          CorrelationStatus status) {
        EntityCorrelation c;
        c.id = id;
        c.case_id = case_id;
        c.source_entity = "a";
        c.target_entity = "b";
        c.confidence_score = score;
        c.created_at = created;
        c.status = status;
        // ASSERT_TRUE inside a lambda returns from the lambda alone. A failed save is reported,
        // but the test goes on to the listings.
        ASSERT_TRUE(db().save_correlation(c));
    };
    save("low", "k", 0.2, "2026-01-03", CorrelationStatus::CANDIDATE);
    save("high_old", "k", 0.9, "2026-01-01", CorrelationStatus::CONFIRMED);
    save("high_new", "k", 0.9, "2026-01-02", CorrelationStatus::CANDIDATE);
    save("other_case", "z", 0.5, "2026-01-01", CorrelationStatus::CANDIDATE);
    // Score ranks first, highest on top, and the creation time breaks ties, newest first. "low"
    // has the latest date and still comes last, while the two 0.9 rows are ordered by date.
    EXPECT_EQ(ids_of(db().get_correlations_for_case()),
              (std::vector<std::string>{"high_new", "high_old", "other_case", "low"}));
    EXPECT_EQ(ids_of(db().get_correlations_for_case("k", "candidate")),
              (std::vector<std::string>{"high_new", "low"}));
    // An empty case id means no case filter, so the confirmed row of case "k" is found.
    EXPECT_EQ(ids_of(db().get_correlations_for_case("", "confirmed")), std::vector<std::string>{"high_old"});
}

// ---- Evidence documents ---------------------------------------------------

TEST_F(AnalysisStoreTest, EvidenceDocuments) {
    EvidenceDocument older;
    older.case_id = "k";
    older.file_name = "report.txt";
    older.file_size_bytes = 10485760;
    older.sha256_hash = std::string(64, 'a');
    older.content_type = "text/plain";
    older.imported_at = "2026-01-01T00:00:00+00:00";
    older.total_extracted = 3;
    older.provenance_notes = "from the analyst";
    older.raw_text = "text";
    older.extracted_entities = {
        make_extracted_entity({.entity_type = ExtractedEntityType::IPV4, .value = "192.0.2.1"})};
    EvidenceDocument newer = older;
    // The copy carries the id of the older document, so it needs its own before saving; otherwise
    // both saves would target the same id.
    newer.id = new_uuid4();
    newer.case_id = "other";
    newer.imported_at = "2026-02-01T00:00:00+00:00";
    ASSERT_TRUE(db().save_evidence_document(older));
    ASSERT_TRUE(db().save_evidence_document(newer));

    EvidenceDocument expected = older;
    expected.extracted_entities.clear();  // entities are not stored
    EXPECT_EQ(db().get_evidence_document(older.id), expected);
    EXPECT_FALSE(db().get_evidence_document("missing").has_value());
    EXPECT_EQ(ids_of(db().get_evidence_documents()), (std::vector<std::string>{newer.id, older.id}));
    EXPECT_EQ(ids_of(db().get_evidence_documents("k")), std::vector<std::string>{older.id});

    // Without a WHERE clause this sets both documents to NULL, a value that the reader must turn
    // into an empty string.
    RawDb(db_path()).exec("UPDATE evidence_documents SET provenance_notes = NULL;");
    EXPECT_EQ(db().get_evidence_document(older.id)->provenance_notes, "");
}

// ---- Pivot candidates -----------------------------------------------------

PivotCandidate make_pivot(const char* value, int depth, const char* created) {
    PivotCandidate p;
    p.case_id = "k";
    p.parent_target = "example.test";
    p.candidate_value = value;
    p.candidate_type = "domain";
    p.depth_level = depth;
    p.source_provider = "DNS";
    p.rationale = "seen in MX";
    p.created_at = created;
    return p;
}

TEST_F(AnalysisStoreTest, PivotCandidatesOrderStatusAndBatchRules) {
    PivotCandidate deep = make_pivot("deep.test", 2, "2026-01-09");
    PivotCandidate old1 = make_pivot("old.test", 1, "2026-01-01");
    PivotCandidate new1 = make_pivot("new.test", 1, "2026-01-02");
    new1.status = PivotStatus::COMPLETED;
    ASSERT_EQ(db().save_pivot_candidates_batch({deep, old1, new1}), 3);
    EXPECT_EQ(db().save_pivot_candidates_batch({}), 0);

    // Lower depth comes first, and within a depth the newest. "deep" has the latest date but depth
    // 2, so it ends the list.
    EXPECT_EQ(ids_of(db().get_pivot_candidates()), (std::vector<std::string>{new1.id, old1.id, deep.id}));
    // The enum member COMPLETED is stored as "executed". Status filters take the stored text, so a
    // caller has to ask for "executed".
    EXPECT_EQ(RawDb(db_path()).text("SELECT status FROM pivot_candidates WHERE id = '" + new1.id + "';"),
              "executed");
    EXPECT_EQ(ids_of(db().get_pivot_candidates("k", "executed")), std::vector<std::string>{new1.id});
    EXPECT_EQ(db().get_pivot_candidates("k", "pending").size(), 2u);

    ASSERT_TRUE(db().update_pivot_candidate_status(deep.id, "ignored"));
    EXPECT_EQ(db().get_pivot_candidates(std::nullopt, "ignored").at(0).status, PivotStatus::IGNORED);
    EXPECT_TRUE(db().update_pivot_candidate_status("missing", "approved"));

    // A batch whose second candidate fails stores nothing.
    RawDb(db_path()).exec(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON pivot_candidates WHEN NEW.candidate_value = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    LogCapture logs;
    EXPECT_EQ(
        db().save_pivot_candidates_batch({make_pivot("fine.test", 1, "2026"), make_pivot("bad", 1, "2026")}),
        0);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{"Failed to save pivot candidates: refused"});
    EXPECT_EQ(db().get_pivot_candidates().size(), 3u);
}

// ---- Saved searches -------------------------------------------------------

TEST_F(AnalysisStoreTest, SavedSearches) {
    ASSERT_TRUE(db().save_saved_search("s1", "k", "First", "KEYWORD", "acme", "", std::nullopt, 4));
    ASSERT_TRUE(db().save_saved_search("s2", std::nullopt, "Second", "GITHUB_INTELLIGENCE", "repo:x",
                                       R"({"language": "C++"})", R"(["github"])"));
    auto listed = db().list_saved_searches();
    ASSERT_EQ(listed.size(), 2u);
    // No times are passed in, so the order comes from the times taken while saving: the later save
    // is listed first.
    EXPECT_EQ(listed[0]["id"], "s2");
    const json& first = listed[1];
    std::vector<std::string> keys;
    for (const auto& item : first.items()) keys.push_back(item.key());
    // Key order is part of the contract. A default nlohmann::json object iterates its keys
    // alphabetically, which would put case_id first, so the json type used here has to keep
    // insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "case_id", "title", "search_mode", "query_string",
                                              "filters_json", "selected_providers", "results_count",
                                              "created_at", "updated_at"}));
    EXPECT_EQ(first["filters_json"], "{}");
    EXPECT_EQ(first["selected_providers"], "[]");
    EXPECT_EQ(first["results_count"], 4);
    EXPECT_EQ(first["created_at"], first["updated_at"]);
    EXPECT_TRUE(listed[0]["case_id"].is_null());
    EXPECT_EQ(listed[0]["filters_json"], R"({"language": "C++"})");

    // Copied into a string because "first" refers into "listed", which is reassigned two lines
    // further down; the reference must not be used after that.
    const std::string created_before = first["created_at"];
    ASSERT_TRUE(db().save_saved_search("s1", "k", "First again", "KEYWORD", "acme"));
    listed = db().list_saved_searches();
    EXPECT_EQ(listed[0]["id"], "s1") << "a re-save moves it to the top";
    EXPECT_EQ(listed[0]["title"], "First again");
    // A re-save under an existing id does not keep the old creation time, so created_at cannot
    // serve as the date of the first save.
    EXPECT_NE(listed[0]["created_at"], created_before);

    EXPECT_EQ(db().list_saved_searches("k").size(), 1u);
    EXPECT_EQ(db().list_saved_searches(std::nullopt, "GITHUB_INTELLIGENCE").size(), 1u);
    EXPECT_TRUE(db().list_saved_searches("k", "GITHUB_INTELLIGENCE").empty());
    // Empty strings for case and mode act like omitted filters.
    EXPECT_EQ(db().list_saved_searches("", "").size(), 2u);

    ASSERT_TRUE(db().delete_saved_search("s1"));
    // Deleting an id that is already gone still reports success.
    EXPECT_TRUE(db().delete_saved_search("s1"));
    EXPECT_EQ(db().list_saved_searches().size(), 1u);
}

// ---- Analyst notes --------------------------------------------------------

TEST_F(AnalysisStoreTest, AnalystNotes) {
    ASSERT_TRUE(db().add_analyst_note("n1", "k", "First", "body", "Analyst", std::vector<std::string>{"t1"},
                                      std::vector<std::string>{"f1", "f2"}));
    LogCapture logs;
    // Unlike a saved search, a note is never overwritten by adding it again: a duplicate id fails,
    // is logged, and leaves the first note as it was.
    EXPECT_FALSE(db().add_analyst_note("n1", "k", "Replacement", "other body"));
    ASSERT_EQ(
        logs.messages(LogLevel::Error),
        std::vector<std::string>{"Failed to add analyst note: UNIQUE constraint failed: analyst_notes.id"});
    ASSERT_TRUE(db().add_analyst_note("n2", "k", "Second", "b2", "Reviewer"));

    // Backdates n1 so that the order below does not depend on the clock having moved between two
    // quick inserts.
    RawDb(db_path()).exec("UPDATE analyst_notes SET created_at = '2000-01-01' WHERE id = 'n1';");
    const auto notes = db().list_analyst_notes("k");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]["id"], "n2");
    EXPECT_EQ(notes[0]["author"], "Reviewer");
    // List arguments left out of the call come back as empty arrays, not as null.
    EXPECT_EQ(notes[0]["tags"], json::array());
    const json& first = notes[1];
    EXPECT_EQ(first["title"], "First") << "the failed insert changed nothing";
    EXPECT_EQ(first["tags"], json::array({"t1"}));
    EXPECT_EQ(first["attached_finding_ids"], json::array({"f1", "f2"}));
    EXPECT_EQ(first["attached_urls"], json::array());
    std::vector<std::string> keys;
    for (const auto& item : first.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "case_id", "author", "title", "body", "tags",
                                              "attached_finding_ids", "attached_urls", "created_at",
                                              "updated_at"}));
    EXPECT_TRUE(db().list_analyst_notes("other").empty());

    // One note whose list column does not parse hides every note of the case.
    RawDb(db_path()).exec("UPDATE analyst_notes SET attached_urls = 'nope' WHERE id = 'n2';");
    LogCapture bad;
    EXPECT_TRUE(db().list_analyst_notes("k").empty());
    ASSERT_EQ(bad.messages(LogLevel::Warning).size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is left open because it
    // describes the parse failure.
    EXPECT_EQ(bad.messages(LogLevel::Warning)[0].rfind("Failed to list analyst notes: ", 0), 0u);

    // Deletion does not need the broken column to parse. Once n2 is gone, the listing works again
    // and shows n1.
    ASSERT_TRUE(db().delete_analyst_note("n2"));
    EXPECT_EQ(db().list_analyst_notes("k").size(), 1u);
}

}  // namespace
}  // namespace tz::test
