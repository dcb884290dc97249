#pragma once
// Identity Intelligence: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class IdentityIntelligencePage : public QWidget {
    Q_OBJECT
public:
    explicit IdentityIntelligencePage(QWidget* parent = nullptr);

    void refresh();
    void set_active_case(const QString& case_id, const QString& case_title);

signals:
    void navigate_to_graph();
    void navigate_to_export();
};

}  // namespace tz
