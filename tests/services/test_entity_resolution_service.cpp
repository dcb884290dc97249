// The entity resolution engine against a temporary case database: buckets,
// scores and their rounding, pairs, the merge with stored correlations, and
// the analyst's review.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/services/entity_resolution_service.h"
#include "app/storage/database.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::LogCapture;

// One shared piece of evidence: the finding's category, title and value.
struct Evidence {
    std::string category, title, value;
};

// The value has 16 characters. The bucket table below expects a fingerprint of 15 characters to
// give no factor, so shortening this value would silently take the PGP factor out of the score
// rows.
Evidence pgp() { return {"PGP Key", "Key Fingerprint", "0123456789ABCDEF"}; }
Evidence avatar_hash() { return {"Avatar Hash", "Gravatar", std::string(32, 'a')}; }
Evidence email(std::string v = "owner@example.test") {
    return {"Email Infrastructure", "Contact", std::move(v)};
}
Evidence nameserver(std::string v = "ns1.host.test") {
    return {"DNS Infrastructure", "Nameserver", std::move(v)};
}
Evidence username(std::string v = "analyst42") { return {"Username Search", "Handle", std::move(v)}; }
Evidence asn(std::string v = "AS13335") { return {"Network & Routing (BGP/ASN)", "Origin", std::move(v)}; }

// Passes the texts on as they are, blanks and capitals included, so trimming and lower-casing are
// left to the service under test. The case id is not set here; a test that stores its findings has
// to fill it in first.
Finding finding(const std::string& target, const Evidence& e) {
    Finding f;
    f.target_value = target;
    f.category = e.category;
    f.title = e.title;
    f.summary_value = e.value;
    return make_finding(std::move(f));
}

// The same evidence found for every target.
std::vector<Finding> shared(const std::vector<std::string>& targets, const std::vector<Evidence>& evidence) {
    // Targets form the outer loop: {a, b} with {x, y} gives a-x, a-y, b-x, b-y. Two targets
    // therefore share each piece of evidence and form one pair; n targets form n(n-1)/2.
    std::vector<Finding> out;
    for (const auto& t : targets)
        for (const auto& e : evidence) out.push_back(finding(t, e));
    return out;
}

// Keeps the order and the repeats of evidence_vector, so comparing the names also checks how
// factors are sorted and that two nameservers count as two factors.
std::vector<std::string> factor_names(const EntityCorrelation& c) {
    std::vector<std::string> names;
    for (const auto& f : c.evidence_vector) names.push_back(f.name);
    return names;
}

// Gives each test a database file in its own temporary directory and one empty case. The helpers
// work on case_id_, which a test may replace by new_case() to start again without the correlations
// stored so far.
class EntityResolutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<DatabaseManager>(dir_.filePath("cases.db").toStdString());
        service_ = std::make_unique<EntityResolutionService>(db_.get());
        case_id_ = new_case();
    }

    std::string new_case() {
        Case c;
        c.title = "Case";
        EXPECT_TRUE(db_->create_case(c));
        return c.id;
    }

    // Runs on the connection that DatabaseManager itself uses, so a dropped table or a new trigger
    // takes effect for the service at once.
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db_->get_connection(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    }

    std::vector<EntityCorrelation> scan(const std::vector<Finding>& findings) {
        return service_->analyze_findings_for_correlations(case_id_, findings);
    }

    std::vector<Relationship> edges() { return db_->get_relationships_for_case(case_id_); }

    // Members are destroyed in reverse order: the service goes before the database whose raw
    // pointer it was given, and the database before the directory that holds its file.
    QTemporaryDir dir_;
    std::unique_ptr<DatabaseManager> db_;
    std::unique_ptr<EntityResolutionService> service_;
    std::string case_id_;
};

