/*
 * Builds a form that turns one stored case into a report file. The chosen case fills a preview
 * line and, together with the chosen format, a default path; generating reads the case, its
 * findings and its relationships afresh and passes them to the export service. Each real entry in
 * the case list carries the case id as item data, and an entry without data means there is no
 * case, which is tested before a preview, a default path or a report is made. Errors from database
 * reads and from the export are caught here and shown through the notifier.
 */
#include "app/ui/pages/report_builder_page.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "app/config/paths.h"
#include "app/core/text_utils.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

class DesktopFolderOpener final : public FolderOpener {
public:
    bool open_folder(const QString& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

struct FormatChoice {
    const char* text;
    const char* code;
};

// The order ties the format list to format_codes(): both are filled by walking this table, so
// index 1 is the CSV line in one and "csv" in the other. format_code() falls back to index 0, so
// the first entry is also the fallback format.
const FormatChoice FORMATS[] = {
    {"PDF Intelligence Dossier (Official Layout with Executive Summary)", "pdf"},
    {"CSV Spreadsheet (Formula-Safe / CWE-1236 Protected)", "csv"},
    {"JSON Structured Data (Schema v1.0.0)", "json"},
    {"OASIS STIX 2.1 Threat Intelligence Bundle (JSON)", "stix"},
};

const QString FAILED = QStringLiteral("Failed to generate report.");

}  // namespace

// The opener is made on the first call and lives until the program ends. Pages keep only a
// reference to it, so any opener passed in its place must outlive the page.
FolderOpener& system_folder_opener() {
    static DesktopFolderOpener opener;
    return opener;
}

// Built once from FORMATS and then shared. format_code() hands out references into this vector,
// which stay valid because it is never changed after this.
const std::vector<std::string>& ReportBuilderPage::format_codes() {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> out;
        for (const FormatChoice& format : FORMATS) out.emplace_back(format.code);
        return out;
    }();
    return codes;
}

ReportBuilderPage::ReportBuilderPage(QWidget* parent, DatabaseManager* db, UiSeams seams,
                                     FileChooser& chooser, FolderOpener& folders)
    : QWidget(parent), service_(db), exports_(db), seams_(seams), chooser_(chooser), folders_(folders) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);

    header_ = new PageHeader(
        QStringLiteral("Report Builder & Export Engine"),
        QStringLiteral(
            "Generate publication-ready PDF dossiers, formula-safe CSV spreadsheets, and versioned JSON "
            "schemas."),
        {}, {}, QStringLiteral("REPORTING"), this);
    layout->addWidget(header_);

    auto* card = new QFrame(this);
    card->setProperty("class", "card");
    auto* form = new QVBoxLayout(card);
    form->setSpacing(14);

    form->addWidget(plain_label(QStringLiteral("Select Investigation Case:"), card));
    case_choice_ = new QComboBox(card);
    form->addWidget(case_choice_);
    preview_ = plain_label(QStringLiteral("Select a case to view evidence counts."), card);
    preview_->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 12px;"));
    preview_->setWordWrap(true);
    form->addWidget(preview_);

    form->addWidget(plain_label(QStringLiteral("Choose Export Format:"), card));
    format_choice_ = new QComboBox(card);
    // The first item added makes the combo box change its index from -1 to 0. The signals are
    // connected further down, so this does not reach set_default_destination() while path_ is
    // still null.
    for (const FormatChoice& format : FORMATS) format_choice_->addItem(QString::fromUtf8(format.text));
    form->addWidget(format_choice_);

    form->addWidget(plain_label(QStringLiteral("Destination File Path:"), card));
    auto* path_row = new QHBoxLayout();
    path_ = new QLineEdit(card);
    path_row->addWidget(path_, 1);
    browse_ = new QPushButton(QStringLiteral("Browse..."), card);
    path_row->addWidget(browse_);
    form->addLayout(path_row);

    auto* actions = new QHBoxLayout();
    generate_ = new QPushButton(QStringLiteral("Generate Report"), card);
    generate_->setProperty("class", "primaryBtn");
    generate_->setFixedHeight(36);
    actions->addWidget(generate_);
    open_folder_ = new QPushButton(QStringLiteral("Open Reports Folder"), card);
    open_folder_->setFixedHeight(36);
    actions->addWidget(open_folder_);
    actions->addStretch();
    form->addLayout(actions);

    layout->addWidget(card);
    layout->addStretch();

    connect(case_choice_, &QComboBox::currentIndexChanged, this, [this] { on_case_changed(); });
    connect(format_choice_, &QComboBox::currentIndexChanged, this, [this] { set_default_destination(); });
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    connect(generate_, &QPushButton::clicked, this, [this] { generate_report(); });
    connect(open_folder_, &QPushButton::clicked, this, [this] { open_reports_folder(); });

    // Comes last because it writes to the case list, the preview, the path field and the generate
    // button, all of which must exist by now.
    refresh();
}

