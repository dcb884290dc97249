#pragma once
// The "Cross-Platform Correlation" tab of the identity page: a compact front
// end of the entity resolution engine for the active case. It scans the
// case, lists the stored correlations with their evidence factors, filters
// them by review status and lets the analyst confirm (with a rationale) or
// dismiss a candidate. Everything runs on the GUI thread; a failed read of the
// case database is reported and leaves the table as it was.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/correlation.h"
#include "app/ui/widgets/ui_seams.h"

class QPushButton;
class QTableWidget;

namespace tz {

class EntityResolutionService;

class IdentityCorrelationTab : public QWidget {
    Q_OBJECT
public:
    // The statuses of the three filter buttons after "All", in their order.
    static constexpr std::array<CorrelationStatus, 3> FILTERED_STATUSES = {
        CorrelationStatus::CANDIDATE, CorrelationStatus::CONFIRMED, CorrelationStatus::DISMISSED};

    // `resolution_service`: one on the process-wide database when null.
    explicit IdentityCorrelationTab(std::shared_ptr<EntityResolutionService> resolution_service = nullptr,
                                    QWidget* parent = nullptr, UiSeams seams = {});
    ~IdentityCorrelationTab() override;

    // Stores the case (an empty id: none) and reloads.
    void set_active_case(const QString& case_id);
    // Loads the case's correlations again and redraws them; without a case the
    // table is empty and every count zero.
    void refresh();
    // "Analyze Active Case".
    void run_correlation_analysis();

    const std::optional<QString>& active_case_id() const { return active_case_id_; }
    const std::vector<EntityCorrelation>& correlations() const { return correlations_; }
    const std::optional<CorrelationStatus>& active_status_filter() const { return filter_; }

    QPushButton* analyze_button() const { return analyze_button_; }
    // "All", "Pending Candidates", "Confirmed", "Dismissed".
    const std::array<QPushButton*, 4>& filter_buttons() const { return filter_buttons_; }
    QTableWidget* table() const { return table_; }

signals:
    // After every confirm and dismiss.
    void correlation_updated();

private:
    void set_filter(std::optional<CorrelationStatus> status);
    void draw();
    void confirm(const std::string& correlation_id);
    void dismiss(const std::string& correlation_id);

    std::shared_ptr<EntityResolutionService> service_;
    UiSeams seams_;
    std::optional<QString> active_case_id_;
    std::vector<EntityCorrelation> correlations_;
    std::optional<CorrelationStatus> filter_;

    QPushButton* analyze_button_ = nullptr;
    std::array<QPushButton*, 4> filter_buttons_{};
    QTableWidget* table_ = nullptr;
};

}  // namespace tz
