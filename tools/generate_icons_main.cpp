// The icon generator on its own: writes icon.png, icon.ico and logo.png into
// the folder given as the only argument, by default into the folder the
// program reads its icons from (app/ui/assets beside this executable, or the
// per-user one when that cannot be written). A master image icon_master.jpg
// placed in that folder is the source of all three.
//
//     build/generate-icons [OUTPUT_DIR]
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "app/config/paths.h"
#include "scripts/generate_icons.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "Usage: %s [OUTPUT_DIR]\n", argv[0]);
        return 2;
    }
    // Drawing text needs the GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    try {
        const std::string output_dir = argc > 1 ? std::string(argv[1]) : tz::get_assets_dir();
        tz::generate_icons(output_dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Could not generate the icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
