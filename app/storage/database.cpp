#include "app/storage/database.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/config/paths.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/storage/migrations.h"
#include "app/storage/sqlite_support.h"

namespace tz {

namespace storage {

// One thread's connection to one manager's database, with its prepared
// statements kept for reuse.
class CachedConnection {
public:
    explicit CachedConnection(const std::string& path) : db_(open_connection(path, 30000)) {
        try {
            exec(db_, "PRAGMA foreign_keys = ON;");
            exec(db_, "PRAGMA journal_mode = WAL;");
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~CachedConnection() {
        for (auto& entry : statements_) sqlite3_finalize(entry.second);
        sqlite3_close_v2(db_);
    }
    CachedConnection(const CachedConnection&) = delete;
    CachedConnection& operator=(const CachedConnection&) = delete;

    sqlite3* db() const { return db_; }

    // A statement for `sql`, prepared once per connection.
    Statement prepare(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* stmt = nullptr;
            check(db_, sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
            it = statements_.emplace(sql, stmt).first;
        }
        return Statement(db_, it->second);
    }

private:
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace storage

namespace {

using storage::CachedConnection;
using storage::Statement;

const Logger& log() {
    static const Logger logger("app.storage.database");
    return logger;
}

// Every thread's connections, by manager; closed when the thread ends.
struct ThreadConnections {
    std::unordered_map<std::uint64_t, std::unique_ptr<CachedConnection>> by_manager;
};
thread_local ThreadConnections t_connections;

std::atomic<std::uint64_t> g_next_manager_key{1};

// INSERT of `columns` that overwrites an existing row of the same id in place
// (an update, never a delete), so no foreign-key action fires on a re-save.
// `nulled` columns are set to null on overwrite, as a fresh insert of the
// named columns would leave them.
std::string upsert_sql(const std::string& table, const std::vector<std::string>& columns,
                       const std::vector<std::string>& nulled = {}) {
    std::string names, marks, updates;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + columns[i];
        marks += i ? ", ?" : "?";
        if (columns[i] == "id") continue;
        updates += (updates.empty() ? "" : ", ") + columns[i] + " = excluded." + columns[i];
    }
    for (const auto& column : nulled) updates += ", " + column + " = NULL";
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ") ON CONFLICT(id) DO UPDATE SET " +
           updates + ";";
}

json string_array(const std::vector<std::string>& items) {
    json array = json::array();
    for (const auto& item : items) array.push_back(item);
    return array;
}

// Tags of a stored case: an empty list for empty, null or invalid JSON.
std::vector<std::string> lenient_text_list(const std::optional<std::string>& text) {
    std::vector<std::string> items;
    if (!text || text->empty()) return items;
    try {
        const json parsed = parse_json(*text);
        if (!parsed.is_array()) return items;
        for (const auto& item : parsed) {
            if (item.is_string()) items.push_back(item.get<std::string>());
        }
    } catch (const std::exception&) {
        items.clear();
    }
    return items;
}

// A list column of a note: empty or null gives []; anything but a JSON array
// fails (and with it the listing).
json strict_text_list(const Statement& row, int col) {
    if (row.is_null(col)) return json::array();
    const std::string text = row.text(col);
    if (text.empty()) return json::array();
    json parsed = parse_json(text);
    if (!parsed.is_array()) throw ValueError("not a JSON array: " + text);
    return parsed;
}

json column_value(const Statement& row, int col) {
    switch (sqlite3_column_type(row.handle(), col)) {
        case SQLITE_NULL: return nullptr;
        case SQLITE_INTEGER: return row.integer(col);
        case SQLITE_FLOAT: return row.real(col);
        default: return row.text(col);
    }
}

// Column positions of a result by name, looked up once per query; a column
// the table lacks is -1 and reads as null.
class Columns {
public:
    Columns(const Statement& stmt, std::initializer_list<const char*> names) {
        for (const char* name : names) index_.emplace(name, stmt.column_index(name));
    }
    int operator[](const char* name) const { return index_.at(name); }

private:
    std::unordered_map<std::string, int> index_;
};

std::string text_or_empty(const Statement& row, int col) { return col < 0 ? std::string() : row.text(col); }

// ---- Row mapping ----------------------------------------------------------

Case read_case(const Statement& row, const Columns& c) {
    Case out;
    out.id = row.text(c["id"]);
    out.title = row.text(c["title"]);
    out.description = text_or_empty(row, c["description"]);
    out.tags = lenient_text_list(row.optional_text(c["tags"]));
    out.scope_notes = text_or_empty(row, c["scope_notes"]);
    out.created_at = row.text(c["created_at"]);
    out.updated_at = row.text(c["updated_at"]);
    return out;
}

const std::initializer_list<const char*> kCaseColumns = {"id",          "title",      "description", "tags",
                                                         "scope_notes", "created_at", "updated_at"};

const std::initializer_list<const char*> kFindingColumns = {
    "id",           "case_id",    "target_id",     "target_value", "category",
    "title",        "summary_value", "raw_data",   "provider",     "source_url",
    "timestamp_utc", "confidence", "verification_status", "limitations", "first_seen_utc",
    "last_seen_utc", "observation_hash"};

Finding read_finding(const Statement& row, const Columns& c) {
    Finding f;
    f.id = row.text(c["id"]);
    f.case_id = row.optional_text(c["case_id"]);
    f.target_id = row.optional_text(c["target_id"]);
    f.target_value = row.text(c["target_value"]);
    f.category = row.text(c["category"]);
    f.title = row.text(c["title"]);
    f.summary_value = row.text(c["summary_value"]);
    f.raw_data = json::object();
    if (const auto raw = row.optional_text(c["raw_data"]); raw && !raw->empty()) {
        try {
            json parsed = parse_json(*raw);
            if (parsed.is_object()) f.raw_data = std::move(parsed);
        } catch (const std::exception&) {
            // Not JSON: the payload stays an empty map.
        }
    }
    f.provider = row.text(c["provider"]);
    f.source_url = row.optional_text(c["source_url"]);
    f.timestamp_utc = row.text(c["timestamp_utc"]);
    f.confidence = parse_confidence_level(row.text(c["confidence"]));
    f.verification_status = parse_verification_status(row.text(c["verification_status"]));
    f.limitations = row.optional_text(c["limitations"]);
    f.first_seen_utc = row.optional_text(c["first_seen_utc"]);
    f.last_seen_utc = row.optional_text(c["last_seen_utc"]);
    f.observation_hash = row.optional_text(c["observation_hash"]);
    return make_finding(std::move(f));
}

const std::initializer_list<const char*> kRelationshipColumns = {
    "id", "case_id", "source_node", "target_node", "relationship_type", "evidence_finding_id", "confidence",
    "provenance_source"};

Relationship read_relationship(const Statement& row, const Columns& c) {
    Relationship r;
    r.id = row.text(c["id"]);
    r.case_id = row.optional_text(c["case_id"]);
    r.source_node = row.text(c["source_node"]);
    r.target_node = row.text(c["target_node"]);
    r.relationship_type = parse_relationship_type(row.text(c["relationship_type"]));
    r.evidence_finding_id = row.optional_text(c["evidence_finding_id"]);
    r.confidence = row.text(c["confidence"]);
    r.provenance_source = text_or_empty(row, c["provenance_source"]);
    return r;
}

const std::initializer_list<const char*> kRunColumns = {
    "id", "case_id", "target_raw", "target_normalized", "target_type", "started_at", "completed_at",
    "total_findings", "status", "summary_json"};

InvestigationRun read_run(const Statement& row, const Columns& c) {
    InvestigationRun r;
    r.id = row.text(c["id"]);
    r.case_id = row.optional_text(c["case_id"]);
    r.target_raw = row.text(c["target_raw"]);
    r.target_normalized = row.text(c["target_normalized"]);
    r.target_type = row.text(c["target_type"]);
    r.started_at = row.text(c["started_at"]);
    r.completed_at = row.text(c["completed_at"]);
    r.total_findings = static_cast<int>(row.integer(c["total_findings"]));
    r.status = row.text(c["status"]);
    r.summary_json = row.optional_text(c["summary_json"]);
    return r;
}

const std::initializer_list<const char*> kObservationColumns = {
    "id", "run_id", "finding_id", "observable_key", "observed_at", "delta_status", "observable_value",
    "observation_hash"};

RunObservation read_observation(const Statement& row, const Columns& c) {
    RunObservation o;
    o.id = row.text(c["id"]);
    o.run_id = row.text(c["run_id"]);
    o.finding_id = row.optional_text(c["finding_id"]);
    o.observable_key = row.text(c["observable_key"]);
    o.observed_at = row.text(c["observed_at"]);
    o.delta_status = parse_delta_status(row.text(c["delta_status"]));
    o.observable_value = row.optional_text(c["observable_value"]);
    o.observation_hash = row.optional_text(c["observation_hash"]);
    return o;
}

const std::initializer_list<const char*> kCorrelationColumns = {
    "id",     "case_id",     "source_entity",  "target_entity", "correlation_type", "confidence_score",
    "evidence_vector", "status", "reviewed_at", "reviewer_notes", "created_at"};

// The stored factors; any trouble with the text gives no factors at all.
std::vector<EvidenceFactor> read_evidence(const std::optional<std::string>& text) {
    std::vector<EvidenceFactor> factors;
    if (!text || text->empty()) return factors;
    try {
        const json parsed = parse_json(*text);
        if (!parsed.is_array()) return {};
        for (const auto& item : parsed) factors.push_back(EvidenceFactor::from_json(item));
    } catch (const std::exception&) {
        return {};
    }
    return factors;
}

EntityCorrelation read_correlation(const Statement& row, const Columns& c) {
    EntityCorrelation e;
    e.id = row.text(c["id"]);
    e.case_id = row.optional_text(c["case_id"]);
    e.source_entity = row.text(c["source_entity"]);
    e.target_entity = row.text(c["target_entity"]);
    e.correlation_type = parse_correlation_type(row.text(c["correlation_type"]));
    e.confidence_score = row.real(c["confidence_score"]);
    e.evidence_vector = read_evidence(row.optional_text(c["evidence_vector"]));
    e.status = parse_correlation_status(row.text(c["status"]));
    e.reviewed_at = row.optional_text(c["reviewed_at"]);
    e.reviewer_notes = row.optional_text(c["reviewer_notes"]);
    e.created_at = row.text(c["created_at"]);
    return e;
}

const std::initializer_list<const char*> kDocumentColumns = {
    "id",          "case_id",         "file_name",        "file_size_bytes", "sha256_hash",
    "content_type", "imported_at",    "total_extracted",  "provenance_notes", "raw_text"};

EvidenceDocument read_document(const Statement& row, const Columns& c) {
    EvidenceDocument d;
    d.id = row.text(c["id"]);
    d.case_id = row.optional_text(c["case_id"]);
    d.file_name = row.text(c["file_name"]);
    d.file_size_bytes = row.integer(c["file_size_bytes"]);
    d.sha256_hash = row.text(c["sha256_hash"]);
    d.content_type = row.text(c["content_type"]);
    d.imported_at = row.text(c["imported_at"]);
    d.total_extracted = static_cast<int>(row.integer(c["total_extracted"]));
    d.provenance_notes = text_or_empty(row, c["provenance_notes"]);
    d.raw_text = row.optional_text(c["raw_text"]);
    return d;
}

const std::initializer_list<const char*> kPivotColumns = {
    "id", "case_id", "parent_target", "candidate_value", "candidate_type", "depth_level", "source_provider",
    "rationale", "status", "created_at"};

PivotCandidate read_pivot(const Statement& row, const Columns& c) {
    PivotCandidate p;
    p.id = row.text(c["id"]);
    p.case_id = row.optional_text(c["case_id"]);
    p.parent_target = row.text(c["parent_target"]);
    p.candidate_value = row.text(c["candidate_value"]);
    p.candidate_type = row.text(c["candidate_type"]);
    p.depth_level = static_cast<int>(row.integer(c["depth_level"]));
    p.source_provider = row.text(c["source_provider"]);
    p.rationale = row.text(c["rationale"]);
    p.status = parse_pivot_status(row.text(c["status"]));
    p.created_at = row.text(c["created_at"]);
    return p;
}

// Every row of `stmt` (parameters already bound) mapped by `read`.
template <typename T, typename Read>
std::vector<T> read_all(Statement& stmt, std::initializer_list<const char*> names, Read read) {
    std::vector<T> out;
    const Columns columns(stmt, names);
    while (stmt.step()) out.push_back(read(stmt, columns));
    return out;
}

template <typename T, typename Read>
std::optional<T> read_one(Statement& stmt, std::initializer_list<const char*> names, Read read) {
    const Columns columns(stmt, names);
    if (!stmt.step()) return std::nullopt;
    T record = read(stmt, columns);
    stmt.reset();
    return record;
}

std::int64_t count(CachedConnection& conn, const std::string& sql, const std::string& key) {
    Statement stmt = conn.prepare(sql);
    stmt.bind(1, key);
    stmt.step();
    return stmt.integer(0);
}

// Optional filters joined with AND; each applies only when non-empty.
struct Filters {
    std::string where;
    std::vector<std::string> values;
    void add(const char* condition, const std::optional<std::string>& value) {
        if (!value || value->empty()) return;
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        values.push_back(*value);
    }
    void bind(Statement& stmt) const {
        for (std::size_t i = 0; i < values.size(); ++i) stmt.bind(static_cast<int>(i) + 1, values[i]);
    }
};

// ---- Statements -----------------------------------------------------------

const std::string kSaveCase = upsert_sql(
    "cases", {"id", "title", "description", "tags", "scope_notes", "created_at", "updated_at"});

const std::string kSaveFinding = upsert_sql(
    "findings",
    {"id", "case_id", "target_id", "target_value", "category", "title", "summary_value", "raw_data", "provider",
     "source_url", "timestamp_utc", "confidence", "verification_status", "limitations"},
    {"first_seen_utc", "last_seen_utc", "observation_hash"});

const std::string kSaveFindingFull = upsert_sql(
    "findings",
    {"id", "case_id", "target_id", "target_value", "category", "title", "summary_value", "raw_data", "provider",
     "source_url", "timestamp_utc", "confidence", "verification_status", "limitations", "first_seen_utc",
     "last_seen_utc", "observation_hash"});

const std::string kSaveRelationship = upsert_sql(
    "relationships", {"id", "case_id", "source_node", "target_node", "relationship_type", "evidence_finding_id",
                      "confidence", "provenance_source"});

const std::string kSaveRun = upsert_sql(
    "investigation_runs", {"id", "case_id", "target_raw", "target_normalized", "target_type", "started_at",
                           "completed_at", "total_findings", "status", "summary_json"});

const std::string kSaveObservation = upsert_sql(
    "run_observations", {"id", "run_id", "finding_id", "observable_key", "observed_at", "delta_status",
                         "observable_value", "observation_hash"});

const std::string kSaveObservationOld = upsert_sql(
    "run_observations", {"id", "run_id", "finding_id", "observable_key", "observed_at", "delta_status"});

const std::string kSaveCorrelation = upsert_sql(
    "entity_correlations", {"id", "case_id", "source_entity", "target_entity", "correlation_type",
                            "confidence_score", "evidence_vector", "status", "reviewed_at", "reviewer_notes",
                            "created_at"});

const std::string kSaveDocument = upsert_sql(
    "evidence_documents", {"id", "case_id", "file_name", "file_size_bytes", "sha256_hash", "content_type",
                           "imported_at", "total_extracted", "provenance_notes", "raw_text"});

const std::string kSavePivot = upsert_sql(
    "pivot_candidates", {"id", "case_id", "parent_target", "candidate_value", "candidate_type", "depth_level",
                         "source_provider", "rationale", "status", "created_at"});

const std::string kSaveSearch = upsert_sql(
    "saved_searches", {"id", "case_id", "title", "search_mode", "query_string", "filters_json",
                       "selected_providers", "results_count", "created_at", "updated_at"});

const std::string kCasesWithCounts =
    "SELECT c.*, "
    "(SELECT COUNT(*) FROM findings f WHERE f.case_id = c.id) AS findings_count, "
    "(SELECT COUNT(*) FROM targets t WHERE t.case_id = c.id) AS targets_count "
    "FROM cases c";

const char* const kIdentityTest =
    "(target_type IN ('username', 'email', 'identity') OR instr(target_raw, '@') > 0";

void bind_finding_common(Statement& s, const Finding& f) {
    s.bind(1, f.id)
        .bind(2, f.case_id)
        .bind(3, f.target_id)
        .bind(4, f.target_value)
        .bind(5, f.category)
        .bind(6, f.title)
        .bind(7, f.summary_value)
        .bind(8, dump_json(f.raw_data))
        .bind(9, f.provider)
        .bind(10, f.source_url)
        .bind(11, f.timestamp_utc)
        .bind(12, to_value(f.confidence))
        .bind(13, to_value(f.verification_status))
        .bind(14, f.limitations);
}

const std::optional<std::string>& or_timestamp(const std::optional<std::string>& seen,
                                               const std::optional<std::string>& timestamp) {
    return seen && !seen->empty() ? seen : timestamp;
}

}  // namespace

// ---- Construction and connections ----------------------------------------

DatabaseManager& DatabaseManager::instance(const std::string& db_path) {
    // Initialised once, under the language's static-initialisation lock.
    static DatabaseManager manager(db_path.empty() ? std::filesystem::path(get_database_path()).string()
                                                   : db_path);
    return manager;
}

DatabaseManager::DatabaseManager(std::string db_path)
    : db_path_(std::move(db_path)), key_(g_next_manager_key.fetch_add(1)) {
    const std::filesystem::path parent = std::filesystem::path(db_path_).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
    }
    run_migrations(db_path_);
}

DatabaseManager::~DatabaseManager() { close(); }

storage::CachedConnection& DatabaseManager::connection() {
    auto& slot = t_connections.by_manager[key_];
    if (!slot) {
        try {
            slot = std::make_unique<CachedConnection>(db_path_);
        } catch (...) {
            t_connections.by_manager.erase(key_);
            throw;
        }
    }
    return *slot;
}

sqlite3* DatabaseManager::get_connection() { return connection().db(); }

void DatabaseManager::close() { t_connections.by_manager.erase(key_); }

template <typename Fn>
bool DatabaseManager::write(const std::string& failure_prefix, Fn&& body) {
    try {
        CachedConnection& conn = connection();
        storage::WriteTransaction tx(conn.db());
        body(conn);
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        log().error(failure_prefix + e.what());
        return false;
    }
}


// ---- Cases ----------------------------------------------------------------

bool DatabaseManager::create_case(const Case& c) { return save_case(c); }

bool DatabaseManager::save_case(const Case& c) {
    return write("Failed to save case: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSaveCase);
        s.bind(1, c.id)
            .bind(2, c.title)
            .bind(3, c.description)
            .bind(4, dump_json(string_array(c.tags)))
            .bind(5, c.scope_notes)
            .bind(6, c.created_at)
            .bind(7, c.updated_at)
            .run();
    });
}

std::optional<Case> DatabaseManager::get_case(const std::string& case_id) {
    CachedConnection& conn = connection();
    std::optional<Case> found;
    {
        Statement s = conn.prepare("SELECT * FROM cases WHERE id = ?;");
        s.bind(1, case_id);
        found = read_one<Case>(s, kCaseColumns, read_case);
    }
    if (!found) return std::nullopt;
    found->findings_count = static_cast<int>(count(conn, "SELECT COUNT(*) FROM findings WHERE case_id = ?;", case_id));
    found->targets_count = static_cast<int>(count(conn, "SELECT COUNT(*) FROM targets WHERE case_id = ?;", case_id));
    return found;
}

std::vector<Case> DatabaseManager::list_cases(const std::optional<std::string>& search) {
    CachedConnection& conn = connection();
    const bool filtered = search && !search->empty();
    Statement s = conn.prepare(kCasesWithCounts +
                               (filtered ? " WHERE c.title LIKE ?1 OR c.description LIKE ?1 OR c.tags LIKE ?1" : "") +
                               " ORDER BY c.updated_at DESC;");
    if (filtered) s.bind(1, "%" + strip(*search) + "%");
    const Columns columns(s, kCaseColumns);
    const int findings_col = s.column_index("findings_count");
    const int targets_col = s.column_index("targets_count");
    std::vector<Case> out;
    while (s.step()) {
        Case c = read_case(s, columns);
        c.findings_count = static_cast<int>(s.integer(findings_col));
        c.targets_count = static_cast<int>(s.integer(targets_col));
        out.push_back(std::move(c));
    }
    return out;
}

bool DatabaseManager::update_case(const Case& c) {
    return write("Failed to update case: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(
            "UPDATE cases SET title = ?, description = ?, tags = ?, scope_notes = ?, updated_at = ? WHERE id = ?;");
        s.bind(1, c.title)
            .bind(2, c.description)
            .bind(3, dump_json(string_array(c.tags)))
            .bind(4, c.scope_notes)
            .bind(5, c.updated_at)
            .bind(6, c.id)
            .run();
    });
}

