/*
 * Builds a page from a header, a compliance notice and a seven-column table, and fills the table
 * from SourceRegistry. The constructor lays the widgets out from top to bottom and calls
 * populate_sources() last, because that method writes into table_, which has to exist by then.
 * Data flows one way, from the registry's records through a row of strings into table items;
 * editing is switched off and nothing is written back.
 */
#include "app/ui/pages/data_sources_page.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/providers/pakistan_registry.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/table_cells.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

// The order here is the order on screen. The header labels in the constructor and the cells array
// in populate_sources() are matched by position, so a new column has to go to the same place in
// all three. COLUMN_COUNT stays last so that it equals the number of columns.
enum Column { NAME, SCOPE, CATEGORY, ACCESS, STATUS, VERIFIED, TERMS, COLUMN_COUNT };

}  // namespace

DataSourcesPage::DataSourcesPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);

    layout->addWidget(new PageHeader(
        QStringLiteral("Verified Data Sources & Registry Directory"),
        QStringLiteral(
            "Official inventory of lawful, public intelligence providers, usage terms, and regional scopes."),
        {}, {}, QStringLiteral("REGISTRY"), this));

    auto* notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("complianceNotice"));
    // The selector names this one frame by its object name. QLabel derives from QFrame, so a plain
    // QFrame rule would also draw the border and padding around the two labels inside.
    notice->setStyleSheet(QStringLiteral(
        "QFrame#complianceNotice { background-color: #161b22; border: 1px solid #30363d; border-radius: 6px; "
        "padding: 10px; }"));
    auto* notice_layout = new QVBoxLayout(notice);
    auto* notice_title =
        plain_label(QStringLiteral("\U0001F6E1\uFE0F Legal Compliance & Verification Standards"), notice);
    notice_title->setStyleSheet(QStringLiteral("color: #00ff66; font-size: 12px; font-weight: 700;"));
    auto* notice_text = plain_label(
        QStringLiteral(
            "TALVEK ZUZAV strictly integrates lawful, public, or officially authorized data interfaces. "
            "It does not ingest stolen datasets, bypass authentication barriers, or interface with "
            "leaked CNIC/telecom records. All providers listed below are continuously monitored for "
            "availability and protocol compliance."),
        notice);
    notice_text->setWordWrap(true);
    notice_text->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 11px;"));
    notice_layout->addWidget(notice_title);
    notice_layout->addWidget(notice_text);
    layout->addWidget(notice);

    table_ = new QTableWidget(0, COLUMN_COUNT, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Source Provider"), QStringLiteral("Geographic Scope"),
                                       QStringLiteral("Category"), QStringLiteral("Access Method"),
                                       QStringLiteral("Status"), QStringLiteral("Last Verified"),
                                       QStringLiteral("Usage Terms & Limitations")});
    table_->verticalHeader()->setVisible(false);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* header = table_->horizontalHeader();
    // The user can drag these four; STATUS and VERIFIED follow their contents, and TERMS takes the
    // width that is left.
    for (int column : {NAME, SCOPE, CATEGORY, ACCESS})
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    header->setSectionResizeMode(STATUS, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(VERIFIED, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TERMS, QHeaderView::Stretch);
    layout->addWidget(table_, 1);

    populate_sources();
}

// Can be called again: setRowCount() fits the table to the registry, and setItem() replaces what a
// cell held. The table owns its items and deletes the replaced ones.
void DataSourcesPage::populate_sources() {
    const auto& sources = SourceRegistry::get_all_sources();
    table_->setRowCount(static_cast<int>(sources.size()));
    int row = 0;
    for (const SourceMetadata& source : sources) {
        const auto text = [](const std::string& value) { return QString::fromStdString(value); };
        // Listed in the order of Column. The last cell joins two fields: terms "Free" with
        // limitations "rate limited" show as "Free (rate limited)".
        const QString cells[COLUMN_COUNT] = {
            text(source.name),
            text(source.geographic_scope),
            text(to_value(source.category)),
            text(source.access_method),
            text(source.status),
            text(source.last_verified),
            text(source.usage_terms + " (" + source.known_limitations + ")"),
        };
        for (int column = 0; column < COLUMN_COUNT; ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
    // Has to follow the loop: it is given nothing but the table, so it can work only on items
    // already in it.
    set_text_tooltips(table_);
    // The resizable columns start at their contents' width, within reason
    // and never below their header's.
    fit_columns(table_, {{NAME, 200}, {SCOPE, 200}, {CATEGORY, 200}, {ACCESS, 200}});
}

}  // namespace tz
