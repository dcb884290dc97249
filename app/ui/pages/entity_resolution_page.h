#pragma once
// Entity Resolution (EERE): not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class EntityResolutionPage : public QWidget {
    Q_OBJECT
public:
    explicit EntityResolutionPage(QWidget* parent = nullptr);

    void refresh();
};

}  // namespace tz
