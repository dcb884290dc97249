/*
 * Stores and loads the program's records in one SQLite database, over a separate connection for
 * each thread that is opened on first use. Column lists tie the parts together: the upsert SQL is
 * built from them, the binders number their values by them and the readers take columns in their
 * order, so a column change must be made in all three. Changes run in a transaction that logs a
 * failure instead of throwing it, except for report history, which throws. Reads let errors out,
 * apart from the listings of saved searches and notes, which log them and return nothing.
 */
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
    // The settings are applied before the connection is handed out. Foreign keys in particular are
    // a per-connection switch in SQLite, so each new connection has to turn them on for itself.
    explicit CachedConnection(const std::string& path) : db_(open_connection(path, 30000)) {
        try {
            exec(db_, "PRAGMA foreign_keys = ON;");
            // With a write-ahead log readers do not block the writer, nor the writer the readers,
            // which suits one connection per thread. The mode is kept in the database file.
            exec(db_, "PRAGMA journal_mode = WAL;");
            // A page cache of 16 MiB instead of SQLite's 2 MiB. It grows only
            // as pages are used and keeps the interior pages of large tables
            // and indexes: a batch of 100,000 findings writes faster, and a
            // listing of a million rows stops reading them again for every
            // row (bench_storage_batch).
            exec(db_, "PRAGMA cache_size = -16384;");
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the handle
            // must be closed here or it would leak.
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~CachedConnection() {
        // Statements are finalised before the close. With sqlite3_close_v2 an unfinalised
        // statement would keep the connection alive behind the scenes and the file open.
        for (auto& entry : statements_) sqlite3_finalize(entry.second);
        sqlite3_close_v2(db_);
    }
    // The object owns raw SQLite handles; a copy would finalise and close them a second time.
    CachedConnection(const CachedConnection&) = delete;
    CachedConnection& operator=(const CachedConnection&) = delete;

    // The handle is lent, not given away: it is closed together with this object.
    sqlite3* db() const { return db_; }

    // A statement for `sql`, prepared once per connection.
    Statement prepare(const std::string& sql) {
        // The exact SQL text is the key, so two spellings of one query are two entries. Both
        // callers of the same text get the same underlying statement: a second use while the first
        // is still stepping would reset or rebind it, so uses of one text must not overlap on a
        // thread.
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* stmt = nullptr;
            // The persistent flag tells SQLite that the statement will be kept for a long time,
            // which changes how it allocates memory for it.
            check(db_, sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
            it = statements_.emplace(sql, stmt).first;
        }
        return Statement(db_, it->second);
    }

private:
    sqlite3* db_;
    // Owns the prepared statements until the connection closes; nothing is evicted. Values are
    // bound rather than written into the SQL, so the number of different texts stays small.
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
    // The key is a number and not the manager's address. A new manager may be created at the
    // address of a destroyed one, and would then pick up the connection that another thread still
    // holds to the old database.
    std::unordered_map<std::uint64_t, std::unique_ptr<CachedConnection>> by_manager;
};
// As each thread sees only its own table, finding a connection and using its statement cache need
// no lock.
thread_local ThreadConnections t_connections;

// Atomic because managers may be constructed on several threads; each takes the next number and no
// number is given out twice.
std::atomic<std::uint64_t> g_next_manager_key{1};

using ColumnList = std::vector<std::string>;

// ---- Tables ---------------------------------------------------------------
// Column lists in table order; the writers bind them as ?1, ?2, ... and the
// readers take them in the same order. `id` comes first everywhere.

const ColumnList kCaseColumns = {"id",          "title",      "description", "tags",
                                 "scope_notes", "created_at", "updated_at"};

// The order matters beyond the SQL: the first fourteen are the base columns and the last three the
// temporal ones, and stored_row reads all seventeen in this sequence.
const ColumnList kFindingColumns = {"id",
                                    "case_id",
                                    "target_id",
                                    "target_value",
                                    "category",
                                    "title",
                                    "summary_value",
                                    "raw_data",
                                    "provider",
                                    "source_url",
                                    "timestamp_utc",
                                    "confidence",
                                    "verification_status",
                                    "limitations",
                                    "first_seen_utc",
                                    "last_seen_utc",
                                    "observation_hash"};
// The columns save_finding writes; the temporal ones become null.
const ColumnList kFindingBaseColumns(kFindingColumns.begin(), kFindingColumns.begin() + 14);
// Both slices cut at 14. A column inserted before that point needs the cut moved, along with the
// parameter numbers in bind_finding_base and bind_finding_full. The full list must stay defined
// above the slices, as these objects are initialised in the order they stand.
const ColumnList kFindingTemporalColumns(kFindingColumns.begin() + 14, kFindingColumns.end());

const ColumnList kRelationshipColumns = {"id",          "case_id",           "source_node",
                                         "target_node", "relationship_type", "evidence_finding_id",
                                         "confidence",  "provenance_source"};

const ColumnList kRunColumns = {"id",          "case_id",     "target_raw",   "target_normalized",
                                "target_type", "started_at",  "completed_at", "total_findings",
                                "status",      "summary_json"};

// The first six form the older table layout, which is cut off by count below. A further column
// therefore belongs at the end, so that the older list and parameters 1 to 6 keep their meaning.
const ColumnList kObservationColumns = {
    "id",          "run_id",       "finding_id",       "observable_key",
    "observed_at", "delta_status", "observable_value", "observation_hash"};
// run_observations of databases made before the temporal columns.
const ColumnList kObservationOldColumns(kObservationColumns.begin(), kObservationColumns.begin() + 6);

// The evidence vector is one JSON text in its column, written by bind_correlation and read back by
// lenient_factors.
const ColumnList kCorrelationColumns = {"id",
                                        "case_id",
                                        "source_entity",
                                        "target_entity",
                                        "correlation_type",
                                        "confidence_score",
                                        "evidence_vector",
                                        "status",
                                        "reviewed_at",
                                        "reviewer_notes",
                                        "created_at"};

const ColumnList kDocumentColumns = {
    "id",           "case_id",     "file_name",       "file_size_bytes",  "sha256_hash",
    "content_type", "imported_at", "total_extracted", "provenance_notes", "raw_text"};

const ColumnList kPivotColumns = {
    "id",          "case_id",         "parent_target", "candidate_value", "candidate_type",
    "depth_level", "source_provider", "rationale",     "status",          "created_at"};

const ColumnList kSavedSearchColumns = {"id",
                                        "case_id",
                                        "title",
                                        "search_mode",
                                        "query_string",
                                        "filters_json",
                                        "selected_providers",
                                        "results_count",
                                        "created_at",
                                        "updated_at"};

// ---- In-place upsert ------------------------------------------------------
// "Insert or replace" without the replace: the row is inserted when its id is
// new, else updated in place (every named column overwritten, `nulled`
// columns cleared, as a fresh insert of the named columns would leave them).
// The old row is never deleted, so no foreign-key action fires on a re-save.
// (INSERT ... ON CONFLICT DO UPDATE would do the same, but makes SQLite keep a
// statement journal for every row, which multiplies the I/O of a batch.)

struct UpsertSql {
    std::string insert;
    std::string update;
};

// For table t with columns id, a, b and nulled c the results are "INSERT INTO t (id, a, b) VALUES
// (?1, ?2, ?3) ON CONFLICT(id) DO NOTHING;" and "UPDATE t SET a = ?2, b = ?3, c = NULL WHERE id =
// ?1;". Names are put into the SQL as they are, so they must be fixed identifiers and not input.
UpsertSql upsert_sql(const std::string& table, const ColumnList& columns, const ColumnList& nulled = {}) {
    std::string names, params, sets;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string param = "?" + std::to_string(i + 1);
        names += (i ? ", " : "") + columns[i];
        params += (i ? ", " : "") + param;
        // The id at index 0 is left out of the SET list, as it selects the row; the comma
        // therefore starts at index 2.
        if (i > 0) sets += (i > 1 ? ", " : "") + columns[i] + " = " + param;
    }
    // Each part begins with a comma, which needs at least one ordinary column besides the id
    // before it.
    for (const auto& column : nulled) sets += ", " + column + " = NULL";
    // Only a clash on id is passed over. Breaking another constraint of the table still fails the
    // insert instead of leading to the update.
    return {"INSERT INTO " + table + " (" + names + ") VALUES (" + params + ") ON CONFLICT(id) DO NOTHING;",
            "UPDATE " + table + " SET " + sets + " WHERE id = ?1;"};
}

