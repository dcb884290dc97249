// Export service: format selection, default file names, the report history
// and its failure, writer failures.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>

#include "app/config/paths.h"
#include "app/core/errors.h"
#include "app/core/text_utils.h"
#include "app/services/export_service.h"
#include "app/storage/database.h"
#include "tests/reporting/report_samples.h"
#include "tests/services/stix_validation.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::sample_case;
using test::stored_finding;

// Fields follow the column order of the SELECT in history(), which fills them by position.
struct HistoryRow {
    std::string id, case_id, export_format, file_path;
    std::int64_t findings_count = 0;
    std::string created_at;
};

class ExportServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<DatabaseManager>(dir.filePath("cases.db").toStdString());
        findings = {stored_finding("A Records", "203.0.113.7"), stored_finding("MX Records", "mail.shop.test")};
    }

    std::string out(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Reads the table by SQL instead of through the service. Ordering by rowid gives the order of
    // insertion, so row i belongs to the i-th export of the test.
    std::vector<HistoryRow> history() {
        std::vector<HistoryRow> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db->get_connection(),
                                     "SELECT id, case_id, export_format, file_path, findings_count, created_at "
                                     "FROM report_history ORDER BY rowid",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Copies the text at once, because SQLite's pointer is valid only until the next step
            // or finalize. The column must not be NULL: a std::string cannot be built from a null
            // pointer.
            auto text = [&](int col) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col))); };
            rows.push_back({text(0), text(1), text(2), text(3), sqlite3_column_int64(st, 4), text(5)});
        }
        sqlite3_finalize(st);
        return rows;
    }

    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> db;
    std::vector<Finding> findings;
};

// Points HOME (and so the reports directory) at a temporary directory.
class DefaultNameTest : public ExportServiceTest {
protected:
    // The base SetUp has to be called by hand, since overriding replaces it. HOME belongs to the
    // whole process, so its old value is kept and TearDown puts it back for the tests that follow.
    void SetUp() override {
        ExportServiceTest::SetUp();
        saved_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override { qputenv("HOME", saved_home); }

    QTemporaryDir home;
    QByteArray saved_home;
};

TEST_F(ExportServiceTest, EveryFormatInAnyCaseWritesItsFileAndAHistoryRow) {
    struct Format {
        std::string given;
        std::string recorded;
        std::string file_start;
    };
    // Formats are trimmed and lower-cased, then recorded under the name given: the three STIX
    // spellings write the same kind of bundle but stay apart in the history. The CSV begins with
    // the UTF-8 byte order mark.
    const std::vector<Format> formats = {
        {" PDF ", "pdf", "%PDF-"},  {"Csv", "csv", "\xEF\xBB\xBF\"Finding ID\""}, {"JSON\t", "json", "{\n  \"$schema\""},
        {"STIX", "stix", "{\n  \"type\": \"bundle\""}, {" stix2", "stix2", "{\n  \"type\": \"bundle\""},
        {"Stix21 ", "stix21", "{\n  \"type\": \"bundle\""},
    };
    ExportService service(db.get());
    const Case c = sample_case();
    for (const Format& f : formats) {
        const std::string path = out("report." + f.recorded);
        const std::optional<std::string> written = service.export_case(c, findings, f.given, path);
        ASSERT_EQ(written, path) << f.given;
        EXPECT_TRUE(test::read_file(path).starts_with(f.file_start)) << f.given;
    }
    const std::vector<HistoryRow> rows = history();
    ASSERT_EQ(rows.size(), formats.size());
    // The time has to be UTC with a numeric offset, not "Z"; the fraction is either absent or six
    // digits long.
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00$)");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].case_id, c.id);
        EXPECT_EQ(rows[i].export_format, formats[i].recorded);
        EXPECT_EQ(rows[i].file_path, out("report." + formats[i].recorded));
        EXPECT_EQ(rows[i].findings_count, 2);
        EXPECT_TRUE(iso.match(QString::fromStdString(rows[i].created_at)).hasMatch()) << rows[i].created_at;
        // insert().second is false for a value already present, so a repeated id fails.
        EXPECT_TRUE(ids.insert(rows[i].id).second);
    }
    EXPECT_TRUE(test::is_valid_stix(test::read_file(out("report.stix"))));
}

TEST_F(ExportServiceTest, JsonCarriesTheRelationshipsGiven) {
    Relationship r;
    r.source_node = "shop.test";
    r.target_node = "203.0.113.7";
    r.relationship_type = RelationshipType::RESOLVES_TO;
    ExportService service(db.get());
    const std::string json_path = out("d.json"), stix_path = out("d.stix");
    ASSERT_TRUE(service.export_case(sample_case(), findings, "json", json_path, {r}));
    ASSERT_TRUE(service.export_case(sample_case(), findings, "stix", stix_path, {r}));
    // The same enum value is spelled with an underscore in JSON and with a hyphen in STIX.
    EXPECT_EQ(parse_json(test::read_file(json_path))["relationships"][0]["relationship_type"], "resolves_to");
    EXPECT_NE(test::read_file(stix_path).find("\"relationship_type\": \"resolves-to\""), std::string::npos);
}

TEST_F(ExportServiceTest, UnsupportedFormatWritesNothing) {
    ExportService service(db.get());
    // Trimming does not make these known: the empty string picks no default and "pdf2" is not
    // taken as "pdf". The message repeats the format as given, so " xml " keeps its blanks.
    for (const std::string format : {"docx", " xml ", "", "pdf2"}) {
        try {
            service.export_case(sample_case(), findings, format, out("never.out"));
            ADD_FAILURE() << "accepted " << format;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported export format: " + format);
        }
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("never.out")));
    EXPECT_TRUE(history().empty());
}

