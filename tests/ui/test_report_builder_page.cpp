// The report builder page: its formats, default destinations, the success
// rule of "Generate Report", browsing and the reports folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/config/paths.h"
#include "app/ui/pages/report_builder_page.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// Drives the report builder page through its widgets and checks the messages it shows, the files
// it writes and the number of reports the database counts. Cases are stored before make_page(), so
// the new page already lists them; a test then picks a format, sets the path and generates. The
// order matters, because a change of format overwrites the path field. The notifier, file chooser
// and folder opener record what the page asks of them, and the tests read those records
// afterwards.
class RecordingFolderOpener : public FolderOpener {
public:
    QStringList opened;
    bool result = true;
    bool open_folder(const QString& path) override {
        opened << path;
        return result;
    }
};

class ReportBuilderTest : public test::PageTest {
protected:
    test::RecordingFileChooser chooser_;
    RecordingFolderOpener folders_;

    // The page works on the fixture's own recorders rather than on copies: the tests read
    // folders_.opened and change folders_.result after the page exists. The fixture must therefore
    // outlive the page, which holds because the returned pointer lives inside the test body.
    std::unique_ptr<ReportBuilderPage> make_page() {
        return std::make_unique<ReportBuilderPage>(nullptr, &db_, desktop_.seams(), chooser_, folders_);
    }
    QString reports_dir() const { return QString::fromStdString(get_reports_dir()); }
    QString in_reports(const QString& name) const { return reports_dir() + "/" + name; }
    QString out_path(const QString& name) const { return dir_.path() + "/" + name; }
    std::int64_t reports_recorded() { return service_.get_stats().reports; }
    // The reference points into the notifier's own list, so use it before that list is cleared or
    // grows.
    const test::RecordingNotifier::Message& last_message() {
        EXPECT_FALSE(desktop_.notifier.messages.empty());
        return desktop_.notifier.messages.back();
    }
};

TEST_F(ReportBuilderTest, WithoutCasesOffersNothingToGenerate) {
    auto page = make_page();
    // With no cases the combo box still holds one entry, a placeholder, so the count is 1 and not
    // 0. Its invalid item data is what tells it apart from a real case.
    ASSERT_EQ(page->case_choice()->count(), 1);
    EXPECT_EQ(page->case_choice()->itemText(0), "No saved cases found (Create a case first)");
    EXPECT_FALSE(page->case_choice()->itemData(0).isValid());
    EXPECT_EQ(page->preview_label()->text(), "No case selected.");
    EXPECT_FALSE(page->generate_button()->isEnabled());
    EXPECT_TRUE(page->path_field()->text().isEmpty());
    // The button is disabled and would ignore a click, so the method is called directly to reach
    // the page's own check.
    page->generate_report();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "No Case");
    EXPECT_EQ(last_message().text, "Please select a valid investigation case.");
}

TEST_F(ReportBuilderTest, EachFormatSetsItsDefaultDestination) {
    const Case c = stored_case("Acme Corp. 2026", "2026-01-01T00:00:00+00:00", 1, {"audit", "<b>x</b>"});
    auto page = make_page();
    const QStringList formats{"PDF Intelligence Dossier (Official Layout with Executive Summary)",
                              "CSV Spreadsheet (Formula-Safe / CWE-1236 Protected)",
                              "JSON Structured Data (Schema v1.0.0)",
                              "OASIS STIX 2.1 Threat Intelligence Bundle (JSON)"};
    ASSERT_EQ(page->format_choice()->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page->format_choice()->itemText(i), formats[i]);
    EXPECT_EQ(page->case_choice()->itemText(0), "Acme Corp. 2026 (1 findings)");
    EXPECT_EQ(page->preview_label()->text(),
              QString::fromStdString("Case ID: " + c.id + " | Findings: 1 | Tags: audit, <b>x</b>"));
    // The second tag is markup. A label left to detect the format itself could render it as a bold
    // x instead of showing the characters.
    EXPECT_EQ(page->preview_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->path_field()->text(), in_reports("TALVEK_AcmeCorp2026_Dossier.pdf"));

    // The page starts at index 0, and a combo box signals no change when it is set to the index it
    // already has. Starting at 3 and ending at 0 makes each step a real change. JSON and STIX
    // share the .json extension, so the name's ending, Dossier or STIX21, keeps their defaults
    // apart.
    const std::vector<std::pair<int, QString>> steps{
        {3, in_reports("TALVEK_AcmeCorp2026_STIX21.json")},
        {1, in_reports("TALVEK_AcmeCorp2026_Dossier.csv")},
        {2, in_reports("TALVEK_AcmeCorp2026_Dossier.json")},
        {0, in_reports("TALVEK_AcmeCorp2026_Dossier.pdf")},
    };
    for (const auto& [index, expected] : steps) {
        page->path_field()->setText(out_path("typed.txt"));  // replaced by every change of format
        page->format_choice()->setCurrentIndex(index);
        EXPECT_EQ(page->path_field()->text(), expected) << index;
        // The codes must stay in the order of the combo box entries, since both are looked up by
        // the same index.
        EXPECT_EQ(ReportBuilderPage::format_codes()[static_cast<std::size_t>(index)],
                  std::vector<std::string>({"pdf", "csv", "json", "stix"})[static_cast<std::size_t>(index)]);
    }
    EXPECT_TRUE(QFileInfo(reports_dir()).isDir());
}

