/*
 * Lists the stored cases that match a search text and a status filter, and shows the analyst notes
 * of one of them below. refresh() reloads listed_ and rebuilds the table from it, so table row n
 * is always listed_[n]; the actions that create, edit, archive or delete a case call the service
 * and then refresh(). notes_case_ is a separate copy of the case whose notes are shown, so it can
 * outlast a filter that hides its row. It is set in select_for_notes() and dropped when that case
 * is deleted. Adding or deleting a note reloads only the notes table.
 */
#include "app/ui/pages/saved_cases_page.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/ui/dialogs/case_dialog.h"
#include "app/ui/dialogs/export_dialog.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/table_cells.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// "2026-01-02T03:04:05.123+00:00" -> "2026-01-02 03:04:05".
QString short_time(const std::string& iso) { return qs(replace_all(cp_left(iso, 19), "T", " ")); }

// Gives an empty string when the key is missing or its value is not a string, such as null, so a
// sparse note record still fills its row instead of making get() throw.
std::string text_of(const json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QTableWidgetItem* centred(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Makes an empty, read-only table with one column per header. Whole rows are selected, one at a
// time, which lets the selection handler take the row of the first selected item as the row.
QTableWidget* make_table(const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    return table;
}

const QString NO_MATCH_HEADER = QStringLiteral("Analyst Investigation Notes (No cases matching filter)");

}  // namespace

SavedCasesPage::SavedCasesPage(QWidget* parent, DatabaseManager* db, UiSeams seams, FileChooser& chooser)
    : QWidget(parent), service_(db), exports_(db), seams_(seams), chooser_(chooser) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(14);

    header_ = new PageHeader(
        QStringLiteral("Investigation Cases & Workspace"),
        QStringLiteral("Manage persistent local SQLite case dossiers, analyst notes, scope "
                       "authorization, and evidence archiving."),
        QStringLiteral("+ Create New Case"), [this] { create_case(); }, QStringLiteral("INVESTIGATION"),
        this);
    layout->addWidget(header_);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search cases by title, description, or tags..."));
    filters->addWidget(search_, 3);
    status_ = new QComboBox(this);
    status_->addItems(
        {QStringLiteral("Active Cases"), QStringLiteral("Archived Cases"), QStringLiteral("All Cases")});
    filters->addWidget(status_, 1);
    layout->addLayout(filters);

    auto* splitter = new QSplitter(Qt::Vertical, this);

    auto* upper = new QWidget(splitter);
    auto* upper_layout = new QVBoxLayout(upper);
    upper_layout->setContentsMargins(0, 0, 0, 0);
    table_ = make_table({QStringLiteral("Case Title"), QStringLiteral("Status"), QStringLiteral("Tags"),
                         QStringLiteral("Findings"), QStringLiteral("Last Modified (UTC)"),
                         QStringLiteral("Scope / Notes"), QStringLiteral("Actions")},
                        upper);
    QHeaderView* columns = table_->horizontalHeader();
    // These columns follow their contents and cannot be dragged. The next group can be dragged by
    // the user and gets its starting widths in refresh(), while the scope column takes up what is
    // left.
    for (int column : {STATUS, FINDINGS, ACTIONS})
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    for (int column : {TITLE, TAGS, LAST_MODIFIED})
        columns->setSectionResizeMode(column, QHeaderView::Interactive);
    columns->setSectionResizeMode(SCOPE, QHeaderView::Stretch);
    upper_layout->addWidget(table_);
    empty_ = new EmptyStateWidget(
        QStringLiteral("No Investigation Cases Found"),
        QStringLiteral("Create your first case dossier or adjust your search / status filter above."),
        QStringLiteral("Create First Case"), [this] { create_case(); }, upper);
    // The table and this placeholder share one place in the layout; refresh() shows one and hides
    // the other.
    empty_->hide();
    upper_layout->addWidget(empty_);
    splitter->addWidget(upper);

    auto* notes_panel = new QFrame(splitter);
    // The name is what the "#notesPanel" selector below matches. It confines the border and
    // background to this frame; a rule without a selector would also apply to the widgets inside
    // it.
    notes_panel->setObjectName(QStringLiteral("notesPanel"));
    notes_panel->setStyleSheet(
        QStringLiteral("#notesPanel { background-color: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(QLatin1String(tokens::SURFACE_CARD), QLatin1String(tokens::BORDER_DEFAULT)));
    auto* notes_layout = new QVBoxLayout(notes_panel);
    notes_layout->setContentsMargins(14, 12, 14, 12);
    notes_layout->setSpacing(8);
    notes_header_ =
        plain_label(QStringLiteral("Analyst Investigation Notes (Select a case above)"), notes_panel);
    notes_header_->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: %1;")
                                     .arg(QLatin1String(tokens::TEXT_PRIMARY)));
    notes_layout->addWidget(notes_header_);

    auto* notes_row = new QHBoxLayout();
    notes_row->setSpacing(12);
    notes_table_ = make_table({QStringLiteral("Timestamp (UTC)"), QStringLiteral("Author"),
                               QStringLiteral("Note Title / Body"), QStringLiteral("Action")},
                              notes_panel);
    QHeaderView* note_columns = notes_table_->horizontalHeader();
    for (int column : {0, 1, 3}) note_columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    note_columns->setSectionResizeMode(2, QHeaderView::Stretch);
    notes_row->addWidget(notes_table_, 2);

    auto* add_box = new QGroupBox(QStringLiteral("Add Note"), notes_panel);
    auto* add_layout = new QVBoxLayout(add_box);
    add_layout->setContentsMargins(10, 10, 10, 10);
    add_layout->setSpacing(6);
    note_title_ = new QLineEdit(add_box);
    note_title_->setPlaceholderText(QStringLiteral("Note Title (e.g., Target Infrastructure Pivots)"));
    add_layout->addWidget(note_title_);
    note_body_ = new QPlainTextEdit(add_box);
    note_body_->setMaximumHeight(80);
    note_body_->setPlaceholderText(
        QStringLiteral("Analyst observations, hypotheses, and evidence findings..."));
    add_layout->addWidget(note_body_);
    add_note_ = new QPushButton(QStringLiteral("+ Add Note"), add_box);
    add_note_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: #030c07; font-family: %2; font-size: %3; "
                       "font-weight: 700; border-radius: 4px; padding: 6px 12px; }")
            .arg(QLatin1String(tokens::ACCENT_PRIMARY), font_mono_short(), css_font_size(11.5)));
    add_layout->addWidget(add_note_);
    notes_row->addWidget(add_box, 1);
    notes_layout->addLayout(notes_row);
    splitter->addWidget(notes_panel);
    // The numbers act as proportions once the splitter has its real height: 320 of 540 gives the
    // case table about 59 percent and the notes 41, as far as minimum sizes allow.
    splitter->setSizes({320, 220});
    layout->addWidget(splitter, 1);

    // Each change of the text, so each keystroke, runs a new case query. The signals are connected
    // only now because filling status_ above already changed its index, at a time when the tables
    // did not exist.
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(status_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> selected = table_->selectedItems();
        // A cleared selection leaves the notes panel on the case it was showing.
        if (selected.isEmpty()) return;
        const int row = selected.first()->row();
        if (row >= 0 && row < static_cast<int>(listed_.size()))
            select_for_notes(listed_[static_cast<std::size_t>(row)]);
    });
    connect(add_note_, &QPushButton::clicked, this, [this] { add_note(); });

    refresh();
}

