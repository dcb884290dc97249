// Start-up: the second half (icons) in this process, and whole starts of the
// process in child processes. A child is this test program run again with only
// DISABLED_BootstrapChild.Start selected and HOME set to a temporary
// directory, so the process-wide settings and database managers it creates
// are its own and live in that directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/core/bootstrap.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/storage/migrations.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz::test {
namespace {

namespace fs = std::filesystem;

constexpr char kChildFlag[] = "--tz-bootstrap-child";

// ---- The child's start ----------------------------------------------------

// What a start does (as the entry point does it), followed by log calls that
// carry secrets and a message of Qt's own.
TEST(DISABLED_BootstrapChild, Start) {
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QString::fromLatin1(kChildFlag));
    if (at < 0 || at + 1 >= args.size()) GTEST_SKIP() << "runs only as the start-up tests' child process";

    bootstrap();
    finish_bootstrap(args[at + 1].toStdString());

    const Logger log("tests.start_child");
    log.info("Calling with api_key=sk_live_1234567890abcdef and password=hunter2secret");
    log.warning("Authorization: Bearer abcdefghijklmnop.qrstuvwxyz");
    log.exception("Lookup failed", "Trace:\n  request token=ghp_abcdefgh12345678");
    qWarning("Qt saw password=qtsecret99");
}

// ---- Helpers of the parent ------------------------------------------------

struct StartResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class StartUpTest : public ::testing::Test {
protected:
    QTemporaryDir home_;
    QTemporaryDir assets_;

    std::string home() const { return home_.path().toStdString(); }
    std::string data_dir() const { return home() + "/.local/share/didiva-verav"; }
    std::string db_path() const { return data_dir() + "/cases.db"; }
    std::string log_path() const { return data_dir() + "/logs/didiva_verav.log"; }
    std::string assets_dir() const { return assets_.path().toStdString() + "/assets"; }

    StartResult start() const {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DISABLED_BootstrapChild.Start"),
                     QStringLiteral("--gtest_also_run_disabled_tests"), QString::fromLatin1(kChildFlag),
                     QString::fromStdString(assets_dir())});
        StartResult r;
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the child did not finish";
            return r;
        }
        r.exit_code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        r.out = child.readAllStandardOutput().toStdString();
        r.err = child.readAllStandardError().toStdString();
        return r;
    }

    std::string log_file() const { return fs::exists(log_path()) ? read_file(log_path()) : std::string(); }

    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        if (fs::exists(data_dir() + "/backups"))
            for (const auto& e : fs::directory_iterator(data_dir() + "/backups"))
                names.push_back(e.path().filename());
        return names;
    }
};

// Lines in the console format: "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] name: message".
const QRegularExpression kConsoleLine(QStringLiteral(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\] ([\w.]+): (.*)$)"));
// Lines in the file format: "... [LEVEL] name (file.cpp:123): message".
const QRegularExpression kFileLine(QStringLiteral(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(DEBUG|INFO|WARNING|ERROR|CRITICAL)\] ([\w.]+) \((.+):(\d+)\): (.*)$)"));

// "[LEVEL] name: message" of every log line of `text` in the given format.
std::vector<std::string> records(const std::string& text, const QRegularExpression& format) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(text)) {
        const auto m = format.match(QString::fromStdString(line));
        if (!m.hasMatch()) continue;
        const QString message = m.captured(m.lastCapturedIndex());
        out.push_back(("[" + m.captured(1) + "] " + m.captured(2) + ": " + message).toStdString());
    }
    return out;
}

