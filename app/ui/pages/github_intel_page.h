#pragma once
// GitHub Intelligence: the search quota, six modes (repositories, code,
// issues, commits, users, one repository's exploration), one search at a time
// on a GitHubSearchWorker, the hits of a page of 30 in a table with paging,
// opening, copying and saving single hits, saving all hits of the page to
// the active case, and CSV and JSON exports of the page.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "app/services/github_service.h"
#include "app/ui/widgets/ui_seams.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tz {

class DatabaseManager;
class FileChooser;
class PageHeader;

class GitHubIntelPage : public QWidget {
    Q_OBJECT
public:
    // Hits asked for per page.
    static constexpr int PER_PAGE = 30;
    // The settings page's stack index.
    static constexpr int SETTINGS_PAGE = 20;

    // `database`: the process-wide one when null; `chooser`: the platform's
    // save dialog when null; `service`: one on the process-wide settings and
    // the production network when null (tests pass their own).
    explicit GitHubIntelPage(QWidget* parent = nullptr, DatabaseManager* database = nullptr, UiSeams seams = {},
                             FileChooser* chooser = nullptr, std::shared_ptr<GitHubService> service = nullptr);
    // Cancels a search still under way and waits for its thread.
    ~GitHubIntelPage() override;

    void set_active_case(const QString& case_id, const QString& case_title);

    // Starts a search for the query field in the current mode and page; does
    // nothing while a search of this page runs.
    void start_search();
    void cancel_search();
    // Fetches the quota (on this thread) and shows it; a failure changes nothing.
    void refresh_rate_limit();
    void prev_page();
    void next_page();
    void save_all_to_case();
    void export_csv();
    void export_json();

    // What the worker's result_ready and rate_limit_updated do; the
    // screenshot tool shows recorded answers through them.
    void on_result_ready(const GitHubSearchResult& result);
    void on_rate_limit_updated(const GitHubRateLimit& quota);

    const std::optional<GitHubSearchResult>& current_results() const { return current_results_; }
    int current_page() const { return current_page_; }
    GitHubSearchMode current_mode() const { return current_mode_; }
    GitHubSearchWorker* current_worker() const { return worker_.get(); }
    bool is_searching() const { return searching_; }
    const std::optional<QString>& active_case_id() const { return active_case_id_; }

    PageHeader* header() const { return header_; }
    QFrame* rate_strip() const { return rate_strip_; }
    QLabel* quota_icon() const { return quota_icon_; }
    QLabel* quota_label() const { return quota_label_; }
    QPushButton* refresh_quota_button() const { return refresh_quota_button_; }
    QPushButton* configure_token_button() const { return configure_token_button_; }
    // In the order of the modes (REPOSITORIES ... REPO_EXPLORER).
    const std::array<QPushButton*, 6>& mode_buttons() const { return mode_buttons_; }
    QLineEdit* query_input() const { return query_input_; }
    QPushButton* search_button() const { return search_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QLineEdit* owner_input() const { return owner_input_; }
    QLineEdit* language_input() const { return language_input_; }
    QLineEdit* stars_input() const { return stars_input_; }
    QComboBox* scope_combo() const { return scope_combo_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* status_label() const { return status_label_; }
    QTableWidget* results_table() const { return results_table_; }
    QPushButton* prev_button() const { return prev_button_; }
    QLabel* page_label() const { return page_label_; }
    QPushButton* next_button() const { return next_button_; }
    QPushButton* export_csv_button() const { return export_csv_button_; }
    QPushButton* export_json_button() const { return export_json_button_; }
    QPushButton* save_button() const { return save_button_; }

signals:
    void navigate_to_settings(int index);

private:
    void build_widgets();
    void on_mode_clicked(GitHubSearchMode mode);
    // Starts a search of `page`; false when the query is refused or a
    // search runs (the page number is then left as it was).
    bool begin_search(int page);
    void on_search_error(const QString& message);
    void on_search_cancelled();
    void on_search_finished();
    void fill_table(const GitHubSearchResult& result);
    QWidget* actions_cell(const GitHubItem& item);
    void save_hit(const GitHubItem& item);
    void set_strip_colour(const char* colour);
    void write_export(const QString& kind, const QString& caption, const QString& name, const QString& filter);

    DatabaseManager* db_;
    UiSeams seams_;
    FileChooser& chooser_;
    std::shared_ptr<GitHubService> service_;

    std::optional<QString> active_case_id_;
    std::optional<QString> active_case_title_;
    std::unique_ptr<GitHubSearchWorker> worker_;
    std::optional<GitHubSearchResult> current_results_;
    int current_page_ = 1;
    GitHubSearchMode current_mode_ = GitHubSearchMode::REPOSITORIES;
    bool searching_ = false;
    // The page and mode of the running (or last) search: its results are
    // shown under them, whatever the analyst chose meanwhile.
    int search_page_ = 1;
    GitHubSearchMode search_mode_ = GitHubSearchMode::REPOSITORIES;
    // The page of the result in the table.
    int shown_page_ = 1;

    PageHeader* header_ = nullptr;
    QFrame* rate_strip_ = nullptr;
    QLabel* quota_icon_ = nullptr;
    QLabel* quota_label_ = nullptr;
    QPushButton* refresh_quota_button_ = nullptr;
    QPushButton* configure_token_button_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
    std::array<QPushButton*, 6> mode_buttons_{};
    QLineEdit* query_input_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QLineEdit* owner_input_ = nullptr;
    QLineEdit* language_input_ = nullptr;
    QLineEdit* stars_input_ = nullptr;
    QComboBox* scope_combo_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QTableWidget* results_table_ = nullptr;
    QPushButton* prev_button_ = nullptr;
    QLabel* page_label_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* export_csv_button_ = nullptr;
    QPushButton* export_json_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

}  // namespace tz
