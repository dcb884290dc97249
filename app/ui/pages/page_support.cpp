#include "app/ui/pages/page_support.h"

#include <QComboBox>
#include <vector>

#include "app/reporting/report_file.h"
#include "app/services/case_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/notifier.h"

namespace tz {

void report_read_failure(QWidget* page, Notifier& notifier, const std::exception& error) {
    notifier.critical(
        page, QStringLiteral("Database Error"),
        QStringLiteral("Could not read the case database:\n") + QString::fromUtf8(error.what()));
}

bool reload_case_selector(QWidget* page, Notifier& notifier, CaseService& cases, QComboBox* selector,
                          const QString& first_entry, const std::function<QString(const Case&)>& label) {
    std::vector<Case> listed;
    try {
        listed = cases.list_cases();
    } catch (const std::exception& error) {
        report_read_failure(page, notifier, error);
        return false;
    }
    const QVariant remembered = selector->currentData();
    const QSignalBlocker blocker(selector);
    selector->clear();
    selector->addItem(first_entry);
    for (const Case& c : listed) selector->addItem(label(c), QString::fromStdString(c.id));
    const int index = remembered.isValid() ? selector->findData(remembered) : -1;
    selector->setCurrentIndex(index >= 0 ? index : 0);
    return true;
}

QString case_label_with_findings(const Case& c) {
    return QStringLiteral("%1 (%2 findings)")
        .arg(QString::fromStdString(c.title), QString::number(c.findings_count));
}

void export_json_file(QWidget* page, FileChooser& chooser, Notifier& notifier, const QString& caption,
                      const QString& proposed_name, const QString& what,
                      const std::function<std::string()>& content) {
    const QString path =
        chooser.save_file_name(page, caption, proposed_name, QStringLiteral("JSON Files (*.json)"));
    if (path.isEmpty()) return;
    try {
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
