// Writes a picture of every page of the main window, rendered off screen, as
// NN_label.png into the folder given as the first argument (default: the
// "screenshots" folder of the build tree). The window works on a fresh
// temporary case database, so the pictures show the pages as a new analyst
// sees them.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include "app/core/bootstrap.h"
#include "app/storage/database.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"
#include "tools/screenshot_search_demo.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TZ_SCREENSHOT_DIR);
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(out_dir));
        return 1;
    }
    QTemporaryDir data;
    if (!data.isValid()) return 1;
    tz::DatabaseManager::instance((data.path() + QStringLiteral("/cases.db")).toStdString());
    tz::finish_bootstrap();  // the icon files, when missing

    tz::MainWindow window;
    window.show();
    QApplication::processEvents();
    tz::stage_keyword_search_demo(window);
    for (const tz::NavItem& item : tz::NAV_ITEMS) {
        // Through the sidebar, as the analyst navigates (refresh included).
        window.sidebar()->nav_buttons()[static_cast<std::size_t>(item.index)]->click();
        QApplication::processEvents();
        const QString slug =
            QString::fromUtf8(item.label)
                .toLower()
                .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"))
                .remove(QRegularExpression(QStringLiteral("^_|_$")));
        const QString path =
            QStringLiteral("%1/%2_%3.png").arg(out_dir).arg(item.index, 2, 10, QLatin1Char('0')).arg(slug);
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
