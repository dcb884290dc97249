#pragma once
// The case database `cases.db`: the one owner of every stored record.
//
// Each thread that uses a manager gets its own SQLite connection (write-ahead
// log, foreign keys on, 30-second busy time-out), opened on first use and
// closed when the thread ends. Write operations run in one IMMEDIATE
// transaction; they catch database errors, log them and return false or a
// count (0 for a failed batch, which is rolled back whole). Reads return
// nothing or an empty list when no row matches and throw DatabaseError (or
// ValidationError for a stored enumeration text that is no member's value),
// except list_saved_searches and list_analyst_notes, which log and return an
// empty list. Re-saving a record under its id overwrites the row in place, so
// nothing that hangs from it is deleted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/models/case.h"
#include "app/models/correlation.h"
#include "app/models/document_evidence.h"
#include "app/models/finding.h"
#include "app/models/finding_list.h"
#include "app/models/investigation_run.h"
#include "app/models/pivot.h"
#include "app/models/relationship.h"
#include "app/storage/database_error.h"

struct sqlite3;

namespace tz {

namespace storage {
class CachedConnection;
}

// Whole-database counts shown on the dashboard.
struct GlobalStats {
    std::int64_t cases = 0;
    std::int64_t findings = 0;
    std::int64_t relationships = 0;
    std::int64_t reports = 0;
    friend bool operator==(const GlobalStats&, const GlobalStats&) = default;
};

class DatabaseManager {
public:
    // The process-wide manager. The first call fixes its path: the given one,
    // or get_database_path() when none is given; later arguments are ignored.
    static DatabaseManager& instance(const std::string& db_path = {});

    // A manager of its own on `db_path` (tests, tools): creates the parent
    // directories and applies the pending migrations (after a backup copy).
    explicit DatabaseManager(std::string db_path);
    // Closes the calling thread's connection; other threads' connections to
    // this manager close when those threads end.
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    const std::string& db_path() const { return db_path_; }

    // The calling thread's connection, opened on first use; it must not be
    // handed to another thread. Throws DatabaseError when the file cannot be
    // opened. The operations below cover what the rest of the system stores
    // and reads (the report history and the run listings included), so
    // nothing else needs to run statements of its own.
    sqlite3* get_connection();
    // Closes the calling thread's connection; the next use opens a new one.
    void close();

    // Cases.
    bool create_case(const Case& c);
    bool save_case(const Case& c);
    std::optional<Case> get_case(const std::string& case_id);
    // Newest updated_at first; a non-empty search narrows by a LIKE match of
    // "%{search stripped}%" against title, description and the tags' JSON text.
    std::vector<Case> list_cases(const std::optional<std::string>& search = std::nullopt);
    bool update_case(const Case& c);
    bool delete_case(const std::string& case_id);
    bool rename_case(const std::string& case_id, const std::string& new_title,
                     const std::optional<std::string>& new_description = std::nullopt);
    bool archive_case(const std::string& case_id);
    bool unarchive_case(const std::string& case_id);

    // Findings.
    // Writes the first fourteen columns; first/last seen and hash become null.
    bool save_finding(const Finding& finding);
    // All seventeen columns; empty first/last seen take timestamp_utc.
    int save_findings_batch(const std::vector<Finding>& findings);
    // Newest timestamp_utc first; a non-empty category must match exactly.
    std::vector<Finding> get_findings_for_case(const std::string& case_id,
                                               const std::optional<std::string>& category = std::nullopt);
    // The same rows in the same order, packed into `out` after the rows it
    // holds (pages that show many findings keep them so); the same errors.
    void pack_findings_for_case(const std::string& case_id, FindingList::Builder& out,
                                const std::optional<std::string>& category = std::nullopt);
    std::vector<Finding> get_findings_for_target(const std::string& target_value);

    // Relationships.
    int save_relationships_batch(const std::vector<Relationship>& relationships);
    std::vector<Relationship> get_relationships_for_case(const std::string& case_id);

    // Statistics.
    GlobalStats get_global_stats();

