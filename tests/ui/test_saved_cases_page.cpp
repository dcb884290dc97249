// The saved cases page: search and status filter, activation, create, edit,
// archive and restore, export, delete with its question, and analyst notes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/config/paths.h"
#include "app/ui/dialogs/case_dialog.h"
#include "app/ui/dialogs/export_dialog.h"
#include "app/ui/pages/saved_cases_page.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// Works the saved cases page as a user would, through row buttons, filters and note fields, then
// compares the widgets, the stored data and the recorded messages. Cases are stored first and the
// page is made afterwards, so it lists them from the start. For a dialog, a test puts a callback
// in desktop_.dialogs.on_run before the click that opens it; the callback finds the controls by
// placeholder, caption or type, fills them and returns the result code. Row actions go from case
// id to table row to button. A lookup by placeholder, caption or id that finds nothing records a
// test failure.
template <typename Field>
Field* field_with_placeholder(QDialog& dialog, const QString& placeholder) {
    for (Field* field : dialog.findChildren<Field*>()) {
        if (field->placeholderText() == placeholder) return field;
    }
    ADD_FAILURE() << "no field " << placeholder.toStdString();
    return nullptr;
}

// Compares the whole caption, searches nested children too and returns the first match. The
// failure names the caption, so a renamed button shows up as such in the test output.
QPushButton* button_named(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Text exactly as typed into the case dialog, before trimming; tags is one comma-separated string,
// not a list.
struct CaseInput {
    QString title, tags, scope, description;
};

class SavedCasesTest : public test::PageTest {
protected:
    test::RecordingFileChooser chooser_;

    // The page gets a fixed size and is shown before it is returned, so its buttons are laid out
    // when the tests click them. It has no parent; the caller's pointer owns it.
    std::unique_ptr<SavedCasesPage> make_page() {
        auto page = std::make_unique<SavedCasesPage>(nullptr, &db_, desktop_.seams(), chooser_);
        page->resize(1400, 900);
        page->show();
        return page;
    }

    // The next dialog is a case dialog; fill it with `input` and press "Save Case".
    void answer_case_dialog(const CaseInput& input) {
        // The callback runs later, when the page opens the dialog, and by then a temporary passed
        // as input is gone. That is why it is captured by value.
        desktop_.dialogs.on_run = [input](QDialog& dialog) {
            EXPECT_NE(dynamic_cast<CaseDialog*>(&dialog), nullptr);
            field_with_placeholder<QLineEdit>(dialog, "e.g., Project Vanguard Infrastructure Audit")
                ->setText(input.title);
            field_with_placeholder<QLineEdit>(dialog, "e.g., audit, external, production, pk-infrastructure")
                ->setText(input.tags);
            field_with_placeholder<QPlainTextEdit>(
                dialog,
                "Document authorized research boundaries, engagement authorization, or compliance rules...")
                ->setPlainText(input.scope);
            field_with_placeholder<QPlainTextEdit>(dialog, "Background details and investigative goals...")
                ->setPlainText(input.description);
            // The press has to close the dialog itself. QDialog's result starts as Rejected, so a
            // dialog that does not accept the input is not mistaken for a saved one.
            QTest::mouseClick(button_named(dialog, "Save Case"), Qt::LeftButton);
            return dialog.result();
        };
    }

    // The next dialog is the export dialog; choose `format_index` and `path`, press "Generate Report".
    void answer_export_dialog(int format_index, const QString& path) {
        desktop_.dialogs.on_run = [format_index, path](QDialog& dialog) {
            EXPECT_NE(dynamic_cast<ExportDialog*>(&dialog), nullptr);
            dialog.findChild<QComboBox*>()->setCurrentIndex(format_index);
            // The path goes in after the format, so it stands whatever a change of format does to
            // the field.
            dialog.findChild<QLineEdit*>()->setText(path);
            QTest::mouseClick(button_named(dialog, "Generate Report"), Qt::LeftButton);
            return dialog.result();
        };
    }

    // Meant for columns filled with table items. The action column holds cell widgets instead, so
    // its buttons are reached through row_action().
    static QStringList column(const QTableWidget* table, int column) {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row) texts << table->item(row, column)->text();
        return texts;
    }
    static QStringList titles(const SavedCasesPage& page) {
        return column(page.cases_table(), SavedCasesPage::TITLE);
    }

    // The position in listed_cases() is used as the table row, so the page must keep both in the
    // same order. Sorting the table alone would send clicks to the wrong case.
    int row_of(const SavedCasesPage& page, const std::string& id) {
        for (std::size_t i = 0; i < page.listed_cases().size(); ++i) {
            if (page.listed_cases()[i].id == id) return static_cast<int>(i);
        }
        ADD_FAILURE() << "case not listed";
        return -1;
    }
    // The row is looked up anew at each click, because an earlier action may have removed or moved
    // rows. A failed ASSERT here leaves this helper but not the calling test, which goes on to its
    // next line.
    void click(SavedCasesPage& page, const std::string& id, const QString& action) {
        QPushButton* button = page.row_action(row_of(page, id), action);
        ASSERT_NE(button, nullptr) << action.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The header shows the title and the first 8 characters of the id, followed by three dots. The
    // title goes in as it is, with any markup untouched.
    static QString notes_header_for(const Case& c) {
        return QString::fromUtf8("Analyst Notes \u2014 Case: ") + QString::fromStdString(c.title) +
               " (ID: " + QString::fromStdString(c.id.substr(0, 8)) + "...)";
    }
    const test::RecordingNotifier::Message& last_message() {
        EXPECT_FALSE(desktop_.notifier.messages.empty());
        return desktop_.notifier.messages.back();
    }
};

TEST_F(SavedCasesTest, WithoutCasesShowsTheEmptyStateAndRefusesNotes) {
    auto page = make_page();
    // isHidden() reports whether the widget itself was hidden, independent of whether its parents
    // are on screen, so it tells the table and the empty state apart.
    EXPECT_TRUE(page->cases_table()->isHidden());
    EXPECT_FALSE(page->empty_state()->isHidden());
    EXPECT_EQ(page->empty_state()->title_label()->text(), "No Investigation Cases Found");
    EXPECT_EQ(page->notes_header()->text(), "Analyst Investigation Notes (No cases matching filter)");
    // With a body filled in, the refusal can come from the missing case alone and not from the
    // check for an empty note.
    page->note_body_field()->setPlainText("observation");
    QTest::mouseClick(page->add_note_button(), Qt::LeftButton);
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "No Case Selected");
    EXPECT_EQ(last_message().text, "Please select a case above to attach an analyst note.");
}

