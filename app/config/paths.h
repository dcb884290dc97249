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
// The resource root, which holds app/migrations and app/ui/assets: the tree
// the program was built from.
std::string get_base_dir();
std::string get_assets_dir();  // created

}  // namespace tz
