/*
 * Stacks a header row (title and coloured dot), a large value and a wrapped subtitle in one card.
 * The labels are kept as members so that the setters replace only their text; the accent colour is
 * written into the style sheets of the dot and the value at construction and does not change
 * afterwards. Every text goes through plain_label, so markup in it is shown as typed.
 */
#include "app/ui/widgets/stat_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/widgets/ui_safety.h"

namespace tz {

StatCard::StatCard(const QString& title, const QString& initial_value, const QString& subtitle,
                   const QString& accent_color, QWidget* parent)
    : QFrame(parent), accent_color_(accent_color) {
    setObjectName(QStringLiteral("statCard"));
    setProperty("class", "card");
    setMinimumHeight(tokens::HEIGHT_CARD_MIN);
    // The width takes a share of any spare room; the height may grow but does not go below the
    // size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(tokens::PADDING_CARD, 14, tokens::PADDING_CARD, 14);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    // The label holds the capitals themselves, so title_label()->text() differs from the `title`
    // passed in.
    title_ = plain_label(title.toUpper(), this);
    title_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 700; letter-spacing: 0.6px;")
            .arg(QLatin1String(tokens::TEXT_SECONDARY)));
    header->addWidget(title_);
    header->addStretch();
    auto* pip = plain_label(QStringLiteral("●"), this);
    pip->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(accent_color_));
    header->addWidget(pip);
    layout->addLayout(header);

    value_ = plain_label(initial_value, this);
    value_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 26px; font-weight: 700; line-height: 1.1;").arg(accent_color_));
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(value_);

    subtitle_ = plain_label(subtitle, this);
    subtitle_->setWordWrap(true);
    subtitle_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(QLatin1String(tokens::TEXT_MUTED)));
    layout->addWidget(subtitle_);
    // Takes up spare height, so the rows stay together at the top of a tall card.
    layout->addStretch();
}

void StatCard::set_value(const QString& value) { value_->setText(value); }

// Writes plain digits without group separators: 1234567 shows as "1234567".
void StatCard::set_value(long long value) { value_->setText(QString::number(value)); }

void StatCard::set_subtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

}  // namespace tz