bool DatabaseManager::delete_case(const std::string& case_id) {
    return write("Failed to delete case: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare("DELETE FROM cases WHERE id = ?;");
        s.bind(1, case_id).run();
    });
}

bool DatabaseManager::rename_case(const std::string& case_id, const std::string& new_title,
                                  const std::optional<std::string>& new_description) {
    return write("Failed to rename case " + case_id + ": ", [&](CachedConnection& conn) {
        const std::string now = utc_now_iso();
        if (new_description) {
            Statement s = conn.prepare("UPDATE cases SET title = ?, description = ?, updated_at = ? WHERE id = ?;");
            s.bind(1, strip(new_title)).bind(2, strip(*new_description)).bind(3, now).bind(4, case_id).run();
        } else {
            Statement s = conn.prepare("UPDATE cases SET title = ?, updated_at = ? WHERE id = ?;");
            s.bind(1, strip(new_title)).bind(2, now).bind(3, case_id).run();
        }
    });
}

namespace {
bool is_archive_tag(const std::string& tag) { return to_lower(tag) == "archived"; }
}  // namespace

bool DatabaseManager::archive_case(const std::string& case_id) {
    std::optional<Case> c;
    try {
        c = get_case(case_id);
    } catch (const std::exception& e) {
        log().error(std::string("Failed to update case: ") + e.what());
        return false;
    }
    if (!c) return false;
    if (std::any_of(c->tags.begin(), c->tags.end(), is_archive_tag)) return true;
    c->tags.push_back("archived");
    c->updated_at = utc_now_iso();
    return update_case(*c);
}

