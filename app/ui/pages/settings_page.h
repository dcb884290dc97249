#pragma once
// Settings: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
};

}  // namespace tz
