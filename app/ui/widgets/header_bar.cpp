/*
 * Builds a fixed-height bar with a target field, a button and a case indicator, and turns Return
 * or a click into one signal carrying the target text. Both triggers run request_analysis, so
 * blank input is filtered in a single place. The indicator does not follow the case on its own:
 * its text and colours change when set_active_case is called.
 */
#include "app/ui/widgets/header_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

// The four-argument arg() fills %1 to %4 in one pass, in the order font, text colour, background,
// border, so a value that itself contained a % mark would not be expanded again.
QString indicator_style(const char* color, const char* background, const char* border) {
    return QStringLiteral(
               "font-family: %1; font-size: 11px; font-weight: 700; letter-spacing: 0.5px; color: %2; "
               "background-color: %3; border: 1px solid %4; border-radius: 4px; padding: 5px 10px;")
        .arg(font_mono_short(), QLatin1String(color), QLatin1String(background),
             QLatin1String(border));
}

}  // namespace

HeaderBar::HeaderBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("headerBar"));
    setFixedHeight(64);
    auto* layout = new QHBoxLayout(this);
    // Of the 64 pixels of height, the 10-pixel margins at top and bottom leave at most 44 for the
    // controls.
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(12);

    target_input_ = new QLineEdit(this);
    target_input_->setPlaceholderText(
        QStringLiteral("Enter target (Domain, IP, URL, Username, or Email)..."));
    target_input_->setMinimumWidth(360);
    layout->addWidget(target_input_);

    analyze_button_ = new QPushButton(QStringLiteral("Investigate Target"), this);
    analyze_button_->setProperty("class", QStringLiteral("primaryBtn"));
    analyze_button_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(analyze_button_);
    layout->addStretch();

    case_indicator_ = plain_label({}, this);
    layout->addWidget(case_indicator_);
    // Called with the default empty title, so the indicator has its text and style before any case
    // is chosen.
    set_active_case();

    connect(target_input_, &QLineEdit::returnPressed, this, &HeaderBar::request_analysis);
    connect(analyze_button_, &QPushButton::clicked, this, &HeaderBar::request_analysis);
}

void HeaderBar::request_analysis() {
    const QString target = target_input_->text().trimmed();
    if (!target.isEmpty()) emit analyze_requested(target);
}

void HeaderBar::set_active_case(const QString& case_title) {
    if (case_title.isEmpty()) {
        case_indicator_->setText(QStringLiteral("[CASE: NONE (GLOBAL)]"));
        case_indicator_->setStyleSheet(indicator_style("#00f0ff", "#06111e", "#14324f"));
    } else {
        case_indicator_->setText(QStringLiteral("[ACTIVE CASE: %1]").arg(case_title.toUpper()));
        case_indicator_->setStyleSheet(indicator_style("#00ff9d", "#051a14", "#0d402b"));
    }
}

}  // namespace tz
