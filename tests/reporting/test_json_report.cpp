// JSON dossier: key order, engine and metadata, findings and relationships as
// stored, text form of the file.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/config/constants.h"
#include "app/reporting/json_report.h"
#include "tests/reporting/report_samples.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::read_file;
using test::sample_case;
using test::stored_finding;
using test::temp_path;

// Collects the keys in the order items() yields them. The tests compare the result with lists that
// are not alphabetical, such as "$schema", "schema_version", "engine", so it proves the written
// order only while json keeps insertion order instead of sorting its keys.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

class JsonReportTest : public ::testing::Test {
protected:
    // Runs the generator, then keeps both the raw text and the parsed value, because layout can be
    // checked only on the text. The file goes into "sub", which nothing in the fixture creates, so
    // success also depends on the generator making that folder. The check is EXPECT_TRUE because
    // the ASSERT macros cannot be used in a function that returns a value.
    json write(const Case& c, const std::vector<Finding>& findings, const std::vector<Relationship>& rels) {
        path = temp_path(dir, "sub/dossier.json");
        EXPECT_TRUE(generate_json_report(path, c, findings, rels));
        text = read_file(path);
        return parse_json(text);
    }
    // Removed with its contents when the fixture is destroyed, so no test sees another's dossier.
    QTemporaryDir dir;
    std::string path;
    // Filled by write(); tests that call the generator directly leave it empty.
    std::string text;
};

TEST_F(JsonReportTest, DossierLayoutWithFindingsAndRelationships) {
    Finding f = stored_finding("A Records", "203.0.113.7");
    // The empty summary is there for the null check on the second finding below.
    Finding empty = stored_finding("TXT Records", "");
    Relationship r;
    r.id = "rel-1";
    r.case_id = "3f6c1f9e-4b1d-4c55-9a3e-5b1f0d8c2a71";
    r.source_node = "shop.test";
    r.target_node = "203.0.113.7";
    r.relationship_type = RelationshipType::RESOLVES_TO;
    r.evidence_finding_id = f.id;
    r.provenance_source = "dns_provider";

    // Must exist before write() runs, or the success message would be logged with nothing to catch
    // it.
    test::LogCapture logs;
    const json d = write(sample_case(), {f, empty}, {r});
    EXPECT_TRUE(logs.contains("Generated JSON report: " + path));

    // Comparing vectors checks the order of the keys as well as their presence, and fails on an
    // extra key.
    EXPECT_EQ(keys_of(d), (std::vector<std::string>{"$schema", "schema_version", "engine", "export_metadata", "case",
                                                     "findings", "relationships"}));
    EXPECT_EQ(d["$schema"], std::string(WEBSITE_URL) + "/schemas/osint-dossier-v1.0.0.json");
    EXPECT_EQ(d["schema_version"], "1.0.0");
    EXPECT_EQ(d["engine"], (json{{"name", "TALVEK ZUZAV"},
                                 {"version", "1.4.0"},
                                 {"publisher", "TALVEK"},
                                 {"website", WEBSITE_URL}}));
    EXPECT_EQ(keys_of(d["export_metadata"]),
              (std::vector<std::string>{"generated_at_utc", "total_findings", "total_relationships"}));
    // The fraction is either absent or exactly six digits, and the offset must be spelled out:
    // 2026-01-31T09:05:07+00:00 matches, while the same time ending in Z does not.
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00$)");
    EXPECT_TRUE(iso.match(QString::fromStdString(d["export_metadata"]["generated_at_utc"])).hasMatch());
    EXPECT_EQ(d["export_metadata"]["total_findings"], 2);
    EXPECT_EQ(d["export_metadata"]["total_relationships"], 1);

    EXPECT_EQ(keys_of(d["case"]), (std::vector<std::string>{"id", "title", "description", "tags", "scope_notes",
                                                             "created_at", "updated_at", "findings_count",
                                                             "targets_count"}));
    EXPECT_EQ(d["case"]["tags"], json::array({"alpha", "beta"}));

    // Fatal on a mismatch, because the lines below index elements 0 and 1 and a const json array
    // does not check its bounds.
    ASSERT_EQ(d["findings"].size(), 2u);
    const json& first = d["findings"][0];
    EXPECT_EQ(keys_of(first),
              (std::vector<std::string>{"id", "case_id", "target_id", "target_value", "category", "title",
                                        "summary_value", "raw_data", "provider", "source_url", "timestamp_utc",
                                        "confidence", "verification_status", "limitations", "first_seen_utc",
                                        "last_seen_utc", "observation_hash", "target", "target_type", "key_name",
                                        "value", "finding_type", "context_data", "confidence_score",
                                        "is_anomalous"}));
    EXPECT_EQ(first["confidence"], "High (Cryptographic / Direct Handshake)");
    EXPECT_EQ(first["verification_status"], "Verified");
    // The keys from "target" onwards largely repeat earlier ones under second names: target is
    // target_value, finding_type is category, context_data is raw_data. Those without a
    // counterpart hold fixed values here, null or false.
    EXPECT_EQ(first["target"], first["target_value"]);
    EXPECT_EQ(first["key_name"], "A Records");
    EXPECT_EQ(first["value"], "203.0.113.7");
    EXPECT_EQ(first["finding_type"], first["category"]);
    EXPECT_EQ(first["context_data"], first["raw_data"]);
    EXPECT_TRUE(first["target_type"].is_null());
    EXPECT_TRUE(first["confidence_score"].is_null());
    EXPECT_EQ(first["is_anomalous"], false);
    // An empty summary is written as null under "value", not as an empty string.
    EXPECT_TRUE(d["findings"][1]["value"].is_null());

    ASSERT_EQ(d["relationships"].size(), 1u);
    EXPECT_EQ(keys_of(d["relationships"][0]),
              (std::vector<std::string>{"id", "case_id", "source_node", "target_node", "relationship_type",
                                        "evidence_finding_id", "confidence", "provenance_source"}));
    EXPECT_EQ(d["relationships"][0]["relationship_type"], "resolves_to");
}

