#pragma once
// Report Builder: pick a stored case, one of four formats (PDF, CSV, JSON
// dossier or STIX 2.1 bundle) and a destination file, and generate the report
// through the export service; or open the reports folder.
#include <QString>
#include <QWidget>
#include <string>

#include "app/services/case_service.h"
#include "app/services/export_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tz {

class PageHeader;

// Hands a folder to the desktop's file manager. The production form passes
// the path as a file URL to the desktop services: no shell, no command line,
// and it does not wait for the file manager.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    // False when the desktop could not open it.
    virtual bool open_folder(const QString& path) = 0;
};

FolderOpener& system_folder_opener();

class ReportBuilderPage : public QWidget {
    Q_OBJECT
public:
    // Reads and records exports in `db`, or the process-wide database when
    // none is given.
    explicit ReportBuilderPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr, UiSeams seams = {},
                               FileChooser& chooser = system_file_chooser(),
                               FolderOpener& folders = system_folder_opener());

    // Reloads the case list, selects the first case and resets the
    // destination to its default.
    void refresh();
    // The "Generate Report" action.
    void generate_report();

    // The format code of each format choice, in order.
    static const std::vector<std::string>& format_codes();

    PageHeader* header() const { return header_; }
    QComboBox* case_choice() const { return case_choice_; }
    QLabel* preview_label() const { return preview_; }
    QComboBox* format_choice() const { return format_choice_; }
    QLineEdit* path_field() const { return path_; }
    QPushButton* browse_button() const { return browse_; }
    QPushButton* generate_button() const { return generate_; }
    QPushButton* open_folder_button() const { return open_folder_; }

private:
    void on_case_changed();
    void set_default_destination();
    void browse();
    void open_reports_folder();
    const std::string& format_code() const;

    CaseService service_;
    ExportService exports_;
    UiSeams seams_;
    FileChooser& chooser_;
    FolderOpener& folders_;
    std::string current_title_ = "case";  // the chosen case's title, for the default file name
    PageHeader* header_ = nullptr;
    QComboBox* case_choice_ = nullptr;
    QLabel* preview_ = nullptr;
    QComboBox* format_choice_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* generate_ = nullptr;
    QPushButton* open_folder_ = nullptr;
};

}  // namespace tz