TEST_F(SavedCasesTest, RowsShowTheCaseAndItsActions) {
    Case c = stored_case("Vanguard", "2026-02-03T04:05:06.789+00:00", 2, {"audit", "external"});
    // 70 letters plus 16 digits make 86 characters. The cell is expected to hold the first 80,
    // which ends the text after the digit 9.
    c.scope_notes = std::string(70, 's') + "0123456789ABCDEF";
    // Written through the database object, which leaves updated_at as given; the check of the last
    // modified column below depends on that.
    ASSERT_TRUE(db_.update_case(c));
    stored_case("Older", "2026-01-01T00:00:00+00:00");
    auto page = make_page();

    EXPECT_EQ(titles(*page), (QStringList{"Vanguard", "Older"}));
    QTableWidget* table = page->cases_table();
    EXPECT_EQ(table->item(0, SavedCasesPage::STATUS)->text(), "ACTIVE");
    EXPECT_EQ(table->item(0, SavedCasesPage::TAGS)->text(), "audit, external");
    EXPECT_EQ(table->item(0, SavedCasesPage::FINDINGS)->text(), "2");
    // The T becomes a space, and the fraction and the zone offset are cut off.
    EXPECT_EQ(table->item(0, SavedCasesPage::LAST_MODIFIED)->text(), "2026-02-03 04:05:06");
    EXPECT_EQ(table->item(0, SavedCasesPage::SCOPE)->text().toStdString(),
              std::string(70, 's') + "0123456789");

    QStringList actions;
    for (QPushButton* button : table->cellWidget(0, SavedCasesPage::ACTIONS)->findChildren<QPushButton*>()) {
        actions << button->text();
    }
    // Compares captions and their order, so adding, renaming or moving a row button means changing
    // this list.
    EXPECT_EQ(actions, (QStringList{"Active", "Edit", "Archive", "Notes", "Export", "Delete"}));
    EXPECT_EQ(page->row_action(0, "Active")->toolTip(), "Set as active working case");
    EXPECT_EQ(page->row_action(0, "Archive")->toolTip(), "Archive completed case");
    EXPECT_EQ(page->row_action(0, "Delete")->property("class").toString(), "dangerBtn compactBtn");

    // The most recently updated case is selected for notes without a click.
    ASSERT_TRUE(page->notes_case());
    EXPECT_EQ(page->notes_case()->id, c.id);
    EXPECT_EQ(page->notes_header()->text(), notes_header_for(c));
}

