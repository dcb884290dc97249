#pragma once
// Shared pieces of the storage tests: a temporary data directory per test and
// a raw SQLite connection that only the tests open, to look at or damage the
// database behind the store's back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/models/finding.h"

namespace tz::test {

class RawDb {
public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql);
    std::int64_t scalar(const std::string& sql);
    std::string text(const std::string& sql);                 // first column of the first row
    std::vector<std::string> column(const std::string& sql);  // first column of every row
    std::vector<std::string> columns_of(const std::string& table);
    std::vector<std::string> tables();
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class StorageTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    std::string db_path() const { return dir_.path().toStdString() + "/cases.db"; }
    std::filesystem::path backups_dir() const {
        return std::filesystem::path(dir_.path().toStdString()) / "backups";
    }
    std::vector<std::filesystem::path> backups() const;
    // A directory holding only the first schema script (an "old" database's schema).
    std::string first_script_only_dir() const;
};

Case make_case(const std::string& title, std::vector<std::string> tags = {});
Finding make_test_finding(const std::string& case_id, int n);

}  // namespace tz::test
