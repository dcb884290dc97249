/*
 * Pins the stored texts of the core enums, the rules by which a Finding fills its second
 * vocabulary, and the JSON form and error messages of the core records. A Finding has plain fields
 * such as title and category, and partners such as key_name and finding_type reached through
 * accessors. make_finding and from_json fill whichever half is missing, once, and later
 * assignments are not carried across. Most checks are tables of cases, and the error tables
 * compare whole messages. The stored texts and the key order matter beyond one test, because the
 * reload test relies on them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/models/models.h"

namespace tz {
namespace {

using NameValue = std::pair<std::string, std::string>;

// Every member in declaration order with its name and stored value; each
// value parses back to the same member.
template <TextEnum E>
void expect_members(const std::vector<NameValue>& expected) {
    // E cannot be deduced from the argument, so callers name it.
    const auto members = enum_values<E>();
    // The sizes must agree before the loop, or expected[i] could run past the end. A failed ASSERT
    // returns from this helper only; the calling test carries on with its next enum.
    ASSERT_EQ(members.size(), expected.size()) << EnumText<E>::type_name;
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(member_name(members[i]), expected[i].first);
        EXPECT_EQ(to_value(members[i]), expected[i].second);
        // The round trip also shows that no two members share a stored text, since the later one
        // would then parse to the earlier or the reverse.
        EXPECT_EQ(parse_enum<E>(expected[i].second), members[i]);
    }
}

// These texts are what records store and read back, so changing one makes data already written
// with it unreadable. The order of the rows counts as well.
TEST(CoreEnums, MembersNamesAndStoredValues) {
    expect_members<ConfidenceLevel>({
        {"CONFIRMED", "Confirmed (Authoritative Source)"},
        {"HIGH", "High (Cryptographic / Direct Handshake)"},
        {"MEDIUM", "Medium (Passive Record / Third-Party)"},
        {"ESTIMATED", "Estimated (Statistical / Heuristic)"},
        {"UNVERIFIED", "Unverified (Candidate / Raw Match)"},
    });
    // Some member names also occur in ConfidenceLevel but are stored differently: ESTIMATED is
    // "Estimated" here and "Estimated (Statistical / Heuristic)" there. The texts cannot be
    // exchanged between the two enums.
    expect_members<VerificationStatus>({
        {"VERIFIED", "Verified"},
        {"OBSERVED", "Observed"},
        {"ESTIMATED", "Estimated"},
        {"UNVERIFIED", "Unverified"},
        {"FAILED", "Failed / Unavailable"},
        {"ERROR", "Error"},
    });
    // Most values here are the lower-cased name, but LISTED_IN_CERTIFICATE is stored as
    // "listed_in_cert", so a value must not be worked out from the name.
    expect_members<RelationshipType>({
        {"RESOLVES_TO", "resolves_to"},
        {"USES_NAMESERVER", "uses_nameserver"},
        {"ADVERTISES_MX", "advertises_mx"},
        {"LISTED_IN_CERTIFICATE", "listed_in_cert"},
        {"SUBDOMAIN_OF", "subdomain_of"},
        {"HOSTED_ON_ASN", "hosted_on_asn"},
        {"OBSERVED_PROFILE", "observed_profile"},
        {"ASSOCIATED_DOMAIN", "associated_domain"},
        {"HISTORICAL_LINK", "historical_link"},
        {"CORRELATED_WITH", "correlated_with"},
    });
    // These values are display texts with spaces and punctuation, and they have to match character
    // for character when parsed.
    expect_members<SourceCategory>({
        {"DNS", "DNS Infrastructure"},
        {"RDAP", "Registration Data (RDAP)"},
        {"NETWORK", "Network & Routing (BGP/ASN)"},
        {"CERTIFICATE", "Certificate Transparency & TLS"},
        {"WEBSITE", "Web Headers & Metadata"},
        {"SUBDOMAIN", "Passive Subdomain Enumeration"},
        {"USERNAME", "Public Social & Developer Profiles"},
        {"EMAIL", "Email Infrastructure & Exposure"},
        {"PAKISTAN", "Pakistan Official Public Records"},
        {"INTERNATIONAL", "International Public Registry"},
        {"HISTORICAL", "Historical Web Archives"},
    });
}

// Parsing compares the whole text exactly. The rows try a spelled-out name, a different case, a
// member name and an empty text, and each must be refused with the text quoted in the message.
TEST(CoreEnums, OnlyExactValueTextsParse) {
    EXPECT_EQ(parse_relationship_type("listed_in_cert"), RelationshipType::LISTED_IN_CERTIFICATE);
    // Local to this test, where it hides the Case record; no record is built here.
    struct Case {
        std::string text;
        std::function<void()> parse;
        std::string message;
    };
    const std::vector<Case> cases{
        {"full member name as value", [] { parse_relationship_type("listed_in_certificate"); },
         "'listed_in_certificate' is not a valid RelationshipType"},
        {"lower-cased value", [] { parse_verification_status("unverified"); },
         "'unverified' is not a valid VerificationStatus"},
        {"member name", [] { parse_confidence_level("HIGH"); }, "'HIGH' is not a valid ConfidenceLevel"},
        {"empty", [] { parse_source_category(""); }, "'' is not a valid SourceCategory"},
    };
    for (const auto& c : cases) {
        try {
            c.parse();
            // Reports a parse that succeeded without stopping the loop, so one bad row does not
            // hide the others.
            ADD_FAILURE() << c.text << ": no error";
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.what(), c.message) << c.text;
        }
    }
    // The try_ form reports the same refusal as an empty optional instead of an exception.
    EXPECT_FALSE(try_parse_enum<VerificationStatus>("unverified").has_value());
}

// --- Finding mirrors --------------------------------------------------------

struct MirrorCase {
    // Also becomes part of the test's name, so it must stay unique after punctuation and spaces
    // are replaced.
    const char* name;
    // Only the fields handed to from_json; whatever is left out counts as not given.
    json given;
    json expected;  // fields of the built finding
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MirrorCase. Failures then show the case's name instead of a dump of its contents.
void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

// No set-up is needed; the class only ties the parameter type to the suite name used below.
class FindingMirrors : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(FindingMirrors, FillPartnersOnceWhenBuilt) {
    const auto& c = GetParam();
    // Building does the filling, and to_json writes both halves of each pair, so the accessors
    // need not be called one by one.
    const json built = Finding::from_json(c.given).to_json();
    for (const auto& [key, value] : c.expected.items()) {
        // at() throws when the key is absent, so a misspelled field in a case fails instead of
        // passing unnoticed.
        EXPECT_EQ(built.at(key), value) << key;
    }
}

// Given values are kept, and an empty text, empty map or null counts as missing. The default title
// "observation" and category "general" also give way, so key_name "MX Records" replaces the title,
// while a title "A" stays beside key_name "B". A value that is not text becomes JSON text: 42
// gives "42" and a list gives ["a", "b"] with a space after the comma. With nothing given, target,
// value and context_data stay null, while key_name and finding_type take the defaults.
INSTANTIATE_TEST_SUITE_P(
    Steps, FindingMirrors,
    ::testing::Values(
        MirrorCase{"defaults",
                   json::object(),
                   {{"target_value", ""}, {"target", nullptr}, {"title", "observation"},
                    {"key_name", "observation"}, {"summary_value", ""}, {"value", nullptr},
                    {"category", "general"}, {"finding_type", "general"}, {"raw_data", json::object()},
                    {"context_data", nullptr}}},
        MirrorCase{"target fills target_value", {{"target", "shop.test"}},
                   {{"target_value", "shop.test"}, {"target", "shop.test"}}},
        MirrorCase{"target_value fills target", {{"target_value", "shop.test"}, {"target", ""}},
                   {{"target_value", "shop.test"}, {"target", "shop.test"}}},
        MirrorCase{"both targets kept", {{"target_value", "a.test"}, {"target", "b.test"}},
                   {{"target_value", "a.test"}, {"target", "b.test"}}},
        MirrorCase{"key_name replaces default title", {{"key_name", "MX Records"}},
                   {{"title", "MX Records"}, {"key_name", "MX Records"}}},
        MirrorCase{"key_name fills empty title", {{"key_name", "MX Records"}, {"title", ""}},
                   {{"title", "MX Records"}}},
        MirrorCase{"title and key_name both kept", {{"title", "A"}, {"key_name", "B"}},
                   {{"title", "A"}, {"key_name", "B"}}},
        MirrorCase{"number value gives its text", {{"value", 42}}, {{"summary_value", "42"}, {"value", 42}}},
        MirrorCase{"list value gives compact JSON", {{"value", json::array({"a", "b"})}},
                   {{"summary_value", "[\"a\", \"b\"]"}}},
        MirrorCase{"summary fills value", {{"summary_value", "x"}}, {{"summary_value", "x"}, {"value", "x"}}},
        MirrorCase{"null value is no value", {{"summary_value", "x"}, {"value", nullptr}}, {{"value", "x"}}},
        MirrorCase{"summary and value both kept", {{"summary_value", "x"}, {"value", 7}},
                   {{"summary_value", "x"}, {"value", 7}}},
        MirrorCase{"finding_type replaces default category", {{"finding_type", "identity"}},
                   {{"category", "identity"}, {"finding_type", "identity"}}},
        MirrorCase{"category and finding_type both kept",
                   {{"category", "DNS Infrastructure"}, {"finding_type", "identity"}},
                   {{"category", "DNS Infrastructure"}, {"finding_type", "identity"}}},
        MirrorCase{"context_data fills raw_data", {{"context_data", {{"a", 1}}}},
                   {{"raw_data", {{"a", 1}}}, {"context_data", {{"a", 1}}}}},
        MirrorCase{"raw_data fills empty context_data", {{"raw_data", {{"b", 2}}}, {"context_data", json::object()}},
                   {{"raw_data", {{"b", 2}}}, {"context_data", {{"b", 2}}}}},
        MirrorCase{"both maps kept", {{"raw_data", {{"b", 2}}}, {"context_data", {{"a", 1}}}},
                   {{"raw_data", {{"b", 2}}}, {"context_data", {{"a", 1}}}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "key_name
        // fills empty title" becomes key_name_fills_empty_title.
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast is needed because std::isalnum is undefined for negative values, which a
            // plain char may hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(Finding, MakeFindingMirrorsOnceAndLaterAssignmentsStay) {
    // The second vocabulary is set through setters, as it is not made of plain fields. Nothing is
    // mirrored until make_finding runs.
    Finding given{.target_value = "shop.test", .summary_value = "93.184.216.34"};
    given.set_key_name("A Record");
    given.set_finding_type("DNS Infrastructure");
    Finding f = make_finding(std::move(given));
    // The title was left at its default, so key_name replaces it; category gives way to
    // finding_type in the same manner.
    EXPECT_EQ(f.title, "A Record");
    EXPECT_EQ(f.category, "DNS Infrastructure");
    EXPECT_EQ(f.target(), "shop.test");
    EXPECT_EQ(f.value(), json("93.184.216.34"));

    // From here on the plain fields are assigned directly, and their partners must keep what they
    // got when the finding was built.
    f.title = "Changed";
    f.target_value = "other.test";
    f.raw_data = {{"late", true}};
    EXPECT_EQ(f.key_name(), "A Record");
    EXPECT_EQ(f.target(), "shop.test");
    // raw_data was empty at building time, so context_data was never filled, and filling raw_data
    // later does not change that.
    EXPECT_EQ(f.context_data(), std::nullopt);
    // The setter does not write back to category either, so the two may differ from now on.
    f.set_finding_type("identity");
    EXPECT_EQ(f.category, "DNS Infrastructure");
    EXPECT_EQ(f.finding_type(), "identity");
}

// Copies share the second vocabulary until one of them sets a value; the
// other copy keeps its own, and the copies stay equal only while they agree.
TEST(Finding, CopiesKeepTheirOwnSecondVocabulary) {
    const Finding original =
        make_finding({.title = "MX", .summary_value = "mx.shop.test", .raw_data = {{"p", 10}}});
    // The copy takes the id and timestamp along, so it can equal the original.
    Finding copy = original;
    EXPECT_EQ(copy, original);
    // Writing to the copy must first detach it from what it shares. If it wrote in place, the next
    // two checks on the original would fail.
    copy.set_value(json(10));
    copy.set_context_data(json{{"q", 1}});
    EXPECT_EQ(original.value(), json("mx.shop.test"));
    EXPECT_EQ(original.context_data(), json({{"p", 10}}));
    EXPECT_EQ(copy.value(), json(10));
    EXPECT_EQ(copy.context_data(), json({{"q", 1}}));
    // Detaching must bring along the values that were not set, such as this one.
    EXPECT_EQ(copy.key_name(), "MX");
    EXPECT_NE(copy, original);
    // Setting the old values again makes the two equal, so equality looks at the contents and not
    // at whether they are still shared.
    copy.set_value(json("mx.shop.test"));
    copy.set_context_data(json{{"p", 10}});
    EXPECT_EQ(copy, original);
}

// A stored row's finding keeps its payload text for context_data: it reads,
// writes out and compares as the parsed payload would.
TEST(Finding, PayloadTextGivesTheSameRecordAsTheParsedPayload) {
    const std::string text = "{\"ttl\": 300, \"names\": [\"a\", \"\\u00e9\"], \"nested\": {\"k\": 1.5}}";
    // One base for both records, with raw_data already parsed, so they can differ only in how
    // context_data is held.
    const Finding base{.id = "f1", .title = "TTL", .raw_data = parse_json(text), .timestamp_utc = "t"};
    const Finding from_text = make_finding(base, text);
    const Finding plain = make_finding(base);
    EXPECT_EQ(from_text.context_data(), parse_json(text));
    EXPECT_EQ(from_text, plain);
    // Comparing the dumped text also covers the order of keys and the way numbers are written, not
    // just equal values.
    EXPECT_EQ(dump_json(from_text.to_json()), dump_json(plain.to_json()));

    // Changing raw_data in a copy affects neither its own context_data, which still follows the
    // payload text, nor the finding it was copied from.
    Finding changed = from_text;
    changed.raw_data["ttl"] = 60;
    EXPECT_EQ(changed.context_data(), parse_json(text));
    EXPECT_EQ(from_text.raw_data, parse_json(text));
}

TEST(Finding, ReloadedFromStoredFieldsRefillsTheSecondVocabulary) {
    // target_type, confidence_score and is_anomalous are set to values other than their defaults
    // so that their loss on reloading shows.
    Finding given{.case_id = "c1",
                  .target_value = "shop.test",
                  .summary_value = "",
                  .raw_data = {{"ttl", 300}},
                  .confidence = ConfidenceLevel::MEDIUM,
                  .verification_status = VerificationStatus::OBSERVED,
                  .target_type = "domain",
                  .confidence_score = 0.85,
                  .is_anomalous = true};
    given.set_key_name("TTL");
    // A number, with summary_value left empty, so building derives the text "300" from it.
    given.set_value(300);
    given.set_finding_type("dns");
    const Finding original = make_finding(std::move(given));
    // The store keeps the first seventeen fields only.
    const json whole = original.to_json();
    // Stands in for a stored row, made by cutting the whole JSON after its leading fields.
    json row = json::object();
    int kept = 0;
    for (const auto& [key, value] : whole.items()) {
        // The counter is compared before it is raised, so positions 0 to 16 are kept. This depends
        // on to_json writing the stored fields first and on json keeping that order; a new field
        // placed among them would shift the cut.
        if (kept++ < 17) row[key] = value;
    }
    EXPECT_EQ(row.back(), json(nullptr));  // observation_hash closes the stored fields

    // None of the second vocabulary is in the row, so from_json has to rebuild it from the plain
    // fields. This works because building had already copied key_name and finding_type into title
    // and category.
    const Finding loaded = Finding::from_json(row);
    EXPECT_EQ(loaded.id, original.id);
    EXPECT_EQ(loaded.title, "TTL");
    EXPECT_EQ(loaded.category, "dns");
    EXPECT_EQ(loaded.summary_value, "300");
    EXPECT_EQ(loaded.confidence, ConfidenceLevel::MEDIUM);
    EXPECT_EQ(loaded.verification_status, VerificationStatus::OBSERVED);
    EXPECT_EQ(loaded.target(), "shop.test");
    EXPECT_EQ(loaded.key_name(), "TTL");
    // The row keeps only the text in summary_value, so the number 300 cannot be recovered.
    EXPECT_EQ(loaded.value(), json("300"));  // back as text
    EXPECT_EQ(loaded.finding_type(), "dns");
    EXPECT_EQ(loaded.context_data(), json({{"ttl", 300}}));
    // These three come after the cut and have no stored partner to be refilled from, so they
    // return to their defaults.
    EXPECT_EQ(loaded.target_type, std::nullopt);
    EXPECT_EQ(loaded.confidence_score, std::nullopt);
    EXPECT_FALSE(loaded.is_anomalous);
}

// Date and time are taken from the text as they stand, and a fraction of a second is dropped. A
// text that does not parse, the empty one included, is returned unchanged rather than raising an
// error.
TEST(Finding, DisplayTimeShowsStoredFieldsOrTheRawText) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2026-01-02T03:04:05+00:00", "2026-01-02 03:04:05 UTC"},
        {"2026-01-02T03:04:05.123456+00:00", "2026-01-02 03:04:05 UTC"},
        {"2026-01-02T03:04:05+05:00", "2026-01-02 03:04:05 UTC"},  // no zone conversion
        {"not a date", "not a date"},
        {"", ""},
    };
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(Finding{.timestamp_utc = stored}.display_time(), shown) << stored;
    }
}

// Both getters give the finding's own timestamp until a first or last time is set.
TEST(Finding, FirstAndLastSeenFallBackToTheTimestamp) {
    Finding f{.timestamp_utc = "2026-01-02T00:00:00+00:00"};
    EXPECT_EQ(f.get_first_seen(), f.timestamp_utc);
    EXPECT_EQ(f.get_last_seen(), f.timestamp_utc);
    // An empty text counts as not set, so the fallback still applies.
    f.first_seen_utc = "";
    EXPECT_EQ(f.get_first_seen(), f.timestamp_utc);
    // Once set, each getter returns its own field, even when it lies before the timestamp.
    f.first_seen_utc = "2025-01-01T00:00:00+00:00";
    f.last_seen_utc = "2025-06-01T00:00:00+00:00";
    EXPECT_EQ(f.get_first_seen(), "2025-01-01T00:00:00+00:00");
    EXPECT_EQ(f.get_last_seen(), "2025-06-01T00:00:00+00:00");
}

// --- Building from named values ---------------------------------------------

struct InvalidCase {
    // Labels the row in failure output only.
    const char* name;
    // Must throw ValidationError; the built record is discarded.
    std::function<void()> build;
    // The full text, with the record and the field named before the reason.
    std::string message;
};

// Values are not bent to fit: text is not read as a number or a flag, and 1.5 is no integer. Null
// is not the same as a missing key, so provider refuses it despite having a default, while fields
// whose message says "or null" accept it. The count 4294967296 is two to the power of 32; cut to
// 32 bits it would become 0, so it has to be refused, not narrowed.
TEST(CoreRecords, BuildingRejectsBadValuesNamingTheField) {
    const std::vector<InvalidCase> cases{
        {"bad confidence text", [] { Finding::from_json({{"confidence", "High"}}); },
         "Finding.confidence: 'High' is not a valid ConfidenceLevel"},
        {"confidence not text", [] { Finding::from_json({{"confidence", 3}}); },
         "Finding.confidence: expected one of the ConfidenceLevel values"},
        {"lower-cased status", [] { Finding::from_json({{"verification_status", "unverified"}}); },
         "Finding.verification_status: 'unverified' is not a valid VerificationStatus"},
        {"title not text", [] { Finding::from_json({{"title", 5}}); }, "Finding.title: expected text"},
        {"null for a text with a default", [] { Finding::from_json({{"provider", nullptr}}); },
         "Finding.provider: expected text"},
        {"raw_data not a map", [] { Finding::from_json({{"raw_data", "{}"}}); }, "Finding.raw_data: expected a map"},
        {"context_data not a map", [] { Finding::from_json({{"context_data", json::array()}}); },
         "Finding.context_data: expected a map or null"},
        {"anomaly flag as text", [] { Finding::from_json({{"is_anomalous", "yes"}}); },
         "Finding.is_anomalous: expected true or false"},
        {"score as text", [] { Finding::from_json({{"confidence_score", "0.8"}}); },
         "Finding.confidence_score: expected a number or null"},
        {"not an object", [] { Finding::from_json(json::array()); }, "Finding: expected an object"},
        {"case without title", [] { Case::from_json({{"description", "d"}}); }, "Case.title: field required"},
        {"tag not text", [] { Case::from_json({{"title", "T"}, {"tags", json::array({"a", 1})}}); },
         "Case.tags: expected a list of text"},
        {"count with fraction", [] { Case::from_json({{"title", "T"}, {"findings_count", 1.5}}); },
         "Case.findings_count: expected an integer"},
        {"count out of range", [] { Case::from_json({{"title", "T"}, {"findings_count", 4294967296LL}}); },
         "Case.findings_count: expected an integer"},
        {"relationship without type",
         [] { Relationship::from_json({{"source_node", "a"}, {"target_node", "b"}}); },
         "Relationship.relationship_type: field required"},
        {"relationship with the member's full name",
         [] {
             // The stored text is "listed_in_cert"; the longer form matches the member's name
             // only.
             Relationship::from_json(
                 {{"source_node", "a"}, {"target_node", "b"}, {"relationship_type", "listed_in_certificate"}});
         },
         "Relationship.relationship_type: 'listed_in_certificate' is not a valid RelationshipType"},
        {"relationship without target",
         [] { Relationship::from_json({{"source_node", "a"}, {"relationship_type", "resolves_to"}}); },
         "Relationship.target_node: field required"},
        {"source without category",
         [] {
             // All the other texts are given, so the missing category is what gets reported.
             SourceMetadata::from_json({{"id", "dns"}, {"name", "DNS"}, {"official_url", "u"},
                                        {"usage_terms", "t"}, {"description", "d"}});
         },
         "SourceMetadata.category: field required"},
        {"source flag 2",
         [] {
             // As a number, a flag may be 1, as the next test shows, but 2 is refused instead of
             // counting as true.
             SourceMetadata::from_json({{"id", "dns"}, {"name", "DNS"}, {"category", "DNS Infrastructure"},
                                        {"official_url", "u"}, {"usage_terms", "t"}, {"description", "d"},
                                        {"requires_auth", 2}});
         },
         "SourceMetadata.requires_auth: expected true or false"},
        {"provenance bad status",
         [] {
             // The stored text of FAILED is "Failed / Unavailable", and a leading part of it does
             // not match.
             Provenance::from_json({{"provider", "p"}, {"collection_timestamp_utc", "t"},
                                    {"verification_status", "Failed"}});
         },
         "Provenance.verification_status: 'Failed' is not a valid VerificationStatus"},
        {"target without kind", [] { Target::from_json({{"raw_value", "a"}, {"normalized_value", "a"}}); },
         "Target.target_type: field required"},
        {"graph node metadata list",
         [] { GraphNode::from_json({{"id", "n"}, {"label", "l"}, {"node_type", "t"}, {"metadata", json::array({1})}}); },
         "GraphNode.metadata: expected a map"},
    };
    for (const auto& c : cases) {
        // Only ValidationError is caught. Another exception type would leave the loop and fail the
        // test, so the type is checked along with the message.
        try {
            c.build();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(CoreRecords, BuildingConvertsWhereTheTypeAllowsAndIgnoresUnknownKeys) {
    // weight and created_at are not fields of a Relationship, as its key list in the next test
    // shows; they are skipped without an error.
    const Relationship r = Relationship::from_json({{"id", "r1"},
                                                    {"source_node", "shop.test"},
                                                    {"target_node", "www.shop.test"},
                                                    {"relationship_type", "listed_in_cert"},
                                                    {"weight", 3},
                                                    {"created_at", "ignored"}});
    EXPECT_EQ(r.id, "r1");
    EXPECT_EQ(r.relationship_type, RelationshipType::LISTED_IN_CERTIFICATE);
    EXPECT_EQ(r.case_id, std::nullopt);
    // Here the confidence is plain text with its own default. "High" would be refused as the
    // confidence of a Finding, which takes the longer ConfidenceLevel texts.
    EXPECT_EQ(r.confidence, "High");
    EXPECT_EQ(r.to_json()["relationship_type"], "listed_in_cert");

    // 3.0 has no fraction and is accepted as the integer 3, unlike the 1.5 refused above.
    const Case c = Case::from_json({{"title", "T"}, {"findings_count", 3.0}, {"tags", json::array({"x"})}, {"archived", true}});
    EXPECT_EQ(c.findings_count, 3);
    EXPECT_EQ(c.tags, std::vector<std::string>{"x"});

    // requires_auth is given as 1 and must be read as true. access_method and last_verified are
    // left out, so the checks below pin their defaults.
    const SourceMetadata s = SourceMetadata::from_json({{"id", "dns"},
                                                        {"name", "DNS"},
                                                        {"category", "DNS Infrastructure"},
                                                        {"official_url", "https://dns.test"},
                                                        {"requires_auth", 1},
                                                        {"usage_terms", "t"},
                                                        {"description", "d"}});
    EXPECT_EQ(s.category, SourceCategory::DNS);
    EXPECT_TRUE(s.requires_auth);
    EXPECT_EQ(s.access_method, "REST / Direct Protocol");
    EXPECT_EQ(s.last_verified, "2026-10-12");
}

TEST(CoreRecords, WholeRecordJsonKeepsFieldOrderAndRoundTrips) {
    // Returns the keys in iteration order, so the lists below also check the order in which
    // to_json writes the fields.
    auto keys = [](const json& object) {
        std::vector<std::string> names;
        for (const auto& [key, value] : object.items()) names.push_back(key);
        return names;
    };
    const Finding f = make_finding({.title = "A", .confidence = ConfidenceLevel::CONFIRMED});
    // The fields up to observation_hash are the ones the reload test keeps by position, and the
    // second vocabulary follows them. A field added in the middle needs both tests looked at.
    EXPECT_EQ(keys(f.to_json()),
              (std::vector<std::string>{"id", "case_id", "target_id", "target_value", "category", "title",
                                        "summary_value", "raw_data", "provider", "source_url", "timestamp_utc",
                                        "confidence", "verification_status", "limitations", "first_seen_utc",
                                        "last_seen_utc", "observation_hash", "target", "target_type", "key_name",
                                        "value", "finding_type", "context_data", "confidence_score",
                                        "is_anomalous"}));
    EXPECT_EQ(f.to_json()["confidence"], "Confirmed (Authoritative Source)");
    // The finding was filled when it was made and both halves are written, so from_json finds
    // nothing more to fill and the two are equal.
    EXPECT_EQ(Finding::from_json(f.to_json()), f);

    // These records are built directly, without a make_ function, and must survive the round trip
    // as they are.
    const Case c{.title = "Case", .tags = {"a"}};
    EXPECT_EQ(keys(c.to_json()),
              (std::vector<std::string>{"id", "title", "description", "tags", "scope_notes", "created_at",
                                        "updated_at", "findings_count", "targets_count"}));
    EXPECT_EQ(Case::from_json(c.to_json()), c);

    // Fields that were left out, such as case_id, still appear among the keys.
    const Relationship r{.source_node = "a", .target_node = "b", .relationship_type = RelationshipType::SUBDOMAIN_OF};
    EXPECT_EQ(keys(r.to_json()),
              (std::vector<std::string>{"id", "case_id", "source_node", "target_node", "relationship_type",
                                        "evidence_finding_id", "confidence", "provenance_source"}));
    EXPECT_EQ(Relationship::from_json(r.to_json()), r);

    const SourceMetadata s{.id = "x", .name = "X", .category = SourceCategory::HISTORICAL};
    EXPECT_EQ(SourceMetadata::from_json(s.to_json()), s);
    const Provenance p{.provider = "DNS", .collection_timestamp_utc = "t"};
    EXPECT_EQ(Provenance::from_json(p.to_json()), p);
    const Target t{.raw_value = "A.test", .normalized_value = "a.test", .target_type = "domain"};
    EXPECT_EQ(Target::from_json(t.to_json()), t);
    // The metadata map must come back as a map, with its number unchanged.
    const GraphNode n{.id = "n", .label = "l", .node_type = "domain", .metadata = {{"k", 1}}};
    EXPECT_EQ(GraphNode::from_json(n.to_json()), n);
}

TEST(CoreRecords, NewRecordsGetDistinctUuidsAndUtcTimes) {
    // The fixed 4 is the UUID version and [89ab] the variant, so this accepts random UUIDs in
    // lower case only.
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // The fraction is either absent or exactly six digits, and the offset is written as +00:00,
    // never as Z.
    const std::regex utc(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?\+00:00)");
    // Neither id nor time is given, so the defaults are made afresh for each object; a default
    // computed once and shared would fail the comparison of the ids.
    const Case a{.title = "a"};
    const Case b{.title = "b"};
    EXPECT_TRUE(std::regex_match(a.id, uuid4)) << a.id;
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(std::regex_match(a.created_at, utc)) << a.created_at;
    EXPECT_TRUE(std::regex_match(Finding{}.timestamp_utc, utc));
}

// One matching tag is enough, wherever it stands in the list. The whole tag must match apart from
// case: "archive" and " archived" with its leading space do not count, and a case without tags is
// not archived.
TEST(Case, ArchivedWhenAnyTagIsArchivedInAnyCase) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases{
        {{"Archived"}, true}, {{"work", "ARCHIVED"}, true}, {{"archived"}, true},
        {{"archive"}, false}, {{" archived"}, false},       {{}, false},
    };
    for (const auto& [tags, archived] : cases) {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Case{.title = "t", .tags = tags}.is_archived()), archived) << testing::PrintToString(tags);
    }
}

}  // namespace
}  // namespace tz
