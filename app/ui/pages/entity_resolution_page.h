#pragma once
// Explainable Entity Resolution Engine (EERE): choose a case, scan its
// findings for pairs of entities that share identifying values, filter the
// stored correlations by review status, read the evidence vector of one, and
// confirm it (which adds a correlated_with edge to the case graph) or dismiss
// it, with an optional note. Everything runs on the GUI thread; a scan holds
// the window until the engine returns.
#include <QString>
#include <QWidget>
#include <vector>

#include "app/models/correlation.h"
#include "app/services/case_service.h"
#include "app/services/entity_resolution_service.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tz {

class PageHeader;

class EntityResolutionPage : public QWidget {
    Q_OBJECT
public:
    // Columns of the correlation table.
    enum Column { SOURCE_ENTITY = 0, TARGET_ENTITY, TYPE, CONFIDENCE, FACTORS, STATUS };

    // Works on `db`, or the process-wide database when none is given.
    explicit EntityResolutionPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr,
                                  UiSeams seams = {});

    // Reloads the case selector; a chosen case that is still listed has its
    // correlations loaded again. With no case chosen the table stays.
    void refresh();
    // The scan button.
    void scan_case();
    // The confirm and dismiss buttons: review the selected correlation with
    // the notes field's text.
    void confirm_selected();
    void dismiss_selected();

    // The correlations loaded (before the status filter) and the one whose
    // evidence is shown; none when no row is selected.
    const std::vector<EntityCorrelation>& correlations() const { return correlations_; }
    const EntityCorrelation* selected_correlation() const;

    PageHeader* header() const { return header_; }
    QComboBox* case_selector() const { return case_selector_; }
    QComboBox* status_filter() const { return status_filter_; }
    QPushButton* scan_button() const { return scan_; }
    QTableWidget* correlation_table() const { return table_; }
    QPlainTextEdit* evidence_text() const { return evidence_; }
    QLineEdit* notes_input() const { return notes_; }
    QPushButton* confirm_button() const { return confirm_; }
    QPushButton* dismiss_button() const { return dismiss_; }

private:
    void load_selected_case();
    void render_table();
    void show_selection();
    // Confirm (true) or dismiss (false) the selected correlation.
    void review(bool confirm);

    CaseService cases_;
    EntityResolutionService engine_;
    UiSeams seams_;
    std::vector<EntityCorrelation> correlations_;
    int selected_ = -1;  // index into correlations_

    PageHeader* header_ = nullptr;
    QComboBox* case_selector_ = nullptr;
    QComboBox* status_filter_ = nullptr;
    QPushButton* scan_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPlainTextEdit* evidence_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};

}  // namespace tz
