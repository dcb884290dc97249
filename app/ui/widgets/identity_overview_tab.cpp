/*
 * Builds a start page from fixed texts and the platform registry, and turns the launcher's input
 * into one signal. The constructor fills the directory and the first card from the registry once;
 * later changes reach only the other three cards, through update_metrics(). A launch runs from the
 * Enter key or the start button to start_investigation(), which checks the input and emits it. No
 * search runs here, so whoever receives the signal has to do the work and report the numbers back.
 */
#include "app/ui/widgets/identity_overview_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/providers/identity/registry.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/identity_tab_support.h"
#include "app/ui/widgets/stat_card.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Shown as rich text by disclaimer_frame, so a literal "<" or "&" added here would have to be
// escaped.
const char* const NOTICE =
    "<b>Ethical Standard:</b> The presence of an identical username across multiple independent online services "
    "proves only that the account exists. It does <b>NOT</b> prove that the accounts belong to the same person. "
    "Correlate with cryptographic proofs, email infrastructure, and explicit human confirmation before drawing "
    "conclusions.";

// Finds the tier by its text value in the registry's list of pairs. A tier that is not in the list
// counts as 0, so the card's subtitle can always be formed.
int tier_count(const PlatformRegistry& registry, OperationalTier tier) {
    for (const auto& [value, count] : registry.counts_by_tier()) {
        if (value == to_value(tier)) return count;
    }
    return 0;
}

}  // namespace

