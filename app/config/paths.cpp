/*
 * Works out where the program keeps its per-user data and where its icon files are.
 * user_data_dir_for decides the data directory from plain arguments; get_user_data_dir feeds it
 * the real environment and creates the result, and the database, log, report and settings paths
 * hang off that one directory. Resource lookup starts from the executable's directory instead. The
 * two meet in get_assets_dir, which falls back to the data directory when the resource folder
 * cannot be used.
 */
#include "app/config/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>

namespace tz {
namespace {

constexpr char kDataDirName[] = "DIDIVA_VERAV";       // Windows and macOS
constexpr char kDataDirNameOther[] = "didiva-verav";  // every other system

std::string join(std::string_view base, std::string_view rest) {
    // Trailing slashes of the base are trimmed before one is added: "/home/a//" and "logs" give
    // "/home/a/logs". The size check below keeps a bare "/" from being stripped to nothing, so "/"
    // and "logs" give "/logs".
    std::string out(base);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out != "/") out += '/';
    out += rest;
    return out;
}

// Windows accepts both separators; ours is '/'.
std::string forward_slashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The detour through char8_t makes the bytes be read as UTF-8; a plain std::string would be taken
// in the native narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path fs_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Creates the directory with its parents and returns it.
std::string made(std::string dir) {
    std::filesystem::create_directories(fs_path(dir));
    return dir;
}

// Creates the data directory on the way, so even the callers that only name a file can throw
// filesystem_error.
std::string in_data_dir(std::string_view name) { return join(get_user_data_dir(), name); }

}  // namespace

Platform current_platform() {
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_MACOS)
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

std::string user_data_dir_for(Platform platform, std::string_view home, std::string_view local_app_data,
                              std::string_view app_data) {
    switch (platform) {
        case Platform::Windows: {
            const std::string base = !local_app_data.empty() ? forward_slashes(local_app_data)
                                     : !app_data.empty()     ? forward_slashes(app_data)
                                                             : join(forward_slashes(home), "AppData/Local");
            return join(base, kDataDirName);
        }
        case Platform::MacOS:
            return join(home, std::string("Library/Application Support/") + kDataDirName);
        case Platform::Other:
            break;
    }
    return join(home, std::string(".local/share/") + kDataDirNameOther);
}

std::string get_user_data_dir() {
    const std::string home = QDir::homePath().toStdString();
    return made(user_data_dir_for(current_platform(), home,
                                  qEnvironmentVariable("LOCALAPPDATA").toStdString(),
                                  qEnvironmentVariable("APPDATA").toStdString()));
}

std::string get_database_path() { return in_data_dir("cases.db"); }
std::string get_database_backup_dir() { return made(in_data_dir("backups")); }
std::string get_logs_dir() { return made(in_data_dir("logs")); }
std::string get_reports_dir() { return made(in_data_dir("reports")); }
std::string get_config_file_path() { return in_data_dir("settings.json"); }

std::string get_base_dir() {
    std::error_code error;
#if defined(Q_OS_LINUX)
    // Works before a Qt application object exists, which applicationDirPath needs; the working
    // directory is the last resort.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return utf8(exe.parent_path());
#endif
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath().toStdString();
    return utf8(std::filesystem::current_path(error));
}

std::string choose_assets_dir(const std::string& resource_dir, const std::string& user_dir) {
    std::error_code error;
    const std::filesystem::path resource = fs_path(resource_dir);
    if (std::filesystem::exists(resource / "icon.png", error)) return resource_dir;
    std::filesystem::create_directories(resource, error);
    // create_directories reports no error for a folder that already exists, even a read-only one,
    // so writability is tested separately.
    if (!error && QFileInfo(QString::fromStdString(resource_dir)).isWritable()) return resource_dir;
    // A failure here is ignored and the path returned all the same, so a caller cannot assume that
    // the folder exists.
    std::filesystem::create_directories(fs_path(user_dir), error);
    return user_dir;
}

std::string get_assets_dir() {
    std::string user_dir;
    try {
        user_dir = in_data_dir("assets");
    } catch (const std::filesystem::filesystem_error&) {
        // No data directory either: the resource folder is all there is.
        return join(get_base_dir(), "app/ui/assets");
    }
    return choose_assets_dir(join(get_base_dir(), "app/ui/assets"), user_dir);
}

}  // namespace tz
