#pragma once
// Small pieces shared by the identity tabs and the e-mail footprint page:
// fixed notice frames, result tables with row buttons, and the wording of a
// save the case store refused in part.
#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/models/finding.h"
#include "app/models/relationship.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace tz {

// `text` for a button, check box or tab label, whose "&" would otherwise
// mark a shortcut key and vanish.
QString literal_ampersands(QString text);

// Height of the buttons inside table rows.
inline constexpr int ROW_BUTTON_HEIGHT = 24;

// A frame styled `frame_style` holding one word-wrapped label that renders
// `html`, a fixed text of the program (never outside data).
QFrame* disclaimer_frame(const QString& html, const QString& frame_style, const QString& label_style, QWidget* parent);

// The column of a tab: margins 0, 16, 0, 16 and spacing 14.
QVBoxLayout* tab_column(QWidget* tab);

// A card (margins 16, 12, 16, 12; spacing 10) added to `column`, with a
// heading of `title` (14 px, bold) over `subtitle` (11 px) on its left;
// returns its row, for the controls on the right.
QHBoxLayout* heading_card(QVBoxLayout* column, const QString& title, const QString& subtitle, QWidget* parent);

// The filter strip of a result table (dark frame, "Filter:" label) added to
// `column`; returns its row, for the filter buttons and what follows them.
QHBoxLayout* filter_strip(QVBoxLayout* column, QWidget* parent);

// A plain label styled as a heading: `px` pixels, weight `weight`, `colour`.
QLabel* heading_label(const QString& text, int px, int weight, const char* colour, QWidget* parent);

// A read-only table with the given columns, `stretched` taking the rest of the
// width and the others their contents', no row numbers, alternating row
// colours, rows high enough for a row button, tool tips shown literally.
QTableWidget* make_result_table(const QStringList& headers, int stretched, QWidget* parent);

// An item showing `text` in `colour`; `tooltip` (plain text) when given.
QTableWidgetItem* coloured_item(const QString& text, const QColor& colour, const QString& tooltip = {});

// The cell widget of (row, column): margins 4, 2, 4, 2 and spacing 6; add
// buttons with add_row_button.
QHBoxLayout* action_cell(QTableWidget* table, int row, int column);
// A compact button of ROW_BUTTON_HEIGHT with `style` (when given) that calls
// `on_click`.
QPushButton* add_row_button(QHBoxLayout* cell, const QString& text, const QString& style,
                            std::function<void()> on_click);
// Fixes the width of the button column `column` to its widest cell, measured
// under the style sheet.
void fit_button_column(QTableWidget* table, int column);

// Prepares the records of one run for a save into `case_id`. The store keeps
// one row per identifier, so a record that already belongs to another case
// (a save into that case before) would be moved out of it: such records get
// fresh identifiers instead, and the edges follow the new identifiers of
// their evidence findings. Records of `case_id` itself keep theirs (saving
// twice replaces the same rows).
void rebase_for_case(std::vector<Finding>& findings, std::vector<Relationship>& relationships,
                     const std::string& case_id);

// The critical message of a save that the case store refused in part.
QString refused_save_text(int findings_stored, int findings, int relationships_stored, int relationships);

}  // namespace tz
