#pragma once
// The facade through which pages work with cases, their findings and
// relationships, the dashboard statistics, saved searches and analyst notes.
// It holds nothing but the database manager: every call is one or two calls
// of the manager and returns what they return (writes report failure as false
// or 0, reads let database errors through, the saved-search and note listings
// come back empty on error). Calls run on the calling thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/models/case.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/storage/database.h"

namespace tz {

class CaseService {
public:
    // On `db`, or on the process-wide manager when none is given.
    explicit CaseService(DatabaseManager* db = nullptr);

    DatabaseManager& db() const { return *db_; }

    // Cases.
    // A new case (new id, created_at = updated_at = now) with the title,
    // description and scope notes stripped and the tags (empty when absent),
    // stored through the manager. Returned whether or not the write succeeded:
    // a failed write is only logged, and later writes naming the case fail on
    // its foreign key.
    Case create_case(const std::string& title, const std::string& description = "",
                     const std::optional<std::vector<std::string>>& tags = std::nullopt,
                     const std::string& scope_notes = "");
    std::optional<Case> get_case(const std::string& case_id);
    std::vector<Case> list_cases(const std::optional<std::string>& search = std::nullopt);
    // Renews the record's updated_at (the caller's record), then stores it.
    bool update_case(Case& c);
    bool delete_case(const std::string& case_id);
    bool rename_case(const std::string& case_id, const std::string& new_title,
                     const std::optional<std::string>& new_description = std::nullopt);
    bool archive_case(const std::string& case_id);
    bool unarchive_case(const std::string& case_id);

    // Findings and relationships of a case.
    // Sets case_id of every given finding (the caller's records), stores them
    // as one batch, then renews the case's updated_at when the case exists,
    // also when nothing was written. The number written (0 for an empty list
    // or a failed batch).
    int add_findings_to_case(const std::string& case_id, std::vector<Finding>& findings);
    // Sets case_id of every given relationship and stores them as one batch;
    // the case's updated_at is left alone. The number written.
    int add_relationships_to_case(const std::string& case_id, std::vector<Relationship>& relationships);
    std::vector<Finding> get_findings_for_case(const std::string& case_id,
                                               const std::optional<std::string>& category = std::nullopt);
    // The same findings packed into `out` (see DatabaseManager).
    void pack_findings_for_case(const std::string& case_id, FindingList::Builder& out,
                                const std::optional<std::string>& category = std::nullopt);
    std::vector<Relationship> get_relationships_for_case(const std::string& case_id);
    // Counts of cases, findings, relationships and reports.
    GlobalStats get_stats();

    // Saved searches.
    bool save_search(const std::string& search_id, const std::string& title, const std::string& search_mode,
                     const std::string& query_string,
                     const std::optional<std::string>& case_id = std::nullopt,
                     const std::optional<std::string>& filters_json = std::nullopt,
                     const std::optional<std::string>& selected_providers = std::nullopt,
                     std::int64_t results_count = 0);
    std::vector<json> list_saved_searches(const std::optional<std::string>& case_id = std::nullopt,
                                          const std::optional<std::string>& search_mode = std::nullopt);
    bool delete_saved_search(const std::string& search_id);

    // Analyst notes.
    bool add_analyst_note(const std::string& note_id, const std::string& case_id, const std::string& title,
                          const std::string& body, const std::string& author = "Analyst",
                          const std::optional<std::vector<std::string>>& tags = std::nullopt,
                          const std::optional<std::vector<std::string>>& attached_finding_ids = std::nullopt,
                          const std::optional<std::vector<std::string>>& attached_urls = std::nullopt);
    std::vector<json> list_analyst_notes(const std::string& case_id);
    bool delete_analyst_note(const std::string& note_id);

private:
    DatabaseManager* db_;
};

}  // namespace tz
