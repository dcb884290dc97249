#pragma once
// Diagnostics: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DiagnosticsPage : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsPage(QWidget* parent = nullptr);
};

}  // namespace tz
