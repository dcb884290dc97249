#pragma once
// Website Inspector: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class WebsiteInspectorPage : public QWidget {
    Q_OBJECT
public:
    explicit WebsiteInspectorPage(QWidget* parent = nullptr);
};

}  // namespace tz
