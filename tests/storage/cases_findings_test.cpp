// Connections, cases, findings, relationships and statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>

#include "app/storage/database.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/log_capture.h"

namespace tz::test {
namespace {

namespace fs = std::filesystem;

// Exercises DatabaseManager on a database file of its own in each test. The tests write through
// the manager, then check the result by reading it back the same way or through RawDb, a separate
// connection that shows the stored text and row counts. RawDb also plants values the manager's
// writers are not asked to produce, such as broken JSON or unknown enumeration texts. A case has
// to be saved before the findings and relationships that name it, or the foreign key rejects them.
// The lock tests put writers on threads and use SleepAnnouncingVfs to see one of them waiting.
class DatabaseTest : public StorageTest {
protected:
    // Constructing the manager has to leave the schema in place by itself:
    // StoredCaseColumnsAreReadLeniently inserts through RawDb before it makes any other manager
    // call.
    void SetUp() override { db_ = std::make_unique<DatabaseManager>(db_path()); }
    DatabaseManager& db() { return *db_; }
    // As a member of the derived fixture it is destroyed before the base's members, so the manager
    // is gone before the temporary directory is.
    std::unique_ptr<DatabaseManager> db_;
};

// ---- Construction and connections ----------------------------------------

TEST_F(DatabaseTest, ProcessWideInstanceKeepsItsFirstPath) {
    // The instance lives for the process, so its directory does too.
    static QTemporaryDir process_dir;
    // Being static, the path stays the same when the test is repeated in one process. A path made
    // anew for each run would no longer match the one the instance kept.
    const std::string first = process_dir.path().toStdString() + "/first.db";
    DatabaseManager& a = DatabaseManager::instance(first);
    DatabaseManager& b = DatabaseManager::instance(db_path() + ".second");
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(b.db_path(), first);
    EXPECT_TRUE(fs::exists(first));
    // The second path was not merely left unreported: no database file was created there either.
    EXPECT_FALSE(fs::exists(db_path() + ".second"));
}

TEST_F(DatabaseTest, CreatesParentDirectories) {
    // Neither "a" nor "b" exists yet. The save that follows shows that the file can be used, not
    // just that the directories were made.
    const std::string nested = dir_.path().toStdString() + "/a/b/cases.db";
    DatabaseManager nested_db(nested);
    EXPECT_TRUE(nested_db.save_case(make_case("x")));
    EXPECT_TRUE(fs::exists(nested));
}

TEST_F(DatabaseTest, EachThreadHasItsOwnConnectionClosedWhenTheThreadEnds) {
    sqlite3* main_conn = db().get_connection();
    EXPECT_EQ(db().get_connection(), main_conn);
    // WAL mode is recorded in the database file, so a separate connection sees it too. This
    // temporary RawDb closes at the end of the statement; left open, it would keep the log alive
    // and break the "-wal" check below.
    EXPECT_EQ(RawDb(db_path()).text("PRAGMA journal_mode;"), "wal");

    sqlite3* other_conn = nullptr;
    std::thread([&] {
        other_conn = db().get_connection();
        EXPECT_EQ(db().get_connection(), other_conn);
        EXPECT_TRUE(db().save_case(make_case("from a worker")));
    }).join();
    // Only the pointer values are compared, since the worker's connection is already closed. The
    // main connection stayed open throughout, so the worker's could not have been given the same
    // address.
    EXPECT_NE(other_conn, main_conn);

    // Once every connection is gone, SQLite checkpoints and removes the log:
    // the worker's connection was closed when its thread ended.
    db().close();
    EXPECT_FALSE(fs::exists(db_path() + "-wal"));

    // close() forgets the connection; the next use opens a fresh one.
    EXPECT_EQ(db().list_cases().size(), 1u);
}

TEST_F(DatabaseTest, ConnectionsOfTwoManagersOnOneThreadAreDistinct) {
    // Both managers are used on this one thread, so a connection remembered per thread alone,
    // without regard to the manager, would send the second manager's writes to the first one's
    // file.
    DatabaseManager other(dir_.path().toStdString() + "/other.db");
    EXPECT_NE(other.get_connection(), db().get_connection());
    ASSERT_TRUE(other.save_case(make_case("only in other")));
    EXPECT_TRUE(db().list_cases().empty());
}

// While it is registered, the default SQLite VFS of the process: every call
// passes to the VFS it replaced, and a sleep (what SQLite's busy handler does
// between attempts on a locked database) is counted and announced, so that a
// test knows a connection is waiting on a lock without guessing how long that
// takes.
class SleepAnnouncingVfs {
public:
    // The default VFS must be looked up before this one is registered as default, or the lookup
    // would return this object's own entry.
    SleepAnnouncingVfs() : inner_(sqlite3_vfs_find(nullptr)) {
        // Set before registration, because sleep() reads it and can be called as soon as a
        // connection opens through this VFS.
        current_ = this;
        // Copying the whole structure takes over every function pointer, size and data pointer of
        // the real VFS, so replacing xSleep leaves file access as it was.
        vfs_ = *inner_;
        vfs_.zName = "tz_test_sleep_announcing";
        vfs_.xSleep = &SleepAnnouncingVfs::sleep;
        // The 1 makes it the default for connections opened from now on. A connection keeps the
        // VFS it was opened with, so those already open are not counted.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SleepAnnouncingVfs() {
        // Makes the earlier VFS the default again before this one is removed. Connections opened
        // through this one must be closed by then, since they still point to vfs_.
        sqlite3_vfs_register(inner_, 1);
        sqlite3_vfs_unregister(&vfs_);
        current_ = nullptr;
    }
    // SQLite holds the address of vfs_ and current_ holds the address of the object, so a copy
    // would not be the one that is registered.
    SleepAnnouncingVfs(const SleepAnnouncingVfs&) = delete;
    SleepAnnouncingVfs& operator=(const SleepAnnouncingVfs&) = delete;

