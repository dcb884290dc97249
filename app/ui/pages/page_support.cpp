/*
 * Wraps page errors in notifier messages. One helper reports a database read that threw; the other
 * asks for a file, writes JSON text to it and tells the user how that ended.
 */
#include "app/ui/pages/page_support.h"

#include "app/reporting/report_file.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/notifier.h"

namespace tz {

void report_read_failure(QWidget* page, Notifier& notifier, const std::exception& error) {
    notifier.critical(
        page, QStringLiteral("Database Error"),
        QStringLiteral("Could not read the case database:\n") + QString::fromUtf8(error.what()));
}

void export_json_file(QWidget* page, FileChooser& chooser, Notifier& notifier, const QString& caption,
                      const QString& proposed_name, const QString& what,
                      const std::function<std::string()>& content) {
    const QString path =
        chooser.save_file_name(page, caption, proposed_name, QStringLiteral("JSON Files (*.json)"));
    if (path.isEmpty()) return;
    try {
        // content() runs inside the try and only after a file was chosen, so a cancelled dialog
        // costs no work and an error while making the text is reported like a failed write.
        write_report_file(path.toStdString(), content(), LineEnds::Platform);
    } catch (const std::exception& error) {
        notifier.critical(
            page, QStringLiteral("Export"),
            QStringLiteral("Failed to export %1: %2").arg(what, QString::fromUtf8(error.what())));
        return;
    }
    notifier.information(page, QStringLiteral("Exported"), QStringLiteral("Saved %1 to %2").arg(what, path));
}

}  // namespace tz
