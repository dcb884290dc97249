/*
 * Lists saved search rows in a table, with buttons to run or delete each one and an export of the
 * whole list. A change of filter, or a confirmed deletion, ends in refresh, which asks the service
 * for rows, narrows them by text, stores them in saved_searches_ and rebuilds the table from that
 * vector. Export writes the same vector, so it follows both filters. The page runs no search
 * itself: it emits run_search_requested and leaves the rest to the listener.
 */
#include "app/ui/pages/saved_searches_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"
#include "app/services/search_service.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

namespace {

// Serves both as the first combo entry and as the marker for "no mode filter": refresh compares
// the current text with it. The other entries go to the service word for word as the mode.
const QString kAllModes = QStringLiteral("All Search Modes");
// Cell widgets take the whole cell (the style's item padding is for text).
class WholeCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Item views place cell widgets through this call as well as editors, so it governs the
    // Actions cells even though no item here can be edited.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }
};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A column's value as text: null or absent gives `fallback`.
std::string column_text(const json& row, const char* column, const char* fallback = "") {
    return text_member(row, column, fallback);
}

// Clearing the flag stops a double click from opening an editor whose text would never be stored.
// The caller passes the result to setItem, which gives the table ownership.
QTableWidgetItem* item(const QString& text) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

}  // namespace

// `chooser` is held by reference and must outlive the page.
SavedSearchesPage::SavedSearchesPage(QWidget* parent, DatabaseManager* database, UiSeams seams,
                                     FileChooser& chooser)
    : QWidget(parent), service_(database), seams_(seams), chooser_(chooser) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(14);
    header_ = new PageHeader(QStringLiteral("Saved Searches & Intelligence Templates"),
                             QStringLiteral("Audit, re-execute, and manage persistent query templates across "
                                            "Advanced Search and GitHub Intelligence."),
                             {}, {}, QStringLiteral("WORKSPACE"), this);
    layout->addWidget(header_);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filter saved queries by title or query string..."));
    mode_ = new QComboBox(this);
    mode_->addItems({kAllModes, QStringLiteral("ADVANCED_SEARCH"), QStringLiteral("GITHUB_INTELLIGENCE")});
    export_ = new QPushButton(QStringLiteral("Export List"), this);
    row->addWidget(filter_, 3);
    row->addWidget(mode_, 1);
    row->addWidget(export_);
    layout->addLayout(row);

    // The column count, the header labels and the resize modes below all follow the order of the
    // Column enum, so a new column has to be added in each place.
    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Template Name"), QStringLiteral("Mode"),
                                       QStringLiteral("Query String"), QStringLiteral("Recorded Results"),
                                       QStringLiteral("Saved Timestamp (UTC)"), QStringLiteral("Actions")});
    QHeaderView* h = table_->horizontalHeader();
    h->setSectionResizeMode(TEMPLATE_NAME, QHeaderView::Interactive);
    h->setSectionResizeMode(MODE, QHeaderView::ResizeToContents);
    // The query takes the width the other columns leave over.
    h->setSectionResizeMode(QUERY_STRING, QHeaderView::Stretch);
    h->setSectionResizeMode(RECORDED_RESULTS, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(SAVED_AT, QHeaderView::Interactive);
    h->setSectionResizeMode(ACTIONS, QHeaderView::ResizeToContents);
    h->resizeSection(TEMPLATE_NAME, 180);
    h->resizeSection(SAVED_AT, 180);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(34);
    // A view does not own its delegate; the table as parent is what frees it.
    table_->setItemDelegate(new WholeCellDelegate(table_));
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table_, 1);

    // Shares the table's place in the layout: refresh shows one and hides the other. It also
    // appears when rows exist but the filters match none of them.
    empty_ = new EmptyStateWidget(
        QStringLiteral("No Saved Searches Recorded"),
        QStringLiteral(
            "Use 'Save Search Template' inside Advanced Search or GitHub Intelligence to store reusable "
            "queries."),
        QStringLiteral("Go to Advanced Search"),
        [this] {
            // No template is involved here, so the request carries an empty query and an empty
            // JSON object as filters.
            emit run_search_requested(QStringLiteral("ADVANCED_SEARCH"), QString(), QStringLiteral("{}"));
        },
        this);
    empty_->hide();
    layout->addWidget(empty_, 1);

    // Connected only after the combo is filled and the table exists: adding the first entry
    // changes the current index, which would otherwise call refresh while table_ is still null.
    connect(filter_, &QLineEdit::textChanged, this, &SavedSearchesPage::refresh);
    connect(mode_, &QComboBox::currentIndexChanged, this, &SavedSearchesPage::refresh);
    connect(export_, &QPushButton::clicked, this, &SavedSearchesPage::export_list);
    refresh();
}