    // Blocks until some connection sleeps or `give_up` holds (checked when
    // notify() is called).
    void wait_for_sleep_or(const std::function<bool()>& give_up) {
        std::unique_lock lock(mutex_);
        // A sleep that came before this call is not missed, because the count is tested first.
        // give_up runs with mutex_ held, so it must not call sleeps() or reset(), which lock the
        // same mutex.
        changed_.wait(lock, [&] { return sleeps_ > 0 || give_up(); });
    }
    void notify() { changed_.notify_all(); }
    // Called before each writer starts; a count left from the previous one would end the next wait
    // at once, before the new writer had met the lock.
    void reset() {
        std::lock_guard lock(mutex_);
        sleeps_ = 0;
    }
    int sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    // SQLite calls this through a plain C function pointer, on the thread that is waiting for the
    // lock, so the object is reached through current_.
    static int sleep(sqlite3_vfs*, int microseconds) {
        SleepAnnouncingVfs* self = current_;
        {
            // The mutex is released before the real sleep below; otherwise the test thread could
            // not wake up and let go of the database lock while the writer sleeps.
            std::lock_guard lock(self->mutex_);
            ++self->sleeps_;
        }
        self->changed_.notify_all();
        // The inner VFS gets its own pointer and its result is returned unchanged, so SQLite's
        // count of the time it has waited stays right.
        return self->inner_->xSleep(self->inner_, microseconds);
    }