TEST_F(EntityResolutionTest, ScoresSingleAndMixedFactors) {
    struct Row {
        const char* name;
        std::vector<Evidence> evidence;
        double score;
        CorrelationType type;
        std::vector<std::string> factors;
    };
    // Rows holding a PGP key, an avatar hash or an email are DETERMINISTIC. Nameserver, username
    // and ASN stay HEURISTIC in the mixes shown, even where their joint score reaches 0.76.
    const auto D = CorrelationType::DETERMINISTIC;
    const auto H = CorrelationType::HEURISTIC;
    const std::string PGP = "Cryptographic PGP Key Match", HASH = "Shared Cryptographic Avatar/Profile Hash",
                      MAIL = "Shared Registrant/Contact Email", NS = "Shared Nameserver Infrastructure",
                      USER = "Shared Handle / Username", AS = "Co-located Autonomous System (ASN)";
    // Every row fits one sum: the highest weight w, plus (1 - w) times a boost, where the boost is
    // 0.15 times the sum of the weights below w, at most 0.4, and the score at most 0.99. Email
    // with nameserver: 0.9 + 0.1 * (0.15 * 0.6) = 0.909, so 0.91. Nameserver, username and ASN:
    // 0.6 + 0.4 * (0.15 * 0.9) = 0.654, so 0.65. A second nameserver equals w and adds nothing.
    // Factor names come by falling weight, not in the order of the findings.
    const std::vector<Row> rows = {
        {"pgp alone reaches the cap", {pgp()}, 0.99, D, {PGP}},
        {"avatar hash", {avatar_hash()}, 0.95, D, {HASH}},
        {"email", {email()}, 0.9, D, {MAIL}},
        {"nameserver", {nameserver()}, 0.6, H, {NS}},
        {"username", {username()}, 0.55, H, {USER}},
        {"asn", {asn()}, 0.35, H, {AS}},
        {"email + nameserver", {nameserver(), email()}, 0.91, D, {MAIL, NS}},
        {"nameserver + username + asn", {asn(), username(), nameserver()}, 0.65, H, {NS, USER, AS}},
        {"two nameservers add nothing",
         {nameserver("ns1.a.test"), nameserver("ns2.a.test")},
         0.6,
         H,
         {NS, NS}},
        {"pgp + email stays at the cap", {pgp(), email()}, 0.99, D, {PGP, MAIL}},
        {"all but pgp",
         {avatar_hash(), email(), nameserver(), username(), asn()},
         0.97,
         D,
         {HASH, MAIL, NS, USER, AS}},
        {"boost capped at 0.4",
         {email(), nameserver("ns1.a.test"), nameserver("ns2.a.test"), nameserver("ns3.a.test"),
          username("u1x"), username("u2x")},
         0.94,
         D,
         {MAIL, NS, NS, NS, USER, USER}},
        {"the strongest heuristic",
         {nameserver(), username("u1x"), username("u2x"), username("u3x"), username("u4x"), asn("AS1"),
          asn("AS2"), asn("AS3"), asn("AS4")},
         0.76,
         H,
         {NS, USER, USER, USER, USER, AS, AS, AS, AS}},
        // Computed 0.67500000000000004 and 0.96499999999999997: the
        // two-decimal value nearest to each, not a rounding of x * 100.
        {"just above a half",
         {nameserver(), username(), asn("AS1"), asn("AS2")},
         0.68,
         H,
         {NS, USER, AS, AS}},
        {"just below a half",
         {avatar_hash(), email(), username("u1x"), username("u2x")},
         0.96,
         D,
         {HASH, MAIL, USER, USER}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh case per row. The rows reuse the same two targets, so within one case the scan
        // would meet the pair stored by the row before and merge with it.
        case_id_ = new_case();
        const auto result = scan(shared({"alpha.test", "beta.test"}, row.evidence));
        ASSERT_EQ(result.size(), 1u);
        // Compares doubles exactly. This works because the rounded score has to be the double
        // nearest to a two-decimal number, which is also what the literal in the row is.
        EXPECT_EQ(result[0].confidence_score, row.score);
        EXPECT_EQ(result[0].correlation_type, row.type);
        EXPECT_EQ(factor_names(result[0]), row.factors);
    }
}

TEST(EntityResolutionScore, RoundsToTheNearestTwoDecimalValue) {
    struct Row {
        double computed, rounded;
    };
    // Multiplying by 100 first would lose the difference these rows are about: 0.965 lies just
    // below the half, but 0.965 * 100 gives exactly 96.5 as a double, which rounded half up would
    // be 0.97. The ties 0.125 and 0.375 are exact in binary and go to 0.12 and 0.38, as 2 and 8
    // are even.
    for (const Row& row : std::vector<Row>{{0.9650000000000001, 0.97},
                                           {0.96499999, 0.96},
                                           {0.965, 0.96},  // the double is 0.96499999999999996891...
                                           {0.675, 0.68},  // ... and 0.67500000000000004440...
                                           {0.125, 0.12},  // exact ties go to the even digit
                                           {0.375, 0.38},
                                           {0.909, 0.91},
                                           {0.99, 0.99},
                                           {0.0, 0.0}}) {
        EXPECT_EQ(EntityResolutionService::round_score(row.computed), row.rounded) << row.computed;
    }
}

TEST_F(EntityResolutionTest, SortsFindingsIntoBucketsByTheirTexts) {
    struct Row {
        const char* name;
        Evidence evidence;
        std::vector<std::string> factors;  // empty: the two targets form no pair
    };
    // Each row gives both targets one identical finding, so the factor names show which buckets
    // took it. Category or title picks the bucket and the value must then have a fitting form:
    // "bob" passes as a username and "bo" does not, an ASN is digits or "as" with digits, an email
    // needs an @. The Gravatar row shows that one finding can land in two buckets and bring two
    // factors.
    const std::vector<Row> rows = {
        {"DNS Infrastructure holds ns",
         {"DNS Infrastructure", "NS Records", "ns1.host.test"},
         {"Shared Nameserver Infrastructure"}},
        {"so does Public Web Mentions",
         {"Public Web Mentions", "Mention", "forum.example.test"},
         {"Shared Nameserver Infrastructure"}},
        {"a nameserver value needs a dot", {"DNS Infrastructure", "NS Records", "localhost"}, {}},
        {"certificate fingerprint by its key name",
         {"Certificate Intelligence", "Certificate SHA-256 Fingerprint", "AB:CD:EF:01:23:45"},
         {"Cryptographic PGP Key Match"}},
        {"fingerprint of 15 characters",
         {"Certificate Intelligence", "SHA-1 Fingerprint", "0123456789abcde"},
         {}},
        {"RDAP contact",
         {"Registration Data (RDAP)", "Registrant Email", "Hostmaster@Example.TEST"},
         {"Shared Registrant/Contact Email"}},
        {"email exposure",
         {"Email Infrastructure & Exposure", "Address", "a@b.test"},
         {"Shared Registrant/Contact Email"}},
        {"extracted e-mail",
         {"extracted_email", "Extracted email", "a@b.test"},
         {"Shared Registrant/Contact Email"}},
        {"email without @", {"Email Infrastructure", "Address", "nobody"}, {}},
        {"ASN by its number",
         {"Network & Routing (BGP/ASN)", "Origin", "13335"},
         {"Co-located Autonomous System (ASN)"}},
        {"extracted ASN",
         {"extracted_asn", "Extracted asn", "as13335"},
         {"Co-located Autonomous System (ASN)"}},
        {"ASN in Arabic-Indic digits",
         {"Network & Routing (BGP/ASN)", "Origin", "\u0661\u0663"},
         {"Co-located Autonomous System (ASN)"}},
        {"ASN that is neither", {"Network & Routing (BGP/ASN)", "Origin", "x13335"}, {}},
        {"key name username", {"Social", "Username", "bob"}, {"Shared Handle / Username"}},
        {"username of two characters", {"Social", "Username", "bo"}, {}},
        {"key name ns", {"Records", "NS", "ns1.host.test"}, {"Shared Nameserver Infrastructure"}},
        {"several buckets at once",
         {"Gravatar Profile", "Avatar", std::string(32, 'f')},
         {"Shared Cryptographic Avatar/Profile Hash", "Shared Handle / Username"}},
        {"no value", {"Email Infrastructure", "Address", ""}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        case_id_ = new_case();
        const auto result = scan(shared({"alpha.test", "beta.test"}, {row.evidence}));
        if (row.factors.empty()) {
            EXPECT_TRUE(result.empty());
            continue;
        }
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(factor_names(result[0]), row.factors);
    }
}

TEST_F(EntityResolutionTest, BuildsFactorsFromTheTrimmedLowerCasedValue) {
    const auto result = scan({finding(" alpha.test ", email(" Owner@Example.TEST ")),
                              finding("beta.test", email("owner@example.test"))});
    ASSERT_EQ(result.size(), 1u);
    const EntityCorrelation& c = result[0];
    EXPECT_EQ(c.source_entity, "alpha.test");
    EXPECT_EQ(c.target_entity, "beta.test");
    EXPECT_EQ(c.case_id, case_id_);
    EXPECT_EQ(c.status, CorrelationStatus::CANDIDATE);
    EXPECT_FALSE(c.reviewed_at.has_value());
    EXPECT_FALSE(c.reviewer_notes.has_value());
    ASSERT_EQ(c.evidence_vector.size(), 1u);
    const EvidenceFactor& f = c.evidence_vector[0];
    EXPECT_EQ(f.name, "Shared Registrant/Contact Email");
    EXPECT_EQ(f.factor_name, "Shared Registrant/Contact Email");
    // The factor's own category says "Heuristic" although the pair of an email match is
    // DETERMINISTIC in the score table above. The two labels are separate, so one must not be read
    // for the other.
    EXPECT_EQ(f.category, "Heuristic");
    EXPECT_EQ(f.weight, 0.9);
    EXPECT_EQ(f.matched_value, "owner@example.test");
    EXPECT_EQ(f.observed_value, "owner@example.test");
    EXPECT_EQ(f.rationale,
              "Both entities list the same contact/registration email address: owner@example.test");

    const auto stored = db_->get_correlations_for_case(case_id_);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], c);
}

