/*
 * Passes case, finding, relationship, search and note operations on to one DatabaseManager. Most
 * methods forward their arguments unchanged; the few with work of their own prepare records first,
 * by stripping text, setting timestamps or stamping the case id. No state is kept between calls
 * apart from the manager pointer, so what a read returns comes from the manager each time.
 */
#include "app/services/case_service.h"

#include "app/core/text_utils.h"
#include "app/core/time_utils.h"

namespace tz {

// The pointer is borrowed: nothing here deletes it, so a manager passed in must outlive the
// service.
CaseService::CaseService(DatabaseManager* db) : db_(db ? db : &DatabaseManager::instance()) {}

// ---- Cases ----------------------------------------------------------------

Case CaseService::create_case(const std::string& title, const std::string& description,
                              const std::optional<std::vector<std::string>>& tags,
                              const std::string& scope_notes) {
    Case c;
    c.title = strip(title);
    c.description = strip(description);
    // Absent tags and an empty list end up the same, as an empty list.
    c.tags = tags.value_or(std::vector<std::string>{});
    c.scope_notes = strip(scope_notes);
    c.created_at = utc_now_iso();
    // Copied rather than read from the clock again, so a new case has two identical timestamps.
    c.updated_at = c.created_at;
    db_->create_case(c);
    return c;
}

std::optional<Case> CaseService::get_case(const std::string& case_id) { return db_->get_case(case_id); }

std::vector<Case> CaseService::list_cases(const std::optional<std::string>& search) {
    return db_->list_cases(search);
}

bool CaseService::update_case(Case& c) {
    // Set before the write, so the caller's record carries the new time even when the method
    // returns false.
    c.updated_at = utc_now_iso();
    return db_->update_case(c);
}

bool CaseService::delete_case(const std::string& case_id) { return db_->delete_case(case_id); }

// Passes the title on as given, whereas create_case strips its title first. An absent description
// is handed on as absent, not as an empty text.
bool CaseService::rename_case(const std::string& case_id, const std::string& new_title,
                              const std::optional<std::string>& new_description) {
    return db_->rename_case(case_id, new_title, new_description);
}

bool CaseService::archive_case(const std::string& case_id) { return db_->archive_case(case_id); }
bool CaseService::unarchive_case(const std::string& case_id) { return db_->unarchive_case(case_id); }

// ---- Findings and relationships ---------------------------------------------

int CaseService::add_findings_to_case(const std::string& case_id, std::vector<Finding>& findings) {
    // Replaces any case id the findings had. This happens before the write because the batch is
    // stored from these records, and it stays in place if the batch fails.
    for (Finding& f : findings) f.case_id = case_id;
    const int written = db_->save_findings_batch(findings);
    // Reads the case back and stores it whole through update_case just to renew its time. An
    // unknown id skips this, and the outcome of the update is dropped: the returned number speaks
    // for the findings only.
    if (std::optional<Case> c = db_->get_case(case_id)) update_case(*c);
    return written;
}

int CaseService::add_relationships_to_case(const std::string& case_id,
                                           std::vector<Relationship>& relationships) {
    // As with findings, the caller's records are changed before the write and stay changed
    // whatever it returns.
    for (Relationship& r : relationships) r.case_id = case_id;
    return db_->save_relationships_batch(relationships);
}

std::vector<Finding> CaseService::get_findings_for_case(const std::string& case_id,
                                                        const std::optional<std::string>& category) {
    return db_->get_findings_for_case(case_id, category);
}

void CaseService::pack_findings_for_case(const std::string& case_id, FindingList::Builder& out,
                                         const std::optional<std::string>& category) {
    // The findings go into the caller's builder, with no vector built here in between.
    db_->pack_findings_for_case(case_id, out, category);
}

std::vector<Relationship> CaseService::get_relationships_for_case(const std::string& case_id) {
    return db_->get_relationships_for_case(case_id);
}

GlobalStats CaseService::get_stats() { return db_->get_global_stats(); }

// ---- Saved searches ---------------------------------------------------------

bool CaseService::save_search(const std::string& search_id, const std::string& title,
                              const std::string& search_mode, const std::string& query_string,
                              const std::optional<std::string>& case_id,
                              const std::optional<std::string>& filters_json,
                              const std::optional<std::string>& selected_providers,
                              std::int64_t results_count) {
    // The manager takes case_id second, ahead of the title, unlike this method's own parameter
    // order. Title, mode and query are all plain strings, so swapping two of them would still
    // compile.
    return db_->save_saved_search(search_id, case_id, title, search_mode, query_string, filters_json,
                                  selected_providers, results_count);
}

std::vector<json> CaseService::list_saved_searches(const std::optional<std::string>& case_id,
                                                   const std::optional<std::string>& search_mode) {
    return db_->list_saved_searches(case_id, search_mode);
}

bool CaseService::delete_saved_search(const std::string& search_id) {
    return db_->delete_saved_search(search_id);
}

// ---- Analyst notes ----------------------------------------------------------

bool CaseService::add_analyst_note(const std::string& note_id, const std::string& case_id,
                                   const std::string& title, const std::string& body,
                                   const std::string& author,
                                   const std::optional<std::vector<std::string>>& tags,
                                   const std::optional<std::vector<std::string>>& attached_finding_ids,
                                   const std::optional<std::vector<std::string>>& attached_urls) {
    // The five leading texts share one type, as do the three lists, so the compiler will not
    // notice a swapped pair; keep this order in step with the manager's.
    return db_->add_analyst_note(note_id, case_id, title, body, author, tags, attached_finding_ids,
                                 attached_urls);
}

std::vector<json> CaseService::list_analyst_notes(const std::string& case_id) {
    return db_->list_analyst_notes(case_id);
}

bool CaseService::delete_analyst_note(const std::string& note_id) {
    return db_->delete_analyst_note(note_id);
}

}  // namespace tz