    // One pointer for the whole process, so just one instance may exist at a time.
    static inline SleepAnnouncingVfs* current_ = nullptr;
    sqlite3_vfs* const inner_;
    // SQLite links this very structure into its list instead of copying it, so it must stay at its
    // address while registered.
    sqlite3_vfs vfs_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    int sleeps_ = 0;
};

// A write that meets another connection's write lock waits for it instead
// of failing: also a batch whose first statement reads (the observations look
// up their findings), which must hold the write lock from its start, since a
// read transaction cannot wait to become a write one.
TEST_F(DatabaseTest, WritesWaitForAnotherWriterInsteadOfFailing) {
    const Case owner = make_case("owner");
    ASSERT_TRUE(db().save_case(owner));
    const Finding stored = make_test_finding(owner.id, 1);
    ASSERT_EQ(db().save_findings_batch({stored}), 1);
    // The run is stored first because the observation below refers to it by id, as it does to the
    // stored finding.
    InvestigationRun run;
    run.target_raw = run.target_normalized = "example.test";
    ASSERT_EQ(db().save_investigation_run(run), run.id);
    RunObservation observation;
    observation.run_id = run.id;
    observation.finding_id = stored.id;
    observation.observable_key = "None:DNS Infrastructure:a record 1";

    // Each entry returns true only if the whole write succeeded; the batch calls return a count,
    // which is compared with the single record given.
    const struct {
        const char* label;
        std::function<bool()> write;
    } cases[] = {
        {"case", [&] { return db().save_case(make_case("queued behind the lock")); }},
        {"findings batch", [&] { return db().save_findings_batch({make_test_finding(owner.id, 2)}) == 1; }},
        {"observations batch", [&] { return db().save_run_observations_batch({observation}) == 1; }},
    };
    db().get_connection();   // this thread's connection opens as usual ...
    SleepAnnouncingVfs vfs;  // ... the writer threads' through the announcing VFS
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vfs.reset();
        RawDb holder(db_path());
        // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until the first
        // write, and the writer would get through without waiting.
        holder.exec("BEGIN IMMEDIATE;");
        LogCapture logs;
        std::atomic<bool> writer_done{false};
        std::atomic<bool> released{false};
        // These two plain flags are written by the writer and read after join(), which orders the
        // accesses. The atomics above are read while both threads run.
        bool written = false;
        bool written_after_release = false;
        std::thread writer([&] {
            written = c.write();
            // Sampled right after the write returns: true means the write did not finish before
            // the test began to let go of the lock.
            written_after_release = released.load();
            writer_done = true;
            vfs.notify();
        });
        // Let go of the lock only once the writer waits on it (or has given up).
        vfs.wait_for_sleep_or([&] { return writer_done.load(); });
        // Set before COMMIT, so a writer that gets the lock is sure to see true. Set afterwards, a
        // quick writer could finish in between and read false.
        released = true;
        holder.exec("COMMIT;");
        writer.join();

        EXPECT_GT(vfs.sleeps(), 0) << "the writer never waited on the lock";
        EXPECT_TRUE(written);
        EXPECT_TRUE(written_after_release);
        EXPECT_EQ(logs.messages(LogLevel::Error), std::vector<std::string>{});
    }
    RawDb raw(db_path());
    // Two cases are the owner and the queued one; two findings are the stored one and the one from
    // the batch.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM cases;"), 2);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM findings;"), 2);
    EXPECT_EQ(raw.column("SELECT finding_id FROM run_observations;"), std::vector<std::string>{stored.id});
}

// Writers on four threads, each on its own connection, all at once: every
// batch is stored whole, none fails on the lock. A batch that reads before it
// writes (the observations check their findings) must take the write lock at
// its start, or two such batches deadlock and one fails at once.
TEST_F(DatabaseTest, ConcurrentWritersAllSucceed) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    constexpr int kBatch = 20;
    // Filled completely before the threads start and not changed afterwards, so they can read
    // their own entry without a lock.
    std::vector<Case> cases;
    for (int t = 0; t < kThreads; ++t) {
        cases.push_back(make_case("writer " + std::to_string(t)));
        ASSERT_TRUE(db().save_case(cases.back()));
    }
    LogCapture logs;
    std::atomic<int> failed_calls{0};
    // Holds each thread until all four have arrived, so that their writes really overlap instead
    // of the first thread finishing early.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                std::vector<Finding> batch;
                // Numbers run on across the rounds: round 3 with i = 5 gives 65, so a thread uses
                // 0 to 499 for its case without repeats.
                for (int i = 0; i < kBatch; ++i)
                    batch.push_back(make_test_finding(cases[t].id, round * kBatch + i));
                if (db().save_findings_batch(batch) != kBatch) ++failed_calls;

                InvestigationRun run;
                run.case_id = cases[t].id;
                run.target_raw = run.target_normalized = "example.test";
                run.target_type = "domain";
                // The result is not counted as a failed call; a run that was not stored shows up
                // in the count of investigation_runs below.
                db().save_investigation_run(run);
                std::vector<RunObservation> observations;
                for (const Finding& f : batch) {
                    RunObservation o;
                    o.run_id = run.id;
                    o.finding_id = f.id;
                    o.observable_key = "None:DNS Infrastructure:" + f.title;
                    observations.push_back(o);
                }
                if (db().save_run_observations_batch(observations) != kBatch) ++failed_calls;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failed_calls.load(), 0);
    EXPECT_EQ(logs.messages(LogLevel::Error), std::vector<std::string>{});
    RawDb raw(db_path());
    // 4 threads x 25 rounds x 20 records = 2000 findings and as many observations, from 100 runs.
    // A batch lost or stored in part changes a total.
    const std::int64_t expected = kThreads * kRounds * kBatch;
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM findings;"), expected);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM investigation_runs;"), kThreads * kRounds);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM run_observations;"), expected);
    // Checks the link as well as the row: each observation must have kept its finding, which its
    // own thread committed just before.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM run_observations WHERE finding_id IS NOT NULL;"), expected);
    for (const Case& c : cases)
        EXPECT_EQ(db().get_findings_for_case(c.id).size(), std::size_t{kRounds * kBatch});
}

// ---- Cases ----------------------------------------------------------------

TEST_F(DatabaseTest, CaseRoundTripWithCountsAndStoredJsonForm) {
    Case c = make_case("Dossier", {"alpha", "caf\xc3\xa9"});
    c.description = "desc";
    c.scope_notes = "authorised";
    ASSERT_TRUE(db().create_case(c));

    const auto loaded = db().get_case(c.id);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, c);  // counts are 0 for a case without findings or targets
    EXPECT_EQ(RawDb(db_path()).text("SELECT tags FROM cases;"), "[\"alpha\", \"caf\\u00e9\"]");
    EXPECT_FALSE(db().get_case("no-such-id").has_value());
}

