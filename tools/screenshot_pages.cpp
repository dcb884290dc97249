// Writes a picture of every page of the main window, rendered off screen at
// the window's default size, twice: empty/NN_label.png on a fresh case
// database, as a new analyst sees the pages, and filled/NN_label.png after the
// demo investigation (demo_case.h) has been stored, as they look in use. The
// pictures go into the folder given as the first argument (default: the
// "screenshots" folder of the build tree). Everything the program keeps per
// user lives in a temporary home that goes with the run.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

#include "app/config/paths.h"
#include "app/core/bootstrap.h"
#include "app/storage/database.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"
#include "tools/demo_case.h"

namespace {

QString slug(const char* label) {
    return QString::fromUtf8(label)
        .toLower()
        .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"))
        .remove(QRegularExpression(QStringLiteral("^_|_$")));
}

// One picture per page, visited through the sidebar as the analyst does
// (each page's refresh included).
bool shoot_every_page(const QString& dir) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(dir));
        return false;
    }
    tz::MainWindow window;
    window.show();
    QApplication::processEvents();
    for (const tz::NavItem& item : tz::NAV_ITEMS) {
        window.sidebar()->nav_buttons()[static_cast<std::size_t>(item.index)]->click();
        QApplication::processEvents();
        const QString path =
            QStringLiteral("%1/%2_%3.png").arg(dir).arg(item.index, 2, 10, QLatin1Char('0')).arg(slug(item.label));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TZ_SCREENSHOT_DIR);

    tz::DatabaseManager& db = tz::DatabaseManager::instance(tz::get_database_path());
    tz::finish_bootstrap();  // the icon files, when missing

    if (!shoot_every_page(out_dir + QStringLiteral("/empty"))) return 1;
    try {
        tz::demo::seed_demo_content(db, tz::get_reports_dir());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return shoot_every_page(out_dir + QStringLiteral("/filled")) ? 0 : 1;
}
