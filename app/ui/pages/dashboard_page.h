#pragma once
// Dashboard: the four whole-database counts, the six most recently updated
// cases and shortcuts to the workbenches. It only reads, through its own case
// service, and reloads on refresh().
#include <QWidget>
#include <array>

#include "app/services/case_service.h"
#include "app/ui/widgets/ui_seams.h"

class QPushButton;
class QTableWidget;

namespace tz {

class EmptyStateWidget;
class PageHeader;
class StatCard;

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // Reads `db`, or the process-wide database when none is given.
    explicit DashboardPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr, UiSeams seams = {});

    // Reloads the counts and the recent cases. A failed read is reported and
    // leaves what was shown before.
    void refresh();

    PageHeader* header() const { return header_; }
    // Saved cases, findings, relationships, reports.
    StatCard* stat_card(int column) const { return cards_.at(static_cast<std::size_t>(column)); }
    QTableWidget* recent_table() const { return recent_; }
    EmptyStateWidget* empty_state() const { return empty_; }
    QPushButton* view_all_button() const { return view_all_; }
    // The workbench shortcuts, top to bottom.
    const std::vector<QPushButton*>& workbench_buttons() const { return workbenches_; }

signals:
    void navigate_to_page(int index);
    void open_case_requested(const QString& case_id);

private:
    void show_recent(const std::vector<Case>& cases);

    CaseService service_;
    UiSeams seams_;
    PageHeader* header_ = nullptr;
    std::array<StatCard*, 4> cards_{};
    QTableWidget* recent_ = nullptr;
    EmptyStateWidget* empty_ = nullptr;
    QPushButton* view_all_ = nullptr;
    std::vector<QPushButton*> workbenches_;
};

}  // namespace tz
