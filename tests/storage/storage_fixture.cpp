/*
 * Gives the storage tests a plain SQLite connection beside the store's own, along with paths,
 * schema scripts and sample records to work on. Queries go through one function that returns the
 * first column as text, and the single-value and number forms build on it. A failed open,
 * statement or query throws std::runtime_error with SQLite's message, which ends the test that
 * caused it.
 */
#include "tests/storage/storage_fixture.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace tz::test {

RawDb::RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    // Waits up to 30 seconds for a lock held by the store's connection instead of failing at once
    // as busy.
    sqlite3_busy_timeout(db_, 30000);
}

RawDb::~RawDb() { sqlite3_close(db_); }

void RawDb::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied first because SQLite allocated the buffer and the next line frees
        // it.
        const std::string message = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(message);
    }
}

std::vector<std::string> RawDb::column(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // A NULL becomes "<null>", so a test can tell it from an empty string.
        out.push_back(p ? p : "<null>");
    }
    // Finalizing before the check frees the statement on the error path too; rc still holds the
    // last step's result.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return out;
}

std::string RawDb::text(const std::string& sql) {
    const auto rows = column(sql);
    if (rows.empty()) throw std::runtime_error("no row: " + sql);
    return rows.front();
}

std::int64_t RawDb::scalar(const std::string& sql) { return std::stoll(text(sql)); }

std::vector<std::string> RawDb::columns_of(const std::string& table) {
    std::vector<std::string> names;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, ("PRAGMA table_info(" + table + ");").c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    sqlite3_finalize(stmt);
    return names;
}

std::vector<std::string> RawDb::tables() {
    return column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
}

std::vector<std::filesystem::path> StorageTest::backups() const {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(backups_dir())) return out;
    for (const auto& entry : std::filesystem::directory_iterator(backups_dir())) out.push_back(entry.path());
    // Directory iteration has no fixed order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string StorageTest::first_script_only_dir() const {
    const std::string old_dir = dir_.path().toStdString() + "/old_migrations";
    std::filesystem::create_directories(old_dir);
    QFile::copy(":/app/migrations/001_initial_schema.sql",
                QString::fromStdString(old_dir + "/001_initial_schema.sql"));
    return old_dir;
}

Case make_case(const std::string& title, std::vector<std::string> tags) {
    Case c;
    c.title = title;
    c.tags = std::move(tags);
    return c;
}

Finding make_test_finding(const std::string& case_id, int n) {
    Finding f;
    f.case_id = case_id;
    f.target_value = "example.test";
    f.category = "DNS Infrastructure";
    f.title = "A Record " + std::to_string(n);
    f.summary_value = "192.0.2." + std::to_string(n % 250);
    f.raw_data = json{{"record_type", "A"}, {"ttl", 300}, {"n", n}};
    f.provider = "DNS Resolver";
    f.source_url = "dns://example.test";
    return make_finding(std::move(f));
}

}  // namespace tz::test