// Each call queries the service again and rebuilds the rows. The mode is filtered by the service,
// the text here in memory.
void SavedSearchesPage::refresh() {
    const QString mode_text = mode_->currentText();
    const std::optional<std::string> mode =
        mode_text == kAllModes ? std::nullopt : std::optional<std::string>(mode_text.toStdString());
    std::vector<json> rows = service_.list_saved_searches(std::nullopt, mode);
    // Case and outer spaces do not count: "  GitHub " searches for "github", and a filter of
    // spaces alone keeps every row.
    const std::string wanted = to_lower(strip(filter_->text().toStdString()));
    if (!wanted.empty()) {
        // A row goes only if the text is in neither its title nor its query string; a match in one
        // is enough to keep it.
        std::erase_if(rows, [&](const json& r) {
            return to_lower(column_text(r, "title")).find(wanted) == std::string::npos &&
                   to_lower(column_text(r, "query_string")).find(wanted) == std::string::npos;
        });
    }
    // Stored before the empty check, so that export_list and saved_searches() also see an empty
    // result and not the previous rows.
    saved_searches_ = std::move(rows);
    if (saved_searches_.empty()) {
        table_->setRowCount(0);
        table_->hide();
        empty_->show();
        return;
    }
    empty_->hide();
    table_->show();
    table_->setRowCount(static_cast<int>(saved_searches_.size()));
    for (std::size_t i = 0; i < saved_searches_.size(); ++i)
        fill_row(static_cast<int>(i), saved_searches_[i]);
}

// Fills one table row. `row` must lie below the row count set by refresh, and `saved` is the entry
// of saved_searches_ at the same index.
void SavedSearchesPage::fill_row(int row, const json& saved) {
    table_->setItem(row, TEMPLATE_NAME, item(qs(column_text(saved, "title"))));
    QTableWidgetItem* mode = item(qs(column_text(saved, "search_mode")));
    mode->setForeground(QColor(Qt::cyan));
    table_->setItem(row, MODE, mode);
    table_->setItem(row, QUERY_STRING, item(qs(column_text(saved, "query_string"))));
    // A missing count shows as 0 in the table, while the CSV export leaves the field blank.
    QTableWidgetItem* count = item(qs(column_text(saved, "results_count", "0")));
    count->setTextAlignment(Qt::AlignCenter);
    table_->setItem(row, RECORDED_RESULTS, count);
    // Keeps the date and time to the second: "2024-05-01T12:34:56.789" is cut to 19 characters and
    // shown as "2024-05-01 12:34:56".
    table_->setItem(
        row, SAVED_AT,
        item(qs(cp_left(column_text(saved, "created_at"), 19)).replace(QLatin1Char('T'), QLatin1Char(' '))));

    auto* cell = new QWidget(table_);
    auto* actions = new QHBoxLayout(cell);
    actions->setContentsMargins(4, 2, 4, 2);
    actions->setSpacing(6);
    auto* execute = new QPushButton(QStringLiteral("Execute"), cell);
    execute->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #ffffff; font-weight: bold; }")
            .arg(QString::fromUtf8(tokens::ACCENT_PRIMARY)));
    make_compact(execute, 24);
    auto* remove = new QPushButton(QStringLiteral("Delete"), cell);
    remove->setProperty("class", QStringLiteral("dangerBtn"));
    make_compact(remove, 24);
    actions->addWidget(execute);
    actions->addWidget(remove);
    table_->setCellWidget(row, ACTIONS, cell);
    // Both lambdas copy the row. A reference would point into saved_searches_, which the next
    // refresh replaces. The fallbacks give the listener a mode and a JSON object even when the
    // columns are null.
    connect(execute, &QPushButton::clicked, this, [this, saved] {
        emit run_search_requested(qs(column_text(saved, "search_mode", "ADVANCED_SEARCH")),
                                  qs(column_text(saved, "query_string")),
                                  qs(column_text(saved, "filters_json", "{}")));
    });
    connect(remove, &QPushButton::clicked, this, [this, saved] { delete_row(saved); });
}

