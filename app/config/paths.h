#pragma once
// Per-user data directory and resource directories. Paths are UTF-8 text with
// '/' separators. The functions marked "created" make the directory (with its
// missing parents) on every call and throw std::filesystem::filesystem_error
// when that fails.
#include <string>
#include <string_view>

namespace tz {

enum class Platform { Windows, MacOS, Other };

Platform current_platform();

// The per-user data directory for a platform, from the home directory and, on
// Windows, the values of LOCALAPPDATA and APPDATA (empty when unset):
//   Windows: LOCALAPPDATA, else APPDATA, else HOME/AppData/Local, joined with "DIDIVA_VERAV";
//   macOS:   HOME/Library/Application Support/DIDIVA_VERAV;
//   other:   HOME/.local/share/didiva-verav.
// Pure: reads nothing and creates nothing.
std::string user_data_dir_for(Platform platform, std::string_view home, std::string_view local_app_data,
                              std::string_view app_data);

std::string get_user_data_dir();        // created
std::string get_database_path();        // cases.db in the data directory
std::string get_database_backup_dir();  // created
std::string get_logs_dir();             // created
std::string get_reports_dir();          // created; default folder of exports
std::string get_config_file_path();     // settings.json in the data directory
// The resource root: the directory of the running executable, where a build
// or a package places the program's read-only resources (the migration
// scripts are compiled in). The program never writes into the source tree it
// was built from.
std::string get_base_dir();

// The folder of the icon files: app/ui/assets under the resource root when it
// already holds icon.png or can be created and written; otherwise "assets" in
// the per-user data directory (created when possible). Never throws.
std::string get_assets_dir();
// The same choice between `resource_dir` and `user_dir` (for tests).
std::string choose_assets_dir(const std::string& resource_dir, const std::string& user_dir);

}  // namespace tz