std::vector<std::string> of_logger(const std::vector<std::string>& recs, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& r : recs)
        if (r.find("] " + name + ": ") != std::string::npos) out.push_back(r);
    return out;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::vector<std::string> query_column(const std::string& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

std::vector<std::string> compiled_in_scripts() {
    std::vector<std::string> names;
    for (const QString& n :
         QDir(QString::fromStdString(get_migrations_dir())).entryList({QStringLiteral("*.sql")}))
        names.push_back(n.toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Whole starts ---------------------------------------------------------

TEST_F(StartUpTest, FirstStartCreatesDataLogReportsDatabaseAndIcons) {
    const StartResult r = start();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    EXPECT_TRUE(fs::is_directory(data_dir() + "/reports"));
    EXPECT_TRUE(backups().empty()) << "a new database has nothing to back up";

    const std::vector<std::string> tables =
        query_column(db_path(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    const std::set<std::string> have(tables.begin(), tables.end());
    for (const char* t :
         {"cases", "targets", "findings", "relationships", "report_history", "investigation_runs",
          "run_observations", "entity_correlations", "evidence_documents", "pivot_candidates",
          "saved_searches", "analyst_notes", "schema_migrations"})
        EXPECT_TRUE(have.count(t)) << "table " << t;
    ASSERT_FALSE(compiled_in_scripts().empty());
    EXPECT_EQ(query_column(db_path(), "SELECT version FROM schema_migrations ORDER BY version;"),
              compiled_in_scripts());

    const std::vector<std::string> expected = {
        "[INFO] bootstrap: Initializing TALVEK OSINT runtime...",
        "[INFO] bootstrap: Local SQLite database initialized at " + db_path(),
        "[INFO] bootstrap: Generated missing application assets in " + assets_dir(),
        "[INFO] bootstrap: Bootstrap complete.",
    };
    EXPECT_EQ(of_logger(records(log_file(), kFileLine), "bootstrap"), expected);
    EXPECT_EQ(of_logger(records(r.out, kConsoleLine), "bootstrap"), expected);
    EXPECT_NE(log_file().find(" [INFO] bootstrap (bootstrap.cpp:"), std::string::npos);
    EXPECT_EQ(of_logger(records(log_file(), kFileLine), "app.storage.migrations").size(),
              2 * compiled_in_scripts().size())
        << "applying and applied, per script";

    for (const char* f : {"icon.png", "icon.ico", "logo.png"})
        EXPECT_TRUE(fs::exists(assets_dir() + "/" + f)) << f;
}

TEST_F(StartUpTest, SecondStartBacksUpOnceAppliesNothingAndAppendsToTheLog) {
    ASSERT_EQ(start().exit_code, 0);
    const std::string first_log = log_file();
    const std::vector<std::string> applied =
        query_column(db_path(), "SELECT version FROM schema_migrations;");

    const StartResult second = start();
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;

    const std::vector<std::string> copies = backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(starts_with(copies[0], "cases_pre_migration_") && ends_with(copies[0], ".db")) << copies[0];
    EXPECT_EQ(query_column(db_path(), "SELECT version FROM schema_migrations;"), applied);
    EXPECT_EQ(second.out.find("Applying database migration"), std::string::npos);
    EXPECT_EQ(second.out.find("Generated missing application assets"), std::string::npos)
        << "icon.png is there from the first start";

    const std::string log = log_file();
    ASSERT_TRUE(starts_with(log, first_log)) << "the first start's lines are kept";
    EXPECT_EQ(count_of(log, "Initializing TALVEK OSINT runtime..."), 2);
    EXPECT_EQ(count_of(log, "Bootstrap complete."), 2);
}

TEST_F(StartUpTest, EmptyDatabaseFileIsMigratedWithoutBackup) {
    fs::create_directories(data_dir());
    QFile(QString::fromStdString(db_path())).open(QIODevice::WriteOnly);
    ASSERT_EQ(fs::file_size(db_path()), 0u);

    ASSERT_EQ(start().exit_code, 0);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(query_column(db_path(), "SELECT version FROM schema_migrations ORDER BY version;"),
              compiled_in_scripts());
}

TEST_F(StartUpTest, SecretsAndQtMessagesAreRedactedOnConsoleAndInFile) {
    const StartResult r = start();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string file = log_file();

    for (const std::string* text : {&r.out, &r.err, &file}) {
        for (const char* secret : {"sk_live_1234567890abcdef", "hunter2secret", "abcdefghijklmnop",
                                   "ghp_abcdefgh12345678", "qtsecret99"})
            EXPECT_EQ(text->find(secret), std::string::npos) << secret;
    }
    const std::vector<std::string> expected = {
        "[INFO] tests.start_child: Calling with api_key=[REDACTED] and password=[REDACTED]",
        "[WARNING] tests.start_child: Authorization: Bearer [REDACTED]",
        "[ERROR] tests.start_child: Lookup failed",
    };
    EXPECT_EQ(of_logger(records(r.out, kConsoleLine), "tests.start_child"), expected);
    EXPECT_EQ(of_logger(records(file, kFileLine), "tests.start_child"), expected);
    EXPECT_EQ(of_logger(records(r.out, kConsoleLine), "qt"),
              std::vector<std::string>{"[WARNING] qt: Qt saw password=[REDACTED]"});
    EXPECT_EQ(of_logger(records(file, kFileLine), "qt"),
              std::vector<std::string>{"[WARNING] qt: Qt saw password=[REDACTED]"});
    // The trace follows its record on the next lines, redacted too.
    EXPECT_NE(r.out.find("Lookup failed\nTrace:\n  request token=[REDACTED]\n"), std::string::npos);
    EXPECT_NE(file.find("Lookup failed\nTrace:\n  request token=[REDACTED]\n"), std::string::npos);
}

TEST_F(StartUpTest, UnopenableLogFileLeavesConsoleLogging) {
    fs::create_directories(log_path());  // a directory where the file should be

    const StartResult r = start();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Warning: Could not initialize file logger: cannot open " + log_path()),
              std::string::npos)
        << r.err;
    const std::vector<std::string> console = of_logger(records(r.out, kConsoleLine), "bootstrap");
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "[INFO] bootstrap: Bootstrap complete.");
}

// ---- The icon step in this process ------------------------------------------

class FinishBootstrapTest : public ::testing::Test {
protected:
    QTemporaryDir tmp_;
    std::string dir() const { return tmp_.path().toStdString() + "/assets"; }
    bool has(const char* name) const { return fs::exists(dir() + "/" + name); }
    void write(const char* name, const char* bytes) const {
        fs::create_directories(dir());
        QFile f(QString::fromStdString(dir() + "/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(FinishBootstrapTest, PresentIconPngMeansNothingIsGenerated) {
    write("icon.png", "kept as it is");
    LogCapture logs;
    finish_bootstrap(dir());
    EXPECT_FALSE(has("icon.ico"));
    EXPECT_FALSE(has("logo.png"));
    EXPECT_EQ(read_file(dir() + "/icon.png"), "kept as it is");
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"Bootstrap complete."});
}

TEST_F(FinishBootstrapTest, FailedGenerationIsAWarningAndStartUpGoesOn) {
    write("icon_master.jpg", "not a picture");
    LogCapture logs;
    finish_bootstrap(dir());
    const std::vector<std::string> messages = logs.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(starts_with(messages[0], "Could not auto-generate icons: Could not read the master image " +
                                             dir() + "/icon_master.jpg: "))
        << messages[0];
    EXPECT_EQ(logs.messages(LogLevel::Warning).size(), 1u);
    EXPECT_EQ(messages[1], "Bootstrap complete.");
    EXPECT_FALSE(has("icon.png"));
}

TEST_F(FinishBootstrapTest, UncreatableAssetsFolderIsAWarningAndStartUpGoesOn) {
    // A file where the folder's parent should be.
    QFile blocker(tmp_.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string assets = tmp_.path().toStdString() + "/file/assets";
    LogCapture logs;
    EXPECT_NO_THROW(finish_bootstrap(assets));
    const std::vector<std::string> warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(starts_with(warnings[0], "Could not auto-generate icons: ")) << warnings[0];
    EXPECT_EQ(logs.messages().back(), "Bootstrap complete.");
}

}  // namespace
}  // namespace tz::test
