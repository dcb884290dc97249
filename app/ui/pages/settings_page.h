#pragma once
// System settings: network time-outs, the worker pool bound, the two safety
// switches and the analyst's API keys and session cookies. The page is the
// one writer of the settings; it reads and writes everything through its
// SettingsManager, which keeps the credentials in protected storage (never in
// settings.json). Credential fields echo as password dots.
#include <QWidget>
#include <vector>

#include "app/ui/widgets/ui_seams.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tz {

class SettingsManager;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // `settings` (default: the process-wide manager) must outlive the page.
    explicit SettingsPage(QWidget* parent = nullptr, SettingsManager* settings = nullptr, UiSeams seams = {});

    // Copies the current settings into the controls.
    void load_values();
    // "Save Settings".
    void save_settings();
    // "Restore Defaults".
    void restore_defaults();

    QDoubleSpinBox* connect_timeout_field() const { return connect_timeout_; }
    QDoubleSpinBox* read_timeout_field() const { return read_timeout_; }
    QSpinBox* max_tasks_field() const { return max_tasks_; }
    QCheckBox* block_private_ips_box() const { return block_private_ips_; }
    QCheckBox* verify_tls_box() const { return verify_tls_; }
    // The credential field of an `api_keys` name (hibp, github_token,
    // linkedin_cookie, instagram_cookie, facebook_cookie); nullptr otherwise.
    QLineEdit* credential_field(const QString& name) const;
    QPushButton* save_button() const { return save_; }
    QPushButton* restore_button() const { return restore_; }

private:
    struct Credential {
        const char* name;
        QLineEdit* field;
    };

    SettingsManager* settings_;
    UiSeams seams_;
    QDoubleSpinBox* connect_timeout_ = nullptr;
    QDoubleSpinBox* read_timeout_ = nullptr;
    QSpinBox* max_tasks_ = nullptr;
    QCheckBox* block_private_ips_ = nullptr;
    QCheckBox* verify_tls_ = nullptr;
    std::vector<Credential> credentials_;  // in save order
    QPushButton* save_ = nullptr;
    QPushButton* restore_ = nullptr;
};

}  // namespace tz
