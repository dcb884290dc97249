#pragma once
// Small pieces shared by the workspace pages that read the case database.
#include <QString>
#include <exception>
#include <functional>
#include <string>

class QComboBox;
class QWidget;

namespace tz {

class CaseService;
class FileChooser;
class Notifier;
struct Case;

// Reports a failed read of the case database; the page stays as it was.
void report_read_failure(QWidget* page, Notifier& notifier, const std::exception& error);

// Reloads a page's case selector from the stored cases: `first_entry`
// without a value, then each case as `label` gives it, its id as value. The
// case chosen before stays chosen while it is listed, else the first entry
// is; the selector's signals are blocked meanwhile. A failed read is reported
// as above and leaves the selector as it was; then the result is false.
bool reload_case_selector(QWidget* page, Notifier& notifier, CaseService& cases, QComboBox* selector,
                          const QString& first_entry, const std::function<QString(const Case&)>& label);
// "{title} ({findings_count} findings)", filled in one pass.
QString case_label_with_findings(const Case& c);

// Asks for a JSON file to save to (`caption`, proposing `proposed_name`,
// filter "JSON Files (*.json)"); on a choice writes the text that `content`
// makes there and reports information "Exported" / "Saved {what} to {path}",
// or critical "Export" / "Failed to export {what}: {error}". Cancel does
// nothing.
void export_json_file(QWidget* page, FileChooser& chooser, Notifier& notifier, const QString& caption,
                      const QString& proposed_name, const QString& what,
                      const std::function<std::string()>& content);

}  // namespace tz
