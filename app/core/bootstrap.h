#pragma once
// Start-up of the process, on the main thread, in two halves around the
// creation of the Qt application object:
//
//   tz::bootstrap();                  // logging, directories, settings, database
//   QApplication app(argc, argv);
//   tz::finish_bootstrap();           // icons, then "Bootstrap complete."
//
// The icon files are drawn with Qt's painter, and drawing text needs the GUI
// application, hence the split.
#include <string>

#include "app/config/paths.h"

namespace tz {

// setup_logging(false); logs "Initializing TALVEK OSINT runtime..."; creates
// the data, logs and reports directories; constructs the process-wide
// SettingsManager and DatabaseManager (backup copy and migrations) and logs
// "Local SQLite database initialized at {db_path}". Errors propagate and end
// the start-up. Call once.
void bootstrap();

// When icon.png is missing from `assets_dir` (created if missing), generates
// the icon files there and logs "Generated missing application assets in
// {dir}"; a failure to create the folder or to generate the files is logged
// as the warning "Could not auto-generate icons: {error}" and start-up goes
// on. Then logs "Bootstrap complete.". Call once, right after the Qt
// application object exists. The default folder is the resource folder
// beside the executable, or the per-user one when that cannot be written
// (get_assets_dir).
void finish_bootstrap(const std::string& assets_dir = get_assets_dir());

}  // namespace tz
