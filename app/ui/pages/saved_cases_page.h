#pragma once
// Saved Cases: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class SavedCasesPage : public QWidget {
    Q_OBJECT
public:
    explicit SavedCasesPage(QWidget* parent = nullptr);

    void refresh();

signals:
    void case_activated(const QString& case_id, const QString& case_title);
};

}  // namespace tz