void ReportBuilderPage::refresh() {
    std::vector<Case> cases;
    try {
        // The list is read before any widget is touched, so a failed read leaves the earlier
        // entries and selection in place.
        cases = service_.list_cases();
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    {
        // Clearing and refilling would fire currentIndexChanged for states in between. The signal
        // is held back for this block, and on_case_changed() is called once below, which also
        // covers the case where the index ends up at 0 as it was before.
        const QSignalBlocker blocker(case_choice_);
        case_choice_->clear();
        if (cases.empty()) {
            // The placeholder is added without item data, so currentData() is invalid for it; that
            // is how the rest of the page tells it from a case.
            case_choice_->addItem(QStringLiteral("No saved cases found (Create a case first)"));
        }
        for (const Case& c : cases) {
            case_choice_->addItem(
                QStringLiteral("%1 (%2 findings)").arg(qs(c.title), QString::number(c.findings_count)),
                qs(c.id));
        }
        case_choice_->setCurrentIndex(0);
    }
    generate_->setEnabled(!cases.empty());
    on_case_changed();
}

// Reads the case again by its id, shows its counts and tags, and keeps its title for the file
// name. With no case selected it stops early, leaving the path field as it is.
void ReportBuilderPage::on_case_changed() {
    const QVariant id = case_choice_->currentData();
    if (!id.isValid()) {
        preview_->setText(QStringLiteral("No case selected."));
        return;
    }
    std::optional<Case> c;
    try {
        c = service_.get_case(id.toString().toStdString());
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
    }
    if (c) {
        preview_->setText(QStringLiteral("Case ID: %1 | Findings: %2 | Tags: %3")
                              .arg(qs(c->id), QString::number(c->findings_count),
                                   c->tags.empty() ? QStringLiteral("None") : qs(join(c->tags, ", "))));
    }
    // If the case no longer exists or the read failed, the title becomes "case", so a default path
    // can still be formed.
    current_title_ = c ? c->title : "case";
    set_default_destination();
}

const std::string& ReportBuilderPage::format_code() const {
    // An index of -1, meaning no selection, is raised to 0 and so gives "pdf". Without this the
    // cast would turn -1 into a huge index and at() would throw.
    return format_codes().at(static_cast<std::size_t>(std::max(format_choice_->currentIndex(), 0)));
}

// Runs on a change of case or format and replaces whatever the path field holds, including a path
// picked with browse().
void ReportBuilderPage::set_default_destination() {
    if (!case_choice_->currentData().isValid()) return;
    const std::string& code = format_code();
    const std::string slug = safe_file_title(current_title_, "");
    // Every format defaults into the reports folder, which "Open Reports
    // Folder" shows (a bare file name would land in the working directory).
    const std::string name = code == "stix" ? fit_file_name("TALVEK_", slug, "_STIX21.json")
                                            : fit_file_name("TALVEK_", slug, "_Dossier." + code);
    try {
        path_->setText(qs(get_reports_dir() + "/" + name));
    } catch (const std::exception& error) {
        seams_.notifier->critical(
            this, QStringLiteral("Error"),
            QStringLiteral("Could not create the reports folder:\n") + QString::fromUtf8(error.what()));
    }
}

void ReportBuilderPage::browse() {
    const QString ext = qs(format_code());
    const QString chosen =
        chooser_.save_file_name(this, QStringLiteral("Save Intelligence Report"), path_->text(),
                                QStringLiteral("%1 Files (*.%2)").arg(ext.toUpper(), ext));
    if (!chosen.isEmpty()) path_->setText(chosen);
}

// Ends in one notifier message on each path: no case, no findings, success, or the general failure
// text, which an empty destination, an exception and a missing output file share.
void ReportBuilderPage::generate_report() {
    const QVariant id = case_choice_->currentData();
    // Also true when the list holds nothing at all, which is the state a failed first load leaves
    // behind with the button still enabled.
    if (!id.isValid()) {
        seams_.notifier->warning(this, QStringLiteral("No Case"),
                                 QStringLiteral("Please select a valid investigation case."));
        return;
    }
    try {
        const std::optional<Case> c = service_.get_case(id.toString().toStdString());
        // A case deleted since the list was loaded gives an empty vector and takes the "No
        // Findings" exit. Past that check there are findings, so c must hold a value and can be
        // dereferenced below.
        const std::vector<Finding> findings =
            c ? service_.get_findings_for_case(c->id) : std::vector<Finding>{};
        if (findings.empty()) {
            seams_.notifier->information(this, QStringLiteral("No Findings"),
                                         QStringLiteral("This case has no recorded findings to export."));
            return;
        }
        // An empty destination would make the export service choose a name of
        // its own; the analyst asked for a file here, so it is refused.
        const std::string path = strip(path_->text().toStdString());
        if (path.empty()) {
            seams_.notifier->critical(this, QStringLiteral("Error"), FAILED);
            return;
        }
        const std::vector<Relationship> relationships = service_.get_relationships_for_case(c->id);
        const std::optional<std::string> written =
            exports_.export_case(*c, findings, format_code(), path, relationships);
        // A returned path alone does not count as success; the file must also be there on disk.
        // Otherwise control falls through to the failure message at the end.
        if (written && QFileInfo::exists(qs(*written))) {
            seams_.notifier->information(this, QStringLiteral("Report Generated"),
                                         QStringLiteral("Successfully generated report:\n\n") + qs(*written));
            return;
        }
    } catch (const std::exception&) {
        // Reported below; the writers and the export service log the cause.
    }
    seams_.notifier->critical(this, QStringLiteral("Error"), FAILED);
}

void ReportBuilderPage::open_reports_folder() {
    QString folder;
    try {
        // Finding the folder and opening it fail in different ways: the first throws, the second
        // returns false. Each has its own message, and the second adds the path so the user can go
        // there by hand.
        folder = qs(get_reports_dir());
    } catch (const std::exception& error) {
        seams_.notifier->critical(
            this, QStringLiteral("Error"),
            QStringLiteral("Could not create the reports folder:\n") + QString::fromUtf8(error.what()));
        return;
    }
    if (!folders_.open_folder(folder)) {
        seams_.notifier->critical(this, QStringLiteral("Error"),
                                  QStringLiteral("Could not open the reports folder:\n") + folder);
    }
}

}  // namespace tz
