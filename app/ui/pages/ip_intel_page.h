#pragma once
// IP & Network Intel: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class IPIntelPage : public QWidget {
    Q_OBJECT
public:
    explicit IPIntelPage(QWidget* parent = nullptr);
};

}  // namespace tz
