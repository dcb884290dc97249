// Case and export dialogs, driven headless through their real widgets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/config/paths.h"
#include "app/ui/dialogs/dialogs.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

using test::RecordingNotifier;

// Finds a descendant by object name and widget type together, so a widget that keeps its name but
// changes class counts as missing too.
template <typename W>
W* child(QWidget& parent, const char* name) {
    W* w = parent.findChild<W*>(name);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function returning
    // void. The name is printed before the caller uses the null pointer.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Sends a real mouse press and release instead of calling a slot, so a disabled button would not
// react.
void click(QWidget& dialog, const char* button) { QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton); }

// Collects label texts in the order findChildren walks the widget tree. Comparing the whole list
// catches a label that is added, dropped or moved.
QStringList label_texts(QWidget& w) {
    QStringList texts;
    for (QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
    return texts;
}

class CaseDialogTest : public ::testing::Test {
protected:
    // Belongs to the fixture, so the message count starts at zero in each test. The dialogs hold
    // it from their constructor on and must not outlive it.
    RecordingNotifier notifier;
};

TEST_F(CaseDialogTest, NewCaseLayout) {
    CaseDialog d(std::nullopt, nullptr, notifier);
    EXPECT_EQ(d.windowTitle(), "New Investigation Case");
    // Equal minimum and maximum sizes together pin the dialog to one fixed size.
    EXPECT_EQ(d.minimumSize(), QSize(500, 420));
    EXPECT_EQ(d.maximumSize(), QSize(500, 420));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(label_texts(d), (QStringList{"Case Title *", "Tags (comma-separated)",
                                           "Authorized Scope / Compliance Notes", "Description"}));
    EXPECT_EQ(child<QLineEdit>(d, "titleEdit")->placeholderText(), "e.g., Project Vanguard Infrastructure Audit");
    EXPECT_EQ(child<QLineEdit>(d, "tagsEdit")->placeholderText(),
              "e.g., audit, external, production, pk-infrastructure");
    EXPECT_EQ(child<QPlainTextEdit>(d, "scopeEdit")->height(), 70);
    EXPECT_EQ(child<QPlainTextEdit>(d, "descriptionEdit")->height(), 80);
    EXPECT_EQ(child<QPushButton>(d, "saveButton")->text(), "Save Case");
    EXPECT_EQ(child<QPushButton>(d, "saveButton")->property("class").toString(), "primaryBtn");
    EXPECT_EQ(child<QPushButton>(d, "cancelButton")->text(), "Cancel");
}

TEST_F(CaseDialogTest, BlankTitleWarnsAndKeepsTheDialogOpen) {
    CaseDialog d(std::nullopt, nullptr, notifier);
    // Shown first because the visibility checks below need a starting state: a dialog never shown
    // is invisible whatever Save does.
    d.show();
    // Three spaces make the field non-empty, so the warning proves that the title is trimmed
    // before it is tested.
    QTest::keyClicks(child<QLineEdit>(d, "titleEdit"), "   ");
    click(d, "saveButton");
    // ASSERT, since the next lines index the first message.
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].kind, "warning");
    EXPECT_EQ(notifier.messages[0].title, "Validation Error");
    EXPECT_EQ(notifier.messages[0].text, "Case title is required.");
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);

    // Typing adds to the spaces already there, so the field holds "   Ops  " and must come back as
    // "Ops".
    QTest::keyClicks(child<QLineEdit>(d, "titleEdit"), "Ops  ");
    click(d, "saveButton");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Still one message: the accepted save adds none to the earlier warning.
    EXPECT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(d.get_data().title, "Ops");
}

TEST_F(CaseDialogTest, FieldsComeBackTrimmedAndTagsSplit) {
    struct TagCase {
        QString typed;
        std::vector<std::string> tags;
    };
    // The first row splits at its commas into " a ", " ", "b", "", " c " and "a". Trimming and
    // dropping blanks leaves a, b, c, a, so order and duplicates are kept. Input of nothing but
    // separators gives an empty list.
    const std::vector<TagCase> cases = {
        {" a , ,b,, c ,a", {"a", "b", "c", "a"}},
        {"", {}},
        {" , ,", {}},
        {"single", {"single"}},
    };
    for (const TagCase& c : cases) {
        // A new dialog for each row keeps text from the previous row out of the fields.
        CaseDialog d(std::nullopt, nullptr, notifier);
        child<QLineEdit>(d, "titleEdit")->setText("\tTitle ");
        child<QLineEdit>(d, "tagsEdit")->setText(c.typed);
        child<QPlainTextEdit>(d, "scopeEdit")->setPlainText("\n scope line\n");
        child<QPlainTextEdit>(d, "descriptionEdit")->setPlainText("  why  ");
        // Read without showing or saving the dialog: get_data() works from the current field
        // contents.
        const CaseDialogData data = d.get_data();
        EXPECT_EQ(data.title, "Title");
        EXPECT_EQ(data.tags, c.tags) << c.typed.toStdString();
        EXPECT_EQ(data.scope_notes, "scope line");
        EXPECT_EQ(data.description, "why");
    }
}

