// The file layer that gathers page writes: whatever a connection writes
// through it, in order or scattered, with reads, truncations and journals in
// between, reads back the same through the default layer.
#include "app/storage/write_coalescing_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <string>

#include "tests/storage/storage_fixture.h"

namespace tz::test {
namespace {

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    ASSERT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql;
}

std::string text(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
}

// The same work on two files, one through each layer, gives the same content.
TEST(WriteCoalescingVfs, WritesReadBackAsThroughTheDefaultLayer) {
    QTemporaryDir dir;
    const struct { const char* journal; } modes[] = {{"DELETE"}, {"WAL"}, {"OFF"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.journal);
        const std::string gathered_path =
            dir.filePath(QString("gathered-%1.db").arg(mode.journal)).toStdString();
        const std::string plain_path = dir.filePath(QString("plain-%1.db").arg(mode.journal)).toStdString();
        sqlite3* gathered = nullptr;
        sqlite3* plain = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(gathered_path.c_str(), &gathered, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            storage::write_coalescing_vfs()),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_open(plain_path.c_str(), &plain), SQLITE_OK);
        for (sqlite3* db : {gathered, plain}) {
            exec(db, std::string("PRAGMA journal_mode = ") + mode.journal + ";");
            exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT); CREATE INDEX t_v ON t (v);");
            // Pages appended in order, then scattered rewrites, reads between
            // them, a deletion that frees pages and a vacuum that truncates.
            exec(db,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                 "INSERT INTO t SELECT i, printf('%0*d', 300 + i % 500, i) FROM n;");
            ASSERT_EQ(text(db, "SELECT count(*) FROM t WHERE k % 7 = 0;"), "571");
            exec(db, "UPDATE t SET v = v || 'changed' WHERE k % 13 = 0;");
            ASSERT_EQ(text(db, "SELECT sum(length(v)) > 0 FROM t;"), "1");
            exec(db, "DELETE FROM t WHERE k BETWEEN 1000 AND 2500;");
            exec(db, "VACUUM;");
            exec(db, "INSERT INTO t VALUES (99999, 'last');");
        }
        sqlite3_close(gathered);
        sqlite3_close(plain);

        const std::string content = "SELECT count(*) || ':' || group_concat(k || '=' || v, ',') FROM t;";
        RawDb gathered_again(gathered_path), plain_again(plain_path);
        EXPECT_EQ(gathered_again.text("PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(gathered_again.text(content), plain_again.text(content));
    }
}

}  // namespace
}  // namespace tz::test