TEST_F(ExportServiceTest, WriterFailuresRecordNoHistory) {
    ExportService service(db.get());
    test::LogCapture logs;
    // The two writers fail in different ways for a missing directory: PDF logs and gives nullopt,
    // STIX throws. Neither creates the directory and neither failure leaves a history row, so
    // callers have to handle both.
    EXPECT_EQ(service.export_case(sample_case(), findings, "pdf", out("missing/r.pdf")), std::nullopt);
    EXPECT_TRUE(logs.messages(LogLevel::Error).at(0).starts_with("Failed to generate PDF report: "));
    EXPECT_THROW(service.export_case(sample_case(), findings, "stix", out("missing/r.stix")),
                 std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(out("missing")));
    EXPECT_TRUE(history().empty());
}

TEST_F(ExportServiceTest, FailedHistoryInsertStillReturnsThePath) {
    ASSERT_EQ(sqlite3_exec(db->get_connection(), "DROP TABLE report_history;", nullptr, nullptr, nullptr), SQLITE_OK);
    ExportService service(db.get());
    test::LogCapture logs;
    const std::string path = out("kept.csv");
    // A lost history row does not undo the export: the file stays, the caller gets its path, and
    // the failure shows only in the log.
    EXPECT_EQ(service.export_case(sample_case(), findings, "csv", path), path);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    const std::vector<std::string> errors = logs.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Failed to record report history: ")) << errors[0];
    EXPECT_NE(errors[0].find("report_history"), std::string::npos) << errors[0];
}

TEST_F(DefaultNameTest, DefaultPathIsInTheReportsDirectoryWithTheSafeTitle) {
    struct Title {
        std::string title;
        std::string safe;
    };
    const std::vector<Title> titles = {
        {"Project Vanguard #1: a/b", "ProjectVanguard1ab"},
        {"  --x_y--  ", "--x_y--"},
        {"!!! ... ???", "case"},
        {"Caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xD9\xA3", "Caf\xC3\xA9\xE6\xBC\xA2\xE5\xAD\x97\xD9\xA3"},
    };
    ExportService service(db.get());
    const std::string reports = get_reports_dir();
    // Stops the test before anything is exported if the reports directory still lies outside the
    // temporary HOME.
    ASSERT_TRUE(reports.starts_with(home.path().toStdString()));
    for (const Title& t : titles) {
        const std::optional<std::string> path = service.export_case(sample_case(t.title), findings, " STIX2 ");
        ASSERT_TRUE(path) << t.title;
        // Both parts are escaped, since a directory name may hold characters with a meaning in a
        // pattern. The tail is eight and six digits and the normalised format as extension.
        const QRegularExpression form("^" + QRegularExpression::escape(QString::fromStdString(reports)) +
                                      "/TALVEK_Report_" + QRegularExpression::escape(QString::fromStdString(t.safe)) +
                                      R"(_\d{8}_\d{6}\.stix2$)");
        EXPECT_TRUE(form.match(QString::fromStdString(*path)).hasMatch()) << *path;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(*path)));
    }
    EXPECT_EQ(history().size(), titles.size());
}

TEST_F(DefaultNameTest, LongTitlesAreCutToTheFileNameLimit) {
    ExportService service(db.get());
    // Three-byte letters, so a byte-wise cut would split one.
    std::string title;
    for (int i = 0; i < 200; ++i) title += "\xE6\xBC\xA2";
    for (const std::string format : {"pdf", "stix21"}) {
        const std::optional<std::string> path = service.export_case(sample_case(title), findings, format);
        ASSERT_TRUE(path) << format;
        const std::string name = std::filesystem::path(std::u8string(path->begin(), path->end())).filename().string();
        // Prefix 14 bytes, time stamp 16, ".pdf" 4: of 255 bytes 221 are left for the title, which
        // takes 73 letters of three bytes, 219. The name has 253 bytes. A cut at a letter boundary
        // can waste two bytes at most, hence the lower bound of 250.
        EXPECT_LE(name.size(), 255u);
        EXPECT_GT(name.size(), 250u);
        EXPECT_TRUE(name.ends_with("." + format));
        EXPECT_EQ(to_utf8(to_u32(name)), name) << "not valid UTF-8";
        EXPECT_TRUE(name.starts_with("TALVEK_Report_\xE6\xBC\xA2"));
    }
}

TEST(FileNames, SafeTitleAndFit) {
    EXPECT_EQ(safe_file_title("a b#c:d/e", "case"), "abcde");
    EXPECT_EQ(safe_file_title("", "report"), "report");
    // A dash, an emoji and a byte that is no UTF-8 are all dropped, which leaves the fallback.
    EXPECT_EQ(safe_file_title("\xE2\x80\x94 \xF0\x9F\x98\x80 \xFF", "report"), "report");
    EXPECT_EQ(fit_file_name("P_", "short", ".csv"), "P_short.csv");
    const std::string cut = fit_file_name("P_", std::string(300, 'x'), ".csv");
    // 2 + 249 + 4 = 255 bytes: only the middle part is shortened, prefix and extension stay whole.
    EXPECT_EQ(cut, "P_" + std::string(249, 'x') + ".csv");
}

}  // namespace
}  // namespace tz
