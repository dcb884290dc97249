/*
 * Builds the landing page and fills it from the case service: four totals, a table of recent cases
 * and a column of workbench buttons. The constructor creates the widgets once and ends with
 * refresh(), which reads the statistics and the case list and hands a shortened list to
 * show_recent(). Calling refresh() again updates the same widgets in place. The page opens nothing
 * itself: its buttons emit navigate_to_page with a page number or open_case_requested with a case
 * id, and the receiver acts on them.
 */
#include "app/ui/pages/dashboard_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/core/text_utils.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/stat_card.h"
#include "app/ui/widgets/table_cells.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

struct CardSpec {
    const char* title;
    const char* subtitle;
    // Must stay plain ASCII, since it is converted with fromLatin1 while the title and subtitle go
    // through fromUtf8.
    const char* accent;
};

// The order is fixed by refresh(), which writes cases, findings, relationships and reports to
// cards 0 to 3; moving an entry here without changing refresh() puts a total under the wrong
// title.
constexpr std::array<CardSpec, 4> CARDS{{
    {"Saved Cases", "Persistent local investigation dossiers", tokens::ACCENT_NEON},
    {"Recorded Findings", "Verified technical evidence & attributes", "#58a6ff"},
    {"Graph Relationships", "Cryptographic & protocol entity edges", "#bc8cff"},
    {"Generated Reports", "Exported PDF, CSV, and JSON dossiers", "#39d353"},
}};

struct Workbench {
    const char* label;
    const char* tooltip;
    // Emitted unchanged through navigate_to_page, so it has to agree with the page numbering used
    // by the receiver of that signal.
    int index;
};

// Buttons appear in this order. The numbers run from 2 to 6 and then from 11 to 14, so a position
// in this array can't stand in for the page number.
constexpr std::array<Workbench, 9> WORKBENCHES{{
    {"Identity Intelligence", "Multi-platform handles, email exposure, and analyst correlation", 2},
    {"Advanced Search", "Multi-engine keyword syntax, threat indicators, and registries", 3},
    {"GitHub Intelligence", "Deep source code, commit history, and repo explorer", 4},
    {"Domain & DNS Explorer", "Inspect DNS records, DNSSEC flags, and RDAP registration", 5},
    {"IP Address & ASN Routing", "Classify public vs private subnets and inspect BGP prefixes", 6},
    {"Investigation Graph (AKGW)", "Topology routing and degree centrality computed by the graph library",
     11},
    {"Entity Resolution (EERE)", "Cryptographic linkage matching & human review", 12},
    {"Document Extractor (UDEE)", "Safe local file entity parsing with SHA-256 custody", 13},
    {"Temporal Diff (TICE)", "Track multi-run infrastructure drift and state changes", 14},
}};

constexpr int RECENT_CASES = 6;
constexpr int NEW_INVESTIGATION_PAGE = 1;
constexpr int SAVED_CASES_PAGE = 15;

// Returns the frame and hands its layout back through the reference parameter, so callers can add
// content directly. The frame owns the layout.
QFrame* card_frame(QWidget* parent, int spacing, QVBoxLayout*& layout) {
    auto* frame = new QFrame(parent);
    frame->setProperty("class", "card");
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(spacing);
    return frame;
}

QLabel* section_title(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setProperty("class", "sectionTitle");
    return label;
}

}  // namespace

