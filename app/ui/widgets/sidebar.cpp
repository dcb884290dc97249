/*
 * Builds a fixed-width column: a brand block on top and, below it, a scrolling list of checkable
 * page buttons made from NAV_ITEMS. The constructor runs both builders once; the navigation
 * builder fills buttons_ and groups_, and a button's position in buttons_ doubles as its page
 * index. A click leaves as page_selected, while set_active_page only moves the check mark, so an
 * owner can call it while handling that signal without starting a loop.
 */
#include "app/ui/widgets/sidebar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/constants.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

constexpr int LOGO_SIZE = 36;

// A label style in the short mono stack.
QString mono_style(const QString& size, const char* color, int weight, const char* letter_spacing = "0.5px") {
    // The three-string arg() fills %1 to %3 in one pass; each later call takes the lowest marker
    // left, so the weight lands in %4 and the spacing in %5. Reordering the calls would swap the
    // values.
    return QStringLiteral("font-family: %1; font-size: %2; color: %3; font-weight: %4; letter-spacing: %5;")
        .arg(font_mono_short(), size, QLatin1String(color))
        .arg(weight)
        .arg(QLatin1String(letter_spacing));
}

}  // namespace

Sidebar::Sidebar(QWidget* parent, const std::string& assets_dir) : QFrame(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_brand(assets_dir));
    layout->addWidget(build_navigation(), 1);
    // Needs build_navigation to have run, as front() on an empty vector is undefined. Checking
    // from code does not emit clicked, so no page_selected goes out here.
    buttons_.front()->setChecked(true);
}

QWidget* Sidebar::build_brand(const std::string& assets_dir) {
    auto* brand = new QFrame(this);
    brand->setObjectName(QStringLiteral("brandFrame"));
    brand->setFixedHeight(68);
    // The object name keeps the border to this frame: QLabel derives from QFrame, so a bare QFrame
    // rule would also underline the labels inside.
    brand->setStyleSheet(
        QStringLiteral("QFrame#brandFrame { background: transparent; border-bottom: 1px solid %1; }")
            .arg(QLatin1String(COLOR_BORDER)));
    auto* row = new QHBoxLayout(brand);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    logo_ = plain_label({}, brand);
    logo_->setFixedSize(LOGO_SIZE, LOGO_SIZE);
    logo_->setAlignment(Qt::AlignCenter);
    const QString icon_path = QString::fromStdString(assets_dir) + QStringLiteral("/icon.png");
    // A file that exists but cannot be decoded gives a null pixmap too, so it ends in the same
    // fallback as a missing one.
    const QPixmap icon = QFileInfo::exists(icon_path) ? QPixmap(icon_path) : QPixmap();
    if (!icon.isNull()) {
        logo_->setPixmap(icon.scaled(LOGO_SIZE, LOGO_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        logo_->setText(QStringLiteral("🛡️"));
    }
    row->addWidget(logo_);

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* name = plain_label(QString::fromUtf8(APP_NAME), brand);
    name->setStyleSheet(mono_style(QStringLiteral("13px"), "#00D68F", 800));
    auto* version = plain_label(QStringLiteral("v%1 PRO [CYBER]").arg(QLatin1String(APP_VERSION)), brand);
    version->setStyleSheet(mono_style(QStringLiteral("10px"), "#849B8D", 600));
    column->addWidget(name);
    column->addWidget(version);
    row->addLayout(column);
    row->addStretch();
    return brand;
}

QWidget* Sidebar::build_navigation() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(8, 12, 8, 12);
    list->setSpacing(4);
    const QString heading_style = mono_style(css_font_size(11.5), "#00D68F", 700, "1px") +
                                  QStringLiteral(" margin-top: 14px; margin-bottom: 4px; padding-left: 8px;");
    const char* previous_group = nullptr;
    for (const NavItem& item : NAV_ITEMS) {
        // Compares the text, since equal literals need not share an address. A heading appears
        // when the group differs from the row before, so rows of one group must be adjacent: rows
        // 0 and 1 share "// OVERVIEW", row 2 opens "// INTELLIGENCE".
        if (!previous_group || QLatin1String(previous_group) != QLatin1String(item.group)) {
            auto* heading = plain_label(QString::fromUtf8(item.group), content);
            heading->setStyleSheet(heading_style);
            list->addWidget(heading);
            groups_.push_back(heading);
            previous_group = item.group;
        }
        // A single "&" would underline the next letter as a mnemonic.
        auto* button = new QPushButton(
            QString::fromUtf8(item.label).replace(QLatin1Char('&'), QStringLiteral("&&")), content);
        button->setProperty("class", QStringLiteral("navBtn"));
        button->setCheckable(true);
        // Exclusive among the buttons that share the parent `content`: checking one unchecks the
        // others, and clicking the checked one leaves it checked.
        button->setAutoExclusive(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
                [this, index = item.index] { emit page_selected(index); });
        list->addWidget(button);
        // Rows are stored in index order, so row 5 becomes buttons_[5]; set_active_page relies on
        // this.
        buttons_.push_back(button);
    }
    list->addStretch();
    scroll->setWidget(content);
    return scroll;
}

void Sidebar::set_active_page(int index) {
    if (index < 0 || index >= NAV_PAGE_COUNT) return;
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
}

}  // namespace tz
