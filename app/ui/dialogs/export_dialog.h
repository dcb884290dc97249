#pragma once
// Modal dialog that chooses a report format (PDF, CSV or JSON) and the file
// to write. It only collects input: the caller runs the export.
#include <QDialog>
#include <string>
#include <utility>

#include "app/ui/dialogs/file_chooser.h"

class QComboBox;
class QLineEdit;

namespace tz {

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // The path field starts at, and returns to on every change of format,
    // "TALVEK_{safe title}.{ext}" in the reports directory.
    explicit ExportDialog(const std::string& default_title = "case", QWidget* parent = nullptr,
                          FileChooser& chooser = system_file_chooser());

    // The extension of the chosen format ("pdf", "csv" or "json") and the
    // path exactly as the path field holds it.
    std::pair<std::string, std::string> get_export_info() const;

private:
    std::string extension() const;
    void reset_path();
    void browse();

    FileChooser& chooser_;
    std::string default_title_;
    QComboBox* format_;
    QLineEdit* path_edit_;
};

}  // namespace tz