bool DatabaseManager::unarchive_case(const std::string& case_id) {
    std::optional<Case> c;
    try {
        c = get_case(case_id);
    } catch (const std::exception& e) {
        log().error(std::string("Failed to update case: ") + e.what());
        return false;
    }
    if (!c) return false;
    std::erase_if(c->tags, is_archive_tag);
    c->updated_at = utc_now_iso();
    return update_case(*c);
}

// ---- Findings -------------------------------------------------------------

bool DatabaseManager::save_finding(const Finding& finding) {
    return write("Failed to save finding: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSaveFinding);
        bind_finding_common(s, finding);
        s.run();
    });
}

int DatabaseManager::save_findings_batch(const std::vector<Finding>& findings) {
    if (findings.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save findings batch: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSaveFindingFull);
        for (const Finding& f : findings) {
            s.reset();
            bind_finding_common(s, f);
            s.bind(15, or_timestamp(f.first_seen_utc, f.timestamp_utc))
                .bind(16, or_timestamp(f.last_seen_utc, f.timestamp_utc))
                .bind(17, f.observation_hash);
            s.run();
            ++written;
        }
    });
    return ok ? written : 0;
}

std::vector<Finding> DatabaseManager::get_findings_for_case(const std::string& case_id,
                                                            const std::optional<std::string>& category) {
    CachedConnection& conn = connection();
    const bool by_category = category && !category->empty();
    Statement s = conn.prepare(by_category
                                   ? "SELECT * FROM findings WHERE case_id = ? AND category = ? ORDER BY timestamp_utc DESC;"
                                   : "SELECT * FROM findings WHERE case_id = ? ORDER BY timestamp_utc DESC;");
    s.bind(1, case_id);
    if (by_category) s.bind(2, *category);
    return read_all<Finding>(s, kFindingColumns, read_finding);
}

