#pragma once
// Temporal Infrastructure Change Engine: pick two stored investigation runs,
// a baseline and a comparison, and see which observables are new, unchanged,
// modified or missing between them, as four counts and a filterable table;
// export the comparison as JSON. The comparison is the temporal service's;
// the page shows what it gives and nothing else. GUI thread only.
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "app/models/investigation_run.h"
#include "app/services/temporal_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QFrame;
class QPushButton;
class QTableWidget;

namespace tz {

class DatabaseManager;
class PageHeader;

class TemporalDeltaPage : public QWidget {
    Q_OBJECT
public:
    // Columns of the delta table.
    enum Column { STATUS = 0, OBSERVABLE, BASELINE_VALUE, COMPARISON_VALUE };
    // The count cards, in order.
    enum Card { NEW_CARD = 0, UNCHANGED_CARD, MODIFIED_CARD, MISSING_CARD };
    // How many of the most recently started runs the selectors offer.
    static constexpr int RUN_LIST_LIMIT = 50;

    // Works on `db`, or the process-wide database when none is given; the
    // export's save dialog goes through `chooser`.
    explicit TemporalDeltaPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr, UiSeams seams = {},
                               FileChooser& chooser = system_file_chooser());

    // Reloads the run list and selects the two newest runs; the last
    // comparison stays on screen.
    void refresh();
    // The compute button: compares the baseline run with the comparison run.
    void compute_diff();
    // The export button.
    void export_diff();

    // The runs offered in both selectors, newest first.
    const std::vector<InvestigationRun>& runs() const { return runs_; }
    const std::optional<TemporalDeltaSummary>& comparison() const { return comparison_; }

    PageHeader* header() const { return header_; }
    QComboBox* baseline_selector() const { return baseline_; }
    QComboBox* comparison_selector() const { return comparison_selector_; }
    QPushButton* compute_button() const { return compute_; }
    QPushButton* refresh_button() const { return refresh_; }
    // A frame whose child label "metric_val" shows the count.
    QFrame* count_card(Card card) const { return cards_[static_cast<std::size_t>(card)]; }
    QComboBox* status_filter() const { return status_filter_; }
    QPushButton* export_button() const { return export_; }
    QTableWidget* delta_table() const { return table_; }

private:
    void draw_table();

    TemporalService service_;
    UiSeams seams_;
    FileChooser& chooser_;
    std::vector<InvestigationRun> runs_;
    std::optional<TemporalDeltaSummary> comparison_;

    PageHeader* header_ = nullptr;
    QComboBox* baseline_ = nullptr;
    QComboBox* comparison_selector_ = nullptr;
    QPushButton* compute_ = nullptr;
    QPushButton* refresh_ = nullptr;
    std::array<QFrame*, 4> cards_{};
    QComboBox* status_filter_ = nullptr;
    QPushButton* export_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace tz
