// Schema scripts, the migration runner and the pre-migration backup.
#include "app/storage/migrations.h"

#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <regex>

#include "app/storage/database.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/log_capture.h"

namespace tz::test {
namespace {

namespace fs = std::filesystem;

// The built-in scripts in the order they are applied. Tests compare it with the recorded versions
// and use it to copy the scripts, so a new built-in script must be added here.
const std::vector<std::string> kScripts = {"001_initial_schema.sql", "002_temporal_columns.sql"};

// Creates missing parent directories and replaces a file that exists, which lets a test rewrite a
// script between two runs.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

using MigrationsTest = StorageTest;

TEST_F(MigrationsTest, FirstStartCreatesEveryTableAndRecordsEveryScript) {
    // Set up before the store opens, because the migration messages checked at the end are logged
    // during that opening.
    LogCapture logs;
    { DatabaseManager db(db_path()); }

    RawDb raw(db_path());
    // The names come back sorted, so the expected list is alphabetical. It includes
    // schema_migrations, where the runner records what it has applied.
    EXPECT_EQ(raw.tables(),
              (std::vector<std::string>{"analyst_notes", "cases", "entity_correlations", "evidence_documents",
                                        "findings", "investigation_runs", "pivot_candidates", "relationships",
                                        "report_history", "run_observations", "saved_searches",
                                        "schema_migrations", "targets"}));
    EXPECT_EQ(raw.columns_of("findings"),
              (std::vector<std::string>{"id", "case_id", "target_id", "target_value", "category", "title",
                                        "summary_value", "raw_data", "provider", "source_url",
                                        "timestamp_utc", "confidence", "verification_status", "limitations",
                                        "first_seen_utc", "last_seen_utc", "observation_hash"}));
    EXPECT_EQ(raw.columns_of("run_observations"),
              (std::vector<std::string>{"id", "run_id", "finding_id", "observable_key", "observed_at",
                                        "delta_status", "observable_value", "observation_hash"}));
    EXPECT_EQ(
        raw.columns_of("saved_searches"),
        (std::vector<std::string>{"id", "case_id", "title", "search_mode", "query_string", "filters_json",
                                  "selected_providers", "results_count", "created_at", "updated_at"}));
    EXPECT_EQ(
        raw.columns_of("analyst_notes"),
        (std::vector<std::string>{"id", "case_id", "author", "title", "body", "tags", "attached_finding_ids",
                                  "attached_urls", "created_at", "updated_at"}));
    EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY version;"), kScripts);
    // The time must be UTC with the offset written as +00:00, so a trailing Z would fail. A
    // fraction may be absent, but if present it has exactly six digits.
    EXPECT_TRUE(std::regex_match(raw.text("SELECT applied_at FROM schema_migrations LIMIT 1;"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")));
    EXPECT_TRUE(backups().empty()) << "no file existed, so nothing is copied";
    EXPECT_TRUE(logs.contains("Applying database migration: 001_initial_schema.sql"));
    EXPECT_TRUE(logs.contains("Successfully applied migration: 002_temporal_columns.sql"));
}

// The first opening creates the schema and one case, and the second finds a file with content.
// That second opening must copy the file although no script is pending.
TEST_F(MigrationsTest, SecondOpenMakesOneBackupCopyAndAppliesNothing) {
    {
        DatabaseManager db(db_path());
        ASSERT_TRUE(db.save_case(make_case("Kept")));
    }
    // Joins each version with its time of application, so a script that was recorded again would
    // change the string even if the list of versions stayed the same.
    const std::string applied_before =
        RawDb(db_path()).text("SELECT group_concat(version || applied_at) FROM schema_migrations;");

    LogCapture logs;
    { DatabaseManager db(db_path()); }

    const auto copies = backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(),
                                 std::regex(R"(cases_pre_migration_\d{8}_\d{6}\.db)")));
    EXPECT_TRUE(logs.contains("Created pre-migration database backup: " + copies[0].string()));
    for (const auto& m : logs.messages()) EXPECT_EQ(m.find("Applying"), std::string::npos) << m;
    EXPECT_EQ(RawDb(db_path()).text("SELECT group_concat(version || applied_at) FROM schema_migrations;"),
              applied_before);

    RawDb copy(copies[0].string());
    EXPECT_EQ(copy.text("SELECT title FROM cases;"), "Kept");
    // WAL mode is stored in the database file itself, so a copy still in that mode would answer
    // "wal" here and could keep rows in a second file.
    EXPECT_EQ(copy.text("PRAGMA journal_mode;"), "delete") << "the copy is one self-contained file";
}

// A file of zero bytes is a valid empty database to SQLite. It exists but holds nothing worth
// copying, so it is treated like a first start.
TEST_F(MigrationsTest, EmptyDatabaseFileGetsNoBackupAndIsMigrated) {
    { std::ofstream(db_path()).flush(); }
    ASSERT_EQ(fs::file_size(db_path()), 0u);
    EXPECT_TRUE(run_migrations(db_path()));
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(RawDb(db_path()).column("SELECT version FROM schema_migrations ORDER BY version;"), kScripts);
}

// Builds a database with the first script alone, adds rows, then opens it through the store, which
// has to apply just the second script.
TEST_F(MigrationsTest, OldDatabaseIsBroughtToTheCurrentSchemaKeepingItsRows) {
    ASSERT_TRUE(run_migrations(db_path(), first_script_only_dir()));
    {
        RawDb raw(db_path());
        ASSERT_EQ(raw.columns_of("findings").size(), 14u);
        // Written with raw SQL that names only columns of the first schema, since the columns of
        // the second script don't exist yet.
        raw.exec(
            "INSERT INTO cases (id, title, created_at, updated_at) VALUES ('c1', 'Old', 't', 't');"
            "INSERT INTO findings (id, case_id, target_value, category, title, summary_value, provider, "
            "timestamp_utc, confidence, verification_status) VALUES ('f1', 'c1', 'x.test', 'general', 'A', "
            "'1', 'p', '2020-01-01T00:00:00+00:00', 'High (Cryptographic / Direct Handshake)', 'Verified');");
    }

    DatabaseManager db(db_path());
    RawDb raw(db_path());
    EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY version;"), kScripts);
    // The second script adds three columns to findings, taking it from the 14 checked above to 17.
    EXPECT_EQ(raw.columns_of("findings").size(), 17u);
    EXPECT_EQ(raw.columns_of("run_observations").size(), 8u);
    // The single copy comes from opening the store. The earlier run started without a file and had
    // nothing to copy.
    EXPECT_EQ(backups().size(), 1u);
    const auto findings = db.get_findings_for_case("c1");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "A");
    // A row from before the second script has no value in the added column, and the store reads
    // that as an absent optional.
    EXPECT_FALSE(findings[0].first_seen_utc.has_value());
}

// Shows that each script is a transaction of its own: the first stays applied, the second is
// undone as a whole and the third isn't reached.
TEST_F(MigrationsTest, FailingScriptLeavesNothingOfItselfAndIsRetriedNextTime) {
    const fs::path scripts = fs::path(dir_.path().toStdString()) / "scripts";
    write_text(scripts / "001_a.sql", "CREATE TABLE one (id TEXT PRIMARY KEY);");
    // The first two statements succeed before the third fails, so there is a new table and a new
    // column to roll back.
    write_text(scripts / "002_b.sql",
               "CREATE TABLE two (id TEXT PRIMARY KEY);\n"
               "ALTER TABLE one ADD COLUMN extra TEXT;\n"
               "INSERT INTO missing_table VALUES (1);\n");
    write_text(scripts / "003_c.sql", "CREATE TABLE three (id TEXT PRIMARY KEY);");

    {
        LogCapture logs;
        EXPECT_FALSE(run_migrations(db_path(), scripts.string()));
        EXPECT_EQ(logs.messages(LogLevel::Error),
                  std::vector<std::string>{"Failed to execute migrations: no such table: missing_table"});
    }
    {
        RawDb raw(db_path());
        // Table one is kept because its script was committed before the failure. Table two was
        // rolled back, and three is absent because the run stops at the failing script.
        EXPECT_EQ(raw.tables(), (std::vector<std::string>{"one", "schema_migrations"}));
        EXPECT_EQ(raw.columns_of("one"), std::vector<std::string>{"id"});
        EXPECT_EQ(raw.column("SELECT version FROM schema_migrations;"),
                  std::vector<std::string>{"001_a.sql"});
    }

    write_text(scripts / "002_b.sql",
               "CREATE TABLE two (id TEXT PRIMARY KEY);\nALTER TABLE one ADD COLUMN extra TEXT;\n");
    // Success here also proves the rollback: a leftover table two or column extra would make the
    // script fail again. The first script isn't repeated, as creating table one twice would be an
    // error.
    EXPECT_TRUE(run_migrations(db_path(), scripts.string()));
    RawDb raw(db_path());
    EXPECT_EQ(raw.tables(), (std::vector<std::string>{"one", "schema_migrations", "three", "two"}));
    EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY version;"),
              (std::vector<std::string>{"001_a.sql", "002_b.sql", "003_c.sql"}));
}

TEST_F(MigrationsTest, ScriptsAreOnlySqlFilesOfTheDirectoryInNameOrder) {
    const fs::path scripts = fs::path(dir_.path().toStdString()) / "scripts";
    // Applied in name order, the second script depends on the first.
    write_text(scripts / "10_second.sql", "ALTER TABLE t ADD COLUMN b TEXT;");
    write_text(scripts / "09_first.sql", "CREATE TABLE t (id TEXT PRIMARY KEY);");
    write_text(scripts / "notes.txt", "CREATE TABLE never (id TEXT);");
    // The extension is matched by case, so .SQL doesn't count as a script.
    write_text(scripts / "UPPER.SQL", "CREATE TABLE never_upper (id TEXT);");
    // Here sub.sql is a directory with a script-like name. It must neither be run as a script nor
    // be searched for more.
    write_text(scripts / "sub.sql" / "inner.sql", "CREATE TABLE never_inner (id TEXT);");

    EXPECT_TRUE(run_migrations(db_path(), scripts.string()));
    RawDb raw(db_path());
    EXPECT_EQ(raw.tables(), (std::vector<std::string>{"schema_migrations", "t"}));
    // Sorting by rowid gives the order in which the scripts were recorded. Sorting by version
    // would return the same list even if they had run the wrong way round.
    EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY rowid;"),
              (std::vector<std::string>{"09_first.sql", "10_second.sql"}));
}

