/*
 * Builds a modal form of four text fields, prefilled when an existing case is passed, and hands
 * the entries back as plain data. The save button runs save(), which either warns and leaves the
 * form open or accepts the dialog. After acceptance the caller reads the entries with get_data(),
 * which takes them from the widgets at that moment, so the dialog object must still exist then.
 */
#include "app/ui/dialogs/case_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/text_utils.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {
namespace {

// Blank checks and returned values both go through this helper, so a title that passes save()
// cannot come back empty from get_data().
std::string trimmed(const QString& text) { return strip(text.toStdString()); }

}  // namespace

CaseDialog::CaseDialog(const std::optional<Case>& existing_case, QWidget* parent, Notifier& notifier)
    : QDialog(parent), notifier_(notifier) {
    setWindowTitle(existing_case ? "Edit Investigation Case" : "New Investigation Case");
    setFixedSize(500, 420);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    title_edit_ = new QLineEdit(this);
    title_edit_->setObjectName("titleEdit");
    title_edit_->setPlaceholderText("e.g., Project Vanguard Infrastructure Audit");
    tags_edit_ = new QLineEdit(this);
    tags_edit_->setObjectName("tagsEdit");
    tags_edit_->setPlaceholderText("e.g., audit, external, production, pk-infrastructure");
    scope_edit_ = new QPlainTextEdit(this);
    scope_edit_->setObjectName("scopeEdit");
    scope_edit_->setPlaceholderText(
        "Document authorized research boundaries, engagement authorization, or compliance rules...");
    scope_edit_->setFixedHeight(70);
    description_edit_ = new QPlainTextEdit(this);
    description_edit_->setObjectName("descriptionEdit");
    description_edit_->setPlaceholderText("Background details and investigative goals...");
    description_edit_->setFixedHeight(80);

    layout->addWidget(plain_label("Case Title *", this));
    layout->addWidget(title_edit_);
    layout->addWidget(plain_label("Tags (comma-separated)", this));
    layout->addWidget(tags_edit_);
    layout->addWidget(plain_label("Authorized Scope / Compliance Notes", this));
    layout->addWidget(scope_edit_);
    layout->addWidget(plain_label("Description", this));
    layout->addWidget(description_edit_);

    if (existing_case) {
        title_edit_->setText(QString::fromStdString(existing_case->title));
        // The separator matches the split in get_data(): the tags audit and external show as
        // "audit, external" and come back as the same two, because the space after the comma is
        // stripped.
        tags_edit_->setText(QString::fromStdString(join(existing_case->tags, ", ")));
        scope_edit_->setPlainText(QString::fromStdString(existing_case->scope_notes));
        description_edit_->setPlainText(QString::fromStdString(existing_case->description));
    }

    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and so pushes both buttons to the right edge.
    buttons->addStretch();
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancelButton");
    auto* save_button = new QPushButton("Save Case", this);
    save_button->setObjectName("saveButton");
    save_button->setProperty("class", "primaryBtn");
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, &CaseDialog::save);
}

void CaseDialog::save() {
    // A title of nothing but spaces counts as missing. Returning before accept() keeps the dialog
    // open with the other entries intact.
    if (trimmed(title_edit_->text()).empty()) {
        notifier_.warning(this, "Validation Error", "Case title is required.");
        return;
    }
    accept();
}

CaseDialogData CaseDialog::get_data() const {
    CaseDialogData data;
    data.title = trimmed(title_edit_->text());
    // Blank pieces are dropped after stripping, so "audit,, external ," gives two tags, audit and
    // external, and an empty field gives none. Repeated tags are kept as typed.
    for (const std::string& piece : split(tags_edit_->text().toStdString(), ",")) {
        std::string tag = strip(piece);
        if (!tag.empty()) data.tags.push_back(std::move(tag));
    }
    data.scope_notes = trimmed(scope_edit_->toPlainText());
    data.description = trimmed(description_edit_->toPlainText());
    return data;
}

}  // namespace tz