// The two statements of one table's upsert, prepared once for a whole batch.
class Upsert {
public:
    // Both statements come from the connection's cache, so the connection must outlive the Upsert,
    // and two Upserts for the same SQL must not be used in turns.
    Upsert(CachedConnection& conn, const UpsertSql& sql)
        : db_(conn.db()), insert_(conn.prepare(sql.insert)), update_(conn.prepare(sql.update)) {}

    // `bind(statement)` binds ?1..?n; the update runs only when the id exists.
    template <typename Bind>
    void write(Bind&& bind) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset must come before the bind for the second and later rows.
        insert_.reset();
        bind(insert_);
        insert_.run();
        // The change count is that of the latest insert, update or delete on this connection, so
        // it must be read before anything else is written. One means the row was new; zero means
        // the id was there and the update has to follow.
        if (sqlite3_changes(db_) > 0) return;
        update_.reset();
        // The same binder serves both statements because their parameters carry the same numbers:
        // ?1 is the id in the VALUES list and in the WHERE clause alike.
        bind(update_);
        update_.run();
    }

private:
    sqlite3* db_;
    Statement insert_;
    Statement update_;
};

// These texts are built once at start-up from the column lists above, which must therefore stay
// defined before them.
const UpsertSql kSaveCase = upsert_sql("cases", kCaseColumns);
// The update of this pair sets the three temporal columns to NULL, while the next one writes them
// from the finding. Which of the two is used decides whether seen times survive a re-save.
const UpsertSql kSaveFinding = upsert_sql("findings", kFindingBaseColumns, kFindingTemporalColumns);
const UpsertSql kSaveFindingFull = upsert_sql("findings", kFindingColumns);
const UpsertSql kSaveRelationship = upsert_sql("relationships", kRelationshipColumns);
const UpsertSql kSaveRun = upsert_sql("investigation_runs", kRunColumns);
const UpsertSql kSaveObservation = upsert_sql("run_observations", kObservationColumns);
const UpsertSql kSaveObservationOld = upsert_sql("run_observations", kObservationOldColumns);
const UpsertSql kSaveCorrelation = upsert_sql("entity_correlations", kCorrelationColumns);
const UpsertSql kSaveDocument = upsert_sql("evidence_documents", kDocumentColumns);
const UpsertSql kSavePivot = upsert_sql("pivot_candidates", kPivotColumns);
const UpsertSql kSaveSearch = upsert_sql("saved_searches", kSavedSearchColumns);

// ---- Reading rows ---------------------------------------------------------

// Positions of `names` in a result, looked up once per query; a column that
// the table lacks is -1 and reads as null.
std::vector<int> positions_of(const Statement& stmt, const ColumnList& names) {
    // Looking up by name makes the readers independent of the table's own column order and of
    // extra columns. A table with only id and run_id, asked for id and observable_value, gives 0
    // and -1.
    std::vector<int> positions;
    positions.reserve(names.size());
    for (const auto& name : names) positions.push_back(stmt.column_index(name));
    return positions;
}

// Hands out a row's columns in the order of the list it was made for.
class RowReader {
public:
    // Statement and positions are held by reference and must outlive the reader. A copied reader
    // has its own place in the row, so handing one on by value does not advance the original.
    RowReader(const Statement& row, const std::vector<int>& positions) : row_(row), positions_(positions) {}

    std::string text() {
        const int col = next();
        return col < 0 ? std::string() : row_.text(col);
    }
    std::optional<std::string> optional_text() { return row_.optional_text(next()); }
    // As view, nothing for null or a missing column.
    std::optional<std::string_view> optional_view() {
        const int col = next();
        return col < 0 ? std::nullopt : row_.optional_view(col);
    }
    std::int64_t integer() {
        const int col = next();
        return col < 0 ? 0 : row_.integer(col);
    }
    // Narrows the 64-bit value to int, so it is meant for columns with small counts or levels.
    int small_integer() { return static_cast<int>(integer()); }
    // The text in SQLite's buffer (empty for null or a missing column), for
    // columns that are parsed rather than kept.
    std::string_view view() {
        // The view is good only until the statement steps, is reset or is finalised, so the text
        // must be parsed or copied before that.
        const int col = next();
        return col < 0 ? std::string_view() : row_.view(col);
    }
    double real() {
        const int col = next();
        return col < 0 ? 0.0 : row_.real(col);
    }

private:
    // Each getter calls this exactly once, even for a column that the table lacks, so one missing
    // column does not shift the ones after it. There is no bounds check: a record may ask for no
    // more values than its column list has names.
    int next() { return positions_[next_++]; }
    const Statement& row_;
    const std::vector<int>& positions_;
    std::size_t next_ = 0;
};

// An empty list becomes [] and not null, because the array is created before the loop.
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
            // Items that are not strings are dropped and the rest kept: ["a", 1, "b"] gives a and
            // b.
            if (item.is_string()) items.push_back(item.get<std::string>());
        }
    } catch (const std::exception&) {
        items.clear();
    }
    return items;
}

