#pragma once
// Email Checks: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class EmailChecksPage : public QWidget {
    Q_OBJECT
public:
    explicit EmailChecksPage(QWidget* parent = nullptr);
};

}  // namespace tz
