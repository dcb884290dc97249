#pragma once
// The "Username Search" tab of the identity page: one handle checked on the
// registered platforms (optionally one category) by an identity worker, one
// row per platform as each check ends, status filters with their counts,
// opening a profile in the browser, saving the FOUND results into the active
// case and CSV or JSON exports of every result.
//
// The rows live in a table model over the results (arrival order) with the
// "Open" button painted by a delegate, so that thousands of rows stay cheap;
// a filter change rebuilds the shown rows in one reset. Results and progress
// reports that arrive together (a burst of queued signals) are drawn, with
// the counts, in one step once the burst has been delivered.
//
// Threads: the tab owns its worker. Each start makes a new one; the worker's
// signals arrive queued on the GUI thread. The destructor cancels a search
// still running and waits for its thread, so no search outlives the tab.
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/identity/models.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace tz {

class FileChooser;
class IdentityInvestigationWorker;
class IdentityResultsModel;
class IdentityService;

// Makes the (not started) worker of one search: the normalised handle, the
// category value text (none for every category) and the active case.
using IdentityWorkerFactory = std::function<std::unique_ptr<IdentityInvestigationWorker>(
    const std::string& handle, const std::optional<std::string>& category, const std::optional<std::string>& case_id)>;

class IdentityUsernameTab : public QWidget {
    Q_OBJECT
public:
    // The statuses of the three filter buttons after "All", in their order.
    static constexpr std::array<CheckStatus, 3> FILTERED_STATUSES = {CheckStatus::FOUND, CheckStatus::NOT_FOUND,
                                                                     CheckStatus::AUTH_REQUIRED};

    // `identity_service`: one on the process-wide database and the production
    // network when null; it saves the results and, without `make_worker`,
    // makes the workers. `chooser`: the platform's save dialog when null.
    explicit IdentityUsernameTab(std::shared_ptr<IdentityService> identity_service = nullptr,
                                 QWidget* parent = nullptr, UiSeams seams = {}, FileChooser* chooser = nullptr,
                                 IdentityWorkerFactory make_worker = {});
    // Cancels a search still running and waits for its thread.
    ~IdentityUsernameTab() override;

    // Stores the case (an empty id: none); nothing else.
    void set_active_case(const QString& case_id);
    // Writes the handle into the input and starts a search.
    void set_username(const QString& username);

    void start_search();
    void cancel_search();
    void save_to_case();
    void export_results();

    const std::vector<IdentityResult>& current_results() const;
    const std::optional<CheckStatus>& active_filter() const { return active_filter_; }
    const std::optional<QString>& active_case_id() const { return active_case_id_; }
    bool is_searching() const { return searching_; }
    IdentityInvestigationWorker* current_worker() const { return worker_.get(); }
    // The result shown in table row `row`.
    const IdentityResult& shown_result(int row) const;
    int shown_count() const;

    QLineEdit* input_field() const { return input_field_; }
    QComboBox* category_combo() const { return category_combo_; }
    QPushButton* search_button() const { return search_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLabel* status_label() const { return status_label_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    // "All", "Found", "Not Found", "Auth Required".
    const std::array<QPushButton*, 4>& filter_buttons() const { return filter_buttons_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* export_button() const { return export_button_; }
    QTableView* results_table() const { return table_; }

    // The worker's signals (public so that a caller can feed recorded results).
    void on_result_ready(const IdentityResult& result);
    void on_progress(int completed, int total, const QString& text);
    void on_all_completed();
    void on_cancelled();
    void on_error(const QString& message);

signals:
    // After a save into the case, with the number of findings stored.
    void findings_saved(int count);

private:
    void build_widgets();
    void set_filter(std::optional<CheckStatus> status);
    void update_counts();
    // Draws the rows and counts of the results received since the last time.
    void flush_results();
    void end_search();
    void open_row(const QModelIndex& index);
    void write_export(const QString& path);

    std::shared_ptr<IdentityService> service_;
    UiSeams seams_;
    FileChooser& chooser_;
    IdentityWorkerFactory make_worker_;

    std::unique_ptr<IdentityInvestigationWorker> worker_;
    bool searching_ = false;
    std::optional<QString> active_case_id_;
    std::optional<CheckStatus> active_filter_;
    // The last progress report not yet shown.
    struct Progress {
        int completed = 0;
        int total = 0;
        QString text;
    };
    std::optional<Progress> pending_progress_;
    // Results of the current search per counted status: FOUND, NOT_FOUND, AUTH_REQUIRED.
    std::array<int, 3> counts_{};

    IdentityResultsModel* model_ = nullptr;
    QTimer* flush_timer_ = nullptr;
    QLineEdit* input_field_ = nullptr;
    QComboBox* category_combo_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    std::array<QPushButton*, 4> filter_buttons_{};
    QPushButton* save_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace tz
