#pragma once
// Saved Searches: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DatabaseManager;

class SavedSearchesPage : public QWidget {
    Q_OBJECT
public:
    explicit SavedSearchesPage(QWidget* parent = nullptr, DatabaseManager* database = nullptr);

    void refresh();

signals:
    void run_search_requested(const QString& mode, const QString& query, const QString& filters_json);
};

}  // namespace tz