TEST_F(SavedCasesTest, SearchAndStatusFilterNarrowTheList) {
    stored_case("Harbor Audit", "2026-01-03T00:00:00+00:00", 0, {"pk-infrastructure"});
    // What makes this case archived is its tag "Archived"; no separate field is set.
    stored_case("Closed Probe", "2026-01-02T00:00:00+00:00", 0, {"external", "Archived"});
    stored_case("Mail Relay", "2026-01-01T00:00:00+00:00", 0, {"external"});
    auto page = make_page();
    struct Step {
        QString search;
        int filter;
        QStringList expected;
    };
    // The steps share one page, and each sets both the search and the filter, so nothing carries
    // over from the step before. The last one finds nothing although "Closed Probe" matches the
    // word, because that case is archived and the filter asks for active ones. Search and filter
    // must both hold.
    const std::vector<Step> steps{
        {"", SavedCasesPage::ACTIVE_CASES, {"Harbor Audit", "Mail Relay"}},
        {"", SavedCasesPage::ARCHIVED_CASES, {"Closed Probe"}},
        {"", SavedCasesPage::ALL_CASES, {"Harbor Audit", "Closed Probe", "Mail Relay"}},
        {"external", SavedCasesPage::ALL_CASES, {"Closed Probe", "Mail Relay"}},  // a tag word
        {"  infrastructure ", SavedCasesPage::ALL_CASES, {"Harbor Audit"}},       // trimmed, inside a tag
        {"relay", SavedCasesPage::ACTIVE_CASES, {"Mail Relay"}},                  // title, any letter case
        {"probe", SavedCasesPage::ACTIVE_CASES, {}},
    };
    for (const Step& step : steps) {
        page->search_field()->setText(step.search);
        page->status_filter()->setCurrentIndex(step.filter);
        // A hidden table counts as an empty list, whatever rows it may still hold from the step
        // before.
        EXPECT_EQ(page->cases_table()->isHidden() ? QStringList{} : titles(*page), step.expected)
            << step.search.toStdString() << " / " << step.filter;
        EXPECT_EQ(page->empty_state()->isHidden(), !step.expected.isEmpty());
    }
    EXPECT_EQ(page->notes_header()->text(), "Analyst Investigation Notes (No cases matching filter)");
}

TEST_F(SavedCasesTest, ArchiveAndRestoreMoveACaseBetweenTheFilters) {
    const Case c = stored_case("Harbor", "2026-01-01T00:00:00+00:00", 0, {"audit"});
    auto page = make_page();
    QSignalSpy activated(page.get(), &SavedCasesPage::case_activated);

    click(*page, c.id, "Archive");
    // The page opens on the filter for active cases, so an archived case leaves the list at once.
    EXPECT_TRUE(page->listed_cases().empty());
    EXPECT_TRUE(service_.get_case(c.id)->is_archived());

    page->status_filter()->setCurrentIndex(SavedCasesPage::ARCHIVED_CASES);
    ASSERT_EQ(titles(*page), QStringList{"Harbor"});
    EXPECT_EQ(page->cases_table()->item(0, SavedCasesPage::STATUS)->text(), "ARCHIVED");
    // The archived state appears in the status column; the tags cell still shows just the tag the
    // case was stored with.
    EXPECT_EQ(page->cases_table()->item(0, SavedCasesPage::TAGS)->text(), "audit");
    // Here a null result is the expected one: an archived row offers Restore in place of Archive.
    EXPECT_EQ(page->row_action(0, "Archive"), nullptr);
    EXPECT_EQ(page->row_action(0, "Restore")->toolTip(), "Restore case to active status");

    click(*page, c.id, "Restore");
    // The filter still shows archived cases, so the restored case vanishes from the list until the
    // filter is switched back.
    EXPECT_TRUE(page->listed_cases().empty());
    page->status_filter()->setCurrentIndex(SavedCasesPage::ACTIVE_CASES);
    EXPECT_EQ(titles(*page), QStringList{"Harbor"});
    EXPECT_EQ(activated.count(), 0);  // the main window's active case is not touched
}

