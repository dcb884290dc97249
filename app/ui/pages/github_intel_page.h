#pragma once
// GitHub Intelligence: not built yet; shows a placeholder.
#include <QWidget>

class QLineEdit;

namespace tz {

class DatabaseManager;

class GitHubIntelPage : public QWidget {
    Q_OBJECT
public:
    explicit GitHubIntelPage(QWidget* parent = nullptr, DatabaseManager* database = nullptr);

    void set_active_case(const QString& case_id, const QString& case_title);

    QLineEdit* query_input() const { return query_input_; }
    void start_search();

signals:
    void navigate_to_settings(int index);

private:
    QLineEdit* query_input_ = nullptr;
};

}  // namespace tz
