// CSV findings export: byte layout, quoting, formula guard, member names.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/reporting/csv_report.h"
#include "tests/reporting/report_samples.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::read_file;
using test::sample_case;
using test::stored_finding;
using test::temp_path;

// Ends in CRLF like each data record. The three-byte UTF-8 mark is not part of it, so tests add
// that themselves.
const std::string HEADER_RECORD =
    "\"Finding ID\",\"Case ID\",\"Case Title\",\"Target Value\",\"Category\",\"Title\",\"Summary Value\","
    "\"Provider\",\"Source URL\",\"Confidence\",\"Verification Status\",\"Collection Timestamp UTC\","
    "\"Limitations\"\r\n";

class CsvReportTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so every test starts with an empty
    // folder, which is removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(CsvReportTest, HeaderOnlyForAnEmptyCaseInANewFolder) {
    // Neither parent folder exists yet, so the writer has to create both.
    const std::string path = temp_path(dir, "nested/deeper/out.csv");
    test::LogCapture logs;
    ASSERT_TRUE(generate_csv_report(path, sample_case(), {}));
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBF" + HEADER_RECORD);
    EXPECT_TRUE(logs.contains("Generated CSV report: " + path + " (0 findings)"));
}

TEST_F(CsvReportTest, RecordFieldsQuotedGuardedAndNamedInOrder) {
    Finding f = stored_finding("=HYPERLINK(\"http://x.test\")", "  plain text  ", "DNS \"Intel\"",
                               "Medium (Passive Record / Third-Party)", "Observed");
    f.id = "id-1";
    f.source_url = "https://rdap.test/domain/shop.test";
    f.limitations = "line one\nline two";
    f.provider = "+provider";
    // The literal is split because the c of "cher" is a hex digit and would otherwise be read as
    // part of the \xBC escape.
    f.target_value = "b\xC3\xBC" "cher.test";
    Case c = sample_case("@Ops \xE6\xBC\xA2\xE5\xAD\x97");

    const std::string path = temp_path(dir, "out.csv");
    ASSERT_TRUE(generate_csv_report(path, c, {f}));
    // Quotes are doubled, cells starting with @, = or + gain an apostrophe, and outer blanks of
    // plain text are dropped. The line feed inside the limitations stays a bare LF, while the
    // record itself ends in CRLF.
    const std::string expected_record =
        "\"id-1\",\"3f6c1f9e-4b1d-4c55-9a3e-5b1f0d8c2a71\",\"'@Ops \xE6\xBC\xA2\xE5\xAD\x97\","
        "\"b\xC3\xBC" "cher.test\",\"DNS \"\"Intel\"\"\",\"'=HYPERLINK(\"\"http://x.test\"\")\",\"plain text\","
        "\"'+provider\",\"https://rdap.test/domain/shop.test\",\"MEDIUM\",\"OBSERVED\","
        "\"2026-01-31T09:05:07+00:00\",\"line one\nline two\"\r\n";
    EXPECT_EQ(read_file(path), "\xEF\xBB\xBF" + HEADER_RECORD + expected_record);
}

TEST_F(CsvReportTest, EveryDangerousFirstCharacterIsPrefixedAndAbsentValuesAreEmpty) {
    struct Case_ {
        std::string summary;
        std::string cell;
    };
    // In "  -5" the minus sign behind the blanks still triggers the prefix, and the blanks are
    // then kept after the apostrophe. The last two cases need none: an equals sign further in, and
    // an empty value.
    const std::vector<Case_> cases = {
        {"=1+1", "\"'=1+1\""},   {"+1", "\"'+1\""},       {"-5", "\"'-5\""},     {"  -5", "\"'  -5\""},
        {"@SUM", "\"'@SUM\""},   {"\tx", "\"'\tx\""},     {"\rx", "\"'\rx\""},   {"%x", "\"'%x\""},
        {"a=b", "\"a=b\""},      {"", "\"\""},
    };
    std::vector<Finding> findings;
    for (const auto& c : cases) findings.push_back(stored_finding("t", c.summary));
    const std::string path = temp_path(dir, "guard.csv");
    ASSERT_TRUE(generate_csv_report(path, sample_case(), findings));
    const std::string text = read_file(path);
    // Skips the three bytes of the UTF-8 mark and the header record, so pos is at the opening
    // quote of the first record.
    std::size_t pos = 3 + HEADER_RECORD.size();
    for (const auto& c : cases) {
        // Summary Value is the seventh field; the others hold no comma.
        std::size_t start = pos;
        // Each search finds a closing quote, comma and opening quote; adding 2 moves to the
        // opening quote of the next field. Six steps from the first field reach the seventh.
        for (int field = 0; field < 6; ++field) start = text.find("\",\"", start) + 2;
        const std::size_t end = text.find("\",\"", start) + 1;
        EXPECT_EQ(text.substr(start, end - start), c.cell) << c.summary;
        pos = text.find("\"\r\n", end) + 3;
    }
    // Holds only if the file has exactly one record per case and nothing after the last CRLF.
    EXPECT_EQ(pos, text.size());
    // Absent source URL and limitations give empty cells at the ends of the record.
    EXPECT_NE(text.find("\"dns_provider\",\"\",\"HIGH\",\"VERIFIED\",\"2026-01-31T09:05:07+00:00\",\"\"\r\n"),
              std::string::npos);
}

TEST_F(CsvReportTest, UnwritablePathFailsAndLogs) {
    // A directory already occupies the output path, so it cannot be opened as a file, whatever
    // permissions the test runs with. It must still be there afterwards.
    std::filesystem::create_directories(temp_path(dir, "taken.csv"));
    test::LogCapture logs;
    EXPECT_FALSE(generate_csv_report(temp_path(dir, "taken.csv"), sample_case(), {stored_finding("t", "v")}));
    ASSERT_EQ(logs.messages(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(logs.messages(LogLevel::Error)[0].starts_with("Failed to generate CSV report: "));
    EXPECT_TRUE(std::filesystem::is_directory(temp_path(dir, "taken.csv")));
}

}  // namespace
}  // namespace tz