TEST_F(ReportBuilderTest, TheSlugKeepsLettersDigitsHyphensAndUnderscoresOfAnyScript) {
    // In the second title the space, # and / drop out while the underscore, hyphen and digits
    // stay, so "7 #1/2" becomes "712". The last title keeps nothing, which leaves an empty slug
    // and two underscores side by side.
    const std::vector<std::pair<std::string, QString>> cases{
        {"Acme Corp.", "TALVEK_AcmeCorp_Dossier.pdf"},
        {"Über_Straße-7 #1/2", "TALVEK_Über_Straße-712_Dossier.pdf"},
        {"Кейс №5 (東京)", "TALVEK_Кейс5東京_Dossier.pdf"},
        {"!!! ... ???", "TALVEK__Dossier.pdf"},
    };
    for (const auto& [title, expected] : cases) {
        const Case c = stored_case(title, "2026-01-01T00:00:00+00:00", 1);
        auto page = make_page();
        EXPECT_EQ(page->path_field()->text(), in_reports(expected)) << title;
        // Removing the case leaves the next title as the sole case, so the next page has to select
        // it.
        ASSERT_TRUE(service_.delete_case(c.id));
    }
}

TEST_F(ReportBuilderTest, ChoosingACaseAndShowingThePageAgain) {
    stored_case("Older Case", "2026-01-01T00:00:00+00:00", 2, {});
    // Stored second but listed first: the order follows the update time, newest on top, and the
    // first entry is the one selected.
    const Case newer = stored_case("Newer Case", "2026-02-01T00:00:00+00:00", 0, {});
    auto page = make_page();
    EXPECT_EQ(page->case_choice()->currentData().toString().toStdString(), newer.id);
    EXPECT_EQ(page->preview_label()->text(),
              QString::fromStdString("Case ID: " + newer.id + " | Findings: 0 | Tags: None"));

    page->case_choice()->setCurrentIndex(1);
    EXPECT_EQ(page->path_field()->text(), in_reports("TALVEK_OlderCase_Dossier.pdf"));
    page->format_choice()->setCurrentIndex(1);
    page->path_field()->setText(out_path("mine.csv"));

    // A refresh goes back to the newest case and replaces the typed path, but the chosen format
    // survives, so the new default ends in .csv.
    page->refresh();
    EXPECT_EQ(page->case_choice()->currentIndex(), 0);
    EXPECT_EQ(page->path_field()->text(), in_reports("TALVEK_NewerCase_Dossier.csv"));
}

TEST_F(ReportBuilderTest, EveryFormatIsReportedGeneratedOnlyWhenTheFileIsWritten) {
    stored_case("Dossier", "2026-01-01T00:00:00+00:00", 3);
    auto page = make_page();
    const QStringList extensions{"pdf", "csv", "json", "json"};
    for (int index = 0; index < 4; ++index) {
        const std::int64_t before = reports_recorded();
        // The index is part of the name because two formats share an extension: report2.json and
        // report3.json stay separate files.
        const QString path = out_path(QStringLiteral("report%1.%2").arg(index).arg(extensions[index]));
        page->format_choice()->setCurrentIndex(index);
        // Set after the format, which would otherwise replace it. The spaces around the path must
        // be gone both from the file name and from the message.
        page->path_field()->setText("  " + path + " ");
        QTest::mouseClick(page->generate_button(), Qt::LeftButton);
        EXPECT_EQ(last_message().kind, "information") << index;
        EXPECT_EQ(last_message().title, "Report Generated");
        EXPECT_EQ(last_message().text, "Successfully generated report:\n\n" + path);
        // QFileInfo gives size 0 for a file that does not exist, so this covers a missing file as
        // well as an empty one.
        EXPECT_GT(QFileInfo(path).size(), 0) << index;
        EXPECT_EQ(reports_recorded(), before + 1) << index;
    }
}

// Every format's default lands in the reports folder, where "Open Reports
// Folder" shows it, and nothing in the folder the program was started from.
TEST_F(ReportBuilderTest, DefaultDestinationsWriteIntoTheReportsFolder) {
    stored_case("Field Work", "2026-01-01T00:00:00+00:00", 2);
    QTemporaryDir started_in;
    const QString saved_cwd = QDir::currentPath();
    // The working directory becomes an empty folder, so a default written as a relative path would
    // leave a file there and fail the check at the end.
    ASSERT_TRUE(QDir::setCurrent(started_in.path()));
    auto page = make_page();
    const QStringList names{"TALVEK_FieldWork_Dossier.pdf", "TALVEK_FieldWork_Dossier.csv",
                            "TALVEK_FieldWork_Dossier.json", "TALVEK_FieldWork_STIX21.json"};
    for (int index = 0; index < 4; ++index) {
        page->format_choice()->setCurrentIndex(index);
        QTest::mouseClick(page->generate_button(), Qt::LeftButton);
        EXPECT_EQ(last_message().title, "Report Generated") << index;
        EXPECT_GT(QFileInfo(in_reports(names[index])).size(), 0) << names[index].toStdString();
    }
    EXPECT_TRUE(QDir(started_in.path()).entryList(QDir::Files).isEmpty());
    // Restored before started_in is destroyed, since that removes the directory the process is
    // standing in.
    QDir::setCurrent(saved_cwd);
}

