#pragma once
// Report Builder: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class ReportBuilderPage : public QWidget {
    Q_OBJECT
public:
    explicit ReportBuilderPage(QWidget* parent = nullptr);

    void refresh();
};

}  // namespace tz
