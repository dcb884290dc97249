/*
 * Starts the process in two halves. bootstrap sets up logging first, so that the steps after it
 * can log, then the directories, the settings and the database; an error there propagates.
 * finish_bootstrap adds the icons, and a failure among them is only logged.
 */
#include "app/core/bootstrap.h"

#include <filesystem>

#include "app/config/settings.h"
#include "app/core/log_sinks.h"
#include "app/core/logging.h"
#include "app/storage/database.h"
#include "scripts/generate_icons.h"

namespace tz {
namespace {

const Logger& logger() {
    static const Logger log("bootstrap");
    return log;
}

std::filesystem::path fs_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

}  // namespace

void bootstrap() {
    setup_logging(false);
    logger().info("Initializing TALVEK OSINT runtime...");

    // Called for their side effect of creating the directories; the returned paths are dropped.
    get_user_data_dir();
    get_logs_dir();
    get_reports_dir();

    SettingsManager::instance();
    const DatabaseManager& db = DatabaseManager::instance();
    logger().info("Local SQLite database initialized at " + db.db_path());
}

void finish_bootstrap(const std::string& assets_dir) {
    // Icons that cannot be written (no folder, no room, no drawing) never
    // stop the start: the pages that show them do without.
    try {
        std::filesystem::create_directories(fs_path(assets_dir));
        // icon.png stands for the whole set: if it exists, nothing is generated even when other
        // icon files are absent.
        if (!std::filesystem::exists(fs_path(assets_dir) / "icon.png")) {
            generate_icons(assets_dir);
            logger().info("Generated missing application assets in " + assets_dir);
        }
    } catch (const std::exception& e) {
        logger().warning(std::string("Could not auto-generate icons: ") + e.what());
    }
    logger().info("Bootstrap complete.");
}

}  // namespace tz