DashboardPage::DashboardPage(QWidget* parent, DatabaseManager* db, UiSeams seams)
    : QWidget(parent), service_(db), seams_(seams) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content is resized to the viewport's width, so the page scrolls only vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(tokens::MARGIN_PAGE, 24, tokens::MARGIN_PAGE, 24);
    layout->setSpacing(20);

    header_ = new PageHeader(
        QStringLiteral("Intelligence Operations Dashboard"),
        QStringLiteral(
            "Operational telemetry, case dossiers, and verified evidence stored strictly in local SQLite."),
        QStringLiteral("+ Start New Investigation"),
        [this] { emit navigate_to_page(NEW_INVESTIGATION_PAGE); }, {}, content);
    layout->addWidget(header_);

    auto* grid = new QGridLayout();
    grid->setSpacing(14);
    // The index serves as both card slot and grid column, which puts all four cards side by side
    // in row 0. They show "0" until refresh() has read the totals.
    for (std::size_t i = 0; i < CARDS.size(); ++i) {
        cards_[i] =
            new StatCard(QString::fromUtf8(CARDS[i].title), QStringLiteral("0"),
                         QString::fromUtf8(CARDS[i].subtitle), QString::fromLatin1(CARDS[i].accent), content);
        grid->addWidget(cards_[i], 0, static_cast<int>(i));
    }
    layout->addLayout(grid);

    auto* row = new QHBoxLayout();
    row->setSpacing(18);

    QVBoxLayout* recent_layout = nullptr;
    QFrame* recent_card = card_frame(content, 12, recent_layout);
    auto* heading = new QHBoxLayout();
    heading->addWidget(section_title(QStringLiteral("Recent Investigation Cases"), recent_card));
    heading->addStretch();
    view_all_ = new QPushButton(QStringLiteral("View All Cases"), recent_card);
    connect(view_all_, &QPushButton::clicked, this, [this] { emit navigate_to_page(SAVED_CASES_PAGE); });
    heading->addWidget(view_all_);
    recent_layout->addLayout(heading);

    recent_ = new QTableWidget(0, 4, recent_card);
    recent_->setHorizontalHeaderLabels({QStringLiteral("Case Title"), QStringLiteral("Observations"),
                                        QStringLiteral("Last Modified"), QStringLiteral("Action")});
    QHeaderView* columns = recent_->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    // Columns 1 to 3 take just the width they need, leaving the rest to the case title in column
    // 0.
    for (int column = 1; column < 4; ++column)
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    recent_->verticalHeader()->setVisible(false);
    recent_->setAlternatingRowColors(true);
    recent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recent_->setSelectionBehavior(QAbstractItemView::SelectRows);
    recent_->setMinimumHeight(180);
    recent_layout->addWidget(recent_);

    // Shares the card with the table; show_recent() shows one and hides the other. Its button only
    // navigates to the same page as "View All Cases" and creates no case here.
    empty_ = new EmptyStateWidget(
        QStringLiteral("No Saved Investigation Cases"),
        QStringLiteral("Create your first case dossier or launch an investigation to link findings into a "
                       "structured case."),
        QStringLiteral("Create First Case"), [this] { emit navigate_to_page(SAVED_CASES_PAGE); },
        recent_card);
    recent_layout->addWidget(empty_);
    row->addWidget(recent_card, 3);

    QVBoxLayout* bench_layout = nullptr;
    QFrame* bench_card = card_frame(content, 10, bench_layout);
    bench_layout->addWidget(section_title(QStringLiteral("Intelligence Workbenches"), bench_card));
    for (const Workbench& bench : WORKBENCHES) {
        // "&" doubled: shown as itself, not taken as a keyboard mnemonic.
        auto* button = new QPushButton(QString::fromUtf8(bench.label).replace('&', QStringLiteral("&&")), bench_card);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QString::fromUtf8(bench.tooltip));
        // Captured by value, so each button keeps its own page number after the loop has moved on.
        const int index = bench.index;
        connect(button, &QPushButton::clicked, this, [this, index] { emit navigate_to_page(index); });
        bench_layout->addWidget(button);
        workbenches_.push_back(button);
    }
    bench_layout->addStretch();
    row->addWidget(bench_card, 2);

    layout->addLayout(row);
    layout->addStretch();
    scroll->setWidget(content);

    // Has to come last, because it writes to the cards, the table and the empty state created
    // above.
    refresh();
}

void DashboardPage::refresh() {
    GlobalStats stats;
    std::vector<Case> cases;
    // Both reads finish before any widget is touched. If either throws, the failure is reported
    // and the page keeps what it showed before, rather than new totals beside an old case list.
    try {
        stats = service_.get_stats();
        cases = service_.list_cases();
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    cards_[0]->set_value(stats.cases);
    cards_[1]->set_value(stats.findings);
    cards_[2]->set_value(stats.relationships);
    cards_[3]->set_value(stats.reports);
    // Keeps the first six cases in the order list_cases() returned them; no sorting happens here.
    // With nine cases the table has six rows, while the first card still shows the total from the
    // statistics.
    if (cases.size() > RECENT_CASES) cases.resize(RECENT_CASES);
    show_recent(cases);
}

void DashboardPage::show_recent(const std::vector<Case>& cases) {
    // Dropping to zero rows discards the previous items and button cells, so each call builds the
    // table from blank rows.
    recent_->setRowCount(0);
    recent_->setVisible(!cases.empty());
    empty_->setVisible(cases.empty());
    recent_->setRowCount(static_cast<int>(cases.size()));
    for (int row = 0; row < static_cast<int>(cases.size()); ++row) {
        const Case& c = cases[static_cast<std::size_t>(row)];
        recent_->setItem(row, 0, new QTableWidgetItem(qs(c.title)));
        recent_->setItem(row, 1, new QTableWidgetItem(QStringLiteral("%1 items").arg(c.findings_count)));
        // For a timestamp in ISO 8601 form, ten characters are exactly the date, as in 2024-05-01.
        recent_->setItem(row, 2, new QTableWidgetItem(qs(cp_left(c.updated_at, 10))));
        auto* cell = new QWidget(recent_);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(4, 0, 4, 0);
        auto* open = new QPushButton(QStringLiteral("Open Case"), cell);
        make_compact(open, 26);
        cell_layout->addWidget(open);
        // The click handler needs its own copy of the id: the case list is a local of refresh()
        // and is gone by the time a button is pressed.
        const QString id = qs(c.id);
        connect(open, &QPushButton::clicked, this, [this, id] { emit open_case_requested(id); });
        set_cell_widget(recent_, row, 3, cell);
    }
    set_text_tooltips(recent_);
}

}  // namespace tz
