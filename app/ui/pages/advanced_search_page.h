#pragma once
// Advanced Search: not built yet; shows a placeholder.
#include <QWidget>

class QLineEdit;

namespace tz {

class DatabaseManager;

class AdvancedSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedSearchPage(QWidget* parent = nullptr, DatabaseManager* database = nullptr);

    void set_active_case(const QString& case_id, const QString& case_title);

    QLineEdit* all_terms_input() const { return all_terms_input_; }
    void start_search();

signals:
    void navigate_to_cases();

private:
    QLineEdit* all_terms_input_ = nullptr;
};

}  // namespace tz
