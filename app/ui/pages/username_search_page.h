#pragma once
// Username Search: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class UsernameSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit UsernameSearchPage(QWidget* parent = nullptr);
};

}  // namespace tz
