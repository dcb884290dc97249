#pragma once
// Email Footprint Search: a stand-alone workbench for the public footprint of
// one e-mail address. The analyst picks the provider's six sub-checks, runs
// them off the GUI thread, reviews the findings, opens exact-match web
// searches in the browser, logs web mentions found by hand as findings and
// saves everything into a chosen case or a new one. The main window does not
// place it; its two navigation signals are for whoever does.
//
// The page owns its run (see EmailFootprintRunner): when it goes, a run still
// going is cancelled and waited for.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/providers/email_footprint_provider.h"
#include "app/ui/widgets/ui_seams.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace tz {

class CaseService;
class DatabaseManager;
class EmailFootprintRunner;
class FindingTableWidget;
class PageHeader;

class EmailFootprintPage : public QWidget {
    Q_OBJECT
public:
    // The sub-check key of each switch, in grid order (row by row).
    static const std::array<const char*, 6> SWITCH_KEYS;
    // What the launchers search for while the input is empty.
    static constexpr const char* EXAMPLE_ADDRESS = "jdoe@example.com";

    // `provider`: one on the production network when null; `database`: the
    // process-wide one when null.
    explicit EmailFootprintPage(QWidget* parent = nullptr, UiSeams seams = {},
                                std::shared_ptr<const EmailFootprintProvider> provider = nullptr,
                                DatabaseManager* database = nullptr);
    ~EmailFootprintPage() override;

    // Writes the address into the input and starts a run.
    void set_email(const QString& email);
    // Refills the case selector: "None (Unassigned Footprint)", then every
    // case, most recently updated first; the first entry selected.
    void refresh_cases();
    void start_investigation();
    void cancel_investigation();
    void log_mention();
    void save_to_case();

    bool is_running() const;
    const std::vector<Finding>& latest_findings() const { return latest_findings_; }
    const std::vector<Relationship>& latest_relationships() const { return latest_relationships_; }
    EnabledSubchecks switches() const;

    PageHeader* header() const { return header_; }
    QLineEdit* email_input() const { return email_input_; }
    QPushButton* investigate_button() const { return investigate_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QComboBox* case_combo() const { return case_combo_; }
    const std::array<QCheckBox*, 6>& switch_boxes() const { return switch_boxes_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* status_label() const { return status_label_; }
    QTabWidget* tabs() const { return tabs_; }
    FindingTableWidget* finding_table() const { return finding_table_; }
    // "Google Search", "DuckDuckGo", "Bing Search", "GitHub Code", "Pastebin Dork".
    const std::array<QPushButton*, 5>& launcher_buttons() const { return launchers_; }
    QLineEdit* mention_title_input() const { return mention_title_; }
    QLineEdit* mention_url_input() const { return mention_url_; }
    QPlainTextEdit* mention_excerpt_input() const { return mention_excerpt_; }
    QPushButton* log_mention_button() const { return log_mention_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* graph_button() const { return graph_button_; }
    QPushButton* export_button() const { return export_button_; }

signals:
    void navigate_to_graph();
    void navigate_to_export();

private:
    QWidget* build_mentions_tab();
    QWidget* build_ethics_tab();
    void end_run();
    void on_finished(const std::vector<Finding>& findings, const std::vector<Relationship>& relationships);
    void on_error(const QString& message);
    void on_cancelled();
    void open_launcher(std::size_t index);
    std::optional<std::string> selected_case() const;

    UiSeams seams_;
    std::unique_ptr<CaseService> case_service_;
    EmailFootprintRunner* runner_ = nullptr;
    std::vector<Finding> latest_findings_;
    std::vector<Relationship> latest_relationships_;

    PageHeader* header_ = nullptr;
    QLineEdit* email_input_ = nullptr;
    QPushButton* investigate_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QComboBox* case_combo_ = nullptr;
    std::array<QCheckBox*, 6> switch_boxes_{};
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    FindingTableWidget* finding_table_ = nullptr;
    std::array<QPushButton*, 5> launchers_{};
    QLineEdit* mention_title_ = nullptr;
    QLineEdit* mention_url_ = nullptr;
    QPlainTextEdit* mention_excerpt_ = nullptr;
    QPushButton* log_mention_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* graph_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
};

}  // namespace tz