TEST_F(DatabaseTest, StoredCaseColumnsAreReadLeniently) {
    RawDb raw(db_path());
    raw.exec(
        "INSERT INTO cases (id, title, description, tags, scope_notes, created_at, updated_at) VALUES "
        "('n', 'Null columns', NULL, NULL, NULL, 't', 't'), ('b', 'Bad tags', 'd', 'not json', 's', 't', "
        "'t');");
    // NULL text reads as an empty string and unreadable tags as no tags, so one odd row does not
    // make the case unloadable.
    const auto nulls = db().get_case("n");
    ASSERT_TRUE(nulls.has_value());
    EXPECT_EQ(nulls->description, "");
    EXPECT_EQ(nulls->scope_notes, "");
    EXPECT_TRUE(nulls->tags.empty());
    EXPECT_TRUE(db().get_case("b")->tags.empty());
}

TEST_F(DatabaseTest, ListCasesNewestFirstWithSearch) {
    Case acme = make_case("ACME Corp", {"finance"});
    acme.updated_at = "2026-01-03T00:00:00+00:00";
    Case other = make_case("Other", {"retail"});
    other.description = "mentions 100% growth";
    other.updated_at = "2026-01-02T00:00:00+00:00";
    Case third = make_case("Third");
    third.updated_at = "2026-01-01T00:00:00+00:00";
    // Saved in an order that is neither the expected one nor its reverse, so the listing can only
    // come out right by sorting on updated_at.
    for (const Case& c : {third, acme, other}) ASSERT_TRUE(db().save_case(c));
    ASSERT_EQ(db().save_findings_batch({make_test_finding(acme.id, 1), make_test_finding(acme.id, 2)}), 2);

    const auto titles = [&](const std::optional<std::string>& search) {
        std::vector<std::string> out;
        for (const Case& c : db().list_cases(search)) out.push_back(c.title);
        return out;
    };
    struct Row {
        std::optional<std::string> search;
        std::vector<std::string> expected;
    };
    // Matching ignores case, and an empty search lists everything. "0%" finds Other through the
    // zeros in "100% growth", not through a literal percent sign. The row with quotes must match
    // nothing: spliced into the SQL as it stands, it could make the condition true for every case.
    const std::vector<Row> rows = {
        {std::nullopt, {"ACME Corp", "Other", "Third"}},
        {"", {"ACME Corp", "Other", "Third"}},
        {"acme", {"ACME Corp"}},
        {"  acme \t", {"ACME Corp"}},
        {"%", {"ACME Corp", "Other", "Third"}},  // typed wildcards act as wildcards
        {"finance", {"ACME Corp"}},              // tags match in their JSON text
        {"0%", {"Other"}},
        {"nothing like it", {}},
        {"x' OR '1'='1", {}},
    };
    for (const Row& row : rows) {
        // Labels the absent search differently from the empty one, which would otherwise look
        // alike in a failure message.
        SCOPED_TRACE(row.search.value_or("<absent>"));
        EXPECT_EQ(titles(row.search), row.expected);
    }
    EXPECT_EQ(db().list_cases().front().findings_count, 2);
}

TEST_F(DatabaseTest, UpdateAndRenameCase) {
    Case c = make_case("Before");
    c.description = "old description";
    ASSERT_TRUE(db().save_case(c));

    c.title = "After";
    c.tags = {"t"};
    // update_case stores the given time as it is. The far-off date also lets the check after the
    // rename show that rename_case sets a time of its own.
    c.updated_at = "2030-01-01T00:00:00+00:00";
    ASSERT_TRUE(db().update_case(c));
    auto loaded = db().get_case(c.id);
    EXPECT_EQ(loaded->title, "After");
    EXPECT_EQ(loaded->tags, std::vector<std::string>{"t"});
    EXPECT_EQ(loaded->updated_at, "2030-01-01T00:00:00+00:00");

    ASSERT_TRUE(db().rename_case(c.id, "  Renamed  "));
    loaded = db().get_case(c.id);
    EXPECT_EQ(loaded->title, "Renamed");
    EXPECT_EQ(loaded->description, "old description") << "no description given keeps it";
    EXPECT_NE(loaded->updated_at, "2030-01-01T00:00:00+00:00");

    // The description has three forms: absent keeps the old one, empty clears it, and other text
    // replaces it after trimming.
    ASSERT_TRUE(db().rename_case(c.id, "Renamed", " new "));
    EXPECT_EQ(db().get_case(c.id)->description, "new");
    ASSERT_TRUE(db().rename_case(c.id, "Renamed", ""));
    EXPECT_EQ(db().get_case(c.id)->description, "") << "an empty description clears it";

    // Never saved, so no row matches. These calls still return true: the result says that the
    // statement ran, not that the case exists. The last check shows that update_case does not
    // insert a missing case.
    Case ghost = make_case("ghost");
    EXPECT_TRUE(db().update_case(ghost));
    EXPECT_TRUE(db().rename_case(ghost.id, "x"));
    EXPECT_TRUE(db().delete_case(ghost.id));
    EXPECT_FALSE(db().get_case(ghost.id).has_value());
}

