/*
 * Lays out a static page of two cards: the product identity with its logo and website link, and a
 * statement of principles. Everything is built once in the constructor from constants and the
 * assets directory. The one interaction is the website link, which is passed to the opener in
 * seams_ instead of being opened by the label.
 */
#include "app/ui/pages/about_page.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/config/constants.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

namespace {

// The second code point, U+FE0F, is the variation selector that asks for the coloured emoji form
// of the shield.
const QString SHIELD = QStringLiteral("\U0001F6E1\uFE0F");

// Hands the same label back, so that creating, styling and adding it to a layout fit in one
// expression.
QLabel* styled(QLabel* label, const QString& style) {
    label->setStyleSheet(style);
    return label;
}

}  // namespace

AboutPage::AboutPage(QWidget* parent, UiSeams seams, const std::string& assets_dir)
    : QWidget(parent), seams_(seams) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(20);

    auto* identity = new QFrame(this);
    identity->setProperty("class", "card");
    auto* identity_row = new QHBoxLayout(identity);
    identity_row->setContentsMargins(24, 20, 24, 20);
    identity_row->setSpacing(20);

    logo_ = plain_label({}, identity);
    // QPixmap raises no error for a file it cannot load; it is simply null, and the test below
    // picks the emoji in that case.
    const QPixmap logo(QDir(QString::fromStdString(assets_dir)).filePath(QStringLiteral("icon.png")));
    if (logo.isNull()) {
        logo_->setText(SHIELD);
        logo_->setStyleSheet(QStringLiteral("font-size: 48px;"));
    } else {
        // The 80 by 80 box is an upper bound, since the aspect ratio is kept: a 160 by 80 image
        // becomes 80 by 40.
        logo_->setPixmap(logo.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    identity_row->addWidget(logo_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    column->addWidget(styled(plain_label(QString::fromUtf8(APP_NAME), identity),
                             QStringLiteral("font-size: 24px; font-weight: 700; color: %1;")
                                 .arg(QLatin1String(COLOR_ACCENT_PRIMARY))));
    column->addWidget(styled(plain_label(QString::fromUtf8(APP_SLOGAN), identity),
                             QStringLiteral("color: #8b949e; font-size: 13px;")));
    column->addWidget(
        styled(plain_label(QStringLiteral("Version %1 (Production Release)  |  Publisher: %2")
                               .arg(QString::fromUtf8(APP_VERSION), QString::fromUtf8(PUBLISHER)),
                           identity),
               QStringLiteral("color: #e6edf3; font-size: 12px; font-weight: 600;")));
    const QString website = QString::fromUtf8(WEBSITE_URL);
    website_ = new QLabel(identity);
    website_->setTextFormat(Qt::RichText);
    // With this off, a click emits linkActivated instead of starting the browser from the label.
    // Turning it on would bypass the page's opener.
    website_->setOpenExternalLinks(false);
    website_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The address goes into an HTML attribute and into visible text, so it is escaped for both; a
    // bare ampersand or quote could otherwise break the markup.
    website_->setText(QStringLiteral("Official Website: <a href=\"%1\" style=\"color: #58a6ff;\">%2</a>")
                          .arg(escape_html(website), escape_html(website)));
    // The opener is looked up at the click, so seams_.links must still be valid then. Passing the
    // page as context ends the connection when the page is destroyed.
    connect(website_, &QLabel::linkActivated, this,
            [this](const QString& link) { open_web_link(link, *seams_.links); });
    column->addWidget(website_);
    identity_row->addLayout(column);
    identity_row->addStretch();
    layout->addWidget(identity);

    auto* principles = new QFrame(this);
    principles->setProperty("class", "card");
    auto* principles_layout = new QVBoxLayout(principles);
    principles_layout->setSpacing(8);
    auto* section = plain_label(QStringLiteral("Brand Positioning & Ethical Principles"), principles);
    section->setProperty("class", "sectionTitle");
    principles_layout->addWidget(section);
    statement_ = new QLabel(principles);
    statement_->setTextFormat(Qt::RichText);
    statement_->setWordWrap(true);
    statement_->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 12px;"));
    // The text is parsed as HTML, so a literal ampersand has to be written as an entity, as in the
    // privacy heading.
    statement_->setText(QStringLiteral(
        "<p style=\"line-height: 150%;\">"
        "TALVEK ZUZAV is an open-source intelligence and public digital exposure desktop suite engineered "
        "for "
        "authorized security researchers, certified penetration testers, and academic investigators."
        "<br><br>"
        "<b>Non-Affiliation:</b> TALVEK is an independent cybersecurity initiative. It does NOT claim or "
        "imply "
        "affiliation with any government department, law enforcement agency, telecom operator, or "
        "proprietary data "
        "broker."
        "<br><br>"
        "<b>Privacy &amp; Confidentiality:</b> Investigations are stored strictly within local SQLite "
        "storage on "
        "your machine. No search targets, finding payloads, or cases are transmitted to TALVEK or third "
        "parties by "
        "default."
        "</p>"));
    principles_layout->addWidget(statement_);
    layout->addWidget(principles);
    layout->addStretch();
}

}  // namespace tz