// A correlation's factors; any trouble with the text gives no factors at all.
std::vector<EvidenceFactor> lenient_factors(const std::optional<std::string>& text) {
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
    // SQLite keeps a type with each value and not just with the column, so the type is asked for
    // every cell. Text and blobs both take the default branch.
    switch (sqlite3_column_type(row.handle(), col)) {
        case SQLITE_NULL:
            return nullptr;
        case SQLITE_INTEGER:
            return row.integer(col);
        case SQLITE_FLOAT:
            return row.real(col);
        default:
            return row.text(col);
    }
}

// The records are built with every stored field given (designated
// initialisers run in field order, the order of the column lists), so no
// default identifier or time is made only to be overwritten.

Case read_case(RowReader r) {
    // The two counts of a case are not in the column list; get_case and list_cases fill them in
    // afterwards.
    return Case{
        .id = r.text(),
        .title = r.text(),
        .description = r.text(),
        .tags = lenient_text_list(r.optional_text()),
        .scope_notes = r.text(),
        .created_at = r.text(),
        .updated_at = r.text(),
    };
}

// A findings row in the form both listings take: the texts in column order,
// the two enumeration texts mapped to their members.
struct StoredRow {
    // These come from views of the statement's row, so a StoredRow is to be used up before the
    // statement moves on. Both users do so within the same step.
    FindingList::StoredTexts texts{};
    ConfidenceLevel confidence = ConfidenceLevel::HIGH;
    VerificationStatus verification_status = VerificationStatus::VERIFIED;
};

StoredRow stored_row(RowReader r) {
    using L = FindingList;
    StoredRow row;
    // These eleven fields, the two enumerations and the four fields below make up the seventeen
    // names of kFindingColumns. The reader goes by position, so swapping two fields here would
    // silently swap their contents.
    for (const L::Text field :
         {L::ID, L::CASE_ID, L::TARGET_ID, L::TARGET_VALUE, L::CATEGORY, L::TITLE, L::SUMMARY_VALUE,
          L::RAW_DATA, L::PROVIDER, L::SOURCE_URL, L::TIMESTAMP_UTC}) {
        row.texts[field] = r.optional_view();
    }
    // Confidence and verification status stand between the timestamp and the limitations in the
    // list, which is why the texts are read in two loops.
    row.confidence = parse_confidence_level(r.view());
    row.verification_status = parse_verification_status(r.view());
    for (const L::Text field : {L::LIMITATIONS, L::FIRST_SEEN_UTC, L::LAST_SEEN_UTC, L::OBSERVATION_HASH}) {
        row.texts[field] = r.optional_view();
    }
    return row;
}

// Shares stored_row with pack_findings_for_case, so both listings interpret a stored row in the
// same way.
Finding read_finding(RowReader r) {
    const StoredRow row = stored_row(r);
    return stored_finding(row.texts, row.confidence, row.verification_status);
}

// The braces fix the evaluation order from left to right, so each call takes the next column of
// kRelationshipColumns. Moving a field means moving its column as well.
Relationship read_relationship(RowReader r) {
    return Relationship{
        .id = r.text(),
        .case_id = r.optional_text(),
        .source_node = r.text(),
        .target_node = r.text(),
        .relationship_type = parse_relationship_type(r.view()),
        .evidence_finding_id = r.optional_text(),
        .confidence = r.text(),
        .provenance_source = r.text(),
    };
}

InvestigationRun read_run(RowReader r) {
    return InvestigationRun{
        .id = r.text(),
        .case_id = r.optional_text(),
        .target_raw = r.text(),
        .target_normalized = r.text(),
        .target_type = r.text(),
        .started_at = r.text(),
        .completed_at = r.text(),
        .total_findings = r.small_integer(),
        .status = r.text(),
        .summary_json = r.optional_text(),
    };
}

// In a table with the older layout the value and the hash have no position and come back absent,
// which is how callers can tell them from a stored empty text.
RunObservation read_observation(RowReader r) {
    return RunObservation{
        .id = r.text(),
        .run_id = r.text(),
        .finding_id = r.optional_text(),
        .observable_key = r.text(),
        .observed_at = r.text(),
        .delta_status = parse_delta_status(r.view()),
        .observable_value = r.optional_text(),
        .observation_hash = r.optional_text(),
    };
}

// Trouble in the evidence text costs only the factors: the correlation itself is still returned,
// with an empty vector.
EntityCorrelation read_correlation(RowReader r) {
    return EntityCorrelation{
        .id = r.text(),
        .case_id = r.optional_text(),
        .source_entity = r.text(),
        .target_entity = r.text(),
        .correlation_type = parse_correlation_type(r.view()),
        .confidence_score = r.real(),
        .evidence_vector = lenient_factors(r.optional_text()),
        .status = parse_correlation_status(r.view()),
        .reviewed_at = r.optional_text(),
        .reviewer_notes = r.optional_text(),
        .created_at = r.text(),
    };
}

// The file size is kept in 64 bits, while the number of extracted items is narrowed to int.
EvidenceDocument read_document(RowReader r) {
    return EvidenceDocument{
        .id = r.text(),
        .case_id = r.optional_text(),
        .file_name = r.text(),
        .file_size_bytes = r.integer(),
        .sha256_hash = r.text(),
        .content_type = r.text(),
        .imported_at = r.text(),
        .total_extracted = r.small_integer(),
        .provenance_notes = r.text(),
        .raw_text = r.optional_text(),
    };
}

PivotCandidate read_pivot(RowReader r) {
    return PivotCandidate{
        .id = r.text(),
        .case_id = r.optional_text(),
        .parent_target = r.text(),
        .candidate_value = r.text(),
        .candidate_type = r.text(),
        .depth_level = r.small_integer(),
        .source_provider = r.text(),
        .rationale = r.text(),
        .status = parse_pivot_status(r.view()),
        .created_at = r.text(),
    };
}

// A row that turns into its record where one is wanted: emplaced into a
// vector, the record that `read` returns is built straight in its slot (no
// move of the whole record per row, which large listings notice).
template <typename Read>
struct RowRecord {
    // A reference to the reading function, good only during the emplace_back call that the record
    // is made for.
    Read& read;
    RowReader row;
    // The reader is passed by value, so `read` advances a copy that starts at the first column.
    operator decltype(read(std::declval<RowReader>()))() const { return read(row); }
};

// Every row of `stmt` (parameters already bound) mapped by `read`; `expected`
// rows are reserved up front (large listings count first, which spares them
// the copies and the doubled peak memory of a growing vector).
template <typename Read>
auto read_all(Statement& stmt, const ColumnList& names, Read read, std::int64_t expected = 0) {
    std::vector<decltype(read(std::declval<RowReader>()))> out;
    // The number is only a hint. If more rows arrive, the vector grows as usual; if fewer, some
    // room stays unused. The default 0 reserves nothing.
    out.reserve(static_cast<std::size_t>(expected));
    // Needed before the loop and alive through it, since each RowReader refers to this vector.
    const std::vector<int> positions = positions_of(stmt, names);
    while (stmt.step()) out.emplace_back(RowRecord<Read>{read, RowReader(stmt, positions)});
    return out;
}