TEST_F(DatabaseTest, ArchiveAndUnarchive) {
    // The tag counts as archived whatever its letter case, so archiving adds no second one and
    // leaves the old date alone.
    Case tagged = make_case("Tagged", {"keep", "Archived"});
    tagged.updated_at = "2020-01-01T00:00:00+00:00";
    ASSERT_TRUE(db().save_case(tagged));
    EXPECT_TRUE(db().archive_case(tagged.id));
    EXPECT_EQ(db().get_case(tagged.id)->updated_at, "2020-01-01T00:00:00+00:00")
        << "already archived: no write";

    Case plain = make_case("Plain", {"keep"});
    ASSERT_TRUE(db().save_case(plain));
    EXPECT_TRUE(db().archive_case(plain.id));
    EXPECT_EQ(db().get_case(plain.id)->tags, (std::vector<std::string>{"keep", "archived"}));
    EXPECT_TRUE(db().get_case(plain.id)->is_archived());

    // Unarchiving must remove every spelling of the tag, not just the first match, and keep the
    // others.
    Case both = make_case("Both", {"Archived", "keep", "ARCHIVED"});
    ASSERT_TRUE(db().save_case(both));
    EXPECT_TRUE(db().unarchive_case(both.id));
    EXPECT_EQ(db().get_case(both.id)->tags, std::vector<std::string>{"keep"});

    // Unlike update, rename and delete, these two report a missing case as false.
    EXPECT_FALSE(db().archive_case("missing"));
    EXPECT_FALSE(db().unarchive_case("missing"));
}

TEST_F(DatabaseTest, ResavingACaseKeepsItsFindingsAndRelationships) {
    Case c = make_case("Parent");
    ASSERT_TRUE(db().save_case(c));
    ASSERT_EQ(db().save_findings_batch({make_test_finding(c.id, 1)}), 1);
    Relationship r;
    r.case_id = c.id;
    r.source_node = "a.test";
    r.target_node = "192.0.2.1";
    r.relationship_type = RelationshipType::RESOLVES_TO;
    ASSERT_EQ(db().save_relationships_batch({r}), 1);

    // Saving again has to update the row in place. Deleting and reinserting it could take the
    // findings and relationships along, as deleting a case does.
    c.title = "Parent, re-saved";
    ASSERT_TRUE(db().save_case(c));
    EXPECT_EQ(db().get_case(c.id)->title, "Parent, re-saved");
    EXPECT_EQ(db().get_findings_for_case(c.id).size(), 1u);
    EXPECT_EQ(db().get_relationships_for_case(c.id).size(), 1u);
}

TEST_F(DatabaseTest, DeletingACaseRemovesItsEvidenceAndStatisticsFollow) {
    Case gone = make_case("Gone");
    Case stays = make_case("Stays");
    ASSERT_TRUE(db().save_case(gone));
    ASSERT_TRUE(db().save_case(stays));
    ASSERT_EQ(db().save_findings_batch({make_test_finding(gone.id, 1), make_test_finding(gone.id, 2),
                                        make_test_finding(stays.id, 3)}),
              3);
    Relationship edge;
    edge.source_node = "a";
    edge.target_node = "b";
    edge.relationship_type = RelationshipType::SUBDOMAIN_OF;
    Relationship gone_edge = edge, stays_edge = edge;
    gone_edge.case_id = gone.id;
    stays_edge.case_id = stays.id;
    // Both edges were copied from one object and share its id; without a new one they would count
    // as the same record and not be stored as two.
    stays_edge.id = new_uuid4();
    ASSERT_EQ(db().save_relationships_batch({gone_edge, stays_edge}), 2);
    RawDb(db_path()).exec("INSERT INTO targets (id, case_id, raw_value) VALUES ('t1', '" + gone.id +
                          "', 'x');");
    db().insert_report_history(gone.id, "pdf", "/tmp/r.pdf", 2);
    // Two cases, three findings, two relationships and one report. Deleting "Gone" takes away one
    // case, two findings and one relationship, which leaves 1, 1, 1 and the report.
    EXPECT_EQ(db().get_global_stats(), (GlobalStats{2, 3, 2, 1}));
    EXPECT_EQ(db().get_case(gone.id)->targets_count, 1);

    ASSERT_TRUE(db().delete_case(gone.id));
    EXPECT_FALSE(db().get_case(gone.id).has_value());
    EXPECT_TRUE(db().get_findings_for_case(gone.id).empty());
    EXPECT_TRUE(db().get_relationships_for_case(gone.id).empty());
    EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM targets;"), 0);
    EXPECT_EQ(db().get_global_stats(), (GlobalStats{1, 1, 1, 1})) << "report history stays";
    EXPECT_EQ(db().get_findings_for_case(stays.id).size(), 1u);
}

