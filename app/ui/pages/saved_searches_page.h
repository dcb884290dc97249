#pragma once
// Saved Searches: the search templates of the saved_searches table, filtered
// by mode and text; replays one through the main window, deletes one after a
// question, and exports the listed ones as JSON or CSV.
#include <QWidget>
#include <vector>

#include "app/core/json_text.h"
#include "app/services/case_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tz {

class DatabaseManager;
class EmptyStateWidget;
class PageHeader;

class SavedSearchesPage : public QWidget {
    Q_OBJECT
public:
    enum Column { TEMPLATE_NAME = 0, MODE, QUERY_STRING, RECORDED_RESULTS, SAVED_AT, ACTIONS };

    explicit SavedSearchesPage(QWidget* parent = nullptr, DatabaseManager* database = nullptr,
                               UiSeams seams = {}, FileChooser& chooser = system_file_chooser());

    // Reloads the list with the current filters.
    void refresh();
    void export_list();

    // The rows listed now (both filters applied), newest update first.
    const std::vector<json>& saved_searches() const { return saved_searches_; }
    // The button of a row's action ("Execute" or "Delete"), or nullptr.
    QPushButton* row_button(int row, const QString& text) const;

    PageHeader* header() const { return header_; }
    QLineEdit* filter_field() const { return filter_; }
    QComboBox* mode_selector() const { return mode_; }
    QPushButton* export_button() const { return export_; }
    QTableWidget* table() const { return table_; }
    EmptyStateWidget* empty_state() const { return empty_; }

signals:
    void run_search_requested(const QString& mode, const QString& query, const QString& filters_json);

private:
    void fill_row(int row, const json& saved);
    void delete_row(const json& saved);

    CaseService service_;
    UiSeams seams_;
    FileChooser& chooser_;
    std::vector<json> saved_searches_;
    PageHeader* header_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QComboBox* mode_ = nullptr;
    QPushButton* export_ = nullptr;
    QTableWidget* table_ = nullptr;
    EmptyStateWidget* empty_ = nullptr;
};

}  // namespace tz
