#pragma once
// About TALVEK: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget* parent = nullptr);
};

}  // namespace tz