template <typename Read>
auto read_one(Statement& stmt, const ColumnList& names, Read read) {
    // At most one row is read, which fits a lookup by id; without a row the result is empty.
    std::optional<decltype(read(std::declval<RowReader>()))> out;
    const std::vector<int> positions = positions_of(stmt, names);
    if (stmt.step()) out = read(RowReader(stmt, positions));
    return out;
}

std::int64_t count(CachedConnection& conn, const std::string& sql, const std::string& key) {
    Statement stmt = conn.prepare(sql);
    stmt.bind(1, key);
    // A COUNT without GROUP BY yields exactly one row, so the outcome of the step needs no test.
    stmt.step();
    return stmt.integer(0);
}

// Optional filters joined with AND; each applies only when non-empty.
struct Filters {
    // Grows with each accepted filter. A case id with an empty status gives " WHERE case_id = ?";
    // with both set it is " WHERE case_id = ? AND status = ?".
    std::string where;
    std::vector<std::string> values;
    void add(const char* condition, const std::optional<std::string>& value) {
        // An empty text means no filter, so it cannot be used to search for rows whose column is
        // empty.
        if (!value || value->empty()) return;
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        // Stored in step with the condition, because the values are later bound by position. Each
        // condition must therefore contain exactly one question mark.
        values.push_back(*value);
    }
    void bind(Statement& stmt) const {
        // SQLite numbers parameters from 1 and the vector from 0. Since the filters start at ?1, a
        // query must not place a parameter of its own before them.
        for (std::size_t i = 0; i < values.size(); ++i) stmt.bind(static_cast<int>(i) + 1, values[i]);
    }
};

// Counting in subqueries keeps cases without findings or targets in the list, with a count of 0.
// The text ends before WHERE so that list_cases can append its filter and order.
const std::string kCasesWithCounts =
    "SELECT c.*, "
    "(SELECT COUNT(*) FROM findings f WHERE f.case_id = c.id) AS findings_count, "
    "(SELECT COUNT(*) FROM targets t WHERE t.case_id = c.id) AS targets_count "
    "FROM cases c";

// The opening bracket is left unclosed on purpose: list_identity_runs adds another OR or just the
// closing bracket. The brackets hold the alternatives together when a case condition is joined
// with AND.
const char* const kIdentityTest =
    "(target_type IN ('username', 'email', 'identity') OR instr(target_raw, '@') > 0";

// ---- Binding records ------------------------------------------------------

void bind_case(Statement& s, const Case& c) {
    // The numbers are the places in kCaseColumns, counted from 1, and hold for the insert and the
    // update. Tags are stored as a JSON array in one text column; the counts are not stored, as
    // they are computed on reading.
    s.bind(1, c.id)
        .bind(2, c.title)
        .bind(3, c.description)
        .bind(4, dump_json(string_array(c.tags)))
        .bind(5, c.scope_notes)
        .bind(6, c.created_at)
        .bind(7, c.updated_at);
}

// Binds the fourteen base columns only. bind_finding_full builds on it, so a change of these
// numbers reaches both ways of saving a finding.
void bind_finding_base(Statement& s, const Finding& f) {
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

// Must be used with kSaveFindingFull: the base statement has no parameters 15 to 17.
void bind_finding_full(Statement& s, const Finding& f) {
    bind_finding_base(s, f);
    // An empty first or last sighting is the collection time.
    const auto seen_or_timestamp = [&](const std::optional<std::string>& seen) -> const std::string& {
        // Returns a reference to one of two strings inside the finding, so nothing is copied and
        // both outlive the bind below.
        return seen && !seen->empty() ? *seen : f.timestamp_utc;
    };
    // A finding collected at T1 and without seen times is stored with T1 as both first and last
    // sighting. The hash has no such substitute and is bound as it is.
    s.bind(15, seen_or_timestamp(f.first_seen_utc))
        .bind(16, seen_or_timestamp(f.last_seen_utc))
        .bind(17, f.observation_hash);
}

// The relationship type is stored as its text form, which parse_relationship_type turns back into
// the member when the row is read.
void bind_relationship(Statement& s, const Relationship& r) {
    s.bind(1, r.id)
        .bind(2, r.case_id)
        .bind(3, r.source_node)
        .bind(4, r.target_node)
        .bind(5, to_value(r.relationship_type))
        .bind(6, r.evidence_finding_id)
        .bind(7, r.confidence)
        .bind(8, r.provenance_source);
}

// Case id and summary are passed on as optionals, and read_run reads both back as such.
void bind_run(Statement& s, const InvestigationRun& run) {
    s.bind(1, run.id)
        .bind(2, run.case_id)
        .bind(3, run.target_raw)
        .bind(4, run.target_normalized)
        .bind(5, run.target_type)
        .bind(6, run.started_at)
        .bind(7, run.completed_at)
        .bind(8, run.total_findings)
        .bind(9, run.status)
        .bind(10, run.summary_json);
}

void bind_correlation(Statement& s, const EntityCorrelation& c) {
    json evidence = json::array();
    // The factors are collected first so that the whole vector is bound as one JSON text; no
    // factors give [].
    for (const EvidenceFactor& factor : c.evidence_vector) evidence.push_back(factor.to_json());
    s.bind(1, c.id)
        .bind(2, c.case_id)
        .bind(3, c.source_entity)
        .bind(4, c.target_entity)
        .bind(5, to_value(c.correlation_type))
        .bind(6, c.confidence_score)
        .bind(7, dump_json(evidence))
        .bind(8, to_value(c.status))
        .bind(9, c.reviewed_at)
        .bind(10, c.reviewer_notes)
        .bind(11, c.created_at);
}

// The raw text is stored with the document's row, so each listing of documents also loads it.
void bind_document(Statement& s, const EvidenceDocument& d) {
    s.bind(1, d.id)
        .bind(2, d.case_id)
        .bind(3, d.file_name)
        .bind(4, d.file_size_bytes)
        .bind(5, d.sha256_hash)
        .bind(6, d.content_type)
        .bind(7, d.imported_at)
        .bind(8, d.total_extracted)
        .bind(9, d.provenance_notes)
        .bind(10, d.raw_text);
}

// The order is that of kPivotColumns, with the status converted to its text form.
void bind_pivot(Statement& s, const PivotCandidate& p) {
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
}

// The comparison ignores case, so "Archived" and "ARCHIVED" count as the tag too, although
// archive_case itself writes it in lower case.
bool is_archive_tag(const std::string& tag) { return to_lower(tag) == "archived"; }

}  // namespace

