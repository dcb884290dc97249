/*
 * Builds the five-tab identity page and passes requests and the active case between its tabs,
 * which do the searching and storing themselves. Services the options leave out are created first,
 * and one identity service then backs both the overview and the username tab. The case id flows
 * down from set_active_case to four of the tabs. Overview launches and history loads come up as
 * signals, and the page answers them by choosing a tab and filling its input. Saved findings from
 * either search tab make the correlation tab reload.
 */
#include "app/ui/pages/identity_intelligence_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/services/entity_resolution_service.h"
#include "app/services/identity_service.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/identity_correlation_tab.h"
#include "app/ui/widgets/identity_email_tab.h"
#include "app/ui/widgets/identity_history_tab.h"
#include "app/ui/widgets/identity_overview_tab.h"
#include "app/ui/widgets/identity_tab_support.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

// The pane and the selected tab share one background colour, so the open tab looks joined to its
// content.
const char* const TAB_STYLE =
    "QTabWidget::pane { border: 1px solid #253248; border-radius: 8px; background-color: #0d111a; padding: 12px; }"
    "QTabBar::tab { background-color: #161d2d; color: #8b949e; padding: 10px 20px; border: 1px solid #253248; "
    "border-bottom: none; border-top-left-radius: 6px; border-top-right-radius: 6px; margin-right: 4px; "
    "font-weight: 600; font-size: 12px; }"
    "QTabBar::tab:selected { background-color: #0d111a; color: #00ff66; border-bottom: 2px solid #00ff66; }"
    "QTabBar::tab:hover:!selected { background-color: #1c2538; color: #f0f6fc; }";

const QString BADGE_IDLE_STYLE = QStringLiteral("color: #8b949e; font-weight: 600; font-size: 11px;");

}  // namespace