std::vector<Finding> DatabaseManager::get_findings_for_target(const std::string& target_value) {
    Statement s = connection().prepare("SELECT * FROM findings WHERE target_value = ? ORDER BY timestamp_utc DESC;");
    s.bind(1, target_value);
    return read_all<Finding>(s, kFindingColumns, read_finding);
}

// ---- Relationships --------------------------------------------------------

int DatabaseManager::save_relationships_batch(const std::vector<Relationship>& relationships) {
    if (relationships.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save relationships: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSaveRelationship);
        for (const Relationship& r : relationships) {
            s.reset();
            s.bind(1, r.id)
                .bind(2, r.case_id)
                .bind(3, r.source_node)
                .bind(4, r.target_node)
                .bind(5, to_value(r.relationship_type))
                .bind(6, r.evidence_finding_id)
                .bind(7, r.confidence)
                .bind(8, r.provenance_source);
            s.run();
            ++written;
        }
    });
    return ok ? written : 0;
}

std::vector<Relationship> DatabaseManager::get_relationships_for_case(const std::string& case_id) {
    Statement s = connection().prepare("SELECT * FROM relationships WHERE case_id = ?;");
    s.bind(1, case_id);
    return read_all<Relationship>(s, kRelationshipColumns, read_relationship);
}

// ---- Statistics -----------------------------------------------------------

