/*
 * Loads, validates, holds and saves the user's settings, with credentials kept apart from the
 * file. On construction load parses the JSON file, lays the secret store's entries over it and
 * moves clear-text credentials into the store. Readers get copies of the in-memory values; later
 * changes go through save_locked, which updates memory, then the store, then the file. One mutex
 * guards all this: the constructor and the public getters and setters take it, while load,
 * save_locked and write_file expect it to be held already.
 */
#include "app/config/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdint>

#include "app/config/paths.h"
#include "app/core/errors.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"

namespace tz {
namespace {

const Logger& logger() {
    static const Logger log("app.config.settings");
    return log;
}

// Validation of the file is strict about JSON types; the one conversion is
// that a whole number is accepted for a real field. A real (even 4.0) is not
// accepted for an integer field, true/false is not a number and a number is
// not true/false, and text is never read as a number or a boolean. Any other
// type, a value out of its bounds, or a non-text credential fails the file.
[[noreturn]] void reject(std::string_view key, std::string_view why) {
    throw ValidationError(std::string(key) + ": " + std::string(why));
}

double real_field(const json& v, std::string_view key, double lo, double hi) {
    if (!v.is_number()) reject(key, "expected a number");
    const double d = v.get<double>();
    // Negated so that a NaN, which fails both comparisons, is refused too. A connect_timeout of 2
    // passes as 2.0, while 1.5 falls below the minimum of 2.0.
    if (!(d >= lo && d <= hi))
        reject(key, "must be between " + format_real(lo) + " and " + format_real(hi) + " (got " +
                        dump_json(v) + ")");
    return d;
}

int integer_field(const json& v, std::string_view key, int lo, int hi) {
    if (!v.is_number_integer()) reject(key, "expected a whole number");
    // A whole number may be held as unsigned or signed, and each is compared in its own type:
    // 18446744073709551615 read as signed would turn into -1, while here it is simply above 16. A
    // -1 takes the signed branch and fails against 1. lo and hi must not be negative, or the casts
    // to unsigned would make them huge.
    const bool in_bounds = v.is_number_unsigned()
                               ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(hi) &&
                                     v.get<std::uint64_t>() >= static_cast<std::uint64_t>(lo)
                               : v.get<std::int64_t>() >= lo && v.get<std::int64_t>() <= hi;
    if (!in_bounds)
        reject(key, "must be between " + std::to_string(lo) + " and " + std::to_string(hi) + " (got " +
                        dump_json(v) + ")");
    return static_cast<int>(v.get<std::int64_t>());
}

std::string text_field(const json& v, std::string_view key) {
    if (!v.is_string()) reject(key, "expected text");
    return v.get<std::string>();
}

std::optional<std::string> optional_text_field(const json& v, std::string_view key) {
    // Null clears the setting; an empty string is kept as a set, empty value.
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) reject(key, "expected text or null");
    return v.get<std::string>();
}

bool bool_field(const json& v, std::string_view key) {
    if (!v.is_boolean()) reject(key, "expected true or false");
    return v.get<bool>();
}

std::map<std::string, std::string> keys_field(const json& v, std::string_view key) {
    if (!v.is_object()) reject(key, "expected an object");
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : v.items()) {
        // The name is not a secret; the value never goes into a message.
        if (!value.is_string()) reject(std::string(key) + "." + name, "expected text");
        out[name] = value.get<std::string>();
    }
    return out;
}