// ---- Construction and connections ----------------------------------------

DatabaseManager& DatabaseManager::instance(const std::string& db_path) {
    // Initialised once, under the language's static-initialisation lock. It is
    // never destroyed: the main thread's connection table (thread_local) is
    // torn down before static objects, and each thread's table closes that
    // thread's connection itself.
    static DatabaseManager* const manager = new DatabaseManager(
        db_path.empty() ? std::filesystem::path(get_database_path()).string() : db_path);
    // The path matters only on the very first call. Later calls get the same manager whatever path
    // they pass.
    return *manager;
}

// The number is taken before anything is opened and identifies this manager in every thread's
// connection table.
DatabaseManager::DatabaseManager(std::string db_path)
    : db_path_(std::move(db_path)), key_(g_next_manager_key.fetch_add(1)) {
    const std::filesystem::path parent = std::filesystem::path(db_path_).parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
    }
    // Migrations run before the constructor ends, and connection() opens connections only on
    // demand, so the connections of this manager meet the migrated tables.
    run_migrations(db_path_);
}

// Reaches only the connection of the destroying thread; those of other threads are closed when
// these threads end.
DatabaseManager::~DatabaseManager() { close(); }

storage::CachedConnection& DatabaseManager::connection() {
    // The lookup creates an empty slot if this thread has not used the manager yet.
    auto& slot = t_connections.by_manager[key_];
    if (!slot) {
        try {
            slot = std::make_unique<CachedConnection>(db_path_);
        } catch (...) {
            // Removes the empty slot again, so a failed open leaves no entry and the next call
            // tries afresh. The slot reference is dead after the erase, so nothing but the rethrow
            // may follow.
            t_connections.by_manager.erase(key_);
            throw;
        }
    }
    return *slot;
}

// The thread's table goes on owning the handle. The caller must not close it, and must not use it
// after close() or on another thread.
sqlite3* DatabaseManager::get_connection() { return connection().db(); }

// Closes the calling thread's connection; the next use opens a new one. No statement or handle
// obtained earlier may still be in use, as its prepared statements are finalised here.
void DatabaseManager::close() { t_connections.by_manager.erase(key_); }

// The common frame of nearly all changes: open a transaction, run the body, commit. True means
// that no error occurred, not that a row was touched: an UPDATE or DELETE that matches nothing
// also gives true.
template <typename Fn>
bool DatabaseManager::write(const std::string& failure_prefix, Fn&& body) {
    try {
        CachedConnection& conn = connection();
        storage::WriteTransaction tx(conn.db());
        // The body's statement objects end with the body, so they are gone before the commit. If
        // it throws, the commit is skipped and the transaction object goes out of scope
        // uncommitted.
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
    // An unknown id creates the case and a known one overwrites its columns, including the
    // creation time from the given record.
    return write("Failed to save case: ", [&](CachedConnection& conn) {
        Upsert(conn, kSaveCase).write([&](Statement& s) { bind_case(s, c); });
    });
}

std::optional<Case> DatabaseManager::get_case(const std::string& case_id) {
    CachedConnection& conn = connection();
    std::optional<Case> found;
    {
        // The inner block ends this statement before the two counts run, so its read is not held
        // open alongside them.
        Statement s = conn.prepare("SELECT * FROM cases WHERE id = ?;");
        s.bind(1, case_id);
        found = read_one(s, kCaseColumns, read_case);
    }
    // For an unknown id the counts are not queried at all.
    if (!found) return std::nullopt;
    found->findings_count =
        static_cast<int>(count(conn, "SELECT COUNT(*) FROM findings WHERE case_id = ?;", case_id));
    found->targets_count =
        static_cast<int>(count(conn, "SELECT COUNT(*) FROM targets WHERE case_id = ?;", case_id));
    return found;
}

std::vector<Case> DatabaseManager::list_cases(const std::optional<std::string>& search) {
    // A search of blanks only is still a filter: trimmed it becomes "%%", which matches any text
    // that is not null.
    const bool filtered = search && !search->empty();
    Statement s = connection().prepare(
        kCasesWithCounts +
        (filtered ? " WHERE c.title LIKE ?1 OR c.description LIKE ?1 OR c.tags LIKE ?1" : "") +
        " ORDER BY c.updated_at DESC;");
    // One bind serves all three conditions, since each refers to ?1. " net " becomes "%net%"; a %
    // or _ in the search text acts as a wildcard. Tags are matched within their JSON text.
    if (filtered) s.bind(1, "%" + strip(*search) + "%");
    const std::vector<int> positions = positions_of(s, kCaseColumns);
    // The counts are found by name because they follow c.*, whose number of columns depends on the
    // table.
    const int findings_col = s.column_index("findings_count");
    const int targets_col = s.column_index("targets_count");
    std::vector<Case> out;
    while (s.step()) {
        Case c = read_case(RowReader(s, positions));
        c.findings_count = static_cast<int>(s.integer(findings_col));
        c.targets_count = static_cast<int>(s.integer(targets_col));
        out.push_back(std::move(c));
    }
    return out;
}

bool DatabaseManager::update_case(const Case& c) {
    return write("Failed to update case: ", [&](CachedConnection& conn) {
        // Unlike save_case this creates no row and leaves created_at alone. The caller supplies
        // updated_at; it is not set here.
        Statement s = conn.prepare(
            "UPDATE cases SET title = ?, description = ?, tags = ?, scope_notes = ?, updated_at = ? WHERE id "
            "= ?;");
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
        // Foreign keys are switched on for the connection, so the schema's rules decide what
        // happens to rows that refer to the case.
        Statement s = conn.prepare("DELETE FROM cases WHERE id = ?;");
        s.bind(1, case_id).run();
    });
}

bool DatabaseManager::rename_case(const std::string& case_id, const std::string& new_title,
                                  const std::optional<std::string>& new_description) {
    return write("Failed to rename case " + case_id + ": ", [&](CachedConnection& conn) {
        const std::string now = utc_now_iso();
        // An absent description leaves the stored one alone, while an empty one replaces it with
        // an empty text.
        if (new_description) {
            Statement s =
                conn.prepare("UPDATE cases SET title = ?, description = ?, updated_at = ? WHERE id = ?;");
            s.bind(1, strip(new_title)).bind(2, strip(*new_description)).bind(3, now).bind(4, case_id).run();
        } else {
            Statement s = conn.prepare("UPDATE cases SET title = ?, updated_at = ? WHERE id = ?;");
            s.bind(1, strip(new_title)).bind(2, now).bind(3, case_id).run();
        }
    });
}

bool DatabaseManager::archive_case(const std::string& case_id) {
    std::optional<Case> c;
    // get_case reads outside write() and may throw, so its errors are caught here to keep the
    // promise of a plain false.
    try {
        c = get_case(case_id);
    } catch (const std::exception& e) {
        log().error(std::string("Failed to update case: ") + e.what());
        return false;
    }
    if (!c) return false;
    // A case that already has the tag is left untouched, so archiving it again does not move its
    // update time or its place in the list.
    if (std::any_of(c->tags.begin(), c->tags.end(), is_archive_tag)) return true;
    c->tags.push_back("archived");
    c->updated_at = utc_now_iso();
    // Writes the loaded case back as a whole, with the new tag and time as the only differences
    // made here.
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
    // Removes every spelling of the tag, and duplicates too. The case is saved even if none was
    // found, so its update time moves on in either event.
    std::erase_if(c->tags, is_archive_tag);
    c->updated_at = utc_now_iso();
    return update_case(*c);
}

// ---- Findings -------------------------------------------------------------

bool DatabaseManager::save_finding(const Finding& finding) {
    // Saving a finding again this way clears the seen times and hash that a batch stored earlier;
    // use save_findings_batch to keep them.
    return write("Failed to save finding: ", [&](CachedConnection& conn) {
        Upsert(conn, kSaveFinding).write([&](Statement& s) { bind_finding_base(s, finding); });
    });
}

int DatabaseManager::save_findings_batch(const std::vector<Finding>& findings) {
    // Returns before a transaction is opened, as there is nothing to write.
    if (findings.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save findings batch: ", [&](CachedConnection& conn) {
        // Created once outside the loop, so the whole batch shares two prepared statements and one
        // transaction.
        Upsert upsert(conn, kSaveFindingFull);
        for (const Finding& f : findings) {
            upsert.write([&](Statement& s) { bind_finding_full(s, f); });
            ++written;
        }
    });
    // The batch is all or nothing. If the fourth of five findings fails, three have been counted,
    // but the transaction was not committed and the answer is 0. Updated rows count like inserted
    // ones.
    return ok ? written : 0;
}

