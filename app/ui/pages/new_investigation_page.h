#pragma once
// New Investigation: not built yet; shows a placeholder.
#include <QWidget>

#include "app/services/investigation_service.h"

namespace tz {

class InvestigationTaskRunner;

class NewInvestigationPage : public QWidget {
    Q_OBJECT
public:
    explicit NewInvestigationPage(QWidget* parent = nullptr);

    void set_target(const QString& target);
    void start_investigation();
    // The runner of the current or last run; nullptr before the first.
    InvestigationTaskRunner* current_worker() const { return nullptr; }

signals:
    void investigation_finished(const tz::InvestigationSummary& summary);
    void navigate_to_graph();
    void navigate_to_export();
};

}  // namespace tz