// ---- Findings -------------------------------------------------------------

TEST_F(DatabaseTest, FindingRoundTripThroughTheBatch) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    Finding f = make_test_finding(c.id, 7);
    f.raw_data = json{{"name", "\xc3\xa9t\xc3\xa9"}, {"list", {1, 2.5, nullptr}}};
    f.confidence = ConfidenceLevel::MEDIUM;
    f.verification_status = VerificationStatus::FAILED;
    f.limitations = "caveat";
    f.first_seen_utc = "2026-01-01T00:00:00+00:00";
    f.observation_hash = "abc";
    f.set_context_data(std::nullopt);  // mirrored again from the new payload
    // Has to run after the payload is set and the context data cleared, since it derives the one
    // from the other.
    f = make_finding(f);
    ASSERT_EQ(db().save_findings_batch({f}), 1);

    const auto loaded = db().get_findings_for_case(c.id);
    ASSERT_EQ(loaded.size(), 1u);
    Finding expected = f;
    expected.last_seen_utc = f.timestamp_utc;  // empty last-seen takes the collection time
    EXPECT_EQ(loaded[0], expected);
    RawDb raw(db_path());
    // "name" stays ahead of "list", so keys keep the order they were inserted in instead of being
    // sorted.
    EXPECT_EQ(raw.text("SELECT raw_data FROM findings;"),
              "{\"name\": \"\\u00e9t\\u00e9\", \"list\": [1, 2.5, null]}");
    // Enumerations are stored as their full display text. An unknown text throws on reading, so
    // rewording a label would make rows already stored unreadable.
    EXPECT_EQ(raw.text("SELECT confidence FROM findings;"), "Medium (Passive Record / Third-Party)");
    EXPECT_EQ(raw.text("SELECT verification_status FROM findings;"), "Failed / Unavailable");
}

TEST_F(DatabaseTest, ReloadedFindingRefillsItsSecondVocabulary) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    Finding f;
    f.case_id = c.id;
    f.set_key_name("MX Records");
    // Given as a number but stored as text, so after loading, value() is the string "42" and no
    // longer the number 42.
    f.set_value(42);
    f.set_finding_type("identity");
    f.set_target("mx.test");
    f = make_finding(f);
    // These three fields are set to values other than their defaults and come back unset or false:
    // the findings table does not carry them.
    f.target_type = "domain";
    f.confidence_score = 0.85;
    f.is_anomalous = true;
    ASSERT_TRUE(db().save_finding(f));

    const Finding loaded = db().get_findings_for_case(c.id).at(0);
    EXPECT_EQ(loaded.title, "MX Records");
    EXPECT_EQ(loaded.key_name(), "MX Records");
    EXPECT_EQ(loaded.summary_value, "42");
    EXPECT_EQ(loaded.value(), json("42"));
    EXPECT_EQ(loaded.category, "identity");
    EXPECT_EQ(loaded.target(), "mx.test");
    EXPECT_FALSE(loaded.target_type.has_value());
    EXPECT_FALSE(loaded.confidence_score.has_value());
    EXPECT_FALSE(loaded.is_anomalous);
}

