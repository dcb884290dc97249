// Application entry: the start-up bootstrap, the Qt application, the main
// window and the event loop.
#include <QApplication>
#include <QUrl>

#include "app/config/constants.h"
#include "app/core/bootstrap.h"
#include "app/ui/windows/main_window.h"

int main(int argc, char** argv) {
    tz::bootstrap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(tz::APP_NAME));
    QApplication::setApplicationVersion(QString::fromUtf8(tz::APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral("TALVEK"));
    QApplication::setOrganizationDomain(QUrl(QString::fromUtf8(tz::WEBSITE_URL)).host());
    tz::finish_bootstrap();

    // Destroyed after the event loop has ended, which waits for any
    // investigation still running.
    tz::MainWindow window;
    window.show();
    return app.exec();
}