TEST_F(ReportBuilderTest, FailuresAreReportedAndRecordNothing) {
    stored_case("Dossier", "2026-01-01T00:00:00+00:00", 3);
    auto page = make_page();
    // None of these nested folders exists, and the export is expected to fail rather than create
    // them.
    const QString missing_dir = out_path("no/such/folder");
    struct Attempt {
        int format;
        QString path;
    };
    const std::vector<Attempt> attempts{
        {0, ""},
        {1, "   "},
        {2, ""},
        {3, ""},                       // an empty destination fails for every format
        {0, missing_dir + "/r.pdf"},   // the writer reports failure
        {3, missing_dir + "/r.json"},  // the STIX write raises
    };
    for (const Attempt& attempt : attempts) {
        // Cleared on each round so that a size of 1 proves this attempt raised exactly one
        // message.
        desktop_.notifier.messages.clear();
        page->format_choice()->setCurrentIndex(attempt.format);
        // Comes after the format change, which has just filled in a usable default; in the other
        // order the empty paths would not be tested.
        page->path_field()->setText(attempt.path);
        page->generate_report();
        ASSERT_EQ(desktop_.notifier.messages.size(), 1u) << attempt.path.toStdString();
        EXPECT_EQ(last_message().kind, "critical");
        EXPECT_EQ(last_message().title, "Error");
        EXPECT_EQ(last_message().text, "Failed to generate report.");
    }
    EXPECT_EQ(reports_recorded(), 0);
    EXPECT_TRUE(QDir(reports_dir()).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportBuilderTest, ACaseWithoutFindingsIsRefusedInEveryFormat) {
    stored_case("Empty", "2026-01-01T00:00:00+00:00", 0);
    auto page = make_page();
    for (int index = 0; index < 4; ++index) {
        desktop_.notifier.messages.clear();
        page->format_choice()->setCurrentIndex(index);
        // A writable destination, so the refusal can come from the missing findings alone. The
        // four rounds share the path, and one existence check at the end covers them all.
        page->path_field()->setText(out_path("empty.out"));
        page->generate_report();
        ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
        EXPECT_EQ(last_message().kind, "information");
        EXPECT_EQ(last_message().title, "No Findings");
        EXPECT_EQ(last_message().text, "This case has no recorded findings to export.");
    }
    EXPECT_FALSE(QFileInfo::exists(out_path("empty.out")));
}

TEST_F(ReportBuilderTest, BrowseOffersTheFormatsFilterAndKeepsTheFieldWhenCancelled) {
    stored_case("Browse", "2026-01-01T00:00:00+00:00", 1);
    auto page = make_page();
    // One answer is queued for two browse clicks; the second finds none left and counts as
    // cancelled.
    chooser_.answers << out_path("chosen.pdf");
    QTest::mouseClick(page->browse_button(), Qt::LeftButton);
    EXPECT_EQ(page->path_field()->text(), out_path("chosen.pdf"));

    page->format_choice()->setCurrentIndex(3);
    const QString stix_default = page->path_field()->text();
    QTest::mouseClick(page->browse_button(), Qt::LeftButton);  // cancelled
    EXPECT_EQ(page->path_field()->text(), stix_default);

    ASSERT_EQ(chooser_.requests.size(), 2u);
    EXPECT_EQ(chooser_.requests[0].caption, "Save Intelligence Report");
    // The dialog starts from the field's text at the moment of the click, here the PDF default,
    // before the chosen path replaced it.
    EXPECT_EQ(chooser_.requests[0].start, in_reports("TALVEK_Browse_Dossier.pdf"));
    EXPECT_EQ(chooser_.requests[0].filter, "PDF Files (*.pdf)");
    EXPECT_EQ(chooser_.requests[1].start, stix_default);
    EXPECT_EQ(chooser_.requests[1].filter, "STIX Files (*.stix)");
}

TEST_F(ReportBuilderTest, OpenReportsFolderHandsTheFolderToTheDesktop) {
    auto page = make_page();
    QTest::mouseClick(page->open_folder_button(), Qt::LeftButton);
    ASSERT_EQ(folders_.opened, QStringList{reports_dir()});
    EXPECT_TRUE(QFileInfo(reports_dir()).isDir());
    EXPECT_TRUE(desktop_.notifier.messages.empty());

    // The same page now meets a desktop that cannot open the folder. Success was silent; failure
    // must name the path so the user can find it by hand.
    folders_.result = false;
    QTest::mouseClick(page->open_folder_button(), Qt::LeftButton);
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().text, "Could not open the reports folder:\n" + reports_dir());
}

}  // namespace
}  // namespace tz
