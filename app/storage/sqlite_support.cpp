/*
 * Wraps the SQLite C API so that failures surface as DatabaseError and cleanup follows scope. A
 * caller opens a connection, which it must close itself, then runs plain SQL through exec or
 * prepares a Statement, binds its parameters and steps through the rows, whose columns count from
 * 0. A WriteTransaction brackets such work on the same connection. Connections are opened without
 * SQLite's own mutex, so two threads must not use one connection or its statements at the same
 * time.
 */
#include "app/storage/sqlite_support.h"

#include <string>

namespace tz::storage {

void check(sqlite3* db, int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    // The connection only remembers its latest error, so check has to follow the failing call
    // directly. Without a connection the general text for the code is used.
    throw DatabaseError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

sqlite3* open_connection(const std::string& path, int busy_timeout_ms, bool create, const char* vfs) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        // The message is copied first because its text belongs to that handle.
        sqlite3_close_v2(db);
        throw DatabaseError("unable to open database file " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, busy_timeout_ms);
    return db;
}

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw DatabaseError(message);
    }
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), owned_(true) {
    // The length is passed along, so the text needs no terminating zero. Only the first statement
    // in it is compiled.
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

Statement::Statement(sqlite3* db, sqlite3_stmt* borrowed) : db_(db), stmt_(borrowed), owned_(false) {}

Statement::~Statement() {
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        // Resetting ends a read still in progress but keeps the bound values, so these are cleared
        // separately before the next borrower gets the statement.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
    // first step.
    check(db_,
          sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement's own error text: sqlite3_reset returns the same code and
    // keeps the message on the connection.
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DatabaseError(message);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
    const char* name = sqlite3_column_name(stmt_, col);
    return name ? name : "";
}

// Compares exactly, case included, and the first match wins: for "SELECT id, name", "name" gives 1
// and "Name" gives -1.
int Statement::column_index(std::string_view name) const {
    const int n = column_count();
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(stmt_, i);
        if (c && name == c) return i;
    }
    return -1;
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string Statement::text(int col) const { return std::string(view(col)); }

std::string_view Statement::view(int col) const {
    // The text is fetched before the byte count, because fetching may convert the value: an
    // integer 42 becomes "42" with length 2.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return {};
    return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string_view> Statement::optional_view(int col) const {
    // Only a null gives no text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (!p) return std::nullopt;
    return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::optional_text(int col) const {
    // A negative index gives no value, so the -1 of column_index can be passed straight in.
    if (col < 0 || is_null(col)) return std::nullopt;
    return text(col);
}

std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

// If BEGIN fails, the constructor throws and the destructor never runs, so no rollback is sent for
// a transaction that did not start.
WriteTransaction::WriteTransaction(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE;"); }

WriteTransaction::~WriteTransaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
    // When COMMIT throws, open_ is still true and the destructor rolls back.
    exec(db_, "COMMIT;");
    open_ = false;
}

}  // namespace tz::storage
