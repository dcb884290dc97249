#pragma once
// Internal helpers of app/storage around the SQLite C API. Only the storage
// sources include this header; everything else goes through DatabaseManager.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/storage/database_error.h"

namespace tz::storage {

// Throws DatabaseError with the connection's message unless rc is one of the
// success codes.
void check(sqlite3* db, int rc);

// Opens (creating if needed) a read-write connection with the given busy
// time-out, through the named file layer (the default one when null); throws
// DatabaseError on failure (the handle is closed then).
sqlite3* open_connection(const std::string& path, int busy_timeout_ms, bool create = true,
                         const char* vfs = nullptr);

// Runs SQL text of one or more statements without parameters.
void exec(sqlite3* db, const char* sql);

// One prepared statement with bound parameters (1-based) and column access.
// Owns its handle unless it was borrowed from a cache (then reset on release).
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(sqlite3* db, sqlite3_stmt* borrowed);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind_null(int index);

    // True while a row is available; false when done. Throws on error.
    bool step();
    // Steps to completion (statements returning no rows).
    void run();
    void reset();

    int column_count() const;
    std::string column_name(int col) const;
    // -1 when the statement has no such column.
    int column_index(std::string_view name) const;
    bool is_null(int col) const;
    std::string text(int col) const;  // "" for null
    // The column's text in SQLite's own buffer, valid until the next step.
    std::string_view view(int col) const;
    std::optional<std::string> optional_text(int col) const;
    // As view; nothing for null.
    std::optional<std::string_view> optional_view(int col) const;
    std::int64_t integer(int col) const;
    double real(int col) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_;
};

// A write transaction begun IMMEDIATE (so the busy time-out covers the wait
// for the write lock); rolled back on destruction unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    sqlite3* db_;
    bool open_ = true;
};

}  // namespace tz::storage
