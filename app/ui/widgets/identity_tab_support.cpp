/*
 * Builds the widgets that the identity tabs have in common and prepares records for a save into
 * another case. The layout helpers return the inner row, so a tab adds its own controls to a
 * finished frame. Row buttons need a fixed order: make_result_table, then rows, then action_cell
 * and add_row_button for each row, and fit_button_column last, because it measures what is there.
 * The functions keep no state between calls; the widgets belong to Qt parents.
 */
#include "app/ui/widgets/identity_tab_support.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/core/time_utils.h"

#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

// Qt draws "&&" as a single "&", so "AI & Data" passed as "AI && Data" reads correctly.
QString literal_ampersands(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

QFrame* disclaimer_frame(const QString& html, const QString& frame_style, const QString& label_style,
                         QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("noticeFrame"));
    // The rule names the frame's id because QLabel is itself a QFrame: a plain QFrame selector
    // would draw the border and padding a second time around the label.
    frame->setStyleSheet(QStringLiteral("QFrame#noticeFrame { %1 }").arg(frame_style));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(frame);
    label->setTextFormat(Qt::RichText);  // the program's own text
    label->setText(html);
    label->setWordWrap(true);
    label->setStyleSheet(label_style);
    layout->addWidget(label);
    return frame;
}

QVBoxLayout* tab_column(QWidget* tab) {
    // Installs the layout on the tab, which must not have one yet; Qt refuses a second.
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(14);
    return column;
}

QHBoxLayout* heading_card(QVBoxLayout* column, const QString& title, const QString& subtitle, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("class", QStringLiteral("card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->addWidget(heading_label(title, 14, 700, tokens::TEXT_PRIMARY, card));
    texts->addWidget(heading_label(subtitle, 11, 400, tokens::TEXT_SECONDARY, card));
    // The stretch of 3 lets the texts take the spare width, which pushes the controls added later
    // without stretch to the right edge.
    row->addLayout(texts, 3);
    column->addWidget(card);
    return row;
}

QHBoxLayout* filter_strip(QVBoxLayout* column, QWidget* parent) {
    auto* strip = new QFrame(parent);
    strip->setObjectName(QStringLiteral("filterStrip"));
    strip->setStyleSheet(QStringLiteral("QFrame#filterStrip { background-color: #101522; border: 1px solid #253248; "
                                        "border-radius: 6px; padding: 6px 12px; }"));
    auto* row = new QHBoxLayout(strip);
    row->setSpacing(8);
    row->addWidget(plain_label(QStringLiteral("Filter:"), strip));
    column->addWidget(strip);
    return row;
}

QLabel* heading_label(const QString& text, int px, int weight, const char* colour, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(
        QStringLiteral("font-size: %1px; font-weight: %2; color: %3;").arg(px).arg(weight).arg(QString::fromUtf8(colour)));
    return label;
}

QTableWidget* make_result_table(const QStringList& headers, int stretched, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    // Room for a row button, its cell's margins and the item padding.
    table->verticalHeader()->setDefaultSectionSize(ROW_BUTTON_HEIGHT + 4 + 12);
    // A table does not take ownership of its delegate; the parent given here is what frees it.
    table->setItemDelegate(new PlainTooltipDelegate(table));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for the whole header, which would otherwise set this column back to
    // its contents' width. A negative index stretches none.
    if (stretched >= 0) header->setSectionResizeMode(stretched, QHeaderView::Stretch);
    return table;
}

QTableWidgetItem* coloured_item(const QString& text, const QColor& colour, const QString& tooltip) {
    auto* item = new QTableWidgetItem(text);
    item->setForeground(colour);
    if (!tooltip.isEmpty()) item->setToolTip(tooltip);  // shown literally by the table's delegate
    return item;
}

QHBoxLayout* action_cell(QTableWidget* table, int row, int column) {
    auto* cell = new QWidget();
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    // The cell is created without a parent; from here on the table owns it and deletes it with its
    // row or when another widget takes its place.
    table->setCellWidget(row, column, cell);
    return layout;
}

QPushButton* add_row_button(QHBoxLayout* cell, const QString& text, const QString& style,
                            std::function<void()> on_click) {
    // parentWidget() is the widget the layout is installed on, here the cell made by action_cell.
    auto* button = new QPushButton(text, cell->parentWidget());
    if (!style.isEmpty()) button->setStyleSheet(style);
    make_compact(button, ROW_BUTTON_HEIGHT);
    button->setCursor(Qt::PointingHandCursor);
    // The button is also the context object, so the callback is freed with the button when its row
    // goes.
    QObject::connect(button, &QPushButton::clicked, button, std::move(on_click));
    cell->addWidget(button);
    return button;
}

void fit_button_column(QTableWidget* table, int column) {
    int width = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget* cell = table->cellWidget(row, column);
        if (!cell) continue;
        // Sized under the window's style sheet, and never squeezed.
        cell->ensurePolished();
        for (QWidget* w : cell->findChildren<QWidget*>()) {
            w->ensurePolished();
            if (auto* b = qobject_cast<QPushButton*>(w)) b->setMinimumWidth(b->sizeHint().width());
        }
        // Drops the size the layout has cached, so that the new minimum widths count. Two buttons
        // of 60 and 70 px then give 4 + 60 + 6 + 70 + 4 = 144, and the column becomes 168 px wide.
        cell->layout()->invalidate();
        width = std::max(width, cell->layout()->minimumSize().width());
    }
    // No row has a cell widget: the column keeps its present mode and width.
    if (width == 0) return;
    table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    // The style sheet's item padding (10 px a side) also narrows a cell widget.
    table->setColumnWidth(column, width + 24);
}

void rebase_for_case(std::vector<Finding>& findings, std::vector<Relationship>& relationships,
                     const std::string& case_id) {
    // A record without a case is not "elsewhere" and keeps its identifier.
    const auto elsewhere = [&](const std::optional<std::string>& owner) { return owner && *owner != case_id; };
    // Old to new identifiers of the findings. The findings have to be done first, since the edges
    // below look theirs up here.
    std::map<std::string, std::string> renamed;
    for (Finding& f : findings) {
        if (!elsewhere(f.case_id)) continue;
        const std::string fresh = new_uuid4();
        renamed[f.id] = fresh;
        f.id = fresh;
    }
    for (Relationship& r : relationships) {
        if (elsewhere(r.case_id)) r.id = new_uuid4();
        if (!r.evidence_finding_id) continue;
        // Checked for every edge, even one that keeps its own identifier. If finding f1 became f9,
        // an edge citing f1 now cites f9; an edge citing a finding that was not renamed stays as
        // it is.
        if (const auto it = renamed.find(*r.evidence_finding_id); it != renamed.end()) r.evidence_finding_id = it->second;
    }
}

QString refused_save_text(int findings_stored, int findings, int relationships_stored, int relationships) {
    return QStringLiteral(
               "The case store refused part of the save: stored %1 of %2 findings and %3 of %4 relationships.")
        .arg(findings_stored)
        .arg(findings)
        .arg(relationships_stored)
        .arg(relationships);
}

}  // namespace tz