TEST_F(SavedCasesTest, ActiveNamesTheRowsCase) {
    const Case first = stored_case("First", "2026-01-02T00:00:00+00:00");
    const Case second = stored_case("Second <b>", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    QSignalSpy activated(page.get(), &SavedCasesPage::case_activated);
    // The second row is clicked first. A page that reported the selected or topmost case instead
    // of the clicked row's would fail on the first signal.
    click(*page, second.id, "Active");
    click(*page, first.id, "Active");
    ASSERT_EQ(activated.count(), 2);
    // The signal's first argument is the id and its second the title, passed on with its markup
    // intact.
    EXPECT_EQ(activated[0][0].toString().toStdString(), second.id);
    EXPECT_EQ(activated[0][1].toString(), "Second <b>");
    EXPECT_EQ(activated[1][0].toString().toStdString(), first.id);
}

TEST_F(SavedCasesTest, CreateStoresTheDialogsFieldsAndCancelStoresNothing) {
    auto page = make_page();
    desktop_.dialogs.on_run = [](QDialog&) { return int(QDialog::Rejected); };
    // A case can be created from the empty state's button, used here while no case exists, or from
    // the page header's button, used below.
    QTest::mouseClick(page->empty_state()->action_button(), Qt::LeftButton);
    EXPECT_TRUE(service_.list_cases().empty());

    // The title must be stored without its surrounding spaces. "audit, , external" splits into
    // three parts, and the blank middle one is dropped, leaving two tags.
    answer_case_dialog({"  Project Vanguard ", "audit, , external", "Scope A", "About it"});
    QTest::mouseClick(page->header()->action_button(), Qt::LeftButton);
    // Counts the cancelled dialog too, which proves that both buttons opened one.
    EXPECT_EQ(desktop_.dialogs.runs, 2);
    const std::vector<Case> stored = service_.list_cases();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "Project Vanguard");
    EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"audit", "external"}));
    EXPECT_EQ(stored[0].scope_notes, "Scope A");
    EXPECT_EQ(stored[0].description, "About it");
    EXPECT_EQ(titles(*page), QStringList{"Project Vanguard"});
}

TEST_F(SavedCasesTest, EditReplacesTheFieldsAndItsTagsDecideTheArchivedState) {
    // The old update time lets the check below see that saving moved it forward. The stored times
    // are ISO text, largest unit first, so they can be compared as text.
    const Case c = stored_case("Draft", "2020-01-01T00:00:00+00:00", 0, {"audit"});
    auto page = make_page();
    answer_case_dialog({"Final Title", "audit, Archived", "New scope", "New description"});
    click(*page, c.id, "Edit");
    const Case stored = service_.get_case(c.id).value();
    EXPECT_EQ(stored.title, "Final Title");
    EXPECT_EQ(stored.tags, (std::vector<std::string>{"audit", "Archived"}));
    EXPECT_EQ(stored.scope_notes, "New scope");
    EXPECT_EQ(stored.description, "New description");
    EXPECT_GT(stored.updated_at, c.updated_at);
    EXPECT_TRUE(page->listed_cases().empty());  // archived by its tags
    page->status_filter()->setCurrentIndex(SavedCasesPage::ARCHIVED_CASES);
    // Listing the case again under the archived filter puts it back in the notes panel, now with
    // its new title.
    EXPECT_EQ(page->notes_header()->text(), notes_header_for(stored));
}

