// The temporal change engine against a temporary case database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/core/errors.h"
#include "app/models/case.h"
#include "app/services/temporal_service.h"
#include "app/storage/database.h"

namespace tz {
namespace {

// The title serves as the observable's name and the summary as its value. No target type is set,
// which is why the keys expected below begin with "None:". The raw data goes into the hash but not
// into the key, so it can change an observable without making it a new one.
Finding dns_finding(const std::string& title, const std::string& summary, json raw = json::object()) {
    Finding f;
    f.category = "DNS Infrastructure";
    f.title = title;
    f.summary_value = summary;
    f.raw_data = std::move(raw);
    return make_finding(std::move(f));
}

// Keeps the order of the observations, so tests compare the sequence of statuses and not just how
// many there are of each.
std::vector<std::string> statuses(const std::vector<RunObservation>& observations) {
    std::vector<std::string> out;
    for (const auto& o : observations) out.push_back(to_value(o.delta_status));
    return out;
}

TEST(ObservationHash, DigestsTheCanonicalJsonText) {
    // The input is out of order on purpose: "z" stands before "a" and "y" before "b", and title
    // and value have blanks around them.
    Finding f = dns_finding(" DNS A ", " 1.2.3.4 ",
                            json::parse(R"j({"z": 1, "a": {"y": "é", "b": [1.5, 1e-05, true, null]}})j"));
    // Keys are sorted at every level, blanks around key and value are trimmed, non-ASCII letters
    // are escaped and 1e-05 keeps its exponent form. The exact text matters because the digest is
    // taken from it.
    EXPECT_EQ(observation_hash_text(f),
              R"j({"ctx": {"a": {"b": [1.5, 1e-05, true, null], "y": "\u00e9"}, "z": 1}, "key": "DNS A", "val": "1.2.3.4"})j");
    // Pins the digest for the text above. If spacing, key order, escaping or number format
    // changed, hashes already stored would no longer match, and observables that stayed the same
    // would be reported as modified.
    EXPECT_EQ(generate_observation_hash(f), "26fe16bf60104106d67e15b5c758a4b0e9560d68778b7ff3eb78d111f1e88f2c");

    // No value and no context: "None" and an empty object.
    Finding bare = make_finding(Finding{.title = "x"});
    EXPECT_EQ(observation_hash_text(bare), R"j({"ctx": {}, "key": "x", "val": "None"})j");
    EXPECT_EQ(generate_observation_hash(bare), "2d0aa87c140878a937753ec3ce36bac010a7346169b1a0e616b0842f11be35d3");
}

TEST(ObservableKey, JoinsTypeKindAndLowerCasedName) {
    // The count in the title, "(2)", stays in the key. A record set that grows from two to three
    // entries therefore appears under a new key instead of as a changed value.
    EXPECT_EQ(generate_observable_key(dns_finding("DNS MX Records (2)", "10 mx.example.com.")),
              "None:DNS Infrastructure:dns mx records (2)");

    Finding archived;
    archived.target_type = "domain";
    // An explicit finding type takes the middle place of the key, where the category stands
    // otherwise.
    archived.set_finding_type("historical_url");
    // The name is trimmed and lower-cased as a whole, the path of the URL included: "/A" becomes
    // "/a".
    archived.set_key_name("  https://Example.com/A ");
    archived = make_finding(std::move(archived));
    EXPECT_EQ(generate_observable_key(archived), "domain:historical_url:https://example.com/a");

    // Full lower-case mapping: capital I with dot above becomes two code points.
    EXPECT_EQ(generate_observable_key(dns_finding("\xC4\xB0X", "v")), "None:DNS Infrastructure:i\xCC\x87x");

    Finding unnamed = dns_finding("t", "v");
    // The name is cleared after make_finding, so the key function meets a finding without one. It
    // must throw, since a key made without a name would be shared by unrelated findings.
    unnamed.set_key_name(std::nullopt);
    EXPECT_THROW(generate_observable_key(unnamed), ValueError);
}

class TemporalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its database.
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<DatabaseManager>(dir_.filePath("cases.db").toStdString());
        // The service gets a bare pointer to the database, which stays owned by the fixture and
        // must outlive the service.
        service_ = std::make_unique<TemporalService>(db_.get());
    }

