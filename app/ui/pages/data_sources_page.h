#pragma once
// Data Sources: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DataSourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit DataSourcesPage(QWidget* parent = nullptr);
};

}  // namespace tz