// Looks up a button by its exact caption among the children of the Actions cell. A row without a
// cell widget gives nullptr.
QPushButton* SavedSearchesPage::row_button(int row, const QString& text) const {
    QWidget* cell = table_->cellWidget(row, ACTIONS);
    if (!cell) return nullptr;
    for (QPushButton* b : cell->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Deletes by the row's id after a question; a refusal changes nothing. The refresh afterwards
// keeps the current filters and switches to the empty state if this was the last listed row.
void SavedSearchesPage::delete_row(const json& saved) {
    const bool yes =
        seams_.notifier->question(this, QStringLiteral("Confirm Delete"),
                                  QStringLiteral("Are you sure you want to delete the saved search '%1'?")
                                      .arg(qs(column_text(saved, "title"))),
                                  false);
    if (!yes) return;
    service_.delete_saved_search(column_text(saved, "id"));
    refresh();
}

// Writes the listed rows, not the whole stored set: with a filter that leaves 3 of 10 rows, the
// file holds 3.
void SavedSearchesPage::export_list() {
    if (saved_searches_.empty()) {
        seams_.notifier->information(this, QStringLiteral("No Items"),
                                     QStringLiteral("There are no saved searches to export."));
        return;
    }
    const QString path = chooser_.save_file_name(this, QStringLiteral("Export Saved Searches"),
                                                 QStringLiteral("saved_searches.json"),
                                                 QStringLiteral("JSON Files (*.json);;CSV Files (*.csv)"));
    // An empty path means no file was chosen, so the export ends without a message.
    if (path.isEmpty()) return;
    std::string text;
    // The suffix of the path decides the format, not the file type picked in the dialog; a path
    // that does not end in ".csv" gets JSON.
    if (path.endsWith(QLatin1String(".csv"))) {
        // The header names must stay in the order of the fields in the loop below.
        text = search_csv_record({"Title", "Mode", "Query", "Results Count", "Created At"});
        for (const json& r : saved_searches_)
            text += search_csv_record({column_text(r, "title"), column_text(r, "search_mode"),
                                       column_text(r, "query_string"), column_text(r, "results_count"),
                                       column_text(r, "created_at")});
    } else {
        // JSON keeps each row whole, including columns such as filters_json that the CSV drops.
        json rows = json::array();
        for (const json& r : saved_searches_) rows.push_back(r);
        text = dump_json(rows, 2, true);
    }
    std::string error;
    if (write_search_export(path.toStdString(), text, error)) {
        // The path is inserted last, so a percent sign and digit within it are not taken for a
        // placeholder.
        seams_.notifier->information(
            this, QStringLiteral("Export Succeeded"),
            QStringLiteral("Exported %1 saved search items to:\n%2").arg(saved_searches_.size()).arg(path));
    } else {
        seams_.notifier->critical(this, QStringLiteral("Export Error"),
                                  QStringLiteral("Failed to export: ") + qs(error));
    }
}

}  // namespace tz