TEST_F(EntityResolutionTest, PairsDistinctTargetsInCodePointOrder) {
    // The same target twice never pairs with itself; targets differing only
    // in case are different entities.
    auto result = scan(
        {finding("example.com", email()), finding("example.com", email()), finding("Example.com", email())});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].source_entity, "Example.com");  // 'E' < 'e'
    EXPECT_EQ(result[0].target_entity, "example.com");

    // Three targets sharing an address: three pairs of one factor each. The
    // source is the lesser by code point (UTF-8 byte order): "z" < "é".
    case_id_ = new_case();
    // In UTF-8 "é" begins with byte C3 and "z" is 7A, so "zeta.test" becomes the source of its
    // pair with "école.test", against dictionary order.
    result = scan(shared({"\u00e9cole.test", "zeta.test", "alpha.test"}, {email()}));
    ASSERT_EQ(result.size(), 3u);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& c : result) {
        pairs.emplace_back(c.source_entity, c.target_entity);
        EXPECT_EQ(c.confidence_score, 0.9);
        EXPECT_EQ(c.correlation_type, CorrelationType::DETERMINISTIC);
        EXPECT_EQ(c.evidence_vector.size(), 1u);
    }
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"alpha.test", "zeta.test"},
                                                                       {"alpha.test", "\u00e9cole.test"},
                                                                       {"zeta.test", "\u00e9cole.test"}}));

    // A finding without a target names no entity.
    case_id_ = new_case();
    // The blank target is empty once trimmed. That leaves one named entity, and one entity has no
    // partner.
    EXPECT_TRUE(scan({finding("  ", email()), finding("alpha.test", email())}).empty());
}

