#pragma once
// The "Evidence & History" tab of the identity page: up to 50 past
// investigation runs whose target looks like an identity (of the active case,
// or of every case without one), newest first, each with a "Load" button that
// hands its target back to the identity page. Read-only; GUI thread only.
#include <QString>
#include <QWidget>
#include <optional>

class QPushButton;
class QTableWidget;

namespace tz {

class DatabaseManager;

class IdentityHistoryTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_ROWS = 50;

    // `db`: the process-wide database when null.
    explicit IdentityHistoryTab(DatabaseManager* db = nullptr, QWidget* parent = nullptr);

    // Stores the case (an empty id: none) and reloads.
    void set_active_case(const QString& case_id);
    // Reads the runs again and refills the table; a failed read leaves it
    // empty (the failure is logged).
    void refresh();

    const std::optional<QString>& active_case_id() const { return active_case_id_; }
    QTableWidget* table() const { return table_; }
    QPushButton* refresh_button() const { return refresh_button_; }

signals:
    // A row's "Load": its target and its type (lower case, as stored or guessed).
    void load_identifier_requested(const QString& identifier, const QString& type);

private:
    DatabaseManager* db_;
    std::optional<QString> active_case_id_;
    QTableWidget* table_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
};

}  // namespace tz