// Runs `read(statement, expected rows)` on a case's findings, newest first,
// narrowed to one category when it is given; the rows are counted first only
// for a reader that reserves room for them.
template <typename Read>
auto with_case_findings(CachedConnection& conn, const std::string& case_id,
                        const std::optional<std::string>& category, bool count_first, Read read) {
    // An empty category means all categories, just like an absent one.
    const bool by_category = category && !category->empty();
    const std::string where = by_category ? " WHERE case_id = ? AND category = ?" : " WHERE case_id = ?";
    // Used for the count and for the listing, so both statements are narrowed by the same values
    // in the same positions.
    const auto bind = [&](Statement& s) {
        s.bind(1, case_id);
        if (by_category) s.bind(2, *category);
    };
    std::int64_t expected = 0;
    // The count statement lives only in this block and is finished before the listing starts.
    if (count_first) {
        Statement c = conn.prepare("SELECT COUNT(*) FROM findings" + where + ";");
        bind(c);
        c.step();
        expected = c.integer(0);
    }
    Statement s = conn.prepare("SELECT * FROM findings" + where + " ORDER BY timestamp_utc DESC;");
    bind(s);
    // The reader runs while the statement is alive and must return its results by value; nothing
    // it returns may point into the statement.
    return read(s, expected);
}

std::vector<Finding> DatabaseManager::get_findings_for_case(const std::string& case_id,
                                                            const std::optional<std::string>& category) {
    // Counted first: reserving spares the growing vector its copies and its
    // doubled peak.
    return with_case_findings(connection(), case_id, category, true, [](Statement& s, std::int64_t expected) {
        return read_all(s, kFindingColumns, read_finding, expected);
    });
}

void DatabaseManager::pack_findings_for_case(const std::string& case_id, FindingList::Builder& out,
                                             const std::optional<std::string>& category) {
    // Rows go straight into the builder without a Finding being made for each, and without a
    // count, since no vector is reserved here.
    with_case_findings(connection(), case_id, category, false, [&](Statement& s, std::int64_t) {
        const std::vector<int> positions = positions_of(s, kFindingColumns);
        while (s.step()) {
            const StoredRow row = stored_row(RowReader(s, positions));
            // Must happen before the next step, because the row's texts are views of the current
            // one.
            out.add(row.texts, row.confidence, row.verification_status);
        }
    });
}

std::vector<Finding> DatabaseManager::get_findings_for_target(const std::string& target_value) {
    CachedConnection& conn = connection();
    // Count and listing are separate reads, so another thread may add rows in between. That does
    // no harm, as the number only sizes the vector.
    const std::int64_t expected =
        count(conn, "SELECT COUNT(*) FROM findings WHERE target_value = ?;", target_value);
    Statement s = conn.prepare("SELECT * FROM findings WHERE target_value = ? ORDER BY timestamp_utc DESC;");
    s.bind(1, target_value);
    return read_all(s, kFindingColumns, read_finding, expected);
}

// ---- Relationships --------------------------------------------------------

int DatabaseManager::save_relationships_batch(const std::vector<Relationship>& relationships) {
    if (relationships.empty()) return 0;
    // Counted inside the transaction but reported only after the commit, as in
    // save_findings_batch.
    int written = 0;
    const bool ok = write("Failed to save relationships: ", [&](CachedConnection& conn) {
        Upsert upsert(conn, kSaveRelationship);
        for (const Relationship& r : relationships) {
            upsert.write([&](Statement& s) { bind_relationship(s, r); });
            ++written;
        }
    });
    return ok ? written : 0;
}

std::vector<Relationship> DatabaseManager::get_relationships_for_case(const std::string& case_id) {
    // No order is requested, so callers must not rely on the sequence of the relationships.
    Statement s = connection().prepare("SELECT * FROM relationships WHERE case_id = ?;");
    s.bind(1, case_id);
    return read_all(s, kRelationshipColumns, read_relationship);
}

// ---- Statistics -----------------------------------------------------------