// A null registry is replaced by a default one before the body runs, so registry_ can be
// dereferenced everywhere without a check. The tab holds a share of it, which keeps the registry
// alive as long as the tab.
IdentityOverviewTab::IdentityOverviewTab(std::shared_ptr<const PlatformRegistry> registry, QWidget* parent)
    : QWidget(parent), registry_(registry ? std::move(registry) : std::make_shared<const PlatformRegistry>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(18);

    // Launcher.
    auto* launcher = new QFrame(this);
    launcher->setProperty("class", QStringLiteral("card"));
    auto* launcher_layout = new QVBoxLayout(launcher);
    launcher_layout->setContentsMargins(20, 18, 20, 18);
    launcher_layout->setSpacing(14);
    launcher_layout->addWidget(
        heading_label(QStringLiteral("Launch Identity Investigation"), 15, 700, tokens::TEXT_PRIMARY, launcher));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    identifier_input_ = new QLineEdit(launcher);
    identifier_input_->setPlaceholderText(
        QStringLiteral("Enter username handle (e.g. jdoe) or email address (e.g. jdoe@example.com)..."));
    type_combo_ = new QComboBox(launcher);
    // start_investigation() recognises these entries by the words "both" and "email" in their
    // text. A renamed entry that loses its word would be launched as a username.
    type_combo_->addItems({QStringLiteral("Username"), QStringLiteral("Email"), QStringLiteral("Both (Unified)")});
    category_combo_ = new QComboBox(launcher);
    // The chosen text is emitted word for word, "All Categories" included, so the receiver has to
    // know these exact labels.
    category_combo_->addItems({QStringLiteral("All Categories"), QStringLiteral("Developer Ecosystem"),
                               QStringLiteral("Package Registries"), QStringLiteral("AI & Data Science"),
                               QStringLiteral("Tech & Community"), QStringLiteral("Media & Publishing"),
                               QStringLiteral("Social & Messaging")});
    start_button_ = new QPushButton(QStringLiteral("Start Investigation"), launcher);
    start_button_->setProperty("class", QStringLiteral("primaryBtn"));
    start_button_->setCursor(Qt::PointingHandCursor);
    for (QWidget* w : std::initializer_list<QWidget*>{identifier_input_, type_combo_, category_combo_, start_button_}) {
        w->setFixedHeight(36);
    }
    row->addWidget(identifier_input_, 4);
    row->addWidget(type_combo_, 1);
    row->addWidget(category_combo_, 1);
    row->addWidget(start_button_, 1);
    launcher_layout->addLayout(row);
    layout->addWidget(launcher);

    layout->addWidget(disclaimer_frame(QString::fromUtf8(NOTICE),
                                       QStringLiteral("background-color: #161b22; border: 1px solid #30363d; "
                                                      "border-radius: 6px; padding: 10px 14px;"),
                                       QStringLiteral("color: #d29922; font-size: 12px; line-height: 1.4;"), this));

    // Cards.
    auto* grid = new QGridLayout();
    grid->setSpacing(14);
    const PlatformRegistry& reg = *registry_;
    // The order is fixed: update_metrics() addresses cards 1 to 3 by index and stat_cards() hands
    // the array out in this order. Card 0 shows the size of the registry and is not written again.
    // The other three start at "0" until the first numbers arrive.
    cards_ = {
        new StatCard(QStringLiteral("Configured Platforms"), QString::number(reg.count()),
                     QStringLiteral("%1 API, %2 Web, %3 Manual")
                         .arg(tier_count(reg, OperationalTier::DOCUMENTED_API))
                         .arg(tier_count(reg, OperationalTier::EXPERIMENTAL_HTML))
                         .arg(tier_count(reg, OperationalTier::MANUAL_LINK_ONLY)),
                     tokens::ACCENT_NEON, this),
        new StatCard(QStringLiteral("Confirmed Profiles"), QStringLiteral("0"),
                     QStringLiteral("Positively verified public accounts"), QStringLiteral("#3fb950"), this),
        new StatCard(QStringLiteral("Absent / Not Found"), QStringLiteral("0"),
                     QStringLiteral("Verified unallocated handles"), QStringLiteral("#8b949e"), this),
        new StatCard(QStringLiteral("Auth Required / Throttled"), QStringLiteral("0"),
                     QStringLiteral("Rate-limited or auth-walled endpoints"), QStringLiteral("#d29922"), this),
    };
    // One grid row, with the array index as the column, so the cards appear from left to right in
    // array order.
    for (int i = 0; i < static_cast<int>(cards_.size()); ++i) grid->addWidget(cards_[static_cast<std::size_t>(i)], 0, i);
    layout->addLayout(grid);

    // Directory.
    auto* directory_card = new QFrame(this);
    directory_card->setProperty("class", QStringLiteral("card"));
    auto* directory_layout = new QVBoxLayout(directory_card);
    directory_layout->setContentsMargins(18, 16, 18, 16);
    directory_layout->setSpacing(10);
    directory_layout->addWidget(heading_label(QStringLiteral("Platform Availability & Capability Directory"), 14, 700,
                                              tokens::TEXT_PRIMARY, directory_card));
    // -1 asks for no stretched column, because two columns are to share the spare width here and
    // make_result_table accepts only one. They are set to stretch right below.
    directory_ = make_result_table({QStringLiteral("Platform Name"), QStringLiteral("Category"),
                                    QStringLiteral("Operational Tier"), QStringLiteral("Documentation")},
                                   -1, directory_card);
    directory_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    directory_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    directory_->setMinimumHeight(240);
    const auto& adapters = reg.get_all_adapters();
    // The rows must exist before setItem is called, since an item set outside the table's range is
    // not shown.
    directory_->setRowCount(static_cast<int>(adapters.size()));
    for (int r = 0; r < static_cast<int>(adapters.size()); ++r) {
        const BasePlatformAdapter& a = *adapters[static_cast<std::size_t>(r)];
        // Row r belongs to adapter r. The cells hold copies of the texts taken now, so the table
        // does not follow later changes of an adapter.
        directory_->setItem(r, 0, coloured_item(qs(a.name()), Qt::white));
        directory_->setItem(r, 1, new QTableWidgetItem(qs(a.category())));
        directory_->setItem(r, 2, new QTableWidgetItem(qs(a.tier())));
        directory_->setItem(r, 3, coloured_item(qs(a.spec.documentation_url), Qt::cyan));
    }
    directory_layout->addWidget(directory_, 1);
    layout->addWidget(directory_card, 1);

    // Enter and the button share one slot, so both go through the same trimming and the same check
    // for empty input.
    connect(identifier_input_, &QLineEdit::returnPressed, this, &IdentityOverviewTab::start_investigation);
    connect(start_button_, &QPushButton::clicked, this, &IdentityOverviewTab::start_investigation);
}

IdentityOverviewTab::~IdentityOverviewTab() = default;

// Replaces the shown numbers and adds nothing up: calling it with 3, 5, 1 and then 4, 5, 1 leaves
// 4, 5 and 1. Callers pass totals.
void IdentityOverviewTab::update_metrics(int found, int not_found, int auth_or_throttled) {
    cards_[1]->set_value(QString::number(found));
    cards_[2]->set_value(QString::number(not_found));
    cards_[3]->set_value(QString::number(auth_or_throttled));
}

void IdentityOverviewTab::start_investigation() {
    const QString identifier = identifier_input_->text().trimmed();
    // Input of nothing but spaces ends here, without a signal or a message.
    if (identifier.isEmpty()) return;
    const QString chosen = type_combo_->currentText().toLower();
    // The label is matched in lower case: "Both (Unified)" gives "both" and "Email" gives "email".
    // Every other text, an empty one included, falls through to "username".
    const QString type = chosen.contains(QLatin1String("both"))    ? QStringLiteral("both")
                         : chosen.contains(QLatin1String("email")) ? QStringLiteral("email")
                                                                   : QStringLiteral("username");
    emit start_investigation_requested(identifier, type, category_combo_->currentText());
}

}  // namespace tz