TEST_F(EntityResolutionTest, FewerThanTwoFindingsTouchNoStoreAndReadErrorsReachTheCaller) {
    // Without the table any read or write of correlations fails.
    exec("DROP TABLE entity_correlations;");
    // With the table gone, an empty result instead of an exception proves that the scan returned
    // before it touched correlations. Two findings are the least that can form a pair.
    EXPECT_TRUE(scan({finding("alpha.test", email())}).empty());
    EXPECT_TRUE(scan({}).empty());
    EXPECT_TRUE(service_->analyze_findings_for_correlations().empty());
    // The same scan with two findings goes on to the stored correlations and lets the read error
    // through. A failed save is treated differently: see AFailedSaveStillReturnsTheRecord.
    EXPECT_THROW(scan(shared({"alpha.test", "beta.test"}, {email()})), DatabaseError);
}

TEST_F(EntityResolutionTest, ScanOfACaseReadsItsStoredFindings) {
    std::vector<Finding> findings = shared({"alpha.test", "beta.test"}, {email()});
    for (auto& f : findings) f.case_id = case_id_;
    ASSERT_EQ(db_->save_findings_batch(findings), 2);
    const auto result = service_->analyze_findings_for_correlations(case_id_);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].confidence_score, 0.9);
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).size(), 1u);
}