GlobalStats DatabaseManager::get_global_stats() {
    // One statement for all four counts makes them come from the same state of the database. The
    // result is a single row.
    Statement s = connection().prepare(
        "SELECT (SELECT COUNT(*) FROM cases), (SELECT COUNT(*) FROM findings), "
        "(SELECT COUNT(*) FROM relationships), (SELECT COUNT(*) FROM report_history);");
    s.step();
    // The values fill the struct by position, so the subqueries must keep the order of its fields.
    return GlobalStats{s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
}

// ---- Runs and observations ------------------------------------------------

std::string DatabaseManager::save_investigation_run(const InvestigationRun& run) {
    // The id returned below is the run's own and does not tell whether the write succeeded; a
    // failure is found in the log.
    write("Failed to save investigation run: ", [&](CachedConnection& conn) {
        Upsert(conn, kSaveRun).write([&](Statement& s) { bind_run(s, run); });
    });
    return run.id;
}

int DatabaseManager::save_run_observations_batch(const std::vector<RunObservation>& observations) {
    if (observations.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save run observations: ", [&](CachedConnection& conn) {
        bool current = false;
        {
            // Yields one row per column of the table. Finding observable_value among them tells
            // the current layout from the older one with six columns.
            Statement info(conn.db(), "PRAGMA table_info(run_observations);");
            const int name_col = info.column_index("name");
            while (info.step()) current = current || info.text(name_col) == "observable_value";
        }
        // The choice is made once per batch and must agree with the bind below, which sets
        // parameters 7 and 8 only for the current layout.
        Upsert upsert(conn, current ? kSaveObservation : kSaveObservationOld);
        Statement exists = conn.prepare("SELECT 1 FROM findings WHERE id = ?;");
        for (const RunObservation& o : observations) {
            // Only a finding that is already stored is linked.
            bool linked = false;
            // An observation whose finding is not in the table is stored all the same, with a null
            // link.
            if (o.finding_id && !o.finding_id->empty()) {
                // Reset before the bind because the statement was stepped for an earlier row, and
                // again after the step so that no read stays open during the upsert.
                exists.reset();
                exists.bind(1, *o.finding_id);
                linked = exists.step();
                exists.reset();
            }
            upsert.write([&](Statement& s) {
                s.bind(1, o.id).bind(2, o.run_id);
                if (linked) {
                    s.bind(3, *o.finding_id);
                } else {
                    // The null is bound explicitly because a reset in SQLite does not clear
                    // parameters; otherwise the finding id of the previous observation could
                    // remain in place.
                    s.bind_null(3);
                }
                s.bind(4, o.observable_key).bind(5, o.observed_at).bind(6, to_value(o.delta_status));
                // The statement for the older layout has only six parameters, so binding a seventh
                // would be out of range.
                if (current) s.bind(7, o.observable_value).bind(8, o.observation_hash);
            });
            ++written;
        }
    });
    return ok ? written : 0;
}

std::vector<InvestigationRun> DatabaseManager::get_investigation_runs_for_target(
    const std::string& target_normalized, int limit) {
    // Times are compared as text, which gives the order in time as long as all have the same ISO
    // format. process_run_findings relies on the newest run coming first.
    Statement s = connection().prepare(
        "SELECT * FROM investigation_runs WHERE target_normalized = ? ORDER BY started_at DESC LIMIT ?;");
    s.bind(1, target_normalized).bind(2, limit);
    return read_all(s, kRunColumns, read_run);
}

std::optional<InvestigationRun> DatabaseManager::get_investigation_run(const std::string& run_id) {
    Statement s = connection().prepare("SELECT * FROM investigation_runs WHERE id = ?;");
    s.bind(1, run_id);
    return read_one(s, kRunColumns, read_run);
}

std::vector<RunObservation> DatabaseManager::get_run_observations(const std::string& run_id) {
    // Without an ORDER BY the rows come as SQLite finds them, and the missing entries of a
    // comparison follow that sequence.
    Statement s = connection().prepare("SELECT * FROM run_observations WHERE run_id = ?;");
    s.bind(1, run_id);
    return read_all(s, kObservationColumns, read_observation);
}

std::vector<InvestigationRun> DatabaseManager::list_recent_runs(int limit) {
    Statement s = connection().prepare("SELECT * FROM investigation_runs ORDER BY started_at DESC LIMIT ?;");
    s.bind(1, limit);
    return read_all(s, kRunColumns, read_run);
}

std::vector<InvestigationRun> DatabaseManager::list_identity_runs(const std::optional<std::string>& case_id,
                                                                  int limit) {
    CachedConnection& conn = connection();
    // Only an absent case id selects all cases. An empty one is bound as it is, unlike in the
    // listings that use Filters.
    if (case_id) {
        Statement s =
            conn.prepare(std::string("SELECT * FROM investigation_runs WHERE case_id = ? AND ") +
                         kIdentityTest + " OR length(target_raw) < 32) ORDER BY started_at DESC LIMIT ?;");
        // Within a case, a raw target under 32 characters is enough. A run for an 11-character
        // target of another type and without "@" is listed here, but not by the query across all
        // cases.
        s.bind(1, *case_id).bind(2, limit);
        return read_all(s, kRunColumns, read_run);
    }
    Statement s = conn.prepare(std::string("SELECT * FROM investigation_runs WHERE ") + kIdentityTest +
                               ") ORDER BY started_at DESC LIMIT ?;");
    s.bind(1, limit);
    return read_all(s, kRunColumns, read_run);
}

// ---- Correlations ---------------------------------------------------------

bool DatabaseManager::save_correlation(const EntityCorrelation& correlation) {
    return write("Failed to save entity correlation: ", [&](CachedConnection& conn) {
        // The Upsert is a temporary for a single row; its statements stay in the connection's
        // cache for the next save.
        Upsert(conn, kSaveCorrelation).write([&](Statement& s) { bind_correlation(s, correlation); });
    });
}

bool DatabaseManager::update_correlation_status(const std::string& correlation_id, const std::string& status,
                                                const std::optional<std::string>& notes) {
    return write("Failed to update correlation status: ", [&](CachedConnection& conn) {
        // COALESCE keeps the stored notes when none are given, while an empty text replaces them.
        // The review time is set on each call, whatever the status.
        Statement s = conn.prepare(
            "UPDATE entity_correlations SET status = ?, reviewed_at = ?, "
            "reviewer_notes = COALESCE(?, reviewer_notes) WHERE id = ?;");
        s.bind(1, status).bind(2, utc_now_iso()).bind(3, notes).bind(4, correlation_id).run();
    });
}

std::vector<EntityCorrelation> DatabaseManager::get_correlations_for_case(
    const std::optional<std::string>& case_id, const std::optional<std::string>& status) {
    // With both filters absent or empty the correlations of all cases are returned. The bind order
    // follows the order of the two add calls.
    Filters filters;
    filters.add("case_id = ?", case_id);
    filters.add("status = ?", status);
    // Strongest first; among equal scores the newest comes first.
    Statement s = connection().prepare("SELECT * FROM entity_correlations" + filters.where +
                                       " ORDER BY confidence_score DESC, created_at DESC;");
    filters.bind(s);
    return read_all(s, kCorrelationColumns, read_correlation);
}

// ---- Evidence documents ---------------------------------------------------

bool DatabaseManager::save_evidence_document(const EvidenceDocument& doc) {
    return write("Failed to save evidence document: ", [&](CachedConnection& conn) {
        // Saving a document under an existing id updates its row in place, raw text included.
        Upsert(conn, kSaveDocument).write([&](Statement& s) { bind_document(s, doc); });
    });
}