GlobalStats DatabaseManager::get_global_stats() {
    Statement s = connection().prepare(
        "SELECT (SELECT COUNT(*) FROM cases), (SELECT COUNT(*) FROM findings), "
        "(SELECT COUNT(*) FROM relationships), (SELECT COUNT(*) FROM report_history);");
    s.step();
    GlobalStats stats{s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
    s.reset();
    return stats;
}

// ---- Runs and observations ------------------------------------------------

std::string DatabaseManager::save_investigation_run(const InvestigationRun& run) {
    write("Failed to save investigation run: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSaveRun);
        s.bind(1, run.id)
            .bind(2, run.case_id)
            .bind(3, run.target_raw)
            .bind(4, run.target_normalized)
            .bind(5, run.target_type)
            .bind(6, run.started_at)
            .bind(7, run.completed_at)
            .bind(8, run.total_findings)
            .bind(9, run.status)
            .bind(10, run.summary_json)
            .run();
    });
    return run.id;
}

int DatabaseManager::save_run_observations_batch(const std::vector<RunObservation>& observations) {
    if (observations.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save run observations: ", [&](CachedConnection& conn) {
        bool current = false;
        {
            Statement info(conn.db(), "PRAGMA table_info(run_observations);");
            const int name_col = info.column_index("name");
            while (info.step()) current = current || info.text(name_col) == "observable_value";
        }
        Statement insert = conn.prepare(current ? kSaveObservation : kSaveObservationOld);
        Statement exists = conn.prepare("SELECT 1 FROM findings WHERE id = ?;");
        for (const RunObservation& o : observations) {
            bool linked = false;
            if (o.finding_id && !o.finding_id->empty()) {
                exists.reset();
                exists.bind(1, *o.finding_id);
                linked = exists.step();
                exists.reset();
            }
            insert.reset();
            insert.bind(1, o.id).bind(2, o.run_id);
            if (linked) {
                insert.bind(3, *o.finding_id);
            } else {
                insert.bind_null(3);
            }
            insert.bind(4, o.observable_key).bind(5, o.observed_at).bind(6, to_value(o.delta_status));
            if (current) insert.bind(7, o.observable_value).bind(8, o.observation_hash);
            insert.run();
            ++written;
        }
    });
    return ok ? written : 0;
}

