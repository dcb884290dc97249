#pragma once
// Schema migration runner of the case database. The scripts are compiled into
// the program as Qt resources (":/app/migrations/NNN_name.sql") and applied
// once each, in ascending order of file name, each with its version row in
// one transaction; applied scripts are recorded in `schema_migrations`.
#include <optional>
#include <string>

namespace tz {

// The resource directory of the compiled-in scripts, ":/app/migrations".
std::string get_migrations_dir();

// Copies the database to "backups/cases_pre_migration_{%Y%m%d_%H%M%S}.db"
// beside the database file (for the case database that is the `backups`
// directory of the data directory), through SQLite's online backup, so data
// still held in the write-ahead log is part of the copy. Returns the copy's
// path, or nothing when there is no database file or the copy failed.
std::optional<std::string> backup_database_before_migration(const std::string& db_path);

// Applies the pending scripts of `migrations_dir` (the compiled-in ones unless
// a test names another directory) after a backup copy of a non-empty
// database. True when there is no script or every pending one was applied;
// false when the directory is missing or a script failed.
bool run_migrations(const std::string& db_path, const std::string& migrations_dir = get_migrations_dir());

}  // namespace tz