TEST_F(EntityResolutionTest, MergesWithStoredCorrelations) {
    // Three targets give three pairs, one for each fate in this test: alpha/beta is confirmed,
    // alpha/gamma is dismissed, and beta/gamma stays a candidate.
    const std::vector<std::string> targets = {"alpha.test", "beta.test", "gamma.test"};
    const auto first = scan(shared(targets, {nameserver()}));
    ASSERT_EQ(first.size(), 3u);

    // Unchanged case: the same pairs under the same ids, no new rows.
    const auto again = scan(shared(targets, {nameserver()}));
    ASSERT_EQ(again.size(), 3u);
    // Compares by position, so the two scans also have to return the pairs in the same order. A
    // new id here would mean that the scan had replaced the records instead of finding them again.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].id, first[i].id);
        EXPECT_EQ(again[i].created_at, first[i].created_at);
    }
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).size(), 3u);

    // Review two, then find more evidence for every pair.
    const auto find = [](const std::vector<EntityCorrelation>& list, const std::string& s,
                         const std::string& t) {
        // The pair has to be in the list, in this order of source and target: the iterator is
        // dereferenced without a comparison with end(). The record is returned as a copy.
        return *std::find_if(list.begin(), list.end(), [&](const EntityCorrelation& c) {
            return c.source_entity == s && c.target_entity == t;
        });
    };
    const EntityCorrelation ab = find(first, "alpha.test", "beta.test");
    const EntityCorrelation ag = find(first, "alpha.test", "gamma.test");
    const EntityCorrelation bg = find(first, "beta.test", "gamma.test");
    ASSERT_TRUE(service_->confirm_correlation(ab.id, "same operator"));
    ASSERT_TRUE(service_->dismiss_correlation(ag.id));
    const auto reviewed = db_->get_correlations_for_case(case_id_);
    const auto later = scan(shared(targets, {nameserver(), email()}));
    ASSERT_EQ(later.size(), 3u);

    const EntityCorrelation confirmed = find(later, "alpha.test", "beta.test");
    // Email now links every pair and would raise this one to 0.91, but a reviewed record comes
    // back as the analyst left it. The same holds for the dismissed pair.
    EXPECT_EQ(confirmed, find(reviewed, "alpha.test", "beta.test"));  // unchanged: score 0.6, one factor
    EXPECT_EQ(confirmed.confidence_score, 0.6);
    EXPECT_EQ(find(later, "alpha.test", "gamma.test"), find(reviewed, "alpha.test", "gamma.test"));

    // A candidate is open to change: it keeps its id and creation time while score, type and
    // factors are computed anew, from 0.6 HEURISTIC to 0.91 DETERMINISTIC.
    const EntityCorrelation rescored = find(later, "beta.test", "gamma.test");
    EXPECT_EQ(rescored.id, bg.id);
    EXPECT_EQ(rescored.created_at, bg.created_at);
    EXPECT_EQ(rescored.confidence_score, 0.91);
    EXPECT_EQ(rescored.correlation_type, CorrelationType::DETERMINISTIC);
    EXPECT_EQ(factor_names(rescored), (std::vector<std::string>{"Shared Registrant/Contact Email",
                                                                "Shared Nameserver Infrastructure"}));
    EXPECT_EQ(find(db_->get_correlations_for_case(case_id_), "beta.test", "gamma.test"), rescored);
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).size(), 3u);

    // A stored candidate whose pair is not found again stays and is not returned.
    const auto narrower = scan(shared({"alpha.test", "beta.test"}, {email()}));
    // alpha/beta is still confirmed, so this scan returns the stored record. gamma.test is absent,
    // and its candidate keeps its earlier evidence.
    ASSERT_EQ(narrower.size(), 1u);
    EXPECT_EQ(narrower[0].id, ab.id);
    EXPECT_EQ(find(db_->get_correlations_for_case(case_id_), "beta.test", "gamma.test"), rescored);
}

