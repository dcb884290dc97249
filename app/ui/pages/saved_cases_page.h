#pragma once
// Saved Cases: the case workspace. Lists the stored cases with a text search
// and a status filter, offers the per-case actions (make active, edit,
// archive or restore, notes, export, delete), creates cases, and shows and
// edits the analyst notes of one selected case. It reaches the rest of the
// application only through case_activated.
#include <QWidget>
#include <optional>
#include <vector>

#include "app/services/case_service.h"
#include "app/services/export_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tz {

class EmptyStateWidget;
class PageHeader;

class SavedCasesPage : public QWidget {
    Q_OBJECT
public:
    // Status filter choices, in order.
    enum StatusFilter { ACTIVE_CASES = 0, ARCHIVED_CASES = 1, ALL_CASES = 2 };
    // Columns of the cases table.
    enum Column { TITLE = 0, STATUS, TAGS, FINDINGS, LAST_MODIFIED, SCOPE, ACTIONS };

    // Works on `db`, or the process-wide database when none is given. The
    // case and export dialogs run through `seams.dialogs`; the export
    // dialog's file choice goes through `chooser`.
    explicit SavedCasesPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr, UiSeams seams = {},
                            FileChooser& chooser = system_file_chooser());

    // Runs the search again with the current text and status filter.
    void refresh();

    // The cases as listed in the table, row by row.
    const std::vector<Case>& listed_cases() const { return listed_; }
    // The case whose notes the notes panel shows.
    const std::optional<Case>& notes_case() const { return notes_case_; }
    // The button of a row's action ("Active", "Edit", "Archive", "Restore",
    // "Notes", "Export", "Delete"), or nullptr.
    QPushButton* row_action(int row, const QString& text) const;

    PageHeader* header() const { return header_; }
    QLineEdit* search_field() const { return search_; }
    QComboBox* status_filter() const { return status_; }
    QTableWidget* cases_table() const { return table_; }
    EmptyStateWidget* empty_state() const { return empty_; }
    QLabel* notes_header() const { return notes_header_; }
    QTableWidget* notes_table() const { return notes_table_; }
    QLineEdit* note_title_field() const { return note_title_; }
    QPlainTextEdit* note_body_field() const { return note_body_; }
    QPushButton* add_note_button() const { return add_note_; }

signals:
    void case_activated(const QString& case_id, const QString& case_title);

private:
    void fill_row(int row, const Case& c);
    void select_for_notes(const Case& c);
    void reload_notes();
    void create_case();
    void edit_case(const Case& c);
    void set_archived(const Case& c, bool archived);
    void export_case(const Case& c);
    void delete_case(const Case& c);
    void add_note();
    void delete_note(const std::string& note_id);

    CaseService service_;
    ExportService exports_;
    UiSeams seams_;
    FileChooser& chooser_;
    std::vector<Case> listed_;
    std::optional<Case> notes_case_;
    PageHeader* header_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* status_ = nullptr;
    QTableWidget* table_ = nullptr;
    EmptyStateWidget* empty_ = nullptr;
    QLabel* notes_header_ = nullptr;
    QTableWidget* notes_table_ = nullptr;
    QLineEdit* note_title_ = nullptr;
    QPlainTextEdit* note_body_ = nullptr;
    QPushButton* add_note_ = nullptr;
};

}  // namespace tz
