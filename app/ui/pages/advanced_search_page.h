#pragma once
// Advanced Search: the keyword-search workspace. A collapsible query console
// (keywords, scope, exact phrases, exclusions, the sources to arm, a live
// translation preview, the sweep and export actions), then three tabs: the
// findings table with its inspector, the engine matrix with one card per
// source, and the terminal that shows the sweep's log lines.
//
// One sweep runs at a time (GeneralSearchWorker); its signals reach the page
// through the event queue. Every text that comes from a remote answer is
// shown as plain text: table cells, inspector, cards, terminal, messages.
#include <QTableView>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/net/network_context.h"
#include "app/services/case_service.h"
#include "app/services/search_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/ui_seams.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTextEdit;

namespace tz {

class PageHeader;
class SearchResultModel;
class SearchRowFilter;

// The findings table: results in arrival order (model/view), row filters
// that hide rows without touching the results, and the painted row actions
// "+ Case" and "Open" (the latter only for a result with a link). Results
// appended one by one are inserted together when control returns to the
// event loop (or when the table is next asked about its rows), so a sweep
// that streams thousands of results costs one insertion per burst.
class SearchResultTable : public QTableView {
    Q_OBJECT
public:
    enum Column { ENGINE = 0, CATEGORY, CONF, TITLE, SNIPPET, ACTIONS };
    enum class RowAction { AttachToCase, Open };

    explicit SearchResultTable(QWidget* parent = nullptr);

    void append_result(const SearchResultPtr& result);
    // Inserts the results appended since the last insertion now.
    void insert_pending() const;
    void clear_results();
    // Shows the rows whose first five cells hold `text` (lower-cased,
    // trimmed); an empty text shows every row. Rows that arrive later are
    // shown.
    void filter_by_text(const QString& text);
    // Shows exactly the rows of one source.
    void show_only_provider(const std::string& provider_id);

    int row_total() const;
    int shown_count() const;
    // The result of a shown row (view order).
    SearchResultPtr shown_result(int row) const;
    // Where a row's action button lies in viewport coordinates; empty when
    // the row has no such button.
    QRect action_rect(int row, RowAction action) const;

signals:
    void attach_requested(const tz::SearchResultPtr& result);
    void open_requested(const tz::SearchResultPtr& result);

private:
    SearchResultModel* model_ = nullptr;
    SearchRowFilter* filter_ = nullptr;
    mutable SearchResultList pending_;
    mutable bool insert_posted_ = false;
};

class AdvancedSearchPage : public QWidget {
    Q_OBJECT
public:
    // Where sweeps go. Production leaves both empty: the process-wide
    // registry and the production network context. Tests and tools pass
    // sources of their own and a loopback context.
    struct SweepSetup {
        std::shared_ptr<const SearchProviderRegistry> registry;
        std::shared_ptr<const NetworkContext> context;
    };
    // One source's card in the engine matrix.
    struct EngineCard {
        QFrame* card = nullptr;
        QLabel* status_pill = nullptr;
        QLabel* telemetry = nullptr;
        QPushButton* view_findings = nullptr;
    };

    // The page's pool size for every sweep.
    static constexpr int SWEEP_CONCURRENCY = 4;
    static constexpr int QUERY_LIMIT = 30;

    explicit AdvancedSearchPage(QWidget* parent = nullptr, DatabaseManager* database = nullptr,
                                UiSeams seams = {}, FileChooser& chooser = system_file_chooser(),
                                SweepSetup setup = {});
    // Cancels a sweep still running and waits for it.
    ~AdvancedSearchPage() override;

    void set_active_case(const QString& case_id, const QString& case_title);
    QLineEdit* all_terms_input() const { return all_terms_input_; }
    // Starts a sweep from the console's contents; ignored while one runs.
    void start_search();
    void cancel_search();
    void export_csv();
    void export_json();
    void save_template();
    // Attaches the inspected result to a case.
    void attach_selected_result();

    bool is_running() const { return running_; }
    bool is_query_expanded() const { return is_query_expanded_; }
    GeneralSearchWorker* current_worker() const { return current_worker_.get(); }
    const SearchResultList& current_results() const { return current_results_; }
    const SearchResultPtr& selected_result() const { return selected_result_; }
    const std::optional<QString>& active_case_id() const { return active_case_id_; }
    // The active query as the console holds it now.
    SearchQuery active_query() const;