std::vector<InvestigationRun> DatabaseManager::get_investigation_runs_for_target(const std::string& target_normalized,
                                                                                 int limit) {
    Statement s = connection().prepare(
        "SELECT * FROM investigation_runs WHERE target_normalized = ? ORDER BY started_at DESC LIMIT ?;");
    s.bind(1, target_normalized).bind(2, limit);
    return read_all<InvestigationRun>(s, kRunColumns, read_run);
}

std::optional<InvestigationRun> DatabaseManager::get_investigation_run(const std::string& run_id) {
    Statement s = connection().prepare("SELECT * FROM investigation_runs WHERE id = ?;");
    s.bind(1, run_id);
    return read_one<InvestigationRun>(s, kRunColumns, read_run);
}

std::vector<RunObservation> DatabaseManager::get_run_observations(const std::string& run_id) {
    Statement s = connection().prepare("SELECT * FROM run_observations WHERE run_id = ?;");
    s.bind(1, run_id);
    return read_all<RunObservation>(s, kObservationColumns, read_observation);
}

std::vector<InvestigationRun> DatabaseManager::list_recent_runs(int limit) {
    Statement s = connection().prepare("SELECT * FROM investigation_runs ORDER BY started_at DESC LIMIT ?;");
    s.bind(1, limit);
    return read_all<InvestigationRun>(s, kRunColumns, read_run);
}

std::vector<InvestigationRun> DatabaseManager::list_identity_runs(const std::optional<std::string>& case_id,
                                                                  int limit) {
    CachedConnection& conn = connection();
    if (case_id) {
        Statement s = conn.prepare(std::string("SELECT * FROM investigation_runs WHERE case_id = ? AND ") +
                                   kIdentityTest + " OR length(target_raw) < 32) ORDER BY started_at DESC LIMIT ?;");
        s.bind(1, *case_id).bind(2, limit);
        return read_all<InvestigationRun>(s, kRunColumns, read_run);
    }
    Statement s = conn.prepare(std::string("SELECT * FROM investigation_runs WHERE ") + kIdentityTest +
                               ") ORDER BY started_at DESC LIMIT ?;");
    s.bind(1, limit);
    return read_all<InvestigationRun>(s, kRunColumns, read_run);
}