std::vector<EvidenceDocument> DatabaseManager::get_evidence_documents(
    const std::optional<std::string>& case_id) {
    // Without a case id the documents of all cases are listed.
    Filters filters;
    filters.add("case_id = ?", case_id);
    Statement s = connection().prepare("SELECT * FROM evidence_documents" + filters.where +
                                       " ORDER BY imported_at DESC;");
    filters.bind(s);
    return read_all(s, kDocumentColumns, read_document);
}

std::optional<EvidenceDocument> DatabaseManager::get_evidence_document(const std::string& doc_id) {
    Statement s = connection().prepare("SELECT * FROM evidence_documents WHERE id = ?;");
    s.bind(1, doc_id);
    return read_one(s, kDocumentColumns, read_document);
}

// ---- Pivot candidates -----------------------------------------------------

int DatabaseManager::save_pivot_candidates_batch(const std::vector<PivotCandidate>& candidates) {
    if (candidates.empty()) return 0;
    int written = 0;
    const bool ok = write("Failed to save pivot candidates: ", [&](CachedConnection& conn) {
        // One pair of statements for the whole batch, as with findings: either all candidates are
        // stored or none.
        Upsert upsert(conn, kSavePivot);
        for (const PivotCandidate& p : candidates) {
            upsert.write([&](Statement& s) { bind_pivot(s, p); });
            ++written;
        }
    });
    return ok ? written : 0;
}

bool DatabaseManager::update_pivot_candidate_status(const std::string& candidate_id,
                                                    const std::string& status) {
    return write("Failed to update pivot status: ", [&](CachedConnection& conn) {
        // The status is stored as the given text; it is turned into a member only when read_pivot
        // reads the row.
        Statement s = conn.prepare("UPDATE pivot_candidates SET status = ? WHERE id = ?;");
        s.bind(1, status).bind(2, candidate_id).run();
    });
}

std::vector<PivotCandidate> DatabaseManager::get_pivot_candidates(const std::optional<std::string>& case_id,
                                                                  const std::optional<std::string>& status) {
    Filters filters;
    filters.add("case_id = ?", case_id);
    filters.add("status = ?", status);
    // Candidates closest to the starting target come first, and within one depth the newest.
    Statement s = connection().prepare("SELECT * FROM pivot_candidates" + filters.where +
                                       " ORDER BY depth_level ASC, created_at DESC;");
    filters.bind(s);
    return read_all(s, kPivotColumns, read_pivot);
}

// ---- Saved searches -------------------------------------------------------

bool DatabaseManager::save_saved_search(const std::string& search_id,
                                        const std::optional<std::string>& case_id, const std::string& title,
                                        const std::string& search_mode, const std::string& query_string,
                                        const std::optional<std::string>& filters_json,
                                        const std::optional<std::string>& selected_providers,
                                        std::int64_t results_count) {
    const auto or_default = [](const std::optional<std::string>& text, const char* fallback) {
        // Gives the filters "{}" and the providers "[]" when absent or empty, so both columns hold
        // a JSON text.
        return text && !text->empty() ? *text : std::string(fallback);
    };
    return write("Failed to save search: ", [&](CachedConnection& conn) {
        const std::string now = utc_now_iso();
        Upsert(conn, kSaveSearch).write([&](Statement& s) {
            s.bind(1, search_id)
                .bind(2, case_id)
                .bind(3, title)
                .bind(4, search_mode)
                .bind(5, query_string)
                .bind(6, or_default(filters_json, "{}"))
                .bind(7, or_default(selected_providers, "[]"))
                .bind(8, results_count)
                .bind(9, now)
                .bind(10, now);
        });
    });
}

bool DatabaseManager::delete_saved_search(const std::string& search_id) {
    // Deleting an id that does not exist is no error and gives true.
    return write("Failed to delete saved search " + search_id + ": ", [&](CachedConnection& conn) {
        Statement s = conn.prepare("DELETE FROM saved_searches WHERE id = ?;");
        s.bind(1, search_id).run();
    });
}

std::vector<json> DatabaseManager::list_saved_searches(const std::optional<std::string>& case_id,
                                                       const std::optional<std::string>& search_mode) {
    // Building the query and reading the rows are both covered, so a failure halfway also gives an
    // empty list and not the rows read so far.
    try {
        Filters filters;
        filters.add("case_id = ?", case_id);
        filters.add("search_mode = ?", search_mode);
        Statement s = connection().prepare("SELECT * FROM saved_searches" + filters.where +
                                           " ORDER BY updated_at DESC;");
        filters.bind(s);
        std::vector<json> out;
        const int n = s.column_count();
        while (s.step()) {
            json row = json::object();
            // The keys are the table's own column names, so a column added to the table appears in
            // the result without a change here.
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
        // An absent list and an empty one are both stored as [].
        return items ? dump_json(string_array(*items)) : std::string("[]");
    };
    return write("Failed to add analyst note: ", [&](CachedConnection& conn) {
        const std::string now = utc_now_iso();
        // A plain INSERT and no upsert: this call is for new notes and does not overwrite a stored
        // one.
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
        // As with searches, true only means that the statement ran; the note need not have
        // existed.
        Statement s = conn.prepare("DELETE FROM analyst_notes WHERE id = ?;");
        s.bind(1, note_id).run();
    });
}

std::vector<json> DatabaseManager::list_analyst_notes(const std::string& case_id) {
    try {
        Statement s =
            connection().prepare("SELECT * FROM analyst_notes WHERE case_id = ? ORDER BY created_at DESC;");
        s.bind(1, case_id);
        std::vector<json> out;
        const int n = s.column_count();
        while (s.step()) {
            json row = json::object();
            for (int i = 0; i < n; ++i) {
                const std::string name = s.column_name(i);
                // These three columns hold JSON arrays and are parsed, so the caller gets lists
                // instead of text; the others keep their stored type. One invalid list throws and
                // leaves the whole listing empty.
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
    // The transaction is opened here and not through write(), so errors reach the caller instead
    // of the log.
    storage::WriteTransaction tx(conn.db());
    {
        // The inner block ends the statement before the commit below.
        Statement s = conn.prepare(
            "INSERT INTO report_history (id, case_id, export_format, file_path, findings_count, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?);");
        // The id is made here and not returned, so a caller cannot refer to the entry through this
        // call.
        s.bind(1, new_uuid4())
            .bind(2, case_id)
            .bind(3, export_format)
            .bind(4, file_path)
            .bind(5, findings_count)
            .bind(6, utc_now_iso())
            .run();
    }
    // Reached only if the insert did not throw; without it the entry is not kept.
    tx.commit();
}

}  // namespace tz