TEST_F(CaseDialogTest, EditingFillsTheFieldsAndCancelRejects) {
    Case c;
    c.title = "Vanguard";
    // The tags are shown joined with ", " and split again by get_data(), so an unchanged edit
    // returns the same list.
    c.tags = {"alpha", "beta"};
    c.scope_notes = "Owner's approval";
    // Text that looks like markup must reach the editor literally, with its tags intact.
    c.description = "<b>not markup</b>";
    CaseDialog d(c, nullptr, notifier);
    EXPECT_EQ(d.windowTitle(), "Edit Investigation Case");
    EXPECT_EQ(child<QLineEdit>(d, "titleEdit")->text(), "Vanguard");
    EXPECT_EQ(child<QLineEdit>(d, "tagsEdit")->text(), "alpha, beta");
    EXPECT_EQ(child<QPlainTextEdit>(d, "scopeEdit")->toPlainText(), "Owner's approval");
    EXPECT_EQ(child<QPlainTextEdit>(d, "descriptionEdit")->toPlainText(), "<b>not markup</b>");
    EXPECT_EQ(d.get_data().tags, (std::vector<std::string>{"alpha", "beta"}));
    d.show();
    click(d, "cancelButton");
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The check that proves Cancel closed the dialog, since Rejected is also the result a QDialog
    // starts with.
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(notifier.messages.empty());
}

// Hands back the next path of `answers` and records every call.
class FakeChooser : public FileChooser {
public:
    struct Call {
        QString caption, start, filter;
    };
    std::vector<Call> calls;
    QStringList answers;
    QString save_file_name(QWidget*, const QString& caption, const QString& start, const QString& filter) override {
        calls.push_back({caption, start, filter});
        // takeFirst() needs a non-empty list. With no answer left, the empty string stands for a
        // cancelled file dialog.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class ExportDialogTest : public ::testing::Test {
protected:
    // Points HOME at a fresh temporary folder so that the default report path falls inside it. The
    // old value is saved before it is overwritten.
    void SetUp() override {
        saved_home = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    // Runs before the fixture's members are destroyed, so HOME is restored before the temporary
    // folder is removed.
    void TearDown() override { qputenv("HOME", saved_home); }

    // Asks for the reports folder at each call, so it must run after SetUp() has changed HOME.
    std::string reports_file(const std::string& name) const { return get_reports_dir() + "/" + name; }

    QTemporaryDir home;
    QByteArray saved_home;
    FakeChooser chooser;
};

TEST_F(ExportDialogTest, LayoutAndDefaultPath) {
    ExportDialog d("case", nullptr, chooser);
    EXPECT_EQ(d.windowTitle(), "Export Investigation Report");
    EXPECT_EQ(d.minimumSize(), QSize(480, 240));
    EXPECT_EQ(d.maximumSize(), QSize(480, 240));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(label_texts(d), (QStringList{"Export Format:", "Destination File:"}));
    QComboBox* format = child<QComboBox>(d, "formatCombo");
    ASSERT_EQ(format->count(), 3);
    EXPECT_EQ(format->itemText(0), "PDF Intelligence Dossier (*.pdf)");
    EXPECT_EQ(format->itemText(1), "CSV Spreadsheet Export (*.csv)");
    EXPECT_EQ(format->itemText(2), "JSON Structured Schema (*.json)");
    EXPECT_EQ(child<QPushButton>(d, "browseButton")->text(), "Browse...");
    EXPECT_EQ(child<QPushButton>(d, "generateButton")->text(), "Generate Report");
    EXPECT_EQ(child<QPushButton>(d, "generateButton")->property("class").toString(), "primaryBtn");
    // Both sides of the next check use get_reports_dir(), so it could not notice a path outside
    // the temporary home. This line does.
    EXPECT_TRUE(reports_file("").starts_with(home.path().toStdString()));
    EXPECT_EQ(d.get_export_info(), std::make_pair(std::string("pdf"), reports_file("TALVEK_case.pdf")));
}

TEST_F(ExportDialogTest, SafeTitles) {
    // A title with nothing usable falls back to "report". Spaces and punctuation such as "#", ":"
    // and "/" are dropped, while hyphens, underscores and letters outside ASCII stay.
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"!! ?? ..", "TALVEK_report.pdf"},
        {"Project Vanguard #2: a/b", "TALVEK_ProjectVanguard2ab.pdf"},
        {"x-y_z \xC3\xA9\xE6\xBC\xA2", "TALVEK_x-y_z\xC3\xA9\xE6\xBC\xA2.pdf"},
    };
    for (const auto& [title, name] : titles) {
        ExportDialog d(title, nullptr, chooser);
        EXPECT_EQ(d.get_export_info().second, reports_file(name)) << title;
    }
    std::string long_title;
    // Each letter takes two bytes in UTF-8, giving 600 bytes. Within 255, the prefix (7) and
    // extension (4) leave 244 bytes, or 122 letters.
    for (int i = 0; i < 300; ++i) long_title += "\xC3\xA9";
    ExportDialog d(long_title, nullptr, chooser);
    const std::string path = d.get_export_info().second;
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_LE(name.size(), 255u);
    // A whole two-byte letter before the extension shows that shortening did not cut a character
    // in half.
    EXPECT_TRUE(name.ends_with("\xC3\xA9.pdf"));
}