    // Stores a run of "example.com" started at the given minute.
    InvestigationRun store_run(int minute, std::optional<std::string> case_id = std::nullopt) {
        InvestigationRun run;
        run.case_id = std::move(case_id);
        run.target_raw = "example.com";
        run.target_normalized = "example.com";
        run.target_type = "domain";
        // Pads the minute to two digits, so 5 gives "10:05:00". Minutes from 0 to 59 make valid
        // times.
        run.started_at = "2026-01-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00+00:00";
        db_->save_investigation_run(run);
        return run;
    }

    // Stores the run first and then hands it to the service with its findings. Within a test each
    // call uses a later minute than the one before, which makes clear which run is the previous
    // one.
    TemporalRunResult process(int minute, const std::vector<Finding>& findings,
                              std::optional<std::string> case_id = std::nullopt) {
        return service_->process_run_findings(store_run(minute, std::move(case_id)), findings);
    }

    // Members are destroyed in reverse order: the service first, then the database it points to,
    // and last the directory that holds the database file. Keep this order of declaration.
    QTemporaryDir dir_;
    std::unique_ptr<DatabaseManager> db_;
    std::unique_ptr<TemporalService> service_;
};

TEST_F(TemporalServiceTest, FirstRunSeesEverythingNewAndKeysEachObservableOnce) {
    // The first two titles differ only in case, so they share a key although their values differ.
    const std::vector<Finding> findings = {dns_finding("DNS A Records (1)", "1.2.3.4"),
                                           dns_finding("dns a records (1)", "5.6.7.8"),
                                           dns_finding("DNSSEC Status", "Not Configured / Inactive")};
    const auto result = process(0, findings);

    // With no earlier run of the target, both fields about the previous run stay empty rather than
    // pointing to the run itself.
    EXPECT_FALSE(result.summary.previous_run_id.has_value());
    EXPECT_FALSE(result.summary.previous_run_time.has_value());
    EXPECT_EQ(result.summary.current_run_time, "2026-01-01T10:00:00+00:00");
    // Counts keys, not findings: three findings with two distinct keys give two.
    EXPECT_EQ(result.summary.new_count, 2);
    EXPECT_EQ(result.summary.missing_count + result.summary.modified_count + result.summary.unchanged_count, 0);
    ASSERT_EQ(result.summary.deltas.size(), 2u);
    EXPECT_EQ(dump_json(result.summary.deltas[0]),
              R"j({"observable_key": "None:DNS Infrastructure:dns a records (1)", "status": "new", )j"
              R"j("previous_value": null, "current_value": "1.2.3.4", "finding_type": "DNS Infrastructure"})j");

    // The second finding of a key gets its hash and nothing else.
    ASSERT_EQ(result.findings.size(), 3u);
    EXPECT_EQ(result.findings[1].id, findings[1].id);
    EXPECT_EQ(result.findings[1].observation_hash, generate_observation_hash(findings[1]));
    EXPECT_FALSE(result.findings[1].first_seen_utc.has_value());
    EXPECT_TRUE(result.findings[0].first_seen_utc.has_value());
    // On the first sighting both times are the same; only a later run can move them apart.
    EXPECT_EQ(result.findings[0].first_seen_utc, result.findings[0].last_seen_utc);
    EXPECT_FALSE(findings[0].observation_hash.has_value()) << "the caller's findings stay as they were";

    // The database holds one observation per key, so the repeated finding leaves no row of its
    // own.
    const auto stored = db_->get_run_observations(result.summary.current_run_id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(statuses(result.observations), (std::vector<std::string>{"new", "new"}));
    EXPECT_EQ(result.observations[0].observable_value, "1.2.3.4");
    // The observation points to the first finding with its key, the same one that supplied the
    // value.
    EXPECT_EQ(result.observations[0].finding_id, findings[0].id);
}

TEST_F(TemporalServiceTest, IdenticalRunIsUnchangedAndKeepsTheFirstSeenTime) {
    const std::vector<Finding> first = {dns_finding("DNS A Records (1)", "1.2.3.4", {{"ttl", 300}})};
    const auto before = process(0, first);
    // Built anew from the same content, so the match must rest on key and hash and not on the
    // finding being the same object.
    const std::vector<Finding> again = {dns_finding("DNS A Records (1)", "1.2.3.4", {{"ttl", 300}})};
    const auto after = process(5, again);

    // The service finds the earlier run by itself, from the stored runs of the same target.
    EXPECT_EQ(after.summary.previous_run_id, before.summary.current_run_id);
    EXPECT_EQ(after.summary.previous_run_time, "2026-01-01T10:00:00+00:00");
    EXPECT_EQ(after.summary.unchanged_count, 1);
    EXPECT_EQ(after.summary.new_count + after.summary.modified_count + after.summary.missing_count, 0);
    // Unchanged observables are counted but get no delta row here, unlike in compare_runs, which
    // lists them.
    EXPECT_TRUE(after.summary.deltas.empty());
    // The start time of the first run is carried over, while the last-seen time moves on.
    EXPECT_EQ(after.findings[0].first_seen_utc, "2026-01-01T10:00:00+00:00");
    EXPECT_NE(after.findings[0].last_seen_utc, after.findings[0].first_seen_utc);
    EXPECT_EQ(statuses(after.observations), (std::vector<std::string>{"unchanged"}));
}

TEST_F(TemporalServiceTest, ClassifiesChangedNewAndMissingObservables) {
    process(0, {dns_finding("DNS NS Records (2)", "ns1., ns2."), dns_finding("DNSSEC Status", "Enabled"),
                dns_finding("DNS TXT Records (1)", "\"v=spf1\"")});
    // The context changes while the summary stays: the hash tells.
    const auto later = process(5, {dns_finding("DNS NS Records (2)", "ns1., ns2.", {{"ttl", 60}}),
                                   dns_finding("DNSSEC Status", "Not Configured / Inactive"),
                                   dns_finding("DNS NS Records (3)", "ns1., ns2., ns3.")});
    const auto& s = later.summary;
    EXPECT_EQ(s.modified_count, 2);
    EXPECT_EQ(s.new_count, 1);
    EXPECT_EQ(s.missing_count, 1);
    EXPECT_EQ(s.unchanged_count, 0);
    std::vector<std::string> rows;
    for (const auto& d : s.deltas) rows.push_back(dump_json(d));
    // Rows follow the order of the current findings, and missing observables come last. A missing
    // row has no current finding to take its type from and shows "observable" instead of the
    // category.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        R"j({"observable_key": "None:DNS Infrastructure:dns ns records (2)", "status": "modified", "previous_value": "ns1., ns2.", "current_value": "ns1., ns2.", "finding_type": "DNS Infrastructure"})j",
                        R"j({"observable_key": "None:DNS Infrastructure:dnssec status", "status": "modified", "previous_value": "Enabled", "current_value": "Not Configured / Inactive", "finding_type": "DNS Infrastructure"})j",
                        R"j({"observable_key": "None:DNS Infrastructure:dns ns records (3)", "status": "new", "previous_value": null, "current_value": "ns1., ns2., ns3.", "finding_type": "DNS Infrastructure"})j",
                        R"j({"observable_key": "None:DNS Infrastructure:dns txt records (1)", "status": "missing", "previous_value": "\"v=spf1\"", "current_value": null, "finding_type": "observable"})j",
                    }));
    // Only observables seen in this run become observations; the missing one exists as a delta row
    // alone.
    EXPECT_EQ(statuses(later.observations), (std::vector<std::string>{"modified", "modified", "new"}));
}