TEST_F(JsonReportTest, TextIsIndentedKeepsNonAsciiAndHasNoFinalLineEnd) {
    // UTF-8 bytes for one accented letter and two Chinese characters. The escape \xB3 can be
    // followed directly by n, since n is not a hexadecimal digit.
    Case c = sample_case("Operaci\xC3\xB3n \xE6\xBC\xA2\xE5\xAD\x97");
    c.tags.clear();
    write(c, {}, {});
    // Pins two-space indentation and bare line feeds, which the parsed value cannot show.
    EXPECT_TRUE(text.starts_with("{\n  \"$schema\": \""));
    EXPECT_NE(text.find("\n  \"schema_version\": \"1.0.0\",\n"), std::string::npos);
    EXPECT_NE(text.find("\"title\": \"Operaci\xC3\xB3n \xE6\xBC\xA2\xE5\xAD\x97\""), std::string::npos);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    EXPECT_NE(text.find("\"tags\": [],"), std::string::npos);
    // Empty arrays stay on one line, and "relationships" is the last key before the closing brace.
    EXPECT_NE(text.find("\"findings\": [],\n  \"relationships\": []\n}"), std::string::npos);
    EXPECT_TRUE(text.ends_with("}"));
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
}

TEST_F(JsonReportTest, WithoutRelationshipsCountsNone) {
    path = temp_path(dir, "plain.json");
    // The relationships argument is left out here; the key must still be written, holding an empty
    // array and a count of 0.
    ASSERT_TRUE(generate_json_report(path, sample_case(), {stored_finding("A", "1")}));
    const json d = parse_json(read_file(path));
    EXPECT_EQ(d["export_metadata"]["total_relationships"], 0);
    EXPECT_EQ(d["relationships"], json::array());
}

TEST_F(JsonReportTest, UnserialisableValueFailsWithoutAFile) {
    Finding f = stored_finding("A", "1");
    // Binary data has no JSON form, so this finding cannot be written out.
    f.raw_data = json::object({{"blob", json::binary({1, 2, 3})}});
    path = temp_path(dir, "bad.json");
    test::LogCapture logs;
    EXPECT_FALSE(generate_json_report(path, sample_case(), {f}));
    EXPECT_TRUE(logs.contains("Failed to generate JSON report: value is not JSON serializable"));
    // The target folder exists, so the file is absent because the value was refused and not
    // because the path was unusable. Not even an empty or partial file may remain.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

}  // namespace
}  // namespace tz