// A missing directory is a failure with a warning, while an existing one without scripts counts as
// success with an info message. Either way the run ends before the database file is created.
TEST_F(MigrationsTest, MissingOrEmptyDirectory) {
    struct Row {
        const char* name;
        bool create_dir;
        bool expected;
        LogLevel level;
        std::string message;
    };
    const std::string missing = dir_.path().toStdString() + "/absent";
    const std::string empty = dir_.path().toStdString() + "/empty";
    const std::vector<Row> rows = {
        {"missing", false, false, LogLevel::Warning, "Migrations directory does not exist: " + missing},
        {"empty", true, true, LogLevel::Info, "No migration files found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = row.create_dir ? empty : missing;
        if (row.create_dir) fs::create_directories(dir);
        const std::string path = dir_.path().toStdString() + "/" + row.name + ".db";
        LogCapture logs;
        EXPECT_EQ(run_migrations(path, dir), row.expected);
        EXPECT_EQ(logs.messages(row.level), std::vector<std::string>{row.message});
        EXPECT_FALSE(fs::exists(path)) << "nothing is opened or created";
    }
}

TEST_F(MigrationsTest, FailedBackupIsLoggedAndMigrationStillRuns) {
    { DatabaseManager db(db_path()); }
    // A plain file at this path keeps the directory from being created, so every backup attempt in
    // this test fails.
    write_text(backups_dir(), "a file where the backups directory belongs");
    // A newer script appears: it must still be applied although no copy can be made.
    const std::string scripts = dir_.path().toStdString() + "/scripts";
    fs::create_directories(scripts);
    // The copies keep their names, so the runner finds both already recorded and only the third
    // script is pending.
    for (const auto& name : kScripts)
        QFile::copy(QString::fromStdString(":/app/migrations/" + name),
                    QString::fromStdString(scripts + "/" + name));
    write_text(fs::path(scripts) / "003_more.sql", "CREATE TABLE more (id TEXT PRIMARY KEY);");

    LogCapture logs;
    EXPECT_FALSE(backup_database_before_migration(db_path()).has_value());
    EXPECT_TRUE(run_migrations(db_path(), scripts));
    const auto errors = logs.messages(LogLevel::Error);
    // One error comes from the direct backup call and one from the backup that run_migrations
    // tries itself.
    ASSERT_EQ(errors.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix and leaves the cause after it open.
    EXPECT_EQ(errors[0].rfind("Failed to create pre-migration backup: ", 0), 0u) << errors[0];
    EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM schema_migrations;"), 3);
}

TEST_F(MigrationsTest, FailedCopyLeavesNoFileBehind) {
    // With 8192 bytes the file is neither missing nor empty, so a copy is really attempted and
    // then fails on the content.
    write_text(db_path(), std::string(8192, 'x'));  // not a database
    LogCapture logs;
    EXPECT_FALSE(backup_database_before_migration(db_path()).has_value());
    const auto errors = logs.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to create pre-migration backup: ", 0), 0u) << errors[0];
    EXPECT_TRUE(backups().empty()) << "a broken copy must not look like a backup";
}

TEST_F(MigrationsTest, BackupOfMissingFileIsNothing) {
    EXPECT_FALSE(backup_database_before_migration(db_path()).has_value());
    EXPECT_FALSE(fs::exists(backups_dir()));
}

// A database of a few megabytes, part of it still in the write-ahead log,
// is copied whole: the copy's pages are written in gathered runs, so this
// crosses many of them.
TEST_F(MigrationsTest, BackupOfALargerDatabaseHoldsEveryRowAndItsLog) {
    DatabaseManager db(db_path());
    const Case c = make_case("Large");
    ASSERT_TRUE(db.save_case(c));
    std::vector<Finding> findings;
    for (int n = 0; n < 3000; ++n) {
        Finding f = make_test_finding(c.id, n);
        // The padding runs from 200 to 899 characters and starts over every 700 rows: n = 699
        // gives 899 and n = 700 gives 200 again. Rows of uneven length fill the pages differently.
        f.raw_data["padding"] = std::string(static_cast<std::size_t>(200 + n % 700), 'x');
        findings.push_back(std::move(f));
    }
    ASSERT_EQ(db.save_findings_batch(findings), 3000);
    // The store must stay open until the copy is made. Closing the last connection would normally
    // move the log into the main file and remove it, and the log would go untested.
    ASSERT_GT(fs::file_size(db_path() + "-wal"), 0u) << "rows still in the log";

    const auto copy = backup_database_before_migration(db_path());
    ASSERT_TRUE(copy.has_value());
    // Reduces the table to one string of row count, total length and joined content. The inner
    // query sorts by id so that both files join their rows in the same order.
    const std::string rows =
        "SELECT count(*) || ':' || sum(length(raw_data)) || ':' || "
        "group_concat(id || title || raw_data, '|') FROM (SELECT * FROM findings ORDER BY id);";
    RawDb copied(*copy);
    EXPECT_EQ(copied.text("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(copied.text(rows), RawDb(db_path()).text(rows));
    // The shift gives 2 * 1,048,576 = 2,097,152 bytes, so the copy has to be larger than two
    // mebibytes.
    EXPECT_GT(fs::file_size(*copy), 2u << 20);
}

TEST_F(MigrationsTest, BackupKeepsModeAndModificationTime) {
    { DatabaseManager db(db_path()); }
    fs::permissions(db_path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // Read after the store has closed, since closing can still write to the file and change its
    // time.
    const auto mtime = fs::last_write_time(db_path());
    const auto copy = backup_database_before_migration(db_path());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(fs::status(*copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::last_write_time(*copy), mtime);
}

}  // namespace
}  // namespace tz::test
