// How every store operation reports a database error: writes log and return
// false, 0 or (the run writer) the run id; reads let the error through; the
// saved-search and note listings log a warning and return an empty list.
// The error is provoked by dropping the operation's table behind the store.
#include <gtest/gtest.h>

#include <functional>

#include "app/storage/database.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/log_capture.h"

namespace tz::test {
namespace {

// The run row below expects this exact id back from a failed save. The other rows use it only as a
// well-formed id that no stored row has to match.
const char* const kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// These two overloads turn each result into text, so that one table can hold operations returning
// bool and int. Without the bool one, a bool would go to the int overload and false would read
// "0", the same as a batch that saved nothing.
std::string str(bool b) { return b ? "true" : "false"; }
std::string str(int n) { return std::to_string(n); }

// Neither end of this relationship is stored as a node first. The save fails on the missing table,
// so the values never reach a row.
Relationship edge() {
    Relationship r;
    r.source_node = "a";
    r.target_node = "b";
    r.relationship_type = RelationshipType::RESOLVES_TO;
    return r;
}

// The id is set up front because a failed save still returns the run id, which the test can then
// compare with a known value.
InvestigationRun run_with_id() {
    InvestigationRun run;
    run.id = kId;
    run.target_raw = run.target_normalized = "example.test";
    run.target_type = "domain";
    return run;
}

EntityCorrelation correlation() {
    EntityCorrelation c;
    c.source_entity = "a";
    c.target_entity = "b";
    return c;
}

EvidenceDocument document() {
    EvidenceDocument d;
    d.file_name = "f";
    d.sha256_hash = "h";
    d.content_type = "text/plain";
    return d;
}

PivotCandidate pivot() {
    PivotCandidate p;
    p.parent_target = "a";
    p.candidate_value = "b";
    p.candidate_type = "domain";
    p.source_provider = "DNS";
    p.rationale = "r";
    return p;
}

// No run with this id is saved beforehand. SQLite refuses the statement for its missing table
// while preparing it, before the reference to a run could matter.
RunObservation observation() {
    RunObservation o;
    o.run_id = kId;
    o.observable_key = "k";
    return o;
}

using FailureRulesTest = StorageTest;

// Each row names the table to drop, the operation to call, its result as text and the one error
// message expected. Every row works on a database of its own, so the rows don't depend on each
// other or on their order.
TEST_F(FailureRulesTest, WritesLogTheirMessageAndReportFailure) {
    struct Row {
        const char* table;
        std::function<std::string(DatabaseManager&)> call;
        std::string result;
        std::string message;
    };
    // A string copy of kId that the lambdas capture by reference and the messages are joined from.
    // The reference stays valid because the lambdas run only inside this test.
    const std::string id = kId;
    // The message doesn't always follow the name of the call: create_case reports the same text as
    // save_case, and archiving and unarchiving report a failed update. Renaming a case and
    // deleting a saved search or a note also put the id in the message. Batch saves answer "0" for
    // no rows saved, single writes "false".
    const std::vector<Row> rows = {
        {"cases", [](auto& db) { return str(db.create_case(make_case("x"))); }, "false",
         "Failed to save case: no such table: cases"},
        {"cases", [](auto& db) { return str(db.save_case(make_case("x"))); }, "false",
         "Failed to save case: no such table: cases"},
        {"cases", [](auto& db) { return str(db.update_case(make_case("x"))); }, "false",
         "Failed to update case: no such table: cases"},
        {"cases", [&](auto& db) { return str(db.delete_case(id)); }, "false",
         "Failed to delete case: no such table: cases"},
        {"cases", [&](auto& db) { return str(db.rename_case(id, "t", "d")); }, "false",
         "Failed to rename case " + id + ": no such table: cases"},
        {"cases", [&](auto& db) { return str(db.archive_case(id)); }, "false",
         "Failed to update case: no such table: cases"},
        {"cases", [&](auto& db) { return str(db.unarchive_case(id)); }, "false",
         "Failed to update case: no such table: cases"},
        {"findings", [](auto& db) { return str(db.save_finding(make_test_finding("", 1))); }, "false",
         "Failed to save finding: no such table: findings"},
        {"findings", [](auto& db) { return str(db.save_findings_batch({make_test_finding("", 1)})); }, "0",
         "Failed to save findings batch: no such table: findings"},
        {"relationships", [](auto& db) { return str(db.save_relationships_batch({edge()})); }, "0",
         "Failed to save relationships: no such table: relationships"},
        {"investigation_runs", [](auto& db) { return db.save_investigation_run(run_with_id()); }, kId,
         "Failed to save investigation run: no such table: investigation_runs"},
        {"run_observations", [](auto& db) { return str(db.save_run_observations_batch({observation()})); },
         "0", "Failed to save run observations: no such table: run_observations"},
        {"entity_correlations", [](auto& db) { return str(db.save_correlation(correlation())); }, "false",
         "Failed to save entity correlation: no such table: entity_correlations"},
        {"entity_correlations", [&](auto& db) { return str(db.update_correlation_status(id, "confirmed")); },
         "false", "Failed to update correlation status: no such table: entity_correlations"},
        {"evidence_documents", [](auto& db) { return str(db.save_evidence_document(document())); }, "false",
         "Failed to save evidence document: no such table: evidence_documents"},
        {"pivot_candidates", [](auto& db) { return str(db.save_pivot_candidates_batch({pivot()})); }, "0",
         "Failed to save pivot candidates: no such table: pivot_candidates"},
        {"pivot_candidates", [&](auto& db) { return str(db.update_pivot_candidate_status(id, "approved")); },
         "false", "Failed to update pivot status: no such table: pivot_candidates"},
        {"saved_searches",
         [&](auto& db) { return str(db.save_saved_search(id, std::nullopt, "t", "KEYWORD", "q")); }, "false",
         "Failed to save search: no such table: saved_searches"},
        {"saved_searches", [&](auto& db) { return str(db.delete_saved_search(id)); }, "false",
         "Failed to delete saved search " + id + ": no such table: saved_searches"},
        {"analyst_notes", [&](auto& db) { return str(db.add_analyst_note(id, "k", "t", "b")); }, "false",
         "Failed to add analyst note: no such table: analyst_notes"},
        {"analyst_notes", [&](auto& db) { return str(db.delete_analyst_note(id)); }, "false",
         "Failed to delete analyst note " + id + ": no such table: analyst_notes"},
    };
    // Numbers the files w0.db, w1.db and so on, so a table dropped for one row is still there for
    // the next.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const std::string path = dir_.path().toStdString() + "/w" + std::to_string(n++) + ".db";
        // The store has to be opened first, because opening it creates the tables, one of which
        // the next line drops.
        DatabaseManager db(path);
        // The raw connection is a temporary that closes at the end of this statement, so it holds
        // no lock when the store is called.
        RawDb(path).exec(std::string("DROP TABLE ") + row.table + ";");
        // Capturing starts only now because opening the store logs its migrations, and those
        // records would break the count of one below.
        LogCapture logs;
        EXPECT_EQ(row.call(db), row.result);
        EXPECT_EQ(logs.messages(LogLevel::Error), std::vector<std::string>{row.message});
        // The total is checked besides the error list, so an additional warning or info record
        // fails the row too.
        EXPECT_EQ(logs.records().size(), 1u);
    }
}

// For each row the call must throw DatabaseError naming the dropped table, and nothing may be
// logged, since reporting is left to the caller. An exception of another type isn't caught here
// and fails the test.
TEST_F(FailureRulesTest, ReadsLetTheErrorThrough) {
    struct Row {
        const char* name;
        const char* table;
        std::function<void(DatabaseManager&)> call;
    };
    // Two operations appear in forms that touch different tables: list_cases reads cases, but with
    // a search text it also needs targets. insert_report_history is in this table although it
    // writes, because its error reaches the caller as well.
    const std::vector<Row> rows = {
        {"get_case", "cases", [](auto& db) { db.get_case(kId); }},
        {"get_case counts", "targets",
         [](auto& db) {
             // The case must exist, or get_case could stop at the missing row before it reads the
             // dropped targets table. This save has to succeed without that table, as a logged
             // failure would break the check for no records.
             db.save_case([] {
                 Case c = make_case("x");
                 c.id = kId;
                 return c;
             }());
             db.get_case(kId);
         }},
        {"list_cases", "cases", [](auto& db) { db.list_cases(); }},
        {"list_cases search", "targets", [](auto& db) { db.list_cases("x"); }},
        {"get_findings_for_case", "findings", [](auto& db) { db.get_findings_for_case(kId, "c"); }},
        {"get_findings_for_target", "findings", [](auto& db) { db.get_findings_for_target("t"); }},
        {"get_relationships_for_case", "relationships", [](auto& db) { db.get_relationships_for_case(kId); }},
        {"get_global_stats", "report_history", [](auto& db) { db.get_global_stats(); }},
        {"get_investigation_runs_for_target", "investigation_runs",
         [](auto& db) { db.get_investigation_runs_for_target("t"); }},
        {"get_investigation_run", "investigation_runs", [](auto& db) { db.get_investigation_run(kId); }},
        {"list_recent_runs", "investigation_runs", [](auto& db) { db.list_recent_runs(); }},
        {"list_identity_runs", "investigation_runs", [](auto& db) { db.list_identity_runs(kId); }},
        {"get_run_observations", "run_observations", [](auto& db) { db.get_run_observations(kId); }},
        {"get_correlations_for_case", "entity_correlations",
         [](auto& db) { db.get_correlations_for_case(); }},
        {"get_evidence_documents", "evidence_documents", [](auto& db) { db.get_evidence_documents(kId); }},
        {"get_evidence_document", "evidence_documents", [](auto& db) { db.get_evidence_document(kId); }},
        {"get_pivot_candidates", "pivot_candidates",
         [](auto& db) { db.get_pivot_candidates(kId, "pending"); }},
        {"insert_report_history", "report_history",
         [](auto& db) { db.insert_report_history(kId, "pdf", "/r.pdf", 1); }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir_.path().toStdString() + "/r" + std::to_string(n++) + ".db";
        DatabaseManager db(path);
        RawDb(path).exec(std::string("DROP TABLE ") + row.table + ";");
        LogCapture logs;
        try {
            row.call(db);
            // Records the failure without throwing, so the catch below isn't entered and the
            // remaining rows still run.
            ADD_FAILURE() << "no error reached the caller";
        } catch (const DatabaseError& e) {
            // Looks for the text anywhere in the message, which leaves room for other words around
            // SQLite's own.
            EXPECT_NE(std::string(e.what()).find(std::string("no such table: ") + row.table),
                      std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(logs.records().empty());
    }
}

// An empty list is also the normal answer when nothing is stored, so the warning is what tells a
// failed listing from one without entries.
TEST_F(FailureRulesTest, ListingsOfSearchesAndNotesLogAndReturnEmpty) {
    struct Row {
        const char* table;
        std::function<std::size_t(DatabaseManager&)> call;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"saved_searches", [](auto& db) { return db.list_saved_searches("k", "KEYWORD").size(); },
         "Failed to list saved searches: no such table: saved_searches"},
        {"analyst_notes", [](auto& db) { return db.list_analyst_notes("k").size(); },
         "Failed to list analyst notes: no such table: analyst_notes"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.table);
        const std::string path = dir_.path().toStdString() + "/l" + std::to_string(n++) + ".db";
        DatabaseManager db(path);
        RawDb(path).exec(std::string("DROP TABLE ") + row.table + ";");
        LogCapture logs;
        EXPECT_EQ(row.call(db), 0u);
        EXPECT_EQ(logs.messages(LogLevel::Warning), std::vector<std::string>{row.message});
    }
}

// Uses a trigger instead of a dropped table, so the same connection can fail once and then succeed
// on the same row.
TEST_F(FailureRulesTest, FailedWriteLeavesEarlierStateAndTheConnectionUsable) {
    DatabaseManager db(db_path());
    Case c = make_case("Before");
    ASSERT_TRUE(db.save_case(c));
    // The trigger is stored in the database file and therefore also acts on the store's
    // connection. It aborts only updates that set the title to 'refused', and the later update to
    // "After" passes.
    RawDb(db_path()).exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON cases WHEN NEW.title = 'refused' BEGIN SELECT RAISE(ABORT, "
        "'no'); END;");
    c.title = "refused";
    EXPECT_FALSE(db.update_case(c));
    // The object in memory already says "refused", so the title has to be read back from the
    // database to show that the row kept its old value.
    EXPECT_EQ(db.get_case(c.id)->title, "Before");
    c.title = "After";
    EXPECT_TRUE(db.update_case(c)) << "the failed transaction was rolled back, not left open";
    EXPECT_EQ(db.get_case(c.id)->title, "After");
}

}  // namespace
}  // namespace tz::test