TEST_F(TemporalServiceTest, PreviousRunOfACaseIsComparedWithTheOldestStoredFinding) {
    Case c;
    c.title = "Case";
    // The case is created first because the run and the saved findings below refer to its id.
    ASSERT_TRUE(db_->create_case(c));

    const auto first = process(0, {dns_finding("DNSSEC Status", "Enabled")}, c.id);
    // Two saved copies of the observable: the older one carries the hash and
    // the first-seen time that count.
    Finding oldest = first.findings[0];
    // The copies are saved under the case of the first run. That link lets the next run find them
    // when it looks at what its predecessor knew.
    oldest.case_id = c.id;
    oldest.timestamp_utc = "2025-06-01T00:00:00+00:00";
    oldest.first_seen_utc = "2025-06-01T00:00:00+00:00";
    Finding newer = oldest;
    newer.id = new_uuid4();
    newer.timestamp_utc = "2025-12-01T00:00:00+00:00";
    newer.first_seen_utc = "2025-12-01T00:00:00+00:00";
    // A wrong hash on the newer copy: if the service picked this one, the observable would come
    // out as modified and the count below would fail.
    newer.observation_hash = "0000";
    ASSERT_EQ(db_->save_findings_batch({oldest, newer}), 2);

    // This run has no case itself. What counts is that the previous run, at minute 0, has one, so
    // the comparison uses the findings saved in that case.
    const auto second = process(5, {dns_finding("DNSSEC Status", "Enabled")});
    EXPECT_EQ(second.summary.unchanged_count, 1);
    EXPECT_EQ(second.findings[0].first_seen_utc, "2025-06-01T00:00:00+00:00");

    // A mapped finding stored without a hash counts as changed.
    Finding unhashed = oldest;
    unhashed.id = new_uuid4();
    // Older than both other copies, so this one now becomes the finding that later comparisons
    // use.
    unhashed.timestamp_utc = "2025-01-01T00:00:00+00:00";
    unhashed.observation_hash.reset();
    ASSERT_TRUE(db_->save_finding(unhashed));  // writes no hash
    // The predecessor is the run at minute 5, which has no case, so the saved findings play no
    // part and the observable is still unchanged. The run itself has the case, which sets up the
    // next step.
    const auto run_with_case = process(10, {dns_finding("DNSSEC Status", "Enabled")}, c.id);
    EXPECT_EQ(run_with_case.summary.unchanged_count, 1) << "its previous run had no case";
    // Now the previous run, at minute 10, belongs to the case, and its oldest finding has no hash.
    // The result is modified although the value is the same. Observations without a hash are
    // treated differently, as the next test shows.
    const auto third = process(15, {dns_finding("DNSSEC Status", "Enabled")});
    EXPECT_EQ(third.summary.modified_count, 1);
}