    // Widgets, for tests and the screenshot tool.
    PageHeader* header() const { return header_; }
    QComboBox* scope_selector() const { return scope_; }
    QLineEdit* exact_phrase_input() const { return exact_input_; }
    QLineEdit* exclude_input() const { return exclude_input_; }
    const std::vector<std::pair<std::string, QCheckBox*>>& provider_checkboxes() const {
        return provider_checkboxes_;
    }
    const std::map<std::string, EngineCard>& engine_cards() const { return engine_cards_; }
    QScrollArea* provider_box() const { return provider_box_; }
    QWidget* query_form() const { return form_; }
    QWidget* compact_strip() const { return compact_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* compact_button() const { return compact_button_; }
    QPushButton* expand_button() const { return expand_button_; }
    QPushButton* rerun_button() const { return rerun_button_; }
    QPushButton* select_all_button() const { return select_all_; }
    QPushButton* clear_all_button() const { return clear_all_; }
    QLabel* preview_label() const { return preview_; }
    QPushButton* execute_button() const { return execute_; }
    QPushButton* halt_button() const { return halt_; }
    QPushButton* save_template_button() const { return save_template_; }
    QPushButton* export_csv_button() const { return export_csv_; }
    QPushButton* export_json_button() const { return export_json_; }
    QProgressBar* progress_bar() const { return progress_; }
    QLabel* status_label() const { return status_; }
    QTabWidget* tabs() const { return tabs_; }
    QLabel* count_label() const { return count_; }
    QLineEdit* table_filter() const { return table_filter_; }
    SearchResultTable* results_table() const { return table_; }
    QLabel* inspector_title() const { return insp_title_; }
    QLabel* inspector_provenance() const { return insp_provenance_; }
    QTextEdit* inspector_snippet() const { return insp_snippet_; }
    QLineEdit* inspector_link() const { return insp_link_; }
    QPushButton* inspector_open_button() const { return insp_open_; }
    QPlainTextEdit* inspector_metadata() const { return insp_metadata_; }
    QPushButton* attach_button() const { return attach_; }
    QPlainTextEdit* terminal() const { return terminal_; }
    QPushButton* clear_stream_button() const { return clear_stream_; }
    QPushButton* copy_stream_button() const { return copy_stream_; }

signals:
    // Connected by the main window to the saved cases page; nothing here emits it.
    void navigate_to_cases();

private:
    QWidget* build_console();
    QWidget* build_findings_tab();
    QWidget* build_matrix_tab();
    QWidget* build_terminal_tab();

    std::vector<SearchSourcePtr> ticked_sources() const;
    void refresh_preview();
    void apply_scope();
    void set_all_ticked(bool ticked);
    void toggle_console();
    QString summary_text(const QString& keywords) const;
    void set_card_state(EngineCard& card, const QString& text, const QString& style);
    void show_result(const SearchResultPtr& result);
    void open_link(const QString& url);
    void attach_result(const SearchResultPtr& result);
    // Asks for a file, writes `text()` into it and reports the outcome;
    // nothing without results or when the analyst cancels.
    void export_to(const QString& caption, const QString& proposed_name, const QString& filter,
                   const QString& kind, const std::function<std::string()>& text);

    void on_progress(int completed, int total, const QString& name);
    void on_result_found(const SearchResultPtr& result);
    void on_provider_telemetry(const QString& provider_id, const QString& name, int count, double latency_ms,
                               const QString& status);
    void on_all_completed(const SearchResultList& results);
    void on_cancelled();
    void end_running();

    SweepSetup setup_;
    SearchService service_;
    CaseService cases_;
    UiSeams seams_;
    FileChooser& chooser_;

    std::optional<QString> active_case_id_;
    std::optional<QString> active_case_title_;
    std::unique_ptr<GeneralSearchWorker> current_worker_;
    SearchResultList current_results_;
    SearchResultPtr selected_result_;
    bool is_query_expanded_ = true;
    bool running_ = false;

    std::vector<std::pair<std::string, QCheckBox*>> provider_checkboxes_;
    std::map<std::string, EngineCard> engine_cards_;

    PageHeader* header_ = nullptr;
    QWidget* compact_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* expand_button_ = nullptr;
    QPushButton* rerun_button_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* all_terms_input_ = nullptr;
    QComboBox* scope_ = nullptr;
    QPushButton* compact_button_ = nullptr;
    QLineEdit* exact_input_ = nullptr;
    QLineEdit* exclude_input_ = nullptr;
    QPushButton* select_all_ = nullptr;
    QPushButton* clear_all_ = nullptr;
    QScrollArea* provider_box_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* execute_ = nullptr;
    QPushButton* halt_ = nullptr;
    QPushButton* save_template_ = nullptr;
    QPushButton* export_csv_ = nullptr;
    QPushButton* export_json_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* table_filter_ = nullptr;
    SearchResultTable* table_ = nullptr;
    QLabel* insp_title_ = nullptr;
    QLabel* insp_provenance_ = nullptr;
    QTextEdit* insp_snippet_ = nullptr;
    QLineEdit* insp_link_ = nullptr;
    QPushButton* insp_open_ = nullptr;
    QPlainTextEdit* insp_metadata_ = nullptr;
    QPushButton* attach_ = nullptr;
    QPlainTextEdit* terminal_ = nullptr;
    QPushButton* clear_stream_ = nullptr;
    QPushButton* copy_stream_ = nullptr;
};

}  // namespace tz
