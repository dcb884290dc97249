#pragma once
// Investigates one target with every collection provider that supports its
// type: live type detection, a run on the investigation worker with progress
// and cancellation, the findings in the shared table, and saving findings and
// relationships to a case.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/services/case_service.h"
#include "app/services/investigation_service.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tz {

class DatabaseManager;
class FindingTableWidget;
class InvestigationTaskRunner;

class NewInvestigationPage : public QWidget {
    Q_OBJECT
public:
    // Builds the runner of one investigation (not yet started).
    using RunnerFactory = std::function<std::unique_ptr<InvestigationTaskRunner>(
        const std::string& target_raw, const std::optional<std::string>& case_id)>;

    // `runner_factory` and `database` are seams: production runs the engine on
    // the process-wide database and keeps cases there.
    explicit NewInvestigationPage(QWidget* parent = nullptr, UiSeams seams = {},
                                  RunnerFactory runner_factory = {}, DatabaseManager* database = nullptr);
    // Waits for a run still under way (the runner cancels itself first).
    ~NewInvestigationPage() override;

    // Puts the text into the target field and updates the detection labels.
    void set_target(const QString& target);
    // Starts a run for the target field's text; does nothing while a run is
    // in progress, and refuses an invalid target with a warning.
    void start_investigation();
    void cancel_investigation();
    // Reloads the case choice, which then stands on its first entry.
    void refresh_cases_dropdown();

    // The runner of the current or last run; nullptr before the first.
    InvestigationTaskRunner* current_worker() const { return worker_.get(); }
    // True from the start of a run until its outcome has been handled.
    bool is_running() const { return running_; }
    const std::optional<InvestigationSummary>& last_summary() const { return last_summary_; }

    QLineEdit* target_input() const { return target_input_; }
    QPushButton* launch_button() const { return launch_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLabel* type_label() const { return type_label_; }
    QLabel* normalized_label() const { return normalized_label_; }
    QComboBox* case_choice() const { return case_choice_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* status_label() const { return status_label_; }
    FindingTableWidget* finding_table() const { return finding_table_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* graph_button() const { return graph_button_; }
    QPushButton* export_button() const { return export_button_; }

signals:
    // The finished summary, after the page has shown it.
    void investigation_finished(const tz::InvestigationSummary& summary);
    void navigate_to_graph();
    void navigate_to_export();

private:
    void update_detection(const QString& text);
    void on_progress(const QString& message, int completed, int total);
    void on_finished(const InvestigationSummary& summary);
    void on_error(const QString& message);
    void on_cancelled();
    void reset_controls();
    void save_to_case();
    // The case chosen, else the most recently updated one, else a new case.
    std::string case_for_saving();
    // The id under which the record `original` goes into `case_id`.
    std::string id_in_case(const std::string& case_id, const std::string& original);

    UiSeams seams_;
    RunnerFactory runner_factory_;
    CaseService cases_;
    std::unique_ptr<InvestigationTaskRunner> worker_;
    bool running_ = false;
    std::optional<InvestigationSummary> last_summary_;
    // For the last summary: case id -> (record id in the summary -> id under
    // which it is stored in that case). The first case keeps the records'
    // own ids; another case gets copies under new ids, so that saving into a
    // second case does not move the records out of the first.
    std::map<std::string, std::map<std::string, std::string>> stored_ids_;

    QLineEdit* target_input_ = nullptr;
    QPushButton* launch_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QLabel* type_label_ = nullptr;
    QLabel* normalized_label_ = nullptr;
    QComboBox* case_choice_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    FindingTableWidget* finding_table_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* graph_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
};

}  // namespace tz