TEST_F(EntityResolutionTest, MatchesAStoredPairInEitherOrderTheReversedEntryWinning) {
    EntityCorrelation forward;
    forward.case_id = case_id_;
    forward.source_entity = "alpha.test";
    forward.target_entity = "beta.test";
    forward.confidence_score = 0.2;
    EntityCorrelation reversed = forward;
    // The copy carries the id of forward. It needs its own, or the two saves would not leave the
    // two rows counted at the end.
    reversed.id = new_uuid4();
    reversed.source_entity = "beta.test";
    reversed.target_entity = "alpha.test";
    reversed.confidence_score = 0.1;
    ASSERT_TRUE(db_->save_correlation(forward));
    ASSERT_TRUE(db_->save_correlation(reversed));

    // Indexed under (source, target) first, then under (target, source): the
    // reversed record ends up under (alpha, beta).
    const auto result = scan(shared({"beta.test", "alpha.test"}, {email()}));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, reversed.id);
    // The match updates the score, 0.1 to 0.9, but leaves source and target as stored, so a
    // returned source is not in every case the lesser name. No third row appears for the pair.
    EXPECT_EQ(result[0].source_entity, "beta.test");
    EXPECT_EQ(result[0].confidence_score, 0.9);
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).size(), 2u);
}

TEST_F(EntityResolutionTest, ScanWithoutACaseMatchesEveryCaseAndStoresWithoutOne) {
    const std::string other = new_case();
    const auto in_case =
        service_->analyze_findings_for_correlations(other, shared({"a.test", "b.test"}, {email()}));
    ASSERT_EQ(in_case.size(), 1u);

    const auto result = service_->analyze_findings_for_correlations(
        std::nullopt, shared({"a.test", "b.test", "c.test"}, {email()}));
    ASSERT_EQ(result.size(), 3u);
    // a/b, a/c and b/c are found, and the checks by position expect a/b first. It keeps the case
    // it was stored with, while result[1], a new pair, gets none.
    EXPECT_EQ(result[0].id, in_case[0].id);  // the stored pair of the other case
    EXPECT_EQ(result[0].case_id, other);
    EXPECT_FALSE(result[1].case_id.has_value());
    EXPECT_EQ(db_->get_correlations_for_case().size(), 3u);

    // Confirming a correlation without a case writes its status but no edge.
    ASSERT_TRUE(service_->confirm_correlation(result[1].id));
    EXPECT_EQ(db_->get_correlations_for_case(std::nullopt, "confirmed").size(), 1u);
    EXPECT_TRUE(db_->get_relationships_for_case(other).empty());
    EXPECT_TRUE(edges().empty());
}

TEST_F(EntityResolutionTest, AFailedSaveStillReturnsTheRecord) {
    // Aborts inserts while reads go on working, so the scan gets past the lookup of stored
    // correlations and fails only when it saves.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON entity_correlations BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    LogCapture logs;
    const auto result = scan(shared({"alpha.test", "beta.test"}, {email()}));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].confidence_score, 0.9);
    EXPECT_TRUE(db_->get_correlations_for_case(case_id_).empty());
    EXPECT_EQ(logs.messages(LogLevel::Error),
              (std::vector<std::string>{"Failed to save entity correlation: refused"}));
}