IdentityIntelligencePage::IdentityIntelligencePage(QWidget* parent, IdentityPageOptions options) : QWidget(parent) {
    // Held as a shared pointer because two tabs use it: the username tab directly and the overview
    // through its registry.
    auto identity = options.identity_service
                        ? options.identity_service
                        : std::make_shared<IdentityService>(options.database, options.network);
    auto email_provider = options.email_provider ? options.email_provider
                                                 : std::make_shared<const EmailFootprintProvider>(options.network);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(tokens::MARGIN_PAGE, 20, tokens::MARGIN_PAGE, 20);
    layout->setSpacing(14);

    // Header row: titles and the case badge.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    title_ = plain_label(QStringLiteral("Identity Intelligence"), this);
    title_->setProperty("class", QStringLiteral("pageTitle"));
    auto* subtitle = plain_label(QStringLiteral("Unified open-source identity analysis: multi-platform handles, "
                                                "email infrastructure, and analyst correlation."),
                                 this);
    subtitle->setProperty("class", QStringLiteral("pageSubtitle"));
    subtitle->setWordWrap(true);
    titles->addWidget(title_);
    titles->addWidget(subtitle);
    header->addLayout(titles, 3);
    auto* badge_frame = new QFrame(this);
    // The style below selects by this name. A bare QFrame selector would also match the labels
    // inside, since QLabel derives from QFrame, and would draw a border around each.
    badge_frame->setObjectName(QStringLiteral("caseBadge"));
    badge_frame->setStyleSheet(QStringLiteral("QFrame#caseBadge { background-color: #161d2d; border: 1px solid #253248; "
                                              "border-radius: 6px; padding: 6px 14px; }"));
    auto* badge_row = new QHBoxLayout(badge_frame);
    badge_row->setContentsMargins(0, 0, 0, 0);
    badge_row->addWidget(plain_label(QStringLiteral("📁"), badge_frame));
    badge_ = plain_label(QStringLiteral("Active Case: None"), badge_frame);  // case titles are analyst text
    badge_->setStyleSheet(BADGE_IDLE_STYLE);
    badge_row->addWidget(badge_);
    header->addWidget(badge_frame, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // Tabs.
    tabs_ = new QTabWidget(this);
    tabs_->setStyleSheet(QString::fromUtf8(TAB_STYLE));
    // The aliasing constructor points at the registry member but shares ownership of the whole
    // service, so the registry cannot disappear while the overview holds this pointer.
    overview_ = new IdentityOverviewTab(std::shared_ptr<const PlatformRegistry>(identity, &identity->registry), tabs_);
    username_ = new IdentityUsernameTab(identity, tabs_, options.seams, options.chooser, options.make_worker);
    email_ = new IdentityEmailTab(tabs_, options.seams, email_provider, options.database);
    correlation_ = new IdentityCorrelationTab(options.resolution_service
                                                  ? options.resolution_service
                                                  : std::make_shared<EntityResolutionService>(options.database),
                                              tabs_, options.seams);
    history_ = new IdentityHistoryTab(options.database, tabs_);
    // The tabs must be added in the order of the Tab enum, because the routing methods pass
    // USERNAME (1) and EMAIL (2) straight to setCurrentIndex.
    tabs_->addTab(overview_, QStringLiteral("Overview"));
    tabs_->addTab(username_, QStringLiteral("Username Search"));
    tabs_->addTab(email_, QStringLiteral("Email Intelligence"));
    tabs_->addTab(correlation_, QStringLiteral("Cross-Platform Correlation"));
    // Qt reads a single ampersand in a tab title as a shortcut marker, so it has to be made
    // literal to be seen.
    tabs_->addTab(history_, literal_ampersands(QStringLiteral("Evidence & History")));
    layout->addWidget(tabs_, 1);

    // The signal's third argument plays no part in choosing the tab and is dropped here.
    connect(overview_, &IdentityOverviewTab::start_investigation_requested, this,
            [this](const QString& identifier, const QString& type, const QString&) { route_launch(identifier, type); });
    connect(history_, &IdentityHistoryTab::load_identifier_requested, this, &IdentityIntelligencePage::route_load);
    // Saved findings can make new pairs: the correlation list reloads.
    connect(username_, &IdentityUsernameTab::findings_saved, correlation_, &IdentityCorrelationTab::refresh);
    connect(email_, &IdentityEmailTab::findings_saved, correlation_, &IdentityCorrelationTab::refresh);
}

IdentityIntelligencePage::~IdentityIntelligencePage() = default;

void IdentityIntelligencePage::refresh() {
    correlation_->refresh();
    history_->refresh();
}

void IdentityIntelligencePage::set_active_case(const QString& case_id, const QString& case_title) {
    // An empty id means no case and is stored as nullopt, while the tabs below get the empty
    // string itself.
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
    // With no title, an id such as "3f2a9c41-77b0" shows as "3f2a9c41"; a shorter id shows whole.
    active_case_title_ = !case_title.isEmpty() ? case_title : (!case_id.isEmpty() ? case_id.left(8) : QStringLiteral("None"));
    badge_->setText(QStringLiteral("Active Case: %1").arg(active_case_title_));
    // The colour follows the id, not the title: a title given without an id is shown in grey.
    badge_->setStyleSheet(active_case_id_ ? QStringLiteral("color: #00ff66; font-weight: 600;")
                                          : QStringLiteral("color: #8b949e;"));
    username_->set_active_case(case_id);
    email_->set_active_case(case_id);
    correlation_->set_active_case(case_id);
    history_->set_active_case(case_id);
}

// An explicit type comes before the look of the identifier: "@alice" typed "username" stays a
// username, while any other type with an "@" goes to the e-mail tab. That includes "both", so the
// "both" branch sees only identifiers without an "@".
void IdentityIntelligencePage::route_launch(const QString& identifier, const QString& type) {
    const bool at_sign = identifier.contains(QLatin1Char('@'));
    if (type == QLatin1String("email") || (at_sign && type != QLatin1String("username"))) {
        tabs_->setCurrentIndex(EMAIL);
        email_->set_email(identifier);
    } else if (type == QLatin1String("both")) {
        username_->set_username(identifier);
        tabs_->setCurrentIndex(USERNAME);
    } else {
        tabs_->setCurrentIndex(USERNAME);
        username_->set_username(identifier);
    }
}

// Here the "@" decides before the type does, and "email" matches in any letter case. The text goes
// directly into the tab's input field.
void IdentityIntelligencePage::route_load(const QString& identifier, const QString& type) {
    if (identifier.contains(QLatin1Char('@')) || type.compare(QLatin1String("email"), Qt::CaseInsensitive) == 0) {
        tabs_->setCurrentIndex(EMAIL);
        email_->email_input()->setText(identifier);
    } else {
        tabs_->setCurrentIndex(USERNAME);
        username_->input_field()->setText(identifier);
    }
}

}  // namespace tz
