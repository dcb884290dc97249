#include "app/storage/migrations.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "app/core/logging.h"
#include "app/core/time_utils.h"
#include "app/storage/sqlite_support.h"
#include "app/storage/write_coalescing_vfs.h"

namespace tz {
namespace {

namespace fs = std::filesystem;

const Logger& log() {
    static const Logger logger("app.storage.migrations");
    return logger;
}

constexpr int kBusyTimeoutMs = 30000;

std::string backup_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &utc);
    return buf;
}

// Closes a connection on every path out of a scope.
struct ConnectionCloser {
    sqlite3* db = nullptr;
    ~ConnectionCloser() { sqlite3_close_v2(db); }
};

// Flushes a file (or a directory's entries) to stable storage.
void sync_to_disk(const fs::path& path, bool directory) {
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    const int rc = directory ? ::fsync(fd) : ::fdatasync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw std::system_error(err, std::generic_category(), "cannot flush " + path.string());
}

void copy_online(const std::string& source_path, const fs::path& copy_path) {
    ConnectionCloser source{storage::open_connection(source_path, kBusyTimeoutMs, /*create=*/false)};
    ConnectionCloser copy{storage::open_connection(copy_path.string(), kBusyTimeoutMs, /*create=*/true,
                                                   storage::write_coalescing_vfs())};
    // The copy is a new file that nobody uses until it is complete, so it is
    // written without a journal and without a flush per step, its pages
    // gathered into large writes; it is flushed once at the end, before the
    // migrations may change the source. A copy that fails half-way is removed
    // rather than left looking like a backup.
    try {
        storage::exec(copy.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
        sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", source.db, "main");
        if (!backup) throw DatabaseError(sqlite3_errmsg(copy.db));
        int rc;
        do {
            rc = sqlite3_backup_step(backup, -1);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errstr(rc));
        // The copy is one self-contained file, whatever journal mode the source uses.
        storage::exec(copy.db, "PRAGMA journal_mode = DELETE;");
        sqlite3_close_v2(copy.db);
        copy.db = nullptr;
        sync_to_disk(copy_path, false);
        sync_to_disk(copy_path.parent_path(), true);
    } catch (...) {
        sqlite3_close_v2(copy.db);
        copy.db = nullptr;
        std::error_code ignored;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(copy_path.string() + suffix, ignored);
        throw;
    }
}

std::vector<std::string> list_scripts(const QDir& dir) {
    std::vector<std::string> names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (name.endsWith(QStringLiteral(".sql"), Qt::CaseSensitive)) names.push_back(name.toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_script(const QDir& dir, const std::string& name) {
    QFile file(dir.filePath(QString::fromStdString(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        throw DatabaseError("cannot read migration " + name + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // Validated as UTF-8 text, the form SQLite expects.
    const QString text = QString::fromUtf8(bytes);
    return text.toStdString();
}

}  // namespace

std::string get_migrations_dir() { return ":/app/migrations"; }

std::optional<std::string> backup_database_before_migration(const std::string& db_path) {
    std::error_code ec;
    if (!fs::exists(db_path, ec)) return std::nullopt;
    try {
        const fs::path backups = fs::path(db_path).parent_path() / "backups";
        fs::create_directories(backups);
        const fs::path copy = backups / ("cases_pre_migration_" + backup_timestamp() + ".db");
        // Two starts within one second: the later copy replaces the earlier.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(copy.string() + suffix);
        copy_online(db_path, copy);
        fs::permissions(copy, fs::status(db_path).permissions(), fs::perm_options::replace);
        fs::last_write_time(copy, fs::last_write_time(db_path));
        log().info("Created pre-migration database backup: " + copy.string());
        return copy.string();
    } catch (const std::exception& e) {
        log().error(std::string("Failed to create pre-migration backup: ") + e.what());
        return std::nullopt;
    }
}

bool run_migrations(const std::string& db_path, const std::string& migrations_dir) {
    const QDir dir(QString::fromStdString(migrations_dir));
    if (!dir.exists()) {
        log().warning("Migrations directory does not exist: " + migrations_dir);
        return false;
    }
    const std::vector<std::string> scripts = list_scripts(dir);
    if (scripts.empty()) {
        log().info("No migration files found.");
        return true;
    }

    std::error_code ec;
    if (fs::exists(db_path, ec) && fs::file_size(db_path, ec) > 0 && !ec)
        backup_database_before_migration(db_path);

    ConnectionCloser conn;
    try {
        conn.db = storage::open_connection(db_path, kBusyTimeoutMs);
        storage::exec(conn.db, "PRAGMA foreign_keys = ON;");
        // The case database is used in write-ahead-log mode. Switching a file
        // to it needs the file to itself (a busy time-out does not cover that
        // wait), so it is done here, before any other connection exists.
        storage::exec(conn.db, "PRAGMA journal_mode = WAL;");
        storage::exec(conn.db,
                      "CREATE TABLE IF NOT EXISTS schema_migrations ("
                      "version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);");

        std::set<std::string> applied;
        {
            storage::Statement select(conn.db, "SELECT version FROM schema_migrations;");
            while (select.step()) applied.insert(select.text(0));
        }

        for (const std::string& name : scripts) {
            if (applied.count(name)) continue;
            log().info("Applying database migration: " + name);
            const std::string sql = read_script(dir, name);
            storage::WriteTransaction tx(conn.db);
            storage::exec(conn.db, sql.c_str());
            storage::Statement insert(conn.db,
                                      "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?);");
            insert.bind(1, name).bind(2, utc_now_iso()).run();
            tx.commit();
            log().info("Successfully applied migration: " + name);
        }
        return true;
    } catch (const std::exception& e) {
        log().error(std::string("Failed to execute migrations: ") + e.what());
        return false;
    }
}

}  // namespace tz
