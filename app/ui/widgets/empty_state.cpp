#include "app/ui/widgets/empty_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

EmptyStateWidget::EmptyStateWidget(const QString& title, const QString& description,
                                   const QString& action_button_text, std::function<void()> on_action_clicked,
                                   QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_StyledBackground, true);
    // The panel look belongs to this widget alone: a rule that reached the
    // children would override the button's primaryBtn variant.
    setStyleSheet(
        QStringLiteral("tz--EmptyStateWidget { background-color: %1; border: 1px dashed %2; border-radius: %3px; }")
            .arg(QLatin1String(tokens::SURFACE_PANEL), QLatin1String(tokens::BORDER_SUBTLE))
            .arg(tokens::RADIUS_CARD));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 36, 32, 36);
    layout->setSpacing(12);
    // Centred: each item across, the block between two stretches down (a
    // centred layout would shrink to its preferred width, and the wrapped
    // description with it).
    layout->addStretch();

    auto* glyph = plain_label(QStringLiteral("[- - -]"), this);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: 700; font-family: %2;")
            .arg(QLatin1String(tokens::TEXT_MUTED), font_mono()));
    layout->addWidget(glyph, 0, Qt::AlignHCenter);

    title_ = plain_label(title, this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 600;")
                              .arg(QLatin1String(tokens::TEXT_PRIMARY)));
    layout->addWidget(title_, 0, Qt::AlignHCenter);

    description_ = plain_label(description, this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setMaximumWidth(460);
    description_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; line-height: 1.4;")
                                    .arg(QLatin1String(tokens::TEXT_SECONDARY)));
    // The whole width up to 460px, centred between two stretches (a centred
    // item would be laid out at the wrapped label's narrow preferred width).
    auto* description_row = new QHBoxLayout();
    description_row->addStretch();
    description_row->addWidget(description_, 1);
    description_row->addStretch();
    layout->addLayout(description_row);

    if (!action_button_text.isEmpty() && on_action_clicked) {
        action_ = new QPushButton(action_button_text, this);
        action_->setProperty("class", "primaryBtn");
        action_->setCursor(Qt::PointingHandCursor);
        connect(action_, &QPushButton::clicked, this,
                [callback = std::move(on_action_clicked)] { callback(); });
        layout->addWidget(action_, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

void EmptyStateWidget::set_content(const QString& title, const QString& description) {
    title_->setText(title);
    description_->setText(description);
}

}  // namespace tz