std::string read_whole_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw ValueError(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// Copies the credentials too, so code that writes the result to disk must clear api_keys first, as
// write_file does. Unset optional fields become null, which optional_text_field reads back as
// unset.
json settings_to_json(const AppSettings& s) {
    json keys = json::object();
    for (const auto& [name, value] : s.api_keys) keys[name] = value;
    json out = json::object();
    out["connect_timeout"] = s.connect_timeout;
    out["read_timeout"] = s.read_timeout;
    out["max_concurrent_tasks"] = s.max_concurrent_tasks;
    out["user_agent"] = s.user_agent;
    out["custom_dns_server"] = s.custom_dns_server ? json(*s.custom_dns_server) : json(nullptr);
    out["http_proxy"] = s.http_proxy ? json(*s.http_proxy) : json(nullptr);
    out["verify_tls"] = s.verify_tls;
    out["block_private_ips"] = s.block_private_ips;
    out["enable_passive_subdomains"] = s.enable_passive_subdomains;
    out["enable_crtsh"] = s.enable_crtsh;
    out["enable_username_search"] = s.enable_username_search;
    out["api_keys"] = std::move(keys);
    out["theme"] = s.theme;
    out["confirm_on_delete"] = s.confirm_on_delete;
    out["auto_save_findings"] = s.auto_save_findings;
    return out;
}

AppSettings settings_from_json(const json& value) {
    if (!value.is_object()) throw ValidationError("settings: expected a JSON object");
    AppSettings s;
    // Calls the reader only for a key that is present, so a missing one leaves the default already
    // in s. The first reader to throw abandons s, so no half-filled record gets out.
    auto field = [&](const char* key, auto&& read) {
        if (auto it = value.find(key); it != value.end()) read(*it, key);
    };
    field("connect_timeout", [&](const json& v, auto k) {
        s.connect_timeout = real_field(v, k, MIN_CONNECT_TIMEOUT, MAX_CONNECT_TIMEOUT);
    });
    field("read_timeout", [&](const json& v, auto k) {
        s.read_timeout = real_field(v, k, MIN_READ_TIMEOUT, MAX_READ_TIMEOUT);
    });
    field("max_concurrent_tasks", [&](const json& v, auto k) {
        s.max_concurrent_tasks = integer_field(v, k, MIN_MAX_CONCURRENT_TASKS, MAX_MAX_CONCURRENT_TASKS);
    });
    field("user_agent", [&](const json& v, auto k) { s.user_agent = text_field(v, k); });
    field("custom_dns_server",
          [&](const json& v, auto k) { s.custom_dns_server = optional_text_field(v, k); });
    field("http_proxy", [&](const json& v, auto k) { s.http_proxy = optional_text_field(v, k); });
    field("verify_tls", [&](const json& v, auto k) { s.verify_tls = bool_field(v, k); });
    field("block_private_ips", [&](const json& v, auto k) { s.block_private_ips = bool_field(v, k); });
    field("enable_passive_subdomains",
          [&](const json& v, auto k) { s.enable_passive_subdomains = bool_field(v, k); });
    field("enable_crtsh", [&](const json& v, auto k) { s.enable_crtsh = bool_field(v, k); });
    field("enable_username_search",
          [&](const json& v, auto k) { s.enable_username_search = bool_field(v, k); });
    field("api_keys", [&](const json& v, auto k) { s.api_keys = keys_field(v, k); });
    field("theme", [&](const json& v, auto k) { s.theme = text_field(v, k); });
    field("confirm_on_delete", [&](const json& v, auto k) { s.confirm_on_delete = bool_field(v, k); });
    field("auto_save_findings", [&](const json& v, auto k) { s.auto_save_findings = bool_field(v, k); });
    return s;
}

SettingsManager& SettingsManager::instance() {
    // Initialised once even if several threads arrive together. get_config_file_path can throw
    // when the data directory cannot be created; the next call then tries again.
    static SettingsManager manager(get_config_file_path(), std::make_shared<LibsecretStore>());
    return manager;
}

SettingsManager::SettingsManager(std::string settings_path, std::shared_ptr<SecretStore> secret_store)
    : path_(std::move(settings_path)), store_(std::move(secret_store)) {
    std::lock_guard lock(mutex_);
    load();
}

void SettingsManager::load() {
    AppSettings loaded;
    // A missing file gives the defaults without a warning, while a file with a single bad field is
    // dropped as a whole.
    if (QFileInfo::exists(QString::fromStdString(path_))) {
        try {
            loaded = settings_from_json(parse_json(read_whole_file(path_)));
        } catch (const std::exception& e) {
            logger().warning("Failed to parse settings file (" + path_ + "), using defaults: " + e.what());
            loaded = AppSettings{};
        }
    }

    // Credentials: the protected entries, over those an earlier version kept
    // in clear in the file (a name in both places takes the protected value).
    const std::map<std::string, std::string> in_clear = loaded.api_keys;
    // Kept apart from loaded.api_keys so that the move below knows which names the store lacks.
    // With a=1 and b=2 in the file and b=3 in the store, memory gets a=1 and b=3, only a is
    // stored, and the file is rewritten without either.
    std::map<std::string, std::string> stored;
    bool reachable = true;
    try {
        for (const auto& name : store_->names())
            if (auto value = store_->lookup(name)) stored[name] = std::move(*value);
    } catch (const SecretStoreError& e) {
        reachable = false;
        logger().warning(
            std::string("Protected credential storage unavailable, credentials are kept in memory only: ") +
            e.what());
    }
    for (const auto& [name, value] : stored) loaded.api_keys[name] = value;
    // Set before the move, so the credentials are usable whichever way it ends.
    settings_ = loaded;
    if (in_clear.empty()) return;

    // Clear-text credentials leave the file as soon as they are safe elsewhere.
    if (!reachable) {
        logger().warning(
            "Settings file (" + path_ +
            ") holds credentials in clear; they stay in memory only and leave the file at the next save");
        // The file is left untouched, as it may hold the only lasting copy.
        return;
    }
    try {
        for (const auto& [name, value] : in_clear)
            if (!stored.contains(name)) store_->store(name, value);
    } catch (const SecretStoreError& e) {
        logger().warning(std::string("Failed to save settings: ") + e.what());
        // Returning before write_file keeps the clear-text copy for the next load to try again.
        return;
    }
    // Runs only after the names the store lacked were stored, so an interruption in between leaves
    // a credential in both places, not in neither. The next load then finds it in the store and
    // only rewrites the file.
    if (write_file(settings_))
        logger().info("Moved " + std::to_string(in_clear.size()) +
                      " credentials from the settings file to protected storage");
}

bool SettingsManager::write_file(const AppSettings& settings) {
    AppSettings on_disk = settings;
    on_disk.api_keys.clear();
    const std::string text = dump_json(settings_to_json(on_disk), 2, true);
    // Written to a temporary file in the same directory and renamed over the
    // old one, so a crash or a full disk never leaves a truncated file.
    QSaveFile file(QString::fromStdString(path_));
    // The tests run in order: a short or failed write skips commit, and the QSaveFile then
    // discards its temporary file and leaves the old settings in place.
    if (file.open(QIODevice::WriteOnly) &&
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
        file.commit())
        return true;
    logger().warning("Failed to save settings: " + file.errorString().toStdString());
    return false;
}

bool SettingsManager::save_locked(const AppSettings& settings) {
    settings_ = settings;
    bool secrets_saved = true;
    try {
        // Entries dropped from the map go first, then every credential is written, changed or not.
        // A SecretStoreError skips the rest of this block, yet the file is still written.
        for (const auto& name : store_->names())
            if (!settings.api_keys.contains(name)) store_->remove(name);
        for (const auto& [name, value] : settings.api_keys) store_->store(name, value);
    } catch (const SecretStoreError& e) {
        logger().warning(std::string("Failed to save settings: ") + e.what());
        secrets_saved = false;
    }
    // Called before the && so that a store failure cannot short-circuit the write.
    const bool file_saved = write_file(settings);
    return file_saved && secrets_saved;
}

AppSettings SettingsManager::get_settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

bool SettingsManager::save_settings(const AppSettings& settings) {
    std::lock_guard lock(mutex_);
    return save_locked(settings);
}

std::optional<std::string> SettingsManager::get_api_key(std::string_view provider_id) const {
    std::lock_guard lock(mutex_);
    // The same lower-casing as in set_api_key, so "GitHub_Token" finds "github_token".
    auto it = settings_.api_keys.find(to_lower(provider_id));
    if (it == settings_.api_keys.end()) return std::nullopt;
    return it->second;
}

bool SettingsManager::set_api_key(std::string_view provider_id, std::string_view key_value) {
    // One lock spans copy, change and save, so two calls at once cannot lose each other's entry.
    // save_settings would lock the non-recursive mutex again, hence save_locked.
    std::lock_guard lock(mutex_);
    AppSettings next = settings_;
    const std::string name = to_lower(provider_id);
    // A value of " abc " is saved as "abc". One of blanks only becomes empty and is erased from
    // the map, and save_locked then removes it from the store.
    const std::string value = strip(key_value);
    if (value.empty())
        next.api_keys.erase(name);
    else
        next.api_keys[name] = value;
    return save_locked(next);
}

std::optional<std::string> SettingsManager::get_github_token() const { return get_api_key("github_token"); }

bool SettingsManager::set_github_token(std::string_view token) { return set_api_key("github_token", token); }

}  // namespace tz
