#pragma once
// The "Email Intelligence" tab of the identity page: the e-mail footprint
// provider run for one address with the sub-checks the analyst ticks, off the
// GUI thread, its findings in a finding table, exact-match search links for
// the address, and saving the findings and their relationships into the
// active case. The tab owns its run (see EmailFootprintRunner): leaving, it
// cancels a run still going and waits for it.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/providers/email_footprint_provider.h"
#include "app/ui/widgets/ui_seams.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace tz {

class CaseService;
class DatabaseManager;
class EmailFootprintRunner;
class FindingTableWidget;

class IdentityEmailTab : public QWidget {
    Q_OBJECT
public:
    // The sub-check key of each check box, in box order.
    static const std::array<const char*, 5> SWITCH_KEYS;

    // `provider`: one on the production network when null; `database`: the
    // process-wide one when null.
    explicit IdentityEmailTab(QWidget* parent = nullptr, UiSeams seams = {},
                              std::shared_ptr<const EmailFootprintProvider> provider = nullptr,
                              DatabaseManager* database = nullptr);
    // Cancels a run still going and waits for its thread.
    ~IdentityEmailTab() override;

    // Stores the case (an empty id: none); nothing else.
    void set_active_case(const QString& case_id);
    // Writes the address into the input and starts a run.
    void set_email(const QString& email);

    void start_investigation();
    void cancel_investigation();
    void save_to_case();

    bool is_running() const;
    // The token of the current or last run (null before the first).
    const CancellationTokenPtr& cancellation_token() const;
    const std::optional<QString>& active_case_id() const { return active_case_id_; }
    const std::vector<Finding>& latest_findings() const { return latest_findings_; }
    const std::vector<Relationship>& latest_relationships() const { return latest_relationships_; }
    // The switch map of the next run (the boxes and the username heuristic).
    EnabledSubchecks switches() const;

    QLineEdit* email_input() const { return email_input_; }
    QPushButton* investigate_button() const { return investigate_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    const std::array<QCheckBox*, 5>& check_boxes() const { return check_boxes_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QTabWidget* output_tabs() const { return output_tabs_; }
    FindingTableWidget* finding_table() const { return finding_table_; }
    QTableWidget* link_table() const { return link_table_; }
    QPushButton* save_button() const { return save_button_; }

signals:
    // After a save into the case, with the number of findings stored.
    void findings_saved(int count);

private:
    void build_widgets();
    void end_run();
    void on_finished(const std::vector<Finding>& findings, const std::vector<Relationship>& relationships);
    void on_cancelled();
    void on_error(const QString& message);
    void fill_links();

    UiSeams seams_;
    std::unique_ptr<CaseService> case_service_;
    EmailFootprintRunner* runner_ = nullptr;
    std::optional<QString> active_case_id_;
    std::vector<Finding> latest_findings_;
    std::vector<Relationship> latest_relationships_;

    QLineEdit* email_input_ = nullptr;
    QPushButton* investigate_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    std::array<QCheckBox*, 5> check_boxes_{};
    QProgressBar* progress_bar_ = nullptr;
    QTabWidget* output_tabs_ = nullptr;
    FindingTableWidget* finding_table_ = nullptr;
    QTableWidget* link_table_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

}  // namespace tz