// Observations stored without a hash (written before the hash was kept, or
// by a database from before the temporal columns had it filled): the stored
// value alone decides whether the observable changed.
TEST_F(TemporalServiceTest, ObservationWithoutAHashIsComparedByItsValue) {
    // The expected status is part of each row, and the loop chooses its further checks by it.
    const struct {
        const char* label;
        const char* later_value;
        DeltaStatus status;
    } cases[] = {
        {"another value", "Not Configured / Inactive", DeltaStatus::MODIFIED},
        {"the same value, blanks around it", "  Enabled ", DeltaStatus::UNCHANGED},
    };
    // Both rows use the same database and target, so the second must run at later minutes for its
    // own earlier run to be the previous one.
    int minute = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto earlier = process(minute, {dns_finding("DNSSEC Status", "Enabled")});
        // Clears the hash with direct SQL, since the service writes one for each observation it
        // makes.
        sqlite3_stmt* clear = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_->get_connection(),
                                     "UPDATE run_observations SET observation_hash = NULL WHERE run_id = ?;",
                                     -1, &clear, nullptr),
                  SQLITE_OK);
        // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the
        // run id.
        sqlite3_bind_text(clear, 1, earlier.summary.current_run_id.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(clear), SQLITE_DONE);
        sqlite3_finalize(clear);
        // Reads the row back before going on: the hash must be gone and the value still there,
        // otherwise the comparison below would prove nothing about the fallback.
        const auto stored = db_->get_run_observations(earlier.summary.current_run_id);
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_FALSE(stored[0].observation_hash.has_value());
        ASSERT_EQ(stored[0].observable_value, "Enabled");

        // For the second row "  Enabled " is compared with the stored "Enabled"; the blanks must
        // not count as a change.
        const auto later = process(minute + 5, {dns_finding("DNSSEC Status", c.later_value)});
        EXPECT_EQ(statuses(later.observations), std::vector<std::string>{to_value(c.status)});
        if (c.status == DeltaStatus::MODIFIED) {
            EXPECT_EQ(later.summary.modified_count, 1);
            ASSERT_EQ(later.summary.deltas.size(), 1u);
            EXPECT_EQ(
                dump_json(later.summary.deltas[0]),
                R"j({"observable_key": "None:DNS Infrastructure:dnssec status", "status": "modified", )j"
                R"j("previous_value": "Enabled", "current_value": "Not Configured / Inactive", )j"
                R"j("finding_type": "DNS Infrastructure"})j");
        } else {
            EXPECT_EQ(later.summary.unchanged_count, 1);
            EXPECT_TRUE(later.summary.deltas.empty());
        }
        // The two rows run at minutes 0 and 5, then 10 and 15, so no start time is used twice.
        minute += 10;
    }
}

