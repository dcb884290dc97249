#pragma once
// Email Footprint: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class EmailFootprintPage : public QWidget {
    Q_OBJECT
public:
    explicit EmailFootprintPage(QWidget* parent = nullptr);
};

}  // namespace tz