TEST_F(SavedCasesTest, NotesAreAddedListedAndDeleted) {
    const Case c = stored_case("Notes Case", "2026-01-02T00:00:00+00:00");
    const Case other = stored_case("Other", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    ASSERT_EQ(page->notes_case()->id, c.id);

    page->note_title_field()->setText("  Pivots ");
    page->note_body_field()->setPlainText(" MX points at the relay ");
    QTest::mouseClick(page->add_note_button(), Qt::LeftButton);
    EXPECT_TRUE(page->note_title_field()->text().isEmpty());  // cleared once stored
    EXPECT_TRUE(page->note_body_field()->toPlainText().isEmpty());
    // The title stays empty this time, which is allowed. The note then gets the title "Analyst
    // Observation", as the sorted list below shows.
    page->note_body_field()->setPlainText("Body only");
    QTest::mouseClick(page->add_note_button(), Qt::LeftButton);
    // A title of spaces counts as empty, and the save before has already cleared the body, so
    // nothing remains to store.
    page->note_title_field()->setText("   ");
    QTest::mouseClick(page->add_note_button(), Qt::LeftButton);  // both empty
    EXPECT_EQ(last_message().title, "Empty Note");
    EXPECT_EQ(last_message().text, "Please provide a note title or body content.");
    // Two notes were saved and one refused, yet there is a single message: saving a note is
    // silent.
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);

    QTableWidget* notes = page->notes_table();
    ASSERT_EQ(notes->rowCount(), 2);
    QStringList bodies{notes->item(0, 2)->text(), notes->item(1, 2)->text()};
    // Both notes may be stored within the same second, so their order in the table is not relied
    // on.
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{"Analyst Observation: Body only", "Pivots: MX points at the relay"}));
    EXPECT_EQ(notes->item(0, 1)->text(), "Analyst");
    // A date of 10 characters, a space and a time of 8 make 19, which puts the space at index 10.
    EXPECT_EQ(notes->item(0, 0)->text().size(), 19);
    EXPECT_EQ(notes->item(0, 0)->text()[10], QChar(' '));
    EXPECT_EQ(service_.list_analyst_notes(c.id).size(), 2u);

    // Selecting another row shows that case's (empty) notes.
    page->cases_table()->selectRow(row_of(*page, other.id));
    EXPECT_EQ(page->notes_header()->text(), notes_header_for(other));
    EXPECT_EQ(notes->rowCount(), 0);
    // The row button must do the same as selecting the row: bring this case and its two notes back
    // into the panel.
    click(*page, c.id, "Notes");
    ASSERT_EQ(notes->rowCount(), 2);

    // The last column of a note row holds its delete button. Either row will do, since just the
    // number of remaining notes is checked.
    QTest::mouseClick(notes->cellWidget(0, 3)->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(notes->rowCount(), 1);
    EXPECT_EQ(service_.list_analyst_notes(c.id).size(), 1u);
}

TEST_F(SavedCasesTest, ANoteGoesToTheCaseSelectedBeforeAFilterThatListsNothing) {
    const Case c = stored_case("Kept Case", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    // An empty result does not clear the case chosen for notes, although the header then speaks of
    // no matching cases. Adding a note still reaches that case, unlike on a page that had no case
    // to begin with.
    page->search_field()->setText("nothing matches this");
    ASSERT_TRUE(page->listed_cases().empty());
    page->note_title_field()->setText("Still here");
    QTest::mouseClick(page->add_note_button(), Qt::LeftButton);
    const std::vector<json> notes = service_.list_analyst_notes(c.id);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["title"], "Still here");
    EXPECT_EQ(notes[0]["author"], "Analyst");
}

TEST_F(SavedCasesTest, AFailedNoteWriteIsReportedAndKeepsTheInput) {
    stored_case("Case", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    // Dropped after the page was built, so loading succeeds and the failure comes when the note is
    // added.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "DROP TABLE analyst_notes;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    page->note_title_field()->setText("Lost?");
    QTest::mouseClick(page->add_note_button(), Qt::LeftButton);
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Error");
    EXPECT_EQ(last_message().text, "Failed to save analyst note to database.");
    // The fields are cleared after a successful save, not before, so a failed one does not cost
    // the user the text.
    EXPECT_EQ(page->note_title_field()->text(), "Lost?");
}

TEST_F(SavedCasesTest, ExportReportsWhatTheExportServiceDid) {
    const Case empty = stored_case("Empty Case", "2026-01-02T00:00:00+00:00");
    const Case full = stored_case("Full Case", "2026-01-01T00:00:00+00:00", 3);
    auto page = make_page();

    click(*page, empty.id, "Export");
    // The check for findings comes before the dialog, so the user is not asked for a destination
    // that cannot be used.
    EXPECT_EQ(desktop_.dialogs.runs, 0);
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "No Findings");
    EXPECT_EQ(last_message().text, "Case 'Empty Case' contains no findings to export.");

    const QString csv = dir_.path() + "/full.csv";
    answer_export_dialog(1, csv);
    click(*page, full.id, "Export");
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Export Successful");
    EXPECT_EQ(last_message().text, "Saved CSV report to:\n" + csv);
    EXPECT_GT(QFileInfo(csv).size(), 0);
    EXPECT_EQ(service_.get_stats().reports, 1);

    // The parent folders do not exist, so writing fails. The report count must stay at the 1 left
    // by the successful CSV export.
    answer_export_dialog(0, dir_.path() + "/missing/folder/full.pdf");
    click(*page, full.id, "Export");
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Export Failed");
    EXPECT_EQ(last_message().text, "Could not generate report file.");
    EXPECT_EQ(service_.get_stats().reports, 1);

    // Cancelling is neither success nor failure, so the number of messages must not change.
    desktop_.dialogs.on_run = [](QDialog&) { return int(QDialog::Rejected); };
    const std::size_t before = desktop_.notifier.messages.size();
    click(*page, full.id, "Export");
    EXPECT_EQ(desktop_.notifier.messages.size(), before);
}

