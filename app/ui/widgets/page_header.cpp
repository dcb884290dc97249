/*
 * Lays out the top of a page: title, optional badge and description on the left, an optional
 * action button on the right. The constructor builds the rows and passes a non-empty badge to
 * set_badge, which can be called again later to change or hide it. The badge label is made only
 * when first needed.
 */
#include "app/ui/widgets/page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString badge_style() {
    return QStringLiteral(
               "background-color: #07190f; color: #00ff9d; font-family: %1; font-size: %2; "
               "font-weight: 700; border-radius: 4px; padding: 2px 8px; border: 1px solid #143d26;")
        .arg(font_mono_short(), css_font_size(10.5));
}

}  // namespace

PageHeader::PageHeader(const QString& title, const QString& description, const QString& action_button_text,
                       std::function<void()> on_action_clicked, const QString& badge, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(16);

    auto* text_block = new QVBoxLayout();
    text_block->setSpacing(3);

    title_row_ = new QHBoxLayout();
    title_row_->setSpacing(10);
    title_ = plain_label(title, this);
    title_->setProperty("class", "pageTitle");
    title_row_->addWidget(title_);
    title_row_->addStretch();
    text_block->addLayout(title_row_);
    // Must follow the filling of title_row_, since set_badge inserts at index 1 of that row.
    if (!badge.isEmpty()) set_badge(badge);

    description_ = plain_label(description, this);
    description_->setProperty("class", "pageSubtitle");
    description_->setWordWrap(true);
    text_block->addWidget(description_);

    layout->addLayout(text_block, 1);

    // A text without a callback, or a callback without a text, gives no button.
    if (!action_button_text.isEmpty() && on_action_clicked) {
        action_ = new QPushButton(action_button_text, this);
        action_->setProperty("class", "primaryBtn");
        action_->setCursor(Qt::PointingHandCursor);
        connect(action_, &QPushButton::clicked, this,
                [callback = std::move(on_action_clicked)] { callback(); });
        layout->addWidget(action_, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void PageHeader::set_badge(const QString& text) {
    if (text.isEmpty()) {
        if (badge_) badge_->hide();
        return;
    }
    if (!badge_) {
        badge_ = plain_label({}, this);
        badge_->setStyleSheet(badge_style());
        // Index 0 is the title and 1 the stretch, so the badge lands beside the title and pushes
        // the stretch to 2.
        title_row_->insertWidget(1, badge_);
    }
    badge_->setText(text.toUpper());
    // Needed when an earlier empty text hid the label, which is kept and reused.
    badge_->show();
}

}  // namespace tz
