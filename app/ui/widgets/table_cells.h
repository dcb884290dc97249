#pragma once
// Helpers for the pages' tables: widgets in cells (the buttons of a row) and
// columns fitted to their contents and to the table's width.
//
// The style sheet pads every item (6px 10px). That padding is meant for text:
// a cell widget laid into the padded rectangle loses 12px of height and 20px
// of width, and its buttons come out cut ("elet" for "Delete"). Cell widgets
// placed with set_cell_widget cover the whole cell instead, and the columns
// that size to their contents are measured again once the sheet has polished
// the widgets (a widget's size before that is not the size it is drawn at).
#include <vector>

class QTableView;
class QTableWidget;
class QWidget;

namespace tz {

// table->setCellWidget(row, column, widget), the widget covering the whole
// cell, and the columns measured again when the widget is polished.
void set_cell_widget(QTableWidget* table, int row, int column, QWidget* widget);

// An interactive column and the widest it starts at.
struct FittedColumn {
    int column;
    int max_width;
};

// Sizes the given interactive columns to their contents, each at most its
// max_width and never below its header text; then, when the table's columns
// are wider than its visible width, the fitted columns give way (the widest
// first, down to their header's width) so that the other columns, stretching
// ones included at their header's width, stay in view. Done now, and again
// when the table is next laid out at its real width or its cell widgets are
// polished; the user's own widths then stay until the next call.
void fit_columns(QTableView* table, const std::vector<FittedColumn>& columns);

// Gives every item of the table its text as tooltip, so that a cell whose
// text is elided can still be read whole.
void set_text_tooltips(QTableWidget* table);

}  // namespace tz
