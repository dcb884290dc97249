/*
 * Lets the analyst pick a report format and a destination path, and returns both as strings. The
 * combo box index selects an entry of FORMATS, and its extension drives the proposed file name,
 * the filter of the file chooser and the returned format. Changing the format rebuilds the path
 * through reset_path(), while browsing replaces it with the chosen file.
 */
#include "app/ui/dialogs/export_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <exception>

#include "app/config/paths.h"
#include "app/services/export_service.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {
namespace {

struct FormatEntry {
    const char* label;
    const char* extension;
};

// The combo box is filled from this table in order and its index is used to look up the extension,
// so label and extension must stay in one entry.
constexpr std::array<FormatEntry, 3> FORMATS = {{
    {"PDF Intelligence Dossier (*.pdf)", "pdf"},
    {"CSV Spreadsheet Export (*.csv)", "csv"},
    {"JSON Structured Schema (*.json)", "json"},
}};

}  // namespace

ExportDialog::ExportDialog(const std::string& default_title, QWidget* parent, FileChooser& chooser)
    : QDialog(parent), chooser_(chooser), default_title_(default_title) {
    setWindowTitle("Export Investigation Report");
    setFixedSize(480, 240);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    format_ = new QComboBox(this);
    format_->setObjectName("formatCombo");
    for (const FormatEntry& f : FORMATS) format_->addItem(f.label);
    layout->addWidget(plain_label("Export Format:", this));
    layout->addWidget(format_);

    layout->addWidget(plain_label("Destination File:", this));
    auto* path_row = new QHBoxLayout;
    path_edit_ = new QLineEdit(this);
    path_edit_->setObjectName("pathEdit");
    auto* browse_button = new QPushButton("Browse...", this);
    browse_button->setObjectName("browseButton");
    path_row->addWidget(path_edit_);
    path_row->addWidget(browse_button);
    layout->addLayout(path_row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancelButton");
    auto* generate = new QPushButton("Generate Report", this);
    generate->setObjectName("generateButton");
    generate->setProperty("class", "primaryBtn");
    buttons->addWidget(cancel);
    buttons->addWidget(generate);
    layout->addLayout(buttons);

    // Called once by hand, since the combo box took its first index before the signal was
    // connected. It needs both format_ and path_edit_ to exist.
    reset_path();
    connect(format_, &QComboBox::currentIndexChanged, this, &ExportDialog::reset_path);
    connect(browse_button, &QPushButton::clicked, this, &ExportDialog::browse);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(generate, &QPushButton::clicked, this, &QDialog::accept);
}

std::string ExportDialog::extension() const {
    const int index = format_->currentIndex();
    // A combo box without a selection reports index -1, which would turn into a huge array index
    // when cast, so it falls back to the first entry, "pdf".
    return FORMATS[static_cast<std::size_t>(index < 0 ? 0 : index)].extension;
}

// A path that was typed or browsed to is replaced here, so the file ending follows the new format.
void ExportDialog::reset_path() {
    const std::string name = fit_file_name("TALVEK_", safe_file_title(default_title_, "report"), "." + extension());
    try {
        path_edit_->setText(QString::fromStdString(get_reports_dir() + "/" + name));
    } catch (const std::exception&) {
        // The reports folder cannot be made: no default, the analyst browses
        // to a folder of their own (an empty path fails the export).
        path_edit_->clear();
    }
}

void ExportDialog::browse() {
    const QString ext = QString::fromStdString(extension());
    const QString chosen = chooser_.save_file_name(this, "Save Intelligence Report", path_edit_->text(),
                                                   QString("%1 Files (*.%2)").arg(ext.toUpper(), ext));
    // Cancelling gives an empty text, and the path already in the field then stays.
    if (!chosen.isEmpty()) path_edit_->setText(chosen);
}

std::pair<std::string, std::string> ExportDialog::get_export_info() const {
    return {extension(), path_edit_->text().toStdString()};
}

}  // namespace tz
