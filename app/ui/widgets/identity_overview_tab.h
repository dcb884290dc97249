#pragma once
// The "Overview" tab of the identity page: a launcher for one identifier, the
// non-attribution notice, four stat cards and the directory of the registered
// platforms. It keeps no state beyond its widgets; a launch only asks the
// identity page (signal) to route the identifier to a search tab.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tz {

class PlatformRegistry;
class StatCard;

class IdentityOverviewTab : public QWidget {
    Q_OBJECT
public:
    // `registry`: the default registry of 25 platforms when null.
    explicit IdentityOverviewTab(std::shared_ptr<const PlatformRegistry> registry = nullptr, QWidget* parent = nullptr);
    ~IdentityOverviewTab() override;

    // Writes the three numbers into the "Confirmed Profiles", "Absent / Not
    // Found" and "Auth Required / Throttled" cards.
    void update_metrics(int found, int not_found, int auth_or_throttled);
    // The launcher's start: the trimmed identifier, when not empty, with the
    // chosen type and category.
    void start_investigation();

    const PlatformRegistry& registry() const { return *registry_; }
    QLineEdit* identifier_input() const { return identifier_input_; }
    QComboBox* type_combo() const { return type_combo_; }
    QComboBox* category_combo() const { return category_combo_; }
    QPushButton* start_button() const { return start_button_; }
    // "Configured Platforms", "Confirmed Profiles", "Absent / Not Found",
    // "Auth Required / Throttled".
    const std::array<StatCard*, 4>& stat_cards() const { return cards_; }
    QTableWidget* directory_table() const { return directory_; }

signals:
    // `type` is "username", "email" or "both"; `category` the selector's text.
    void start_investigation_requested(const QString& identifier, const QString& type, const QString& category);

private:
    std::shared_ptr<const PlatformRegistry> registry_;
    QLineEdit* identifier_input_ = nullptr;
    QComboBox* type_combo_ = nullptr;
    QComboBox* category_combo_ = nullptr;
    QPushButton* start_button_ = nullptr;
    std::array<StatCard*, 4> cards_{};
    QTableWidget* directory_ = nullptr;
};

}  // namespace tz