TEST_F(SavedCasesTest, ExportWithoutAReportsFolderStillOpensTheDialog) {
    const Case full = stored_case("Full Case", "2026-01-01T00:00:00+00:00", 1);
    // A file where the reports folder belongs: the folder cannot be made.
    QFile blocker(QString::fromStdString(get_user_data_dir()) + "/reports");
    // Opening for writing creates the file, and its presence under that name is all that is
    // needed; nothing is written to it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto page = make_page();

    // A value the dialog would not propose, so an empty result proves that the callback ran and
    // read an empty field.
    QString proposed = QStringLiteral("unset");
    // Captured by reference to carry the text out of the callback; the variable must live until
    // the click below has returned.
    desktop_.dialogs.on_run = [&proposed](QDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>()->text();
        QTest::mouseClick(button_named(dialog, "Generate Report"), Qt::LeftButton);
        return dialog.result();
    };
    click(*page, full.id, "Export");
    EXPECT_EQ(desktop_.dialogs.runs, 1);
    EXPECT_EQ(proposed, "");  // no default inside a folder that is not there
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Export Failed");
    EXPECT_EQ(service_.get_stats().reports, 0);
}

TEST_F(SavedCasesTest, DeleteAsksFirstAndMovesTheNotesPanel) {
    // Its one finding is the sole one stored, so a count of 0 after the deletion shows that
    // findings go with their case.
    const Case newer = stored_case("Newer", "2026-01-02T00:00:00+00:00", 1);
    const Case older = stored_case("Older", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    QSignalSpy activated(page.get(), &SavedCasesPage::case_activated);
    ASSERT_EQ(page->notes_case()->id, newer.id);

    // Plays a user who declines. The question is recorded like the other messages, which is how
    // its text can be checked, and the case must still exist afterwards.
    desktop_.notifier.answer = false;
    click(*page, newer.id, "Delete");
    EXPECT_EQ(last_message().kind, "question");
    EXPECT_EQ(last_message().title, "Confirm Deletion");
    EXPECT_EQ(last_message().text,
              "Are you sure you want to permanently delete case 'Newer' and all its associated findings?\n\n"
              "This action cannot be undone.");
    EXPECT_TRUE(service_.get_case(newer.id));

    desktop_.notifier.answer = true;
    click(*page, newer.id, "Delete");
    EXPECT_FALSE(service_.get_case(newer.id));
    EXPECT_EQ(service_.get_stats().findings, 0);
    EXPECT_EQ(titles(*page), QStringList{"Older"});
    // The panel was showing the deleted case and must move on to the remaining one; a note added
    // now would otherwise be aimed at a case that is gone.
    EXPECT_EQ(page->notes_case()->id, older.id);
    EXPECT_EQ(page->notes_header()->text(), notes_header_for(older));

    // The answer is still yes from the step before. Deleting the last case clears the notes case
    // itself, where a filter without matches merely hides the list.
    click(*page, older.id, "Delete");
    EXPECT_FALSE(page->notes_case());
    EXPECT_EQ(page->notes_table()->rowCount(), 0);
    EXPECT_EQ(page->notes_header()->text(), "Analyst Investigation Notes (No cases matching filter)");
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(SavedCasesTest, OutsideTextIsShownAsItself) {
    // The title holds markup and a "%1", which QString::arg() would take for a place to insert
    // text. A header or cell that formatted the title in that way, or rendered it as rich text,
    // would show something else.
    const Case c = stored_case("<img src=file:///etc/passwd> 100%1", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    EXPECT_EQ(titles(*page), QStringList{"<img src=file:///etc/passwd> 100%1"});
    EXPECT_EQ(page->notes_header()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->notes_header()->text(), notes_header_for(c));
}

}  // namespace
}  // namespace tz