// Queries the service with the search text, applies the status filter here, rebuilds the table and
// then decides which case the notes panel shows. If the query throws, it returns before listed_ or
// the table has changed, so the two still agree.
void SavedCasesPage::refresh() {
    std::vector<Case> cases;
    try {
        cases = service_.list_cases(search_->text().toStdString());
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    const int filter = status_->currentIndex();
    // The filter value is the position in status_, so the order of its entries must match the
    // constants. "All Cases" equals neither constant, so both conditions are false and nothing is
    // erased.
    std::erase_if(cases, [filter](const Case& c) {
        return (filter == ACTIVE_CASES && c.is_archived()) || (filter == ARCHIVED_CASES && !c.is_archived());
    });
    listed_ = std::move(cases);

    {
        // Keeps itemSelectionChanged from reaching the notes handler while rows are removed and
        // rebuilt. The notes panel is set explicitly after this block instead.
        const QSignalBlocker blocker(table_);
        // Going down to zero first discards the old items and button widgets, whose handlers hold
        // copies of the old records.
        table_->setRowCount(0);
        table_->setRowCount(static_cast<int>(listed_.size()));
        for (int row = 0; row < static_cast<int>(listed_.size()); ++row) {
            fill_row(row, listed_[static_cast<std::size_t>(row)]);
        }
        set_text_tooltips(table_);
        // The resizable columns start at their contents' width, within reason.
        fit_columns(table_, {{TITLE, 240}, {TAGS, 160}, {LAST_MODIFIED, 220}});
    }
    table_->setVisible(!listed_.empty());
    empty_->setVisible(listed_.empty());
    // notes_case_ is kept here although the notes table is emptied, so a filter that matches cases
    // again brings back the same notes.
    if (listed_.empty()) {
        notes_table_->setRowCount(0);
        notes_header_->setText(NO_MATCH_HEADER);
        return;
    }
    if (notes_case_) {
        // The listed record, when it is listed, carries any edit of the title.
        const auto again = std::find_if(listed_.begin(), listed_.end(),
                                        [this](const Case& c) { return c.id == notes_case_->id; });
        // When the filter hides the case, the held copy is used and its notes stay on screen. For
        // example, archiving the shown case under "Active Cases" removes its row but not its
        // notes.
        select_for_notes(again != listed_.end() ? *again : *notes_case_);
    } else {
        // Reached when no notes case has been chosen, as on the first load, or when the chosen one
        // was just deleted.
        select_for_notes(listed_.front());
    }
}

// Fills the cells of an existing row and gives it its own set of buttons. The row must already be
// there, as setItem() does not add rows.
void SavedCasesPage::fill_row(int row, const Case& c) {
    table_->setItem(row, TITLE, new QTableWidgetItem(qs(c.title)));
    const bool archived = c.is_archived();
    QTableWidgetItem* status = centred(archived ? QStringLiteral("ARCHIVED") : QStringLiteral("ACTIVE"));
    status->setForeground(QColor(Qt::white));
    status->setBackground(
        QColor(QLatin1String(archived ? tokens::COLOR_WARNING_BG : tokens::COLOR_SUCCESS_BG)));
    table_->setItem(row, STATUS, status);
    std::vector<std::string> tags;
    for (const std::string& tag : c.tags) {
        // The status column already shows this state, so the tag is left out in any letter case:
        // "phishing" and "Archived" are listed as just "phishing".
        if (to_lower(tag) != "archived") tags.push_back(tag);
    }
    table_->setItem(row, TAGS, new QTableWidgetItem(qs(join(tags, ", "))));
    table_->setItem(row, FINDINGS, centred(QString::number(c.findings_count)));
    table_->setItem(row, LAST_MODIFIED, new QTableWidgetItem(short_time(c.updated_at)));
    // Only the start of the scope notes goes into the cell. The buttons below work on the whole
    // record, so editing does not cut the stored text down to this.
    table_->setItem(row, SCOPE, new QTableWidgetItem(qs(cp_left(c.scope_notes, 80))));

    auto* actions = new QWidget(table_);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->setSpacing(4);
    // Builds one button and connects it. The handler parameter is auto because each lambda passed
    // in has a type of its own; capturing by reference is fine as the helper is used only within
    // this call.
    const auto add = [&](const QString& text, const QString& tooltip, auto on_click,
                         const char* variant = nullptr) {
        auto* button = new QPushButton(text, actions);
        if (variant) button->setProperty("class", variant);
        make_compact(button, 24);
        if (!tooltip.isEmpty()) button->setToolTip(tooltip);
        connect(button, &QPushButton::clicked, this, on_click);
        buttons->addWidget(button);
        return button;
    };
    // Each handler captures its own copy of the case. The parameter refers to an element of
    // listed_, which the next refresh() replaces, so a captured reference would dangle by the time
    // of a click.
    add(QStringLiteral("Active"), QStringLiteral("Set as active working case"),
        [this, c] { emit case_activated(qs(c.id), qs(c.title)); });
    add(QStringLiteral("Edit"), QStringLiteral("Edit title, description, and scope"),
        [this, c] { edit_case(c); });
    // A row has either "Restore" or "Archive", never both, so looking up the other one with
    // row_action() gives null.
    if (archived) {
        add(QStringLiteral("Restore"), QStringLiteral("Restore case to active status"),
            [this, c] { set_archived(c, false); });
    } else {
        add(QStringLiteral("Archive"), QStringLiteral("Archive completed case"),
            [this, c] { set_archived(c, true); });
    }
    add(QStringLiteral("Notes"), QString(), [this, c] { select_for_notes(c); });
    add(QStringLiteral("Export"), QString(), [this, c] { export_case(c); });
    add(QStringLiteral("Delete"), QString(), [this, c] { delete_case(c); }, "dangerBtn");
    set_cell_widget(table_, row, ACTIONS, actions);
}

// Finds a button by its visible text, so changing a caption in fill_row() changes what callers
// must ask for. Gives null when the row has no button widget or no button with that text.
QPushButton* SavedCasesPage::row_action(int row, const QString& text) const {
    QWidget* actions = table_->cellWidget(row, ACTIONS);
    if (!actions) return nullptr;
    for (QPushButton* button : actions->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// Makes a case the current one for notes: stores a copy, puts its title and the start of its id in
// the header, and loads its notes. The copy matters because the argument may belong to listed_ or
// to a button's handler, both of which a refresh discards.
void SavedCasesPage::select_for_notes(const Case& c) {
    notes_case_ = c;
    notes_header_->setText(QString::fromUtf8("Analyst Notes \u2014 Case: %1 (ID: %2...)")
                               .arg(qs(c.title), qs(cp_left(c.id, 8))));
    reload_notes();
}

void SavedCasesPage::reload_notes() {
    // Cleared before the check, so without a current case the table ends up empty rather than
    // showing the notes of an earlier one.
    notes_table_->setRowCount(0);
    if (!notes_case_) return;
    const std::vector<json> notes =
        service_.list_analyst_notes(notes_case_->id);  // logs and gives [] on error
    notes_table_->setRowCount(static_cast<int>(notes.size()));
    for (int row = 0; row < static_cast<int>(notes.size()); ++row) {
        const json& note = notes[static_cast<std::size_t>(row)];
        const std::string author = text_of(note, "author");
        notes_table_->setItem(row, 0, new QTableWidgetItem(short_time(text_of(note, "created_at"))));
        notes_table_->setItem(row, 1,
                              new QTableWidgetItem(author.empty() ? QStringLiteral("Analyst") : qs(author)));
        notes_table_->setItem(
            row, 2, new QTableWidgetItem(qs(text_of(note, "title") + ": " + text_of(note, "body"))));
        auto* cell = new QWidget(notes_table_);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(4, 0, 4, 0);
        auto* remove = new QPushButton(QStringLiteral("Delete"), cell);
        remove->setProperty("class", "dangerBtn");
        make_compact(remove, 22);
        cell_layout->addWidget(remove);
        // The id is copied out and captured by value, because the note it comes from lives in a
        // local vector that is gone when this method returns.
        const std::string note_id = text_of(note, "id");
        connect(remove, &QPushButton::clicked, this, [this, note_id] { delete_note(note_id); });
        set_cell_widget(notes_table_, row, 3, cell);
    }
    set_text_tooltips(notes_table_);
}

// Does nothing if the dialog is not accepted. The list is reloaded under the present search and
// filter, so a new case that doesn't match them is stored but not listed, and the notes panel
// stays with its current case.
void SavedCasesPage::create_case() {
    CaseDialog dialog(std::nullopt, this, *seams_.notifier);
    if (seams_.dialogs->run(dialog) != QDialog::Accepted) return;
    const CaseDialogData data = dialog.get_data();
    service_.create_case(data.title, data.description, data.tags, data.scope_notes);
    refresh();
}

void SavedCasesPage::edit_case(const Case& c) {
    CaseDialog dialog(c, this, *seams_.notifier);
    if (seams_.dialogs->run(dialog) != QDialog::Accepted) return;
    const CaseDialogData data = dialog.get_data();
    // Starts from the full record and overwrites only the four fields that the dialog edits, so
    // the id and everything else reach update_case() unchanged.
    Case updated = c;
    updated.title = data.title;
    updated.description = data.description;
    updated.tags = data.tags;
    updated.scope_notes = data.scope_notes;
    service_.update_case(updated);
    refresh();
}

void SavedCasesPage::set_archived(const Case& c, bool archived) {
    if (archived) {
        service_.archive_case(c.id);
    } else {
        service_.unarchive_case(c.id);
    }
    // The row moves in or out of view according to the filter: under "Archived Cases", a restored
    // case disappears from the table.
    refresh();
}

// Reads the findings before opening the dialog, so a case with nothing to export never asks for a
// format and path. A failed read is reported as a database error, not as an empty case.
void SavedCasesPage::export_case(const Case& c) {
    std::vector<Finding> findings;
    try {
        findings = service_.get_findings_for_case(c.id);
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    if (findings.empty()) {
        seams_.notifier->information(
            this, QStringLiteral("No Findings"),
            QStringLiteral("Case '%1' contains no findings to export.").arg(qs(c.title)));
        return;
    }
    ExportDialog dialog(c.title, this, chooser_);
    if (seams_.dialogs->run(dialog) != QDialog::Accepted) return;
    const auto [format, path] = dialog.get_export_info();
    std::optional<std::string> written;
    try {
        // The relationships are read within the same try, so an error there also leaves written
        // empty and ends in the "Export Failed" message.
        written = exports_.export_case(c, findings, format, path, service_.get_relationships_for_case(c.id));
    } catch (const std::exception&) {
        // Reported below; the writers and the export service log the cause.
    }
    if (written) {
        seams_.notifier->information(
            this, QStringLiteral("Export Successful"),
            QStringLiteral("Saved %1 report to:\n%2").arg(qs(to_upper(format)), qs(*written)));
    } else {
        seams_.notifier->critical(this, QStringLiteral("Export Failed"),
                                  QStringLiteral("Could not generate report file."));
    }
}

// Asks first and does nothing unless the answer is yes. The title in the question comes from the
// copy that the row's button holds.
void SavedCasesPage::delete_case(const Case& c) {
    const QString question =
        QStringLiteral(
            "Are you sure you want to permanently delete case '%1' and all its associated "
            "findings?\n\nThis action cannot be undone.")
            .arg(qs(c.title));
    if (!seams_.notifier->question(this, QStringLiteral("Confirm Deletion"), question, false)) return;
    service_.delete_case(c.id);
    // Must come before refresh(). Otherwise refresh() would not find the deleted case in the list,
    // fall back to the held copy and go on showing it in the notes panel. With it cleared, the
    // first listed case is chosen; deleting some other case leaves the panel alone.
    if (notes_case_ && notes_case_->id == c.id) notes_case_.reset();
    refresh();
}

// Saves the typed note to the case shown in the notes panel, which need not be the selected row,
// since a row's "Notes" button can change it too.
void SavedCasesPage::add_note() {
    if (!notes_case_) {
        seams_.notifier->warning(this, QStringLiteral("No Case Selected"),
                                 QStringLiteral("Please select a case above to attach an analyst note."));
        return;
    }
    const std::string title = strip(note_title_->text().toStdString());
    const std::string body = strip(note_body_->toPlainText().toStdString());
    // Both texts are stripped first, so spaces alone count as empty. One of the two is enough: a
    // body without a title is saved under "Analyst Observation", and a title without a body is
    // saved as it is.
    if (title.empty() && body.empty()) {
        seams_.notifier->warning(this, QStringLiteral("Empty Note"),
                                 QStringLiteral("Please provide a note title or body content."));
        return;
    }
    // The input fields are cleared only after a successful save, so after a failure the analyst's
    // text is still there to try again.
    if (!service_.add_analyst_note(new_uuid4(), notes_case_->id,
                                   title.empty() ? "Analyst Observation" : title, body, "Analyst")) {
        seams_.notifier->critical(this, QStringLiteral("Error"),
                                  QStringLiteral("Failed to save analyst note to database."));
        return;
    }
    note_title_->clear();
    note_body_->clear();
    reload_notes();
}

void SavedCasesPage::delete_note(const std::string& note_id) {
    // Reloads only when the service reports a deletion; otherwise the table keeps its rows. Case
    // rows are not refreshed, as they show no notes.
    if (service_.delete_analyst_note(note_id)) reload_notes();
}

}  // namespace tz
