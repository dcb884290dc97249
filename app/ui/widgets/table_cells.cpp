#include "app/ui/widgets/table_cells.h"

#include <QEvent>
#include <QHeaderView>
#include <QMetaObject>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

namespace tz {

namespace {

// Lays cell widgets over the whole cell rectangle, padding left out.
class WholeCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }
};

// One per table: remembers the columns to fit and does it again when the
// table's real width is known or its cell widgets are polished (it watches
// the viewport, where cell widgets live).
class ColumnFitter final : public QObject {
public:
    static ColumnFitter* of(QTableView* table) {
        for (QObject* child : table->children()) {
            if (auto* found = dynamic_cast<ColumnFitter*>(child)) return found;
        }
        return new ColumnFitter(table);
    }

    void set_columns(const std::vector<FittedColumn>& columns) {
        columns_ = columns;
        fit_pending_ = true;
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished && !remeasure_pending_) {
            remeasure_pending_ = true;
            QTimer::singleShot(0, this, [this] {
                remeasure_pending_ = false;
                // The header's own pass: columns sized to their contents are
                // measured again, stretching ones share what is left.
                QMetaObject::invokeMethod(table_->horizontalHeader(), "resizeSections");
                fit_pending_ = true;
                fit();
            });
        } else if (event->type() == QEvent::Resize && fit_pending_) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    explicit ColumnFitter(QTableView* table) : QObject(table), table_(table) {
        table->viewport()->installEventFilter(this);
    }

    void fit() {
        if (columns_.empty()) return;
        QHeaderView* header = table_->horizontalHeader();
        std::vector<int> floors;
        for (const FittedColumn& c : columns_) {
            table_->resizeColumnToContents(c.column);
            const int floor = header->sectionSizeHint(c.column);
            floors.push_back(floor);
            header->resizeSection(c.column, std::clamp(header->sectionSize(c.column), floor, std::max(floor, c.max_width)));
        }
        // Only a table laid out at its real width can be fitted to it.
        if (!table_->isVisible()) return;
        fit_pending_ = false;
        int needed = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            needed += header->sectionResizeMode(column) == QHeaderView::Stretch ? header->sectionSizeHint(column)
                                                                                : header->sectionSize(column);
        }
        // The widest fitted column gives a pixel at a time, never below its
        // floor, until the columns fit (or none can give more).
        for (int overflow = needed - table_->viewport()->width(); overflow > 0; --overflow) {
            int widest = -1;
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                const int size = header->sectionSize(columns_[i].column);
                if (size > floors[i] && (widest < 0 || size > header->sectionSize(columns_[widest].column)))
                    widest = static_cast<int>(i);
            }
            if (widest < 0) break;
            const int column = columns_[static_cast<std::size_t>(widest)].column;
            header->resizeSection(column, header->sectionSize(column) - 1);
        }
    }

    QTableView* table_;
    std::vector<FittedColumn> columns_;
    bool remeasure_pending_ = false;
    bool fit_pending_ = false;
};

}  // namespace

void set_cell_widget(QTableWidget* table, int row, int column, QWidget* widget) {
    if (!dynamic_cast<WholeCellDelegate*>(table->itemDelegateForColumn(column)))
        table->setItemDelegateForColumn(column, new WholeCellDelegate(table));
    ColumnFitter::of(table);
    table->setCellWidget(row, column, widget);
}

void fit_columns(QTableView* table, const std::vector<FittedColumn>& columns) {
    ColumnFitter::of(table)->set_columns(columns);
}

void set_text_tooltips(QTableWidget* table) {
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            if (QTableWidgetItem* item = table->item(row, column)) item->setToolTip(item->text());
        }
    }
}

}  // namespace tz