TEST_F(ExportDialogTest, BrowseReplacesThePathAndAFormatChangeResetsIt) {
    ExportDialog d("Ops", nullptr, chooser);
    // One answer for each of the next two clicks; the empty one acts as a cancel.
    chooser.answers = {"/elsewhere/chosen.pdf", ""};
    click(d, "browseButton");
    ASSERT_EQ(chooser.calls.size(), 1u);
    EXPECT_EQ(chooser.calls[0].caption, "Save Intelligence Report");
    EXPECT_EQ(chooser.calls[0].start.toStdString(), reports_file("TALVEK_Ops.pdf"));
    EXPECT_EQ(chooser.calls[0].filter, "PDF Files (*.pdf)");
    EXPECT_EQ(d.get_export_info().second, "/elsewhere/chosen.pdf");

    click(d, "browseButton");  // cancelled: unchanged
    // Browsing starts from the path now in the field, not from the default.
    EXPECT_EQ(chooser.calls[1].start, "/elsewhere/chosen.pdf");
    EXPECT_EQ(d.get_export_info().second, "/elsewhere/chosen.pdf");

    // Changing the format rebuilds the path from the case title, so the chosen folder and name are
    // both discarded.
    child<QComboBox>(d, "formatCombo")->setCurrentIndex(1);
    EXPECT_EQ(d.get_export_info(), std::make_pair(std::string("csv"), reports_file("TALVEK_Ops.csv")));

    child<QLineEdit>(d, "pathEdit")->setText("  typed by hand.json ");
    child<QComboBox>(d, "formatCombo")->setCurrentIndex(2);
    EXPECT_EQ(d.get_export_info(), std::make_pair(std::string("json"), reports_file("TALVEK_Ops.json")));
    // No answers remain, so this click is a cancel; what matters is the filter recorded for the
    // JSON format.
    click(d, "browseButton");
    EXPECT_EQ(chooser.calls[2].filter, "JSON Files (*.json)");
}

TEST_F(ExportDialogTest, GenerateAcceptsWhateverThePathHolds) {
    ExportDialog d("Ops", nullptr, chooser);
    d.show();
    child<QLineEdit>(d, "pathEdit")->setText("  typed by hand.pdf ");
    // The path keeps its outer spaces, unlike the trimmed fields of the case dialog.
    EXPECT_EQ(d.get_export_info().second, "  typed by hand.pdf ");
    click(d, "generateButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);

    ExportDialog empty("Ops", nullptr, chooser);
    empty.show();
    child<QLineEdit>(empty, "pathEdit")->clear();
    click(empty, "generateButton");
    // Even an empty path is accepted: the dialog does not validate, so its caller receives "" and
    // has to deal with it.
    EXPECT_EQ(empty.result(), QDialog::Accepted);
    EXPECT_EQ(empty.get_export_info().second, "");

    ExportDialog cancelled("Ops", nullptr, chooser);
    cancelled.show();
    click(cancelled, "cancelButton");
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_TRUE(chooser.calls.empty());
}

}  // namespace
}  // namespace tz
