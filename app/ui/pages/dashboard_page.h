#pragma once
// Dashboard: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);

    void refresh();

signals:
    void navigate_to_page(int index);
    void open_case_requested(const QString& case_id);
};

}  // namespace tz