// ---- Correlations ---------------------------------------------------------

bool DatabaseManager::save_correlation(const EntityCorrelation& correlation) {
    return write("Failed to save entity correlation: ", [&](CachedConnection& conn) {
        json evidence = json::array();
        for (const EvidenceFactor& factor : correlation.evidence_vector) evidence.push_back(factor.to_json());
        Statement s = conn.prepare(kSaveCorrelation);
        s.bind(1, correlation.id)
            .bind(2, correlation.case_id)
            .bind(3, correlation.source_entity)
            .bind(4, correlation.target_entity)
            .bind(5, to_value(correlation.correlation_type))
            .bind(6, correlation.confidence_score)
            .bind(7, dump_json(evidence))
            .bind(8, to_value(correlation.status))
            .bind(9, correlation.reviewed_at)
            .bind(10, correlation.reviewer_notes)
            .bind(11, correlation.created_at)
            .run();
    });
}

bool DatabaseManager::update_correlation_status(const std::string& correlation_id, const std::string& status,
                                                const std::optional<std::string>& notes) {
    return write("Failed to update correlation status: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(
            "UPDATE entity_correlations SET status = ?, reviewed_at = ?, "
            "reviewer_notes = COALESCE(?, reviewer_notes) WHERE id = ?;");
        s.bind(1, status).bind(2, utc_now_iso()).bind(3, notes).bind(4, correlation_id).run();
    });
}

std::vector<EntityCorrelation> DatabaseManager::get_correlations_for_case(const std::optional<std::string>& case_id,
                                                                          const std::optional<std::string>& status) {
    Filters filters;
    filters.add("case_id = ?", case_id);
    filters.add("status = ?", status);
    Statement s = connection().prepare("SELECT * FROM entity_correlations" + filters.where +
                                       " ORDER BY confidence_score DESC, created_at DESC;");
    filters.bind(s);
    return read_all<EntityCorrelation>(s, kCorrelationColumns, read_correlation);
}

// ---- Evidence documents ---------------------------------------------------

bool DatabaseManager::save_evidence_document(const EvidenceDocument& doc) {
    return write("Failed to save evidence document: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSaveDocument);
        s.bind(1, doc.id)
            .bind(2, doc.case_id)
            .bind(3, doc.file_name)
            .bind(4, doc.file_size_bytes)
            .bind(5, doc.sha256_hash)
            .bind(6, doc.content_type)
            .bind(7, doc.imported_at)
            .bind(8, doc.total_extracted)
            .bind(9, doc.provenance_notes)
            .bind(10, doc.raw_text)
            .run();
    });
}

std::vector<EvidenceDocument> DatabaseManager::get_evidence_documents(const std::optional<std::string>& case_id) {
    Filters filters;
    filters.add("case_id = ?", case_id);
    Statement s = connection().prepare("SELECT * FROM evidence_documents" + filters.where + " ORDER BY imported_at DESC;");
    filters.bind(s);
    return read_all<EvidenceDocument>(s, kDocumentColumns, read_document);
}

std::optional<EvidenceDocument> DatabaseManager::get_evidence_document(const std::string& doc_id) {
    Statement s = connection().prepare("SELECT * FROM evidence_documents WHERE id = ?;");
    s.bind(1, doc_id);
    return read_one<EvidenceDocument>(s, kDocumentColumns, read_document);
}

// ---- Pivot candidates -----------------------------------------------------

int DatabaseManager::save_pivot_candidates_batch(const std::vector<PivotCandidate>& candidates) {
    if (candidates.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save pivot candidates: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare(kSavePivot);
        for (const PivotCandidate& p : candidates) {
            s.reset();
            s.bind(1, p.id)
                .bind(2, p.case_id)
                .bind(3, p.parent_target)
                .bind(4, p.candidate_value)
                .bind(5, p.candidate_type)
                .bind(6, p.depth_level)
                .bind(7, p.source_provider)
                .bind(8, p.rationale)
                .bind(9, to_value(p.status))
                .bind(10, p.created_at);
            s.run();
            ++written;
        }
    });
    return ok ? written : 0;
}

bool DatabaseManager::update_pivot_candidate_status(const std::string& candidate_id, const std::string& status) {
    return write("Failed to update pivot status: ", [&](CachedConnection& conn) {
        Statement s = conn.prepare("UPDATE pivot_candidates SET status = ? WHERE id = ?;");
        s.bind(1, status).bind(2, candidate_id).run();
    });
}

std::vector<PivotCandidate> DatabaseManager::get_pivot_candidates(const std::optional<std::string>& case_id,
                                                                  const std::optional<std::string>& status) {
    Filters filters;
    filters.add("case_id = ?", case_id);
    filters.add("status = ?", status);
    Statement s = connection().prepare("SELECT * FROM pivot_candidates" + filters.where +
                                       " ORDER BY depth_level ASC, created_at DESC;");
    filters.bind(s);
    return read_all<PivotCandidate>(s, kPivotColumns, read_pivot);
}

// ---- Saved searches -------------------------------------------------------