TEST_F(TemporalServiceTest, CompareRunsLooksAtKeysOnly) {
    const auto a = process(0, {dns_finding("DNSSEC Status", "Enabled"), dns_finding("DNS A Records (1)", "1.1.1.1")});
    const auto b = process(5, {dns_finding("DNSSEC Status", "Not Configured / Inactive"),
                               dns_finding("DNS A Records (2)", "1.1.1.1, 2.2.2.2")});
    // While processing, the changed DNSSEC value counts as modified. The comparison below reports
    // the same observable as unchanged, because it does not look at values.
    EXPECT_EQ(b.summary.modified_count, 1);

    // Older run first, newer run second: a key found only in the second is new, one found only in
    // the first is missing. Exchanging the arguments would exchange the two.
    const auto s = service_->compare_runs(a.summary.current_run_id, b.summary.current_run_id);
    EXPECT_EQ(s.target_normalized, "example.com");
    EXPECT_EQ(s.previous_run_id, a.summary.current_run_id);
    EXPECT_EQ(s.previous_run_time, "2026-01-01T10:00:00+00:00");
    EXPECT_EQ(s.current_run_time, "2026-01-01T10:05:00+00:00");
    EXPECT_EQ(s.new_count, 1);
    EXPECT_EQ(s.missing_count, 1);
    EXPECT_EQ(s.unchanged_count, 1);
    EXPECT_EQ(s.modified_count, 0);
    std::vector<std::string> rows;
    for (const auto& d : s.deltas) rows.push_back(dump_json(d));
    // Rows are grouped as new, missing and unchanged, not in the order of the findings. The key
    // itself stands in for the previous and current value, and there is no "finding_type" member.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        R"j({"observable_key": "None:DNS Infrastructure:dns a records (2)", "status": "new", "previous_value": null, "current_value": "None:DNS Infrastructure:dns a records (2)"})j",
                        R"j({"observable_key": "None:DNS Infrastructure:dns a records (1)", "status": "missing", "previous_value": "None:DNS Infrastructure:dns a records (1)", "current_value": null})j",
                        R"j({"observable_key": "None:DNS Infrastructure:dnssec status", "status": "unchanged", "previous_value": "None:DNS Infrastructure:dnssec status", "current_value": "None:DNS Infrastructure:dnssec status"})j",
                    }));

    // Written as try and catch because EXPECT_THROW would not check the message. FAIL() covers the
    // case where nothing is thrown; one unknown id is enough for the error, though the other run
    // exists.
    try {
        service_->compare_runs(a.summary.current_run_id, "no-such-run");
        FAIL() << "no exception";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "One or both investigation runs could not be found.");
    }
}

}  // namespace
}  // namespace tz
