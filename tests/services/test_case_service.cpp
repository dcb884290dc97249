// The case service over a database manager of its own in a temporary directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "tests/support/log_capture.h"

namespace tz::test {
namespace {

constexpr char kLongAgo[] = "2020-01-01T00:00:00+00:00";

class CaseServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    DatabaseManager db_{dir_.path().toStdString() + "/cases.db"};
    CaseService service_{&db_};

    // A stored case whose updated_at lies in the past, so any renewal shows.
    Case old_case(const std::string& title) {
        Case c = service_.create_case(title);
        c.updated_at = kLongAgo;
        EXPECT_TRUE(db_.update_case(c));
        return c;
    }
    std::string updated_at(const std::string& case_id) { return db_.get_case(case_id).value().updated_at; }

    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db_.get_connection(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    }
};

Finding finding(const std::string& category, const std::string& title) {
    Finding f;
    f.target_value = "example.org";
    f.category = category;
    f.title = title;
    f.summary_value = "value of " + title;
    return f;
}

Relationship edge(const std::string& from, const std::string& to) {
    Relationship r;
    r.source_node = from;
    r.target_node = to;
    r.relationship_type = RelationshipType::RESOLVES_TO;
    r.provenance_source = "dns";
    return r;
}

TEST_F(CaseServiceTest, CreateCaseStripsTextsAndStoresTheRecord) {
    const Case c =
        service_.create_case("  Alpha  ", "\tscope of work \n", std::nullopt, "  only public data ");
    EXPECT_EQ(c.title, "Alpha");
    EXPECT_EQ(c.description, "scope of work");
    EXPECT_EQ(c.scope_notes, "only public data");
    EXPECT_TRUE(c.tags.empty());
    EXPECT_EQ(c.created_at, c.updated_at);
    EXPECT_EQ(service_.get_case(c.id), c);

    const Case tagged = service_.create_case("Beta", "", std::vector<std::string>{"phishing", "q3"});
    EXPECT_EQ(service_.get_case(tagged.id).value().tags, (std::vector<std::string>{"phishing", "q3"}));
    EXPECT_NE(tagged.id, c.id);
}

TEST_F(CaseServiceTest, CreateCaseReturnsTheRecordEvenWhenTheWriteFails) {
    exec("CREATE TRIGGER refuse_cases BEFORE INSERT ON cases BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    LogCapture logs;
    Case c = service_.create_case(" Lost ");
    EXPECT_EQ(c.title, "Lost");
    EXPECT_FALSE(service_.get_case(c.id).has_value());
    EXPECT_EQ(logs.messages(LogLevel::Error).size(), 1u);

    // Later writes naming the unstored case fail on its foreign key.
    std::vector<Finding> findings = {finding("dns", "A")};
    EXPECT_EQ(service_.add_findings_to_case(c.id, findings), 0);
    EXPECT_TRUE(service_.list_cases().empty());
}

TEST_F(CaseServiceTest, UpdateCaseAlwaysRenewsUpdatedAt) {
    Case c = old_case("Unchanged");
    ASSERT_EQ(updated_at(c.id), kLongAgo);
    ASSERT_TRUE(service_.update_case(c));
    EXPECT_GT(c.updated_at, kLongAgo) << "the caller's record is renewed";
    EXPECT_EQ(updated_at(c.id), c.updated_at);
    EXPECT_EQ(service_.get_case(c.id).value().title, "Unchanged");
}

TEST_F(CaseServiceTest, AddFindingsStoresThemTaggedWithTheCaseAndRenewsTheCase) {
    const Case c = old_case("Target");
    std::vector<Finding> findings = {finding("dns", "A"), finding("dns", "MX"), finding("tls", "Issuer")};
    EXPECT_EQ(service_.add_findings_to_case(c.id, findings), 3);
    for (const Finding& f : findings) EXPECT_EQ(f.case_id, c.id) << "the caller's records carry the case";
    EXPECT_GT(updated_at(c.id), kLongAgo);

    EXPECT_EQ(service_.get_findings_for_case(c.id).size(), 3u);
    const std::vector<Finding> dns = service_.get_findings_for_case(c.id, std::string("dns"));
    ASSERT_EQ(dns.size(), 2u);
    for (const Finding& f : dns) EXPECT_EQ(f.category, "dns");
    EXPECT_EQ(service_.get_case(c.id).value().findings_count, 3);
}

TEST_F(CaseServiceTest, AddingNoFindingsStillRaisesTheCaseToTheTop) {
    const Case first = old_case("First");
    const Case second = service_.create_case("Second");
    ASSERT_EQ(service_.list_cases().front().id, second.id);

    std::vector<Finding> none;
    EXPECT_EQ(service_.add_findings_to_case(first.id, none), 0);
    EXPECT_GT(updated_at(first.id), kLongAgo);
    EXPECT_EQ(service_.list_cases().front().id, first.id);
}

TEST_F(CaseServiceTest, FindingsForAnUnknownCaseAreRefusedAndNoCaseIsTouched) {
    const Case existing = old_case("Existing");
    std::vector<Finding> findings = {finding("dns", "A"), finding("dns", "AAAA")};
    LogCapture logs;
    EXPECT_EQ(service_.add_findings_to_case("no-such-case", findings), 0);
    EXPECT_EQ(findings[0].case_id, "no-such-case");
    EXPECT_EQ(updated_at(existing.id), kLongAgo);
    EXPECT_TRUE(service_.get_findings_for_case("no-such-case").empty());
    EXPECT_EQ(service_.get_stats().findings, 0);
    EXPECT_EQ(logs.messages(LogLevel::Error).size(), 1u) << "the batch failed as a whole";
}

TEST_F(CaseServiceTest, AddRelationshipsLeavesTheCaseTimestampAlone) {
    const Case c = old_case("Graph");
    std::vector<Relationship> edges = {edge("example.org", "93.184.216.34"),
                                       edge("www.example.org", "example.org")};
    EXPECT_EQ(service_.add_relationships_to_case(c.id, edges), 2);
    for (const Relationship& r : edges) EXPECT_EQ(r.case_id, c.id);
    EXPECT_EQ(updated_at(c.id), kLongAgo);
    EXPECT_EQ(service_.get_relationships_for_case(c.id).size(), 2u);

    std::vector<Relationship> orphan = {edge("a.example", "b.example")};
    EXPECT_EQ(service_.add_relationships_to_case("no-such-case", orphan), 0);
}

TEST_F(CaseServiceTest, CaseLifecycleAndStatisticsGoThroughTheStore) {
    const Case c = service_.create_case("Lifecycle");
    const Case other = service_.create_case("Other");
    std::vector<Finding> findings = {finding("dns", "A")};
    std::vector<Relationship> edges = {edge("x.example", "y.example")};
    service_.add_findings_to_case(c.id, findings);
    service_.add_relationships_to_case(c.id, edges);
    EXPECT_EQ(service_.get_stats(), (GlobalStats{2, 1, 1, 0}));

    EXPECT_TRUE(service_.rename_case(c.id, " Renamed ", std::string("new description")));
    EXPECT_EQ(service_.get_case(c.id).value().title, "Renamed");
    EXPECT_EQ(service_.list_cases(std::string("Renamed")).size(), 1u);

    EXPECT_TRUE(service_.archive_case(c.id));
    EXPECT_TRUE(service_.get_case(c.id).value().is_archived());
    EXPECT_TRUE(service_.unarchive_case(c.id));
    EXPECT_FALSE(service_.get_case(c.id).value().is_archived());
    EXPECT_FALSE(service_.archive_case("no-such-case"));

    EXPECT_TRUE(service_.delete_case(c.id));
    EXPECT_FALSE(service_.get_case(c.id).has_value());
    EXPECT_EQ(service_.list_cases().size(), 1u);
    EXPECT_EQ(service_.list_cases().front().id, other.id);
}

TEST_F(CaseServiceTest, SavedSearchesAreStoredListedAndDeleted) {
    const Case c = service_.create_case("Searches");
    EXPECT_TRUE(service_.save_search("s1", "Leaks", "KEYWORD", "acme leak", c.id,
                                     std::string(R"({"days":7})"), std::string(R"(["hn"])"), 12));
    EXPECT_TRUE(service_.save_search("s2", "Repos", "GITHUB_INTELLIGENCE", "acme"));

    const std::vector<json> all = service_.list_saved_searches();
    ASSERT_EQ(all.size(), 2u);
    const std::vector<json> in_case = service_.list_saved_searches(c.id);
    ASSERT_EQ(in_case.size(), 1u);
    EXPECT_EQ(in_case[0]["id"], "s1");
    EXPECT_EQ(in_case[0]["title"], "Leaks");
    EXPECT_EQ(in_case[0]["query_string"], "acme leak");
    EXPECT_EQ(in_case[0]["results_count"], 12);
    const std::vector<json> github =
        service_.list_saved_searches(std::nullopt, std::string("GITHUB_INTELLIGENCE"));
    ASSERT_EQ(github.size(), 1u);
    EXPECT_EQ(github[0]["filters_json"], "{}");
    EXPECT_EQ(github[0]["case_id"], nullptr);

    EXPECT_TRUE(service_.delete_saved_search("s1"));
    EXPECT_EQ(service_.list_saved_searches().size(), 1u);
}

TEST_F(CaseServiceTest, AnalystNotesAreStoredListedAndDeleted) {
    const Case c = service_.create_case("Notes");
    EXPECT_TRUE(service_.add_analyst_note("n1", c.id, "Pivot", "Check the MX host", "Analyst",
                                          std::vector<std::string>{"mx"}, std::vector<std::string>{"f-1"},
                                          std::vector<std::string>{"https://example.org"}));
    EXPECT_TRUE(service_.add_analyst_note("n2", c.id, "Second", "More", "Reviewer"));
    EXPECT_FALSE(service_.add_analyst_note("n1", c.id, "Again", "Same id")) << "an id is stored once";

    const std::vector<json> notes = service_.list_analyst_notes(c.id);
    ASSERT_EQ(notes.size(), 2u);
    const json& pivot = notes[0]["id"] == "n1" ? notes[0] : notes[1];
    EXPECT_EQ(pivot["author"], "Analyst");
    EXPECT_EQ(pivot["tags"], json::array({"mx"}));
    EXPECT_EQ(pivot["attached_urls"], json::array({"https://example.org"}));

    EXPECT_TRUE(service_.delete_analyst_note("n1"));
    EXPECT_EQ(service_.list_analyst_notes(c.id).size(), 1u);
}

}  // namespace
}  // namespace tz::test