bool DatabaseManager::save_saved_search(const std::string& search_id, const std::optional<std::string>& case_id,
                                        const std::string& title, const std::string& search_mode,
                                        const std::string& query_string,
                                        const std::optional<std::string>& filters_json,
                                        const std::optional<std::string>& selected_providers,
                                        std::int64_t results_count) {
    return write("Failed to save search: ", [&](CachedConnection& conn) {
        const std::string now = utc_now_iso();
        Statement s = conn.prepare(kSaveSearch);
        s.bind(1, search_id)
            .bind(2, case_id)
            .bind(3, title)
            .bind(4, search_mode)
            .bind(5, query_string)
            .bind(6, filters_json && !filters_json->empty() ? *filters_json : std::string("{}"))
            .bind(7, selected_providers && !selected_providers->empty() ? *selected_providers : std::string("[]"))
            .bind(8, results_count)
            .bind(9, now)
            .bind(10, now)
            .run();
    });
}

bool DatabaseManager::delete_saved_search(const std::string& search_id) {
    return write("Failed to delete saved search " + search_id + ": ", [&](CachedConnection& conn) {
        Statement s = conn.prepare("DELETE FROM saved_searches WHERE id = ?;");
        s.bind(1, search_id).run();
    });
}

std::vector<json> DatabaseManager::list_saved_searches(const std::optional<std::string>& case_id,
                                                       const std::optional<std::string>& search_mode) {
    try {
        Filters filters;
        filters.add("case_id = ?", case_id);
        filters.add("search_mode = ?", search_mode);
        Statement s =
            connection().prepare("SELECT * FROM saved_searches" + filters.where + " ORDER BY updated_at DESC;");
        filters.bind(s);
        std::vector<json> out;
        const int n = s.column_count();
        while (s.step()) {
            json row = json::object();
            for (int i = 0; i < n; ++i) row[s.column_name(i)] = column_value(s, i);
            out.push_back(std::move(row));
        }
        return out;
    } catch (const std::exception& e) {
        log().warning(std::string("Failed to list saved searches: ") + e.what());
        return {};
    }
}

// ---- Analyst notes --------------------------------------------------------

bool DatabaseManager::add_analyst_note(const std::string& note_id, const std::string& case_id,
                                       const std::string& title, const std::string& body,
                                       const std::string& author,
                                       const std::optional<std::vector<std::string>>& tags,
                                       const std::optional<std::vector<std::string>>& attached_finding_ids,
                                       const std::optional<std::vector<std::string>>& attached_urls) {
    const auto list_text = [](const std::optional<std::vector<std::string>>& items) {
        return items ? dump_json(string_array(*items)) : std::string("[]");
    };
    return write("Failed to add analyst note: ", [&](CachedConnection& conn) {
        const std::string now = utc_now_iso();
        Statement s = conn.prepare(
            "INSERT INTO analyst_notes (id, case_id, author, title, body, tags, attached_finding_ids, "
            "attached_urls, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
        s.bind(1, note_id)
            .bind(2, case_id)
            .bind(3, author)
            .bind(4, title)
            .bind(5, body)
            .bind(6, list_text(tags))
            .bind(7, list_text(attached_finding_ids))
            .bind(8, list_text(attached_urls))
            .bind(9, now)
            .bind(10, now)
            .run();
    });
}

bool DatabaseManager::delete_analyst_note(const std::string& note_id) {
    return write("Failed to delete analyst note " + note_id + ": ", [&](CachedConnection& conn) {
        Statement s = conn.prepare("DELETE FROM analyst_notes WHERE id = ?;");
        s.bind(1, note_id).run();
    });
}

std::vector<json> DatabaseManager::list_analyst_notes(const std::string& case_id) {
    try {
        Statement s = connection().prepare("SELECT * FROM analyst_notes WHERE case_id = ? ORDER BY created_at DESC;");
        s.bind(1, case_id);
        std::vector<json> out;
        const int n = s.column_count();
        while (s.step()) {
            json row = json::object();
            for (int i = 0; i < n; ++i) {
                const std::string name = s.column_name(i);
                const bool list = name == "tags" || name == "attached_finding_ids" || name == "attached_urls";
                row[name] = list ? strict_text_list(s, i) : column_value(s, i);
            }
            out.push_back(std::move(row));
        }
        return out;
    } catch (const std::exception& e) {
        log().warning(std::string("Failed to list analyst notes: ") + e.what());
        return {};
    }
}

// ---- Report history -------------------------------------------------------

void DatabaseManager::insert_report_history(const std::string& case_id, const std::string& export_format,
                                            const std::string& file_path, std::int64_t findings_count) {
    CachedConnection& conn = connection();
    storage::WriteTransaction tx(conn.db());
    Statement s = conn.prepare(
        "INSERT INTO report_history (id, case_id, export_format, file_path, findings_count, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?);");
    s.bind(1, new_uuid4())
        .bind(2, case_id)
        .bind(3, export_format)
        .bind(4, file_path)
        .bind(5, findings_count)
        .bind(6, utc_now_iso())
        .run();
    tx.commit();
}

}  // namespace tz
