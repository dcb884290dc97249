#pragma once
// Domain Intelligence: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DomainIntelPage : public QWidget {
    Q_OBJECT
public:
    explicit DomainIntelPage(QWidget* parent = nullptr);
};

}  // namespace tz