TEST_F(EntityResolutionTest, ConfirmAddsACorrelatedEdgeEveryTime) {
    const auto c = scan(shared({"alpha.test", "beta.test"}, {email()})).at(0);

    ASSERT_TRUE(service_->confirm_correlation(c.id, "same registrant"));
    auto stored = db_->get_correlations_for_case(case_id_).at(0);
    EXPECT_EQ(stored.status, CorrelationStatus::CONFIRMED);
    EXPECT_EQ(stored.reviewer_notes, "same registrant");
    EXPECT_TRUE(stored.reviewed_at.has_value());

    // Again without notes: the notes stay, a second edge is added.
    ASSERT_TRUE(service_->confirm_correlation(c.id));
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).at(0).reviewer_notes, "same registrant");
    // An empty note replaces the stored one; the edge says "Analyst confirmed".
    ASSERT_TRUE(service_->confirm_correlation(c.id, ""));
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).at(0).reviewer_notes, "");

    // Confirming is not idempotent: three calls on one correlation leave three edges, though the
    // correlation itself stays one row.
    const auto added = edges();
    ASSERT_EQ(added.size(), 3u);
    std::vector<std::string> provenance;
    for (const auto& e : added) {
        EXPECT_EQ(e.source_node, "alpha.test");
        EXPECT_EQ(e.target_node, "beta.test");
        EXPECT_EQ(e.relationship_type, RelationshipType::CORRELATED_WITH);
        EXPECT_EQ(e.confidence, "Verified (Analyst Confirmed)");
        EXPECT_FALSE(e.evidence_finding_id.has_value());
        EXPECT_EQ(e.case_id, case_id_);
        provenance.push_back(e.provenance_source);
    }
    // Sorted so that the check does not depend on the order of the edges. Expected are one text
    // with the note and two with the fallback: the call without notes gets the fallback too,
    // although the stored note is still "same registrant".
    std::sort(provenance.begin(), provenance.end());
    EXPECT_EQ(provenance,
              (std::vector<std::string>{"EERE Review: Analyst confirmed", "EERE Review: Analyst confirmed",
                                        "EERE Review: same registrant"}));
    EXPECT_NE(added[0].id, added[1].id);

    // An unknown id: false and nothing written.
    EXPECT_FALSE(service_->confirm_correlation("no-such-id", "x"));
    EXPECT_EQ(edges().size(), 3u);
}

TEST_F(EntityResolutionTest, DismissKeepsEarlierEdgesAndAcceptsUnknownIds) {
    const auto c = scan(shared({"alpha.test", "beta.test"}, {email()})).at(0);
    ASSERT_TRUE(service_->confirm_correlation(c.id, "linked"));
    ASSERT_TRUE(service_->dismiss_correlation(c.id));
    auto stored = db_->get_correlations_for_case(case_id_).at(0);
    EXPECT_EQ(stored.status, CorrelationStatus::DISMISSED);
    EXPECT_EQ(stored.reviewer_notes, "linked");
    ASSERT_TRUE(service_->dismiss_correlation(c.id, "coincidence"));
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).at(0).reviewer_notes, "coincidence");
    // One edge from one confirmation: neither dismissal removed it, so the graph may hold an edge
    // for a correlation that is now dismissed.
    EXPECT_EQ(edges().size(), 1u);

    // The store reports an update of no row as success.
    EXPECT_TRUE(service_->dismiss_correlation("no-such-id"));
    // And a dismissed correlation can be confirmed again.
    ASSERT_TRUE(service_->confirm_correlation(c.id));
    EXPECT_EQ(db_->get_correlations_for_case(case_id_).at(0).status, CorrelationStatus::CONFIRMED);
    EXPECT_EQ(edges().size(), 2u);
}

}  // namespace
}  // namespace tz
