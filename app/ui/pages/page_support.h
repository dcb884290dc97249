#pragma once
// Small pieces shared by the workspace pages that read the case database.
#include <QString>
#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace tz {

class FileChooser;
class Notifier;

// Reports a failed read of the case database; the page stays as it was.
void report_read_failure(QWidget* page, Notifier& notifier, const std::exception& error);

// Asks for a JSON file to save to (`caption`, proposing `proposed_name`,
// filter "JSON Files (*.json)"); on a choice writes the text that `content`
// makes there and reports information "Exported" / "Saved {what} to {path}",
// or critical "Export" / "Failed to export {what}: {error}". Cancel does
// nothing.
void export_json_file(QWidget* page, FileChooser& chooser, Notifier& notifier, const QString& caption,
                      const QString& proposed_name, const QString& what,
                      const std::function<std::string()>& content);

}  // namespace tz