// The packed listing that the findings page keeps holds exactly the records
// of the case listing, in its order: empty and null columns, a payload that
// is not JSON or not an object, non-ASCII text, the category filter and the
// error for an unknown enumeration text included.
TEST_F(DatabaseTest, PackedListingHoldsTheListingsRecords) {
    Case a = make_case("A"), b = make_case("B");
    ASSERT_TRUE(db().save_case(a));
    ASSERT_TRUE(db().save_case(b));
    std::vector<Finding> findings;
    for (int n = 0; n < 6; ++n) {
        // Numbers 0 to 3 go to case A, 4 and 5 to case B; the differing dates below give each
        // listing one definite order.
        Finding f = make_test_finding(n < 4 ? a.id : b.id, n);
        f.timestamp_utc = "2026-01-0" + std::to_string(n + 1) + "T00:00:00+00:00";
        findings.push_back(f);
    }
    findings[0].target_value = "";
    // Holds characters of two, three and four UTF-8 bytes, so a packed text cut by characters
    // instead of bytes would show.
    findings[0].summary_value = "r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\x8d";
    findings[0].source_url.reset();
    // An empty string, not an absent value; has() is compared below to see that both listings
    // treat the two alike.
    findings[1].limitations = "";
    findings[1].observation_hash = "hash";
    findings[2].category = "Other";
    findings[2].raw_data = json::object();
    ASSERT_EQ(db().save_findings_batch(findings), 6);
    RawDb raw(db_path());
    raw.exec("UPDATE findings SET raw_data = 'not json' WHERE id = '" + findings[1].id + "';");
    raw.exec("UPDATE findings SET raw_data = '[1, 2]' WHERE id = '" + findings[3].id + "';");
    raw.exec("UPDATE findings SET raw_data = NULL, title = '' WHERE id = '" + findings[4].id + "';");

    // One builder takes both cases one after the other, so entries 0 to 3 are A's and 4 and 5 are
    // B's. The expected list is joined in the same order.
    FindingList::Builder builder;
    db().pack_findings_for_case(a.id, builder);
    db().pack_findings_for_case(b.id, builder);
    const FindingList packed = builder.finish();
    std::vector<Finding> expected = db().get_findings_for_case(a.id);
    for (Finding& f : db().get_findings_for_case(b.id)) expected.push_back(std::move(f));
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(packed.to_vector(), expected);
    // Reads single fields straight from the packed form, which the comparison of whole records
    // above does not cover.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(packed.text(i, FindingList::SUMMARY_VALUE), expected[i].summary_value);
        EXPECT_EQ(packed.has(i, FindingList::SOURCE_URL), expected[i].source_url.has_value());
        EXPECT_EQ(packed.has(i, FindingList::LIMITATIONS), expected[i].limitations.has_value());
        EXPECT_EQ(packed.confidence(i), expected[i].confidence);
        EXPECT_EQ(packed[i].context_data(), expected[i].context_data());
    }

    FindingList::Builder other;
    db().pack_findings_for_case(a.id, other, "Other");
    EXPECT_EQ(other.finish().to_vector(), db().get_findings_for_case(a.id, "Other"));

    // Done last, because from here on listing case B throws.
    raw.exec("UPDATE findings SET confidence = 'Sure' WHERE id = '" + findings[5].id + "';");
    std::string listing_error, packing_error;
    try {
        db().get_findings_for_case(b.id);
    } catch (const ValidationError& e) {
        listing_error = e.what();
    }
    try {
        FindingList::Builder failing;
        db().pack_findings_for_case(b.id, failing);
    } catch (const ValidationError& e) {
        packing_error = e.what();
    }
    // Without this check the test would pass if neither call threw, since two empty messages are
    // equal.
    EXPECT_FALSE(listing_error.empty());
    EXPECT_EQ(packing_error, listing_error);
}

TEST_F(DatabaseTest, FindingResaveRules) {
    Case a = make_case("A"), b = make_case("B");
    ASSERT_TRUE(db().save_case(a));
    ASSERT_TRUE(db().save_case(b));
    Finding f = make_test_finding(a.id, 1);
    f.observation_hash = "hash";
    // The result counts the records given, not the rows: the same id twice returns 2 but leaves
    // one row.
    ASSERT_EQ(db().save_findings_batch({f, f}), 2);
    RawDb raw(db_path());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM findings;"), 1);
    // The finding had no first-seen time, so the batch filled it in from the collection time.
    EXPECT_EQ(raw.text("SELECT first_seen_utc FROM findings;"), f.timestamp_utc);

    f.case_id = b.id;
    // Saving one finding under a stored id moves it to the new case. It also clears the first-seen
    // and last-seen times and the hash, though f still carries a hash: only the batch writes
    // these.
    ASSERT_TRUE(db().save_finding(f));
    EXPECT_TRUE(db().get_findings_for_case(a.id).empty());
    const auto in_b = db().get_findings_for_case(b.id);
    ASSERT_EQ(in_b.size(), 1u);
    EXPECT_FALSE(in_b[0].first_seen_utc.has_value());
    EXPECT_FALSE(in_b[0].last_seen_utc.has_value());
    EXPECT_FALSE(in_b[0].observation_hash.has_value());
}

TEST_F(DatabaseTest, FindingsBatchIsAllOrNothing) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    // The bad record stands third, with good ones on both sides, so the rows written before it
    // must be rolled back as well.
    std::vector<Finding> batch = {make_test_finding(c.id, 1), make_test_finding(c.id, 2),
                                  make_test_finding("no-such-case", 3), make_test_finding(c.id, 4)};
    LogCapture logs;
    EXPECT_EQ(db().save_findings_batch(batch), 0);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{"Failed to save findings batch: FOREIGN KEY constraint failed"});
    EXPECT_EQ(RawDb(db_path()).scalar("SELECT COUNT(*) FROM findings;"), 0);

    // An empty batch does not touch the database at all.
    RawDb(db_path()).exec("DROP TABLE findings;");
    EXPECT_EQ(db().save_findings_batch({}), 0);
    // With the table gone, any statement on it would have logged a second error.
    EXPECT_EQ(logs.messages(LogLevel::Error).size(), 1u);
}

