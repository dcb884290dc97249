// A process killed hard (SIGKILL) while it uses the case database: committed
// data must survive in the database and in the next pre-migration backup, and
// a batch is stored whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/storage/database.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/log_capture.h"

namespace tz::test {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a forked child that reports readiness through a pipe byte
// ('r'); the parent waits for it, lets `delay` pass and kills the child with
// SIGKILL. The child never returns into the test runner.
template <typename Body>
void run_and_kill(Body body, std::chrono::milliseconds delay) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        const auto ready = [&] {
            const char byte = 'r';
            if (write(fds[1], &byte, 1) != 1) _exit(3);
        };
        try {
            body(ready);
        } catch (...) {
            _exit(5);
        }
        _exit(2);  // the body is meant to be killed before it gets here
    }
    close(fds[1]);
    char byte = 0;
    ASSERT_EQ(read(fds[0], &byte, 1), 1) << "child failed before it was ready";
    close(fds[0]);
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended on its own: " << status;
}

using CrashTest = StorageTest;

TEST_F(CrashTest, CommittedRowsStillInTheWriteAheadLogReachBackupAndDatabase) {
    const Case kept = make_case("Committed before the kill");
    { DatabaseManager db(db_path()); }  // schema in place, log checkpointed and closed

    run_and_kill(
        [&](auto ready) {
            DatabaseManager db(db_path());
            std::vector<Finding> findings;
            for (int i = 0; i < 50; ++i) findings.push_back(make_test_finding(kept.id, i));
            if (!db.save_case(kept) || db.save_findings_batch(findings) != 50) _exit(4);
            ready();
            pause();
        },
        std::chrono::milliseconds(0));

    // The premise: the committed rows live only in the log, not in the main file.
    ASSERT_TRUE(fs::exists(db_path() + "-wal"));
    ASSERT_GT(fs::file_size(db_path() + "-wal"), 0u);
    const std::string main_only = dir_.path().toStdString() + "/main_file_only.db";
    fs::copy_file(db_path(), main_only);
    EXPECT_EQ(RawDb(main_only).scalar("SELECT COUNT(*) FROM findings;"), 0)
        << "copying the main file alone would lose committed data";

    // The child's own start made a copy too; the one that matters is this start's.
    LogCapture logs;
    DatabaseManager db(db_path());
    std::string copy_path;
    for (const auto& m : logs.messages(LogLevel::Info)) {
        const std::string prefix = "Created pre-migration database backup: ";
        if (m.rfind(prefix, 0) == 0) copy_path = m.substr(prefix.size());
    }
    ASSERT_FALSE(copy_path.empty());
    RawDb copy(copy_path);
    EXPECT_EQ(copy.text("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM findings;"), 50);
    EXPECT_EQ(copy.text("SELECT title FROM cases;"), kept.title);

    RawDb raw(db_path());
    EXPECT_EQ(raw.text("PRAGMA integrity_check;"), "ok");
    const auto loaded = db.get_case(kept.id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->findings_count, 50);
}

TEST_F(CrashTest, BatchKilledMidwayIsStoredWholeOrNotAtAll) {
    constexpr int kBatch = 5000;
    const Case owner = make_case("Batch owner");
    {
        DatabaseManager db(db_path());
        ASSERT_TRUE(db.save_case(owner));
    }

    std::int64_t previous = 0;
    for (const int delay_ms : {3, 41, 97, 333}) {
        SCOPED_TRACE(delay_ms);
        run_and_kill(
            [&](auto ready) {
                DatabaseManager db(db_path());
                std::vector<Finding> findings;
                for (int i = 0; i < kBatch; ++i) findings.push_back(make_test_finding(owner.id, i));
                for (bool first = true;; first = false) {
                    for (Finding& f : findings) f.id = new_uuid4();
                    if (db.save_findings_batch(findings) != kBatch) _exit(4);
                    if (first) ready();  // killed somewhere in a later batch
                }
            },
            std::chrono::milliseconds(delay_ms));

        RawDb raw(db_path());
        EXPECT_EQ(raw.text("PRAGMA integrity_check;"), "ok");
        const std::int64_t stored = raw.scalar("SELECT COUNT(*) FROM findings;");
        EXPECT_EQ(stored % kBatch, 0) << stored << " findings: a batch was stored in part";
        EXPECT_GT(stored, previous) << "each run commits at least its first batch";
        previous = stored;
    }
}

}  // namespace
}  // namespace tz::test
