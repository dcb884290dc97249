#pragma once
// The per-user settings (settings.json) and the process-wide SettingsManager.
// Credentials of the `api_keys` map live in protected storage (SecretStore);
// the file always carries an empty `api_keys` object.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/constants.h"
#include "app/config/secret_store.h"
#include "app/core/json_text.h"

namespace tz {

// Inclusive bounds of the numeric settings.
inline constexpr double MIN_CONNECT_TIMEOUT = 2.0;
inline constexpr double MAX_CONNECT_TIMEOUT = 60.0;
inline constexpr double MIN_READ_TIMEOUT = 2.0;
inline constexpr double MAX_READ_TIMEOUT = 120.0;
inline constexpr int MIN_MAX_CONCURRENT_TASKS = 1;
inline constexpr int MAX_MAX_CONCURRENT_TASKS = 16;

// The record of settings.json; fields in file order.
struct AppSettings {
    double connect_timeout = DEFAULT_CONNECT_TIMEOUT;
    double read_timeout = DEFAULT_READ_TIMEOUT;
    int max_concurrent_tasks = DEFAULT_MAX_CONCURRENT_TASKS;
    std::string user_agent = DEFAULT_USER_AGENT;
    std::optional<std::string> custom_dns_server;
    std::optional<std::string> http_proxy;
    bool verify_tls = true;
    bool block_private_ips = true;
    bool enable_passive_subdomains = true;
    bool enable_crtsh = true;
    bool enable_username_search = true;
    std::map<std::string, std::string> api_keys;  // lower-case name -> credential
    std::string theme = "cyber-dark";
    bool confirm_on_delete = true;
    bool auto_save_findings = true;

    bool operator==(const AppSettings&) const = default;
};

// The record as a JSON object, keys in field order, `api_keys` included.
json settings_to_json(const AppSettings& settings);
// Validates a whole JSON object; throws ValidationError naming the first bad
// field. Missing keys take their defaults, unknown keys are ignored.
AppSettings settings_from_json(const json& value);

class SettingsManager {
public:
    // The process-wide instance on settings.json of the user data directory and
    // the desktop secret service; the first call loads the settings.
    static SettingsManager& instance();

    // A manager on its own file and store (loads at once).
    SettingsManager(std::string settings_path, std::shared_ptr<SecretStore> secret_store);
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    AppSettings get_settings() const;
    // Makes `settings` current (also when writing fails), stores its
    // credentials in protected storage, removes stored ones no longer in the
    // map, and writes the file; false when any of that failed.
    bool save_settings(const AppSettings& settings);

    // The credential under the lower-cased id; nullopt when there is none.
    std::optional<std::string> get_api_key(std::string_view provider_id) const;
    // Stores the stripped value under the lower-cased id (a blank one removes
    // the entry), then saves; the save's result.
    bool set_api_key(std::string_view provider_id, std::string_view key_value);
    std::optional<std::string> get_github_token() const;
    bool set_github_token(std::string_view token);

    const std::string& settings_path() const { return path_; }

private:
    void load();
    bool save_locked(const AppSettings& settings);
    bool write_file(const AppSettings& settings);

    const std::string path_;
    const std::shared_ptr<SecretStore> store_;
    mutable std::mutex mutex_;
    AppSettings settings_;
};

}  // namespace tz