    // Investigation runs and observations. save_investigation_run returns the
    // run's id whether or not the write succeeded.
    std::string save_investigation_run(const InvestigationRun& run);
    int save_run_observations_batch(const std::vector<RunObservation>& observations);
    std::vector<InvestigationRun> get_investigation_runs_for_target(const std::string& target_normalized,
                                                                    int limit = 10);
    std::optional<InvestigationRun> get_investigation_run(const std::string& run_id);
    std::vector<RunObservation> get_run_observations(const std::string& run_id);
    // The `limit` most recently started runs of every target and case.
    std::vector<InvestigationRun> list_recent_runs(int limit = 50);
    // Identity searches, newest first, at most `limit`: runs whose target_type
    // is "username", "email" or "identity" or whose target_raw holds an "@";
    // with a case, only that case's runs that pass the same test or whose
    // target_raw is shorter than 32 characters.
    std::vector<InvestigationRun> list_identity_runs(const std::optional<std::string>& case_id,
                                                     int limit = 50);

    // Entity correlations.
    bool save_correlation(const EntityCorrelation& correlation);
    // Absent notes keep the stored notes; an empty text replaces them.
    bool update_correlation_status(const std::string& correlation_id, const std::string& status,
                                   const std::optional<std::string>& notes = std::nullopt);
    // Highest score first, then newest; each filter applies when non-empty.
    std::vector<EntityCorrelation> get_correlations_for_case(
        const std::optional<std::string>& case_id = std::nullopt,
        const std::optional<std::string>& status = std::nullopt);

    // Evidence documents (their extracted entities are not stored).
    bool save_evidence_document(const EvidenceDocument& doc);
    std::vector<EvidenceDocument> get_evidence_documents(
        const std::optional<std::string>& case_id = std::nullopt);
    std::optional<EvidenceDocument> get_evidence_document(const std::string& doc_id);

    // Pivot candidates.
    int save_pivot_candidates_batch(const std::vector<PivotCandidate>& candidates);
    bool update_pivot_candidate_status(const std::string& candidate_id, const std::string& status);
    // Lowest depth first, then newest.
    std::vector<PivotCandidate> get_pivot_candidates(const std::optional<std::string>& case_id = std::nullopt,
                                                     const std::optional<std::string>& status = std::nullopt);

    // Saved searches. filters_json / selected_providers are JSON texts ("{}"
    // and "[]" when absent or empty); created_at and updated_at become now.
    bool save_saved_search(const std::string& search_id, const std::optional<std::string>& case_id,
                           const std::string& title, const std::string& search_mode,
                           const std::string& query_string,
                           const std::optional<std::string>& filters_json = std::nullopt,
                           const std::optional<std::string>& selected_providers = std::nullopt,
                           std::int64_t results_count = 0);
    bool delete_saved_search(const std::string& search_id);
    // Newest updated_at first; one object per row keyed by the ten column
    // names in table order, values as stored (the JSON columns as text).
    std::vector<json> list_saved_searches(const std::optional<std::string>& case_id = std::nullopt,
                                          const std::optional<std::string>& search_mode = std::nullopt);

    // Analyst notes. A plain insert: an id that exists already fails.
    bool add_analyst_note(const std::string& note_id, const std::string& case_id, const std::string& title,
                          const std::string& body, const std::string& author = "Analyst",
                          const std::optional<std::vector<std::string>>& tags = std::nullopt,
                          const std::optional<std::vector<std::string>>& attached_finding_ids = std::nullopt,
                          const std::optional<std::vector<std::string>>& attached_urls = std::nullopt);
    bool delete_analyst_note(const std::string& note_id);
    // Newest created_at first; objects keyed by the ten column names, the
    // three list columns decoded into arrays.
    std::vector<json> list_analyst_notes(const std::string& case_id);

    // Report history: one row per successful export (new id, created_at now).
    // Throws DatabaseError; the export service logs the failure itself.
    void insert_report_history(const std::string& case_id, const std::string& export_format,
                               const std::string& file_path, std::int64_t findings_count);

private:
    storage::CachedConnection& connection();
    // Runs `body(connection)` in one write transaction; on any error rolls
    // back, logs `failure_prefix` followed by the error and returns false.
    template <typename Fn>
    bool write(const std::string& failure_prefix, Fn&& body);

    std::string db_path_;
    std::uint64_t key_;  // tells this manager's per-thread connections apart
};

}  // namespace tz