TEST_F(DatabaseTest, FindingListingsOrderAndFilter) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    std::vector<Finding> batch;
    for (int i = 0; i < 4; ++i) {
        Finding f = make_test_finding(c.id, i);
        f.timestamp_utc = "2026-01-0" + std::to_string(i + 1) + "T00:00:00+00:00";
        f.category = i % 2 ? "odd" : "even";
        f.target_value = i < 3 ? "shared.test" : "lone.test";
        batch.push_back(f);
    }
    Finding elsewhere = make_test_finding(std::string(), 9);
    // A null case id is not checked by the foreign key, so a finding can be stored without a case.
    elsewhere.case_id.reset();
    elsewhere.target_value = "shared.test";
    // Older than the others though saved last, so it must come last in the target listing, which
    // spans cases.
    elsewhere.timestamp_utc = "2025-01-01T00:00:00+00:00";
    batch.push_back(elsewhere);
    ASSERT_EQ(db().save_findings_batch(batch), 5);

    const auto titles = [](const std::vector<Finding>& fs) {
        std::vector<std::string> out;
        for (const auto& f : fs) out.push_back(f.title);
        return out;
    };
    EXPECT_EQ(titles(db().get_findings_for_case(c.id)),
              (std::vector<std::string>{"A Record 3", "A Record 2", "A Record 1", "A Record 0"}));
    EXPECT_EQ(titles(db().get_findings_for_case(c.id, "odd")),
              (std::vector<std::string>{"A Record 3", "A Record 1"}));
    // An empty category means no filter, whereas the filter itself is case-sensitive: "ODD" does
    // not find "odd".
    EXPECT_EQ(titles(db().get_findings_for_case(c.id, "")).size(), 4u);
    EXPECT_TRUE(db().get_findings_for_case(c.id, "ODD").empty());
    EXPECT_EQ(titles(db().get_findings_for_target("shared.test")),
              (std::vector<std::string>{"A Record 2", "A Record 1", "A Record 0", "A Record 9"}));
}

TEST_F(DatabaseTest, StoredFindingPayloadAndEnumerationsOnRead) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    ASSERT_EQ(db().save_findings_batch({make_test_finding(c.id, 1)}), 1);
    RawDb raw(db_path());
    raw.exec("UPDATE findings SET raw_data = 'not json';");
    // A broken payload becomes an empty object, while an unknown confidence below fails the whole
    // listing.
    EXPECT_EQ(db().get_findings_for_case(c.id).at(0).raw_data, json::object());

    raw.exec("UPDATE findings SET confidence = 'high';");
    EXPECT_THROW(db().get_findings_for_case(c.id), ValidationError);
}

// ---- Relationships --------------------------------------------------------

TEST_F(DatabaseTest, RelationshipsRoundTripAndBatchRules) {
    Case c = make_case("c");
    ASSERT_TRUE(db().save_case(c));
    Relationship r;
    r.case_id = c.id;
    r.source_node = "example.test";
    r.target_node = "cert:abc";
    r.relationship_type = RelationshipType::LISTED_IN_CERTIFICATE;
    // No finding has this id. The save still succeeds, so the evidence reference is not enforced,
    // unlike the case id.
    r.evidence_finding_id = "not-stored-anywhere";
    r.confidence = "Medium";
    r.provenance_source = "TLS";
    Relationship twin = r;
    twin.id = new_uuid4();
    twin.provenance_source.clear();
    ASSERT_EQ(db().save_relationships_batch({r, twin}), 2);
    EXPECT_EQ(db().save_relationships_batch({}), 0);

    auto loaded = db().get_relationships_for_case(c.id);
    ASSERT_EQ(loaded.size(), 2u) << "the same edge under two ids is stored twice";
    // The order of the two twins is not relied on; the one with r's id is picked for the
    // comparison.
    EXPECT_EQ(loaded[0].id == r.id ? loaded[0] : loaded[1], r);
    // The stored text is shorter than the enumerator's name. Both rows hold the same type, so it
    // does not matter which one LIMIT 1 returns.
    EXPECT_EQ(RawDb(db_path()).text("SELECT relationship_type FROM relationships LIMIT 1;"),
              "listed_in_cert");

    RawDb(db_path()).exec("UPDATE relationships SET provenance_source = NULL;");
    for (const auto& rel : db().get_relationships_for_case(c.id)) EXPECT_EQ(rel.provenance_source, "");

    Relationship orphan = r;
    orphan.id = new_uuid4();
    orphan.case_id = "no-such-case";
    LogCapture logs;
    // twin alone would be accepted, being stored already; the orphan's missing case makes the
    // whole batch return 0.
    EXPECT_EQ(db().save_relationships_batch({twin, orphan}), 0);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{"Failed to save relationships: FOREIGN KEY constraint failed"});
}

}  // namespace
}  // namespace tz::test
