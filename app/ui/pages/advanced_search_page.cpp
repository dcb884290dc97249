/*
 * Runs a keyword search over the ticked sources and lets the analyst inspect, filter, attach, save
 * and export what comes back. active_query turns the input fields into a SearchQuery, which
 * start_search hands to a background worker; the worker's signals bring progress, findings,
 * telemetry and the end of the sweep back to the page. Findings go into current_results_, which
 * the exports read, and into the table, which inserts them in batches. start_search sets running_
 * and end_running clears it. The table rests on a model, a row filter and a delegate that paints
 * the action buttons.
 */
#include "app/ui/pages/advanced_search_page.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextEdit>
#include <QTime>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "app/core/text_utils.h"
#include "app/models/enum_text.h"
#include "app/storage/database.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

namespace {

using namespace tokens;

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString css(const char* text) { return QString::fromUtf8(text); }

// p% of a confidence score, cut toward zero.
int confidence_percent(double score) { return static_cast<int>(std::trunc(score * 100.0)); }

QString local_stamp() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(style);
    return label;
}

// Returns bare declarations without a selector, so the result can style a label directly or be
// placed inside a rule such as "QLineEdit { %1 }". For example, mono(11, true) gives the font
// family, "font-size: 11px;" and "font-weight: bold;", and leaves the colour to be inherited.
QString mono(int px, bool bold = false, const char* color = nullptr) {
    QString style = QStringLiteral("font-family: %1; font-size: %2px;").arg(css(FONT_MONO)).arg(px);
    if (bold) style += QStringLiteral(" font-weight: bold;");
    if (color) style += QStringLiteral(" color: %1;").arg(css(color));
    return style;
}

// A widget with a vertical layout of the given margins and spacing.
std::pair<QWidget*, QVBoxLayout*> column_widget(QWidget* parent, QMargins margins, int spacing) {
    // Qt owns both objects: the widget belongs to its parent and the layout to the widget, so
    // callers keep the pointers without deleting them.
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return {widget, layout};
}

// The inspector's head or foot strip: dark, a subtle line on `edge` ("top"
// or "bottom"), a row with margins 12, 8, 12, 8.
std::pair<QFrame*, QHBoxLayout*> inspector_strip(QWidget* parent, const char* name, const char* edge) {
    auto* strip = new QFrame(parent);
    strip->setObjectName(QString::fromLatin1(name));
    // The selector names this one frame. A plain QFrame rule would also reach the labels inside
    // the strip, because QLabel derives from QFrame, and would give them borders too.
    strip->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: #08110b; border: none; border-%2: 1px solid %3; }")
            .arg(QString::fromLatin1(name), QString::fromLatin1(edge), css(BORDER_SUBTLE)));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    return {strip, row};
}

QString caption_style() {
    return QStringLiteral(
               "font-family: 'Segoe UI', sans-serif; font-size: 11px; color: %1; font-weight: 600;")
        .arg(css(TEXT_SECONDARY));
}

// A button of a fixed height with the page's own look (`style`); the low
// ones take the compact variant so that their text is not cut.
QPushButton* button(const QString& text, int height, QWidget* parent, const QString& style = {}) {
    auto* b = new QPushButton(text, parent);
    if (!style.isEmpty()) b->setStyleSheet(style);
    // The limit is exclusive: a height of 30 takes the compact variant, while 32 is set as an
    // ordinary fixed height.
    if (height < 32) {
        make_compact(b, height);
    } else {
        b->setFixedHeight(height);
    }
    return b;
}

QString pill_style(const char* color, bool bordered, bool bold = true) {
    QString style =
        QStringLiteral("font-family: %1; font-size: 9px; color: %2;").arg(css(FONT_MONO), css(color));
    if (bold) style += QStringLiteral(" font-weight: bold;");
    // A bordered pill draws its outline in its own text colour, except that the muted one takes
    // the default border colour. Without a border the padding and the rounding are left out as
    // well.
    style += bordered ? QStringLiteral(" border: 1px solid %1; border-radius: 3px; padding: 2px 5px;")
                            .arg(css(color == TEXT_MUTED ? BORDER_DEFAULT : color))
                      : QStringLiteral(" border: none;");
    return style;
}

}  // namespace

// ---------------------------------------------------------------- results table

// Results in arrival order; the first cell carries the result. Cell texts
// are made when a view asks for them; the lower-cased texts of the first five
// cells, which the row filter reads, when a filter first needs them.
class SearchResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The percentage is worked out once on insertion, so the text and the colour of the confidence
    // cell come from the same number. The lower-cased texts are mutable because lower_cells() is
    // const and stores them on first use.
    struct Row {
        SearchResultPtr result;
        int percent = 0;
        mutable std::optional<std::array<QString, 5>> lower;
    };

    // Display and filtering share this function, so the filter matches what the table shows. The
    // snippet is shortened here, which means that words beyond the cut cannot be found through the
    // filter; the inspector still shows the full text.
    static QString cell_text(const Row& row, int column) {
        const SearchResult& r = *row.result;
        switch (column) {
            case SearchResultTable::ENGINE:
                return qs(r.provider_name);
            case SearchResultTable::CATEGORY:
                return qs(r.result_type);
            case SearchResultTable::CONF:
                return QString::number(row.percent) + QLatin1Char('%');
            case SearchResultTable::TITLE:
                return qs(r.title);
            case SearchResultTable::SNIPPET:
                return qs(cp_left(r.snippet, 180));
            default:
                return {};
        }
    }

    // The table is flat. Qt asks for the children of a cell through a valid parent, and the answer
    // must be zero or the model would look like an endless tree.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* names[] = {"ENGINE", "CATEGORY", "CONF", "TITLE", "OBSERVATION / SNIPPET",
                                      "ACTIONS"};
        // Qt also asks for row headers and for fonts, colours and sizes through this method; an
        // empty value leaves those to the view. The range check guards the lookup in the six
        // names.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 5) return {};
        return QString::fromLatin1(names[section]);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        switch (role) {
            case Qt::DisplayRole:
                // The sixth column has no text of its own, because the delegate paints its
                // buttons.
                return column < 5 ? QVariant(cell_text(row, column)) : QVariant();
            case Qt::ForegroundRole:
                if (column == SearchResultTable::ENGINE) return QColor(Qt::cyan);
                if (column == SearchResultTable::TITLE) return QColor(Qt::white);
                if (column == SearchResultTable::CONF) {
                    // Based on the truncated percentage: a score of 0.795 becomes 79 and is
                    // yellow, 0.80 is the start of green, and anything below 50 keeps the colour
                    // of the style sheet.
                    if (row.percent >= 80) return QColor(Qt::green);
                    if (row.percent >= 50) return QColor(Qt::yellow);
                }
                return {};
            case Qt::TextAlignmentRole:
                if (column == SearchResultTable::CONF) return int(Qt::AlignCenter);
                return {};
            case Qt::UserRole:
                // The result object is attached to the first column alone, which is why readers
                // elsewhere first step to the sibling at column 0.
                return column == SearchResultTable::ENGINE ? QVariant::fromValue(row.result) : QVariant();
            default:
                return {};
        }
    }

    void append(const SearchResultList& results) {
        // An empty batch has to stop here: its last row would lie before its first, which is not a
        // valid range for beginInsertRows.
        if (results.empty()) return;
        const int at = rowCount();
        // The last row is inclusive. With 10 rows present and 3 new ones, rows 10 to 12 are
        // announced. The vector may change only between the begin and end calls, or views and the
        // filter lose track of the rows.
        beginInsertRows({}, at, at + static_cast<int>(results.size()) - 1);
        for (const auto& result : results)
            rows_.push_back({result, confidence_percent(result->confidence_score), {}});
        endInsertRows();
    }

    void clear() {
        // A reset makes attached views and the proxy drop their indexes and selection, which is
        // needed because the old rows cease to exist.
        beginResetModel();
        rows_.clear();
        endResetModel();
    }

    // Takes a row number of this model, not of the filtered view, and does no range check.
    const Row& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }

    // The texts are built on the first filter that reads the row and reused for later ones, so
    // typing another letter does not lower-case everything again. The returned reference points
    // into the row, so use it before the next append or clear.
    const std::array<QString, 5>& lower_cells(int r) const {
        const Row& row = rows_[static_cast<std::size_t>(r)];
        if (!row.lower) {
            std::array<QString, 5> lower;
            for (int c = 0; c < 5; ++c) lower[static_cast<std::size_t>(c)] = cell_text(row, c).toLower();
            row.lower = std::move(lower);
        }
        return *row.lower;
    }

private:
    std::vector<Row> rows_;
};

// Hides the rows a filter chose at the moment it applied; rows added later
// are shown.
class SearchRowFilter : public QSortFilterProxyModel {
public:
    // With dynamic filtering off, the proxy does not re-sort and re-filter itself on changes in
    // the source; set_hidden() asks for a new pass when the flags change.
    explicit SearchRowFilter(QObject* parent) : QSortFilterProxyModel(parent) { setDynamicSortFilter(false); }

    // One flag for each source row, in source order, with non-zero meaning hidden. An empty vector
    // shows everything.
    void set_hidden(std::vector<char> hidden) {
        hidden_ = std::move(hidden);
        invalidateRowsFilter();
    }
    // Drops the flags without refreshing the proxy, so the caller must reset the source model
    // right afterwards. Flags that survived a reset would hide new rows which happen to have the
    // same numbers.
    void reset_hidden() { hidden_.clear(); }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex&) const override {
        // A row beyond the end of the flags is accepted. If a filter was applied to 10 rows, row
        // 10 and those after it have no flag yet and appear at once.
        return static_cast<std::size_t>(source_row) >= hidden_.size() ||
               !hidden_[static_cast<std::size_t>(source_row)];
    }

private:
    std::vector<char> hidden_;
};

namespace {

// Button geometry in pixels. Painting, hit testing, the size hint and the row height build on
// these values, so a change here moves them together.
constexpr int kActionHeight = 22;
constexpr int kActionMargin = 2;
constexpr int kActionSpacing = 4;
const QString kCaseText = QStringLiteral("+ Case");
const QString kOpenText = QStringLiteral("Open");

// Measuring and painting must both use this bold font; widths measured in the regular weight would
// be too narrow for the text.
QFont action_font(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

// The two buttons of an ACTIONS cell, from the left; "Open" is empty
// without a link.
std::pair<QRect, QRect> action_rects(const QRect& cell, bool has_link, const QFont& font) {
    const QFontMetrics metrics(action_font(font));
    // Centres the buttons but keeps at least the margin at the top. In a cell 30 high the offset
    // is (30 - 22) / 2 = 4; in one 24 high it would be 1, so the margin of 2 applies.
    const int top = cell.top() + std::max(kActionMargin, (cell.height() - kActionHeight) / 2);
    const QRect add(cell.left() + kActionMargin, top, metrics.horizontalAdvance(kCaseText) + 16,
                    kActionHeight);
    if (!has_link) return {add, QRect()};
    // QRect::right() is the last pixel inside the rectangle, so one is added before the spacing.
    // If the first button covers pixels 2 to 61, the second starts at 66.
    const QRect open(add.right() + 1 + kActionSpacing, top, metrics.horizontalAdvance(kOpenText) + 16,
                     kActionHeight);
    return {add, open};
}

// Draws the buttons instead of placing widgets in the cells, so no button object exists for a row.
// A click is therefore resolved by computing the same rectangles again, and painting and hit
// testing must pass the same cell, link state and font to action_rects.
class ActionsDelegate : public QStyledItemDelegate {
public:
    ActionsDelegate(SearchResultTable* table,
                    std::function<void(const QModelIndex&, SearchResultTable::RowAction)> on)
        : QStyledItemDelegate(table), on_action_(std::move(on)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() != SearchResultTable::ACTIONS)
            return QStyledItemDelegate::paint(painter, option, index);
        // The index belongs to the action column, which carries no result, so it is read from the
        // first cell of the same row.
        const auto result = index.siblingAtColumn(0).data(Qt::UserRole).value<SearchResultPtr>();
        if (!result) return;
        const auto [add, open] = action_rects(option.rect, !result->source_url.empty(), option.font);
        // The painter is shared with the cells drawn afterwards; without save and restore, the
        // bold font, pen and brush would leak into them.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setFont(action_font(option.font));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(ACCENT_PRIMARY));
        painter->drawRoundedRect(add, 3, 3);
        painter->setPen(QColor(Qt::white));
        painter->drawText(add, Qt::AlignCenter, kCaseText);
        if (!open.isNull()) {
            painter->setPen(QColor(BORDER_HOVER));
            painter->setBrush(QColor(SURFACE_CARD));
            // An outline one pixel wide is drawn along the right and bottom edges just outside the
            // rectangle, so the shape is shrunk by one pixel to stay within the area that reacts
            // to clicks.
            painter->drawRoundedRect(open.adjusted(0, 0, -1, -1), 3, 3);
            painter->setPen(QColor(TEXT_PRIMARY));
            painter->drawText(open, Qt::AlignCenter, kOpenText);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != SearchResultTable::ACTIONS) return QStyledItemDelegate::sizeHint(option, index);
        // Room for both buttons is reserved even if the row has no link. The width of 1000 does
        // not affect the result, since the buttons are laid out from the left and their width
        // comes from the text.
        const auto [add, open] =
            action_rects(QRect(0, 0, 1000, kActionHeight + 2 * kActionMargin), true, option.font);
        return {open.right() + 1 + kActionMargin, kActionHeight + 2 * kActionMargin};
    }

    // Acts on the release of the left button and returns true, which marks the event as handled.
    // Clicks beside the buttons, in other columns or with another mouse button go on to the base
    // class.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.column() == SearchResultTable::ACTIONS && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto result = index.siblingAtColumn(0).data(Qt::UserRole).value<SearchResultPtr>();
            if (mouse->button() == Qt::LeftButton && result) {
                const auto [add, open] = action_rects(option.rect, !result->source_url.empty(), option.font);
                if (add.contains(mouse->position().toPoint())) {
                    on_action_(index, SearchResultTable::RowAction::AttachToCase);
                    return true;
                }
                // The rectangle of a missing link is null, so a click in the empty space where the
                // button would be does nothing here.
                if (!open.isNull() && open.contains(mouse->position().toPoint())) {
                    on_action_(index, SearchResultTable::RowAction::Open);
                    return true;
                }
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    std::function<void(const QModelIndex&, SearchResultTable::RowAction)> on_action_;
};

}  // namespace

// Chains the source model, the row filter and this view. Row numbers seen by the view are
// therefore those of the filtered rows, and they differ from the model's numbers as soon as
// something is hidden.
SearchResultTable::SearchResultTable(QWidget* parent) : QTableView(parent) {
    model_ = new SearchResultModel(this);
    filter_ = new SearchRowFilter(this);
    filter_->setSourceModel(model_);
    setModel(filter_);
    // The delegate reports the clicked cell, and this handler turns it into a signal that carries
    // the result itself. Receivers thus do not depend on row numbers, which may change with the
    // filter.
    setItemDelegate(new ActionsDelegate(this, [this](const QModelIndex& index, RowAction action) {
        const auto result = index.siblingAtColumn(0).data(Qt::UserRole).value<SearchResultPtr>();
        if (!result) return;
        if (action == RowAction::AttachToCase) {
            emit attach_requested(result);
        } else {
            emit open_requested(result);
        }
    }));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setMinimumWidth(380);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Gives a row height of 22 + 2 * 2 + 4 = 30 pixels, so a button fits with space above and
    // below. The fixed mode set before keeps rows from being resized.
    verticalHeader()->setDefaultSectionSize(kActionHeight + 2 * kActionMargin + 4);
    QHeaderView* h = horizontalHeader();
    for (int c : {ENGINE, CATEGORY, CONF, ACTIONS}) h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // Widths follow the shown rows and the first 200: measuring thousands of rows
    // through the style sheet would cost more than filling them.
    h->setResizeContentsPrecision(200);
    h->setSectionResizeMode(TITLE, QHeaderView::Interactive);
    // The snippet column takes the width the others leave, while the title column can be dragged
    // and starts at 200 pixels.
    h->setSectionResizeMode(SNIPPET, QHeaderView::Stretch);
    h->resizeSection(TITLE, 200);
    setStyleSheet(
        QStringLiteral("QTableView { background: %1; alternate-background-color: #070e0a; "
                       "border: 1px solid %2; color: #f0f6fc; font-size: %3; gridline-color: #11261a; }"
                       "QTableView::item:selected { background: #0d281a; color: %4; }"
                       "QHeaderView::section { background: #060e0a; color: %4; font-family: %5; "
                       "font-size: 11px; font-weight: bold; border: none; border-bottom: 2px solid %4; "
                       "padding: 6px 8px; }")
            .arg(css(SURFACE_PANEL), css(BORDER_DEFAULT), css_font_size(11.5), css(CYBER_GREEN),
                 css(FONT_MONO)));
}

// Results are gathered and inserted together: the first one queues a call to insert_pending(), and
// those that arrive before it runs merely join the list. Fifty results in one burst thus cause one
// insertion instead of fifty.
void SearchResultTable::append_result(const SearchResultPtr& result) {
    pending_.push_back(result);
    if (insert_posted_) return;
    insert_posted_ = true;
    // Queued delivery runs the insertion after control returns to the event loop. With the table
    // as context, the call is dropped if the table is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { insert_pending(); }, Qt::QueuedConnection);
}

// Const because the const readers call it to bring the model up to date. It can therefore run
// ahead of the queued call, which then finds the list empty and returns.
void SearchResultTable::insert_pending() const {
    // Cleared before the empty check, so that the next result queues a new call even when this one
    // had nothing to insert.
    insert_posted_ = false;
    if (pending_.empty()) return;
    SearchResultList batch;
    // Swapping empties the pending list before the model sends its signals, so a slot that reads
    // the table during the insertion cannot insert the same batch again.
    batch.swap(pending_);
    model_->append(batch);
}

void SearchResultTable::clear_results() {
    // Waiting results go first, otherwise a call already queued would add findings of the previous
    // sweep to the cleared table. The flags are dropped before the model resets, so the proxy
    // rebuilds itself without them.
    pending_.clear();
    filter_->reset_hidden();
    model_->clear();
}

void SearchResultTable::filter_by_text(const QString& text) {
    // Waiting rows are inserted first so that they get a flag too; otherwise they would appear
    // unfiltered moments later.
    insert_pending();
    // Matching ignores case and the spaces around the entry. An entry of spaces leaves the flags
    // empty and so shows all rows.
    const QString wanted = text.trimmed().toLower();
    std::vector<char> hidden;
    if (!wanted.isEmpty()) {
        const int rows = model_->rowCount();
        hidden.resize(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const auto& lower = model_->lower_cells(r);
            // A row is hidden when none of its five text cells contains the entry as one piece.
            // Typing "cve-2024 bypass" does not match a row that has the two words in different
            // cells.
            hidden[static_cast<std::size_t>(r)] = std::none_of(
                lower.begin(), lower.end(), [&](const QString& cell) { return cell.contains(wanted); });
        }
    }
    filter_->set_hidden(std::move(hidden));
}

// Uses the same flags as the text filter, so whichever of the two ran last decides what is shown.
// Rows added after the call appear whatever their provider.
void SearchResultTable::show_only_provider(const std::string& provider_id) {
    insert_pending();
    const int rows = model_->rowCount();
    std::vector<char> hidden(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        hidden[static_cast<std::size_t>(r)] = model_->row(r).result->provider_id != provider_id;
    filter_->set_hidden(std::move(hidden));
}

int SearchResultTable::row_total() const {
    insert_pending();
    return model_->rowCount();
}

// Counts the rows left after filtering, whereas row_total() counts the rows of the model.
int SearchResultTable::shown_count() const {
    insert_pending();
    return filter_->rowCount();
}

SearchResultPtr SearchResultTable::shown_result(int row) const {
    insert_pending();
    // The row is a position among the shown rows. A row out of range gives an invalid index, whose
    // empty data converts to a null pointer, so callers test the result.
    return filter_->index(row, ENGINE).data(Qt::UserRole).value<SearchResultPtr>();
}

// The rectangle is in viewport coordinates and follows scrolling. It is null for a row without a
// result, and for the open action when the result has no link.
QRect SearchResultTable::action_rect(int row, RowAction action) const {
    const SearchResultPtr result = shown_result(row);
    if (!result) return {};
    const auto [add, open] =
        action_rects(visualRect(filter_->index(row, ACTIONS)), !result->source_url.empty(), font());
    return action == RowAction::AttachToCase ? add : open;
}

// ---------------------------------------------------------------- page

AdvancedSearchPage::AdvancedSearchPage(QWidget* parent, DatabaseManager* database, UiSeams seams,
                                       FileChooser& chooser, SweepSetup setup)
    : QWidget(parent),
      setup_([&setup] {
          // Gaps in the setup are filled inside the initialiser because service_ is constructed
          // from setup_.registry and needs it to be set. The context is used later, when a sweep
          // creates its worker.
          if (!setup.registry) setup.registry = SearchProviderRegistry::instance();
          if (!setup.context) setup.context = NetworkContext::production();
          return setup;
      }()),
      service_(setup_.registry, database),
      cases_(&service_.db()),
      seams_(seams),
      chooser_(chooser) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(8);
    header_ = new PageHeader(
        QStringLiteral("Advanced Intelligence Search // SIGINT Recon"),
        QStringLiteral("Multi-engine keyword intelligence, public registries, code ecosystems, "
                       "and threat repositories with live syntax translation."),
        {}, {}, QStringLiteral("SIGINT ZUZAV"), this);
    layout->addWidget(header_);
    layout->addWidget(build_console());

    tabs_ = new QTabWidget(this);
    tabs_->setStyleSheet(
        QStringLiteral(
            "QTabWidget::pane { border: 1px solid %1; background: %2; border-radius: 4px; }"
            "QTabBar::tab { background: %3; color: %4; padding: 7px 16px; border-top-left-radius: 4px; "
            "border-top-right-radius: 4px; margin-right: 2px; font-family: %5; font-size: 11px; "
            "font-weight: bold; }"
            "QTabBar::tab:selected { background: %6; color: %7; border-bottom: 2px solid %7; }")
            .arg(css(BORDER_DEFAULT), css(SURFACE_BASE), css(SURFACE_PANEL), css(TEXT_SECONDARY),
                 css(FONT_MONO), css(SURFACE_CARD), css(CYBER_GREEN)));
    // "&&" shows one ampersand (a single one would mark a mnemonic).
    tabs_->addTab(build_findings_tab(), QStringLiteral("🎯 Findings && Deep Inspector"));
    // The findings tab must stay the first one: the engine cards switch to it by index 0.
    tabs_->addTab(build_matrix_tab(), QStringLiteral("⚡ Engine Processing Matrix"));
    tabs_->addTab(build_terminal_tab(), QStringLiteral("💻 SIGINT Terminal Stream"));
    layout->addWidget(tabs_, 1);

    // Done last, since the preview reads the input fields, the scope and the check boxes that
    // build_console() creates.
    refresh_preview();
}

AdvancedSearchPage::~AdvancedSearchPage() {
    // The worker's destructor cancels and waits for its thread.
    current_worker_.reset();
}

// Builds two alternative views in one frame: a one-line strip and the full form. toggle_console()
// shows one and hides the other. Signals are connected at the end, once the widgets used by the
// handlers exist.
QWidget* AdvancedSearchPage::build_console() {
    auto* container = new QFrame(this);
    container->setObjectName(QStringLiteral("queryContainer"));
    container->setStyleSheet(QStringLiteral("QFrame#queryContainer { background: %1; border: 1px solid %2; "
                                            "border-radius: 6px; }")
                                 .arg(css(SURFACE_CARD), css(BORDER_DEFAULT)));
    auto* outer = new QVBoxLayout(container);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(6);

    // The compact strip, shown while the console is collapsed.
    compact_ = new QWidget(container);
    auto* strip = new QHBoxLayout(compact_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(8);
    summary_ =
        styled_label(QStringLiteral("READY TO SCAN // TARGET: [NONE]"), mono(11, true, CYBER_CYAN), compact_);
    expand_button_ = button(QStringLiteral("▲ Expand Parameters"), 26, compact_);
    rerun_button_ =
        button(QStringLiteral("⚡ Re-run Scan"), 26, compact_,
               QStringLiteral("QPushButton { background: #0e2d18; border: 1px solid %1; color: %1; "
                              "font-weight: bold; }")
                   .arg(css(CYBER_GREEN)));
    strip->addWidget(summary_, 1);
    strip->addWidget(expand_button_);
    strip->addWidget(rerun_button_);
    // The strip starts hidden because the page opens with the full form, and toggle_console() then
    // swaps the two.
    compact_->hide();
    outer->addWidget(compact_);

    form_ = new QWidget(container);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(4);

    auto* row1 = new QHBoxLayout();
    row1->setSpacing(8);
    all_terms_input_ = new QLineEdit(form_);
    all_terms_input_->setFixedHeight(30);
    all_terms_input_->setPlaceholderText(
        QStringLiteral("Primary keywords / indicators / handles (e.g., 'multi agent' CVE-2024 bypass)..."));
    all_terms_input_->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: %1; border: 1px solid %2; border-radius: 4px; padding: 4px 10px; "
            "font-family: %3; font-size: 12px; color: #ffffff; } QLineEdit:focus { border: 1px solid %4; }")
            .arg(css(SURFACE_INPUT), css(BORDER_DEFAULT), css(FONT_MONO), css(CYBER_CYAN)));
    scope_ = new QComboBox(form_);
    scope_->setFixedHeight(30);
    // The enum value is stored as item data, and active_query() and apply_scope() read that value,
    // so the visible label can change without affecting the search.
    for (SearchScope scope : enum_values<SearchScope>())
        scope_->addItem(QStringLiteral("Scope: ") + qs(member_name(scope)), static_cast<int>(scope));
    compact_button_ = button(QStringLiteral("▼ Compact View"), 30, form_);
    row1->addWidget(all_terms_input_, 3);
    row1->addWidget(scope_, 1);
    row1->addWidget(compact_button_);
    form->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    row2->setSpacing(8);
    exact_input_ = new QLineEdit(form_);
    exact_input_->setFixedHeight(28);
    exact_input_->setPlaceholderText(
        QStringLiteral("Exact phrase (matches whole string, e.g., 'remote code execution')"));
    exclude_input_ = new QLineEdit(form_);
    exclude_input_->setFixedHeight(28);
    exclude_input_->setPlaceholderText(
        QStringLiteral("Exclude / NOT terms (e.g., patch false-positive test)"));
    for (QLineEdit* field : {exact_input_, exclude_input_})
        field->setStyleSheet(QStringLiteral("QLineEdit { font-family: %1; }").arg(css(FONT_MONO)));
    row2->addWidget(exact_input_, 2);
    row2->addWidget(exclude_input_, 2);
    form->addLayout(row2);

    auto* row3 = new QHBoxLayout();
    row3->addWidget(styled_label(QStringLiteral("// TARGET INTELLIGENCE ENGINES & REPOSITORIES:"),
                                 mono(10, true, CYBER_GREEN), form_));
    row3->addStretch();
    // A template with three open places, filled by the two buttons below with font size, text
    // colour and background.
    const QString small = QStringLiteral(
        "QPushButton { font-family: 'Cascadia Code', 'Consolas', monospace; "
        "font-size: %1; font-weight: 600; border: 1px solid #163d27; "
        "border-radius: 3px; padding: 1px 7px; color: %2; background: %3; }");
    select_all_ =
        button(QStringLiteral("Select All"), 20, form_, small.arg(css_font_size(9.5), "#00ff9d", "#0b2216"));
    clear_all_ =
        button(QStringLiteral("Clear All"), 20, form_, small.arg(css_font_size(9.5), "#8ba898", "#0b1812"));
    row3->addWidget(select_all_);
    row3->addWidget(clear_all_);
    form->addLayout(row3);

    provider_box_ = new QScrollArea(form_);
    provider_box_->setObjectName(QStringLiteral("provScrollArea"));
    provider_box_->setStyleSheet(QStringLiteral("QScrollArea#provScrollArea { background: transparent; "
                                                "border: 1px solid %1; border-radius: 4px; }")
                                     .arg(css(BORDER_SUBTLE)));
    provider_box_->setWidgetResizable(true);
    provider_box_->setFrameShape(QFrame::NoFrame);
    provider_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    provider_box_->setFixedHeight(84);
    provider_box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* boxes = new QWidget();
    boxes->setObjectName(QStringLiteral("provBoxes"));
    boxes->setStyleSheet(QStringLiteral("QWidget#provBoxes { background: transparent; }"));
    auto* grid = new QGridLayout(boxes);
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(14);
    grid->setContentsMargins(8, 4, 8, 4);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    // Check boxes are made in registry order, and ticked_sources() walks them in that order, so it
    // also decides which sources the preview shows first.
    const auto& sources = service_.registry().list_all();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const BaseSearchProvider& source = *sources[i];
        auto* box = new QCheckBox(qs(source.name), boxes);
        // Ticked before the signal is connected below. The other way round, refresh_preview()
        // would run while preview_ has not been created yet.
        box->setChecked(true);
        box->setFixedHeight(22);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->setStyleSheet(
            QStringLiteral("QCheckBox { font-family: 'Segoe UI', 'Consolas', sans-serif; "
                           "font-size: 11px; font-weight: 600; color: #d0f0db; spacing: 6px; }"));
        QStringList scopes;
        for (SearchScope scope : source.supported_scopes) scopes << qs(member_name(scope));
        // A source that lists no scopes is shown as covering all of them. This affects the tooltip
        // alone; apply_scope() asks supports_scope() instead.
        if (scopes.isEmpty()) scopes << QStringLiteral("ALL");
        // The tooltip is HTML, so texts from the source are escaped to keep characters such as "<"
        // from being read as markup.
        box->setToolTip(QStringLiteral("<b>%1</b> [%2]<br>%3<br>Scopes: %4")
                            .arg(escape_html(qs(source.name)), escape_html(qs(source.category)),
                                 escape_html(qs(source.description)),
                                 escape_html(scopes.join(QStringLiteral(", ")))));
        // Fills the grid row by row with three columns: the fifth source, i = 4, lands in row 1,
        // column 1.
        grid->addWidget(box, static_cast<int>(i / 3), static_cast<int>(i % 3));
        provider_checkboxes_.emplace_back(source.provider_id, box);
        connect(box, &QCheckBox::stateChanged, this, [this] { refresh_preview(); });
    }
    provider_box_->setWidget(boxes);
    form->addWidget(provider_box_);

    preview_ = plain_label({}, form_);
    preview_->setFixedHeight(26);
    preview_->setWordWrap(true);
    preview_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 4px; "
                       "padding: 4px 8px; font-family: %3; font-size: 10px; color: #00ff9d; }")
            .arg(css(SURFACE_TERMINAL), css(BORDER_SUBTLE), css(FONT_MONO)));
    form->addWidget(preview_);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    execute_ =
        button(QStringLiteral("⚡ Execute Intelligence Sweep"), 30, form_,
               QStringLiteral("QPushButton { background: #00ff9d; border: 1px solid #10e08b; color: #030c07; "
                              "font-family: %1; font-weight: 700; font-size: 12px; padding: 6px 16px; "
                              "border-radius: 4px; }"
                              "QPushButton:hover { background: #10e08b; color: #000000; }"
                              "QPushButton:pressed { background: #00cc7a; color: #000000; }"
                              "QPushButton:disabled { background: #092014; color: #235436; "
                              "border-color: #092014; }")
                   .arg(css(FONT_MONO)));
    halt_ = button(QStringLiteral("■ Halt Sweep"), 30, form_,
                   QStringLiteral("QPushButton { border: 1px solid %1; color: %1; font-family: %2; }"
                                  "QPushButton:disabled { border-color: %3; color: %4; }")
                       .arg(css(CYBER_RED), css(FONT_MONO), css(BORDER_SUBTLE), css(TEXT_DIM)));
    // There is nothing to halt until start_search() enables this button, and end_running()
    // disables it again.
    halt_->setEnabled(false);
    save_template_ = button(QStringLiteral("Save Template"), 30, form_);
    export_csv_ = button(QStringLiteral("Export CSV"), 30, form_);
    export_json_ = button(QStringLiteral("Export JSON"), 30, form_);
    // Both export buttons stay disabled until a sweep completes with at least one finding.
    export_csv_->setEnabled(false);
    export_json_->setEnabled(false);
    actions->addWidget(execute_);
    actions->addWidget(halt_);
    actions->addWidget(save_template_);
    actions->addStretch();
    actions->addWidget(export_csv_);
    actions->addWidget(export_json_);
    form->addLayout(actions);

    progress_ = new QProgressBar(form_);
    progress_->setFixedHeight(4);
    progress_->setTextVisible(false);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 2px; }")
            .arg(css(SURFACE_TERMINAL), css(CYBER_CYAN)));
    progress_->hide();
    form->addWidget(progress_);
    status_ = styled_label({}, mono(10, false, CYBER_GREEN), form_);
    form->addWidget(status_);
    outer->addWidget(form_);

    // Enter, the execute button and the re-run button lead to the same slot. The first and the
    // last are not disabled during a sweep, so start_search() itself has to refuse a second start.
    connect(all_terms_input_, &QLineEdit::returnPressed, this, &AdvancedSearchPage::start_search);
    for (QLineEdit* field : {all_terms_input_, exact_input_, exclude_input_})
        connect(field, &QLineEdit::textChanged, this, [this] { refresh_preview(); });
    // Connected after the items were added: adding the first item moves the index from -1 to 0,
    // which would otherwise run apply_scope() before the check boxes and the preview exist.
    connect(scope_, &QComboBox::currentIndexChanged, this, [this] { apply_scope(); });
    connect(compact_button_, &QPushButton::clicked, this, &AdvancedSearchPage::toggle_console);
    connect(expand_button_, &QPushButton::clicked, this, &AdvancedSearchPage::toggle_console);
    connect(rerun_button_, &QPushButton::clicked, this, &AdvancedSearchPage::start_search);
    connect(execute_, &QPushButton::clicked, this, &AdvancedSearchPage::start_search);
    connect(select_all_, &QPushButton::clicked, this, [this] { set_all_ticked(true); });
    connect(clear_all_, &QPushButton::clicked, this, [this] { set_all_ticked(false); });
    connect(halt_, &QPushButton::clicked, this, &AdvancedSearchPage::cancel_search);
    connect(save_template_, &QPushButton::clicked, this, &AdvancedSearchPage::save_template);
    connect(export_csv_, &QPushButton::clicked, this, &AdvancedSearchPage::export_csv);
    connect(export_json_, &QPushButton::clicked, this, &AdvancedSearchPage::export_json);
    return container;
}

// Places the table beside the inspector and connects them. Selecting a row fills the inspector
// through show_result(), while the row buttons and a double click act on their own row, whatever
// the inspector shows.
QWidget* AdvancedSearchPage::build_findings_tab() {
    auto [tab, layout] = column_widget(this, {10, 10, 10, 10}, 8);

    auto* top = new QHBoxLayout();
    count_ = styled_label(QStringLiteral("0 FINDINGS RECORDED"), mono(11, true, CYBER_GREEN), tab);
    table_filter_ = new QLineEdit(tab);
    table_filter_->setFixedWidth(240);
    table_filter_->setPlaceholderText(QStringLiteral("Filter findings in table..."));
    table_filter_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(mono(11)));
    top->addWidget(count_);
    top->addStretch();
    top->addWidget(table_filter_);
    layout->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal, tab);
    table_ = new SearchResultTable(splitter);

    auto* inspector = new QFrame(splitter);
    inspector->setObjectName(QStringLiteral("inspectorPanel"));
    inspector->setStyleSheet(QStringLiteral("QFrame#inspectorPanel { background: %1; border: 1px solid %2; "
                                            "border-radius: 4px; }")
                                 .arg(css(SURFACE_CARD), css(BORDER_DEFAULT)));
    inspector->setMinimumWidth(340);
    auto* column = new QVBoxLayout(inspector);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto [head, head_row] = inspector_strip(inspector, "inspHead", "bottom");
    head_row->addWidget(
        styled_label(QStringLiteral("// FINDING DOSSIER INSPECTOR"), mono(11, true, CYBER_GREEN), head));
    column->addWidget(head);

    auto* scroll = new QScrollArea(inspector);
    scroll->setObjectName(QStringLiteral("inspScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#inspScrollArea { background: transparent; border: none; }"));
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("inspBody"));
    body->setStyleSheet(QStringLiteral("QWidget#inspBody { background: transparent; }"));
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(14, 10, 14, 10);
    fields->setSpacing(8);
    insp_title_ = styled_label(
        QStringLiteral("Select any finding in the table to inspect details."),
        QStringLiteral("font-size: %1; font-weight: 700; color: #ffffff;").arg(css_font_size(12.5)), body);
    insp_title_->setWordWrap(true);
    insp_provenance_ = styled_label({},
                                    QStringLiteral("font-family: %1; font-size: %2; color: %3;")
                                        .arg(css(FONT_MONO), css_font_size(10.5), css(TEXT_MUTED)),
                                    body);
    insp_provenance_->setWordWrap(true);
    insp_snippet_ = new QTextEdit(body);
    insp_snippet_->setReadOnly(true);
    // Keeps pasted or dropped rich content out of the field; snippets themselves are set through
    // setPlainText(), so markup in a finding appears as text.
    insp_snippet_->setAcceptRichText(false);
    insp_snippet_->setMinimumHeight(65);
    insp_snippet_->setMaximumHeight(140);
    insp_snippet_->setStyleSheet(
        QStringLiteral("QTextEdit { background: %1; border: 1px solid %2; color: #d1d7e0; "
                       "font-family: 'Segoe UI', 'Consolas', sans-serif; font-size: %3; "
                       "border-radius: 4px; padding: 4px; }")
            .arg(css(SURFACE_TERMINAL), css(BORDER_SUBTLE), css_font_size(11.5)));
    auto* link_row = new QHBoxLayout();
    link_row->setSpacing(6);
    insp_link_ = new QLineEdit(body);
    insp_link_->setReadOnly(true);
    insp_link_->setStyleSheet(QStringLiteral("QLineEdit { %1 background: %2; }")
                                  .arg(mono(11, false, CYBER_GREEN), css(SURFACE_TERMINAL)));
    insp_open_ =
        button(QStringLiteral("Open"), 28, body,
               QStringLiteral("QPushButton { background: #092114; border: 1px solid %1; color: %1; "
                              "font-family: %2; font-size: 11px; font-weight: bold; border-radius: 4px; "
                              "padding: 4px 10px; }")
                   .arg(css(CYBER_GREEN), css(FONT_MONO)));
    insp_open_->setMinimumWidth(60);
    link_row->addWidget(insp_link_, 1);
    link_row->addWidget(insp_open_);
    insp_metadata_ = new QPlainTextEdit(body);
    insp_metadata_->setReadOnly(true);
    insp_metadata_->setMinimumHeight(80);
    insp_metadata_->setMaximumHeight(180);
    insp_metadata_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; "
                       "font-family: %3; font-size: %4; color: %5; border-radius: 4px; "
                       "padding: 4px; }")
            .arg(css(SURFACE_TERMINAL), css(BORDER_SUBTLE), css(FONT_MONO), css_font_size(10.5),
                 css(CYBER_GREEN)));
    fields->addWidget(insp_title_);
    fields->addWidget(insp_provenance_);
    fields->addWidget(styled_label(QStringLiteral("Full Observation / Content:"), caption_style(), body));
    fields->addWidget(insp_snippet_);
    fields->addWidget(styled_label(QStringLiteral("Target URL / Permalinks:"), caption_style(), body));
    fields->addLayout(link_row);
    fields->addWidget(
        styled_label(QStringLiteral("Raw Intelligence Metadata (JSON):"), caption_style(), body));
    fields->addWidget(insp_metadata_);
    fields->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto [foot, foot_row] = inspector_strip(inspector, "inspFoot", "top");
    attach_ = button(
        QStringLiteral("+ Attach Observation to Case"), 32, foot,
        QStringLiteral("QPushButton { background: %1; color: #030c07; font-weight: 700; font-family: %2; "
                       "font-size: %3; border-radius: 4px; padding: 6px 14px; }"
                       "QPushButton:hover { background: #10e08b; color: #000000; }"
                       "QPushButton:pressed { background: #00cc7a; color: #000000; }")
            .arg(css(CYBER_GREEN), css(FONT_MONO), css_font_size(11.5)));
    foot_row->addWidget(attach_);
    column->addWidget(foot);

    splitter->addWidget(table_);
    splitter->addWidget(inspector);
    // Spare width is shared 3 to 2 between table and inspector when the window is resized, while
    // the sizes below set the starting proportion.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({620, 380});
    layout->addWidget(splitter, 1);

    connect(table_filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { table_->filter_by_text(text); });
    // The selection model belongs to the model set in the table's constructor. Setting another
    // model later would create a new selection model, and this connection would stay with the old
    // one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A selected row yields one index for each of its cells, and one row at most can be
        // selected, so the first index is enough. An empty selection, for instance after the table
        // is cleared, leaves the inspector as it is.
        const QModelIndexList selected = table_->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return;
        if (const SearchResultPtr result = table_->shown_result(selected.first().row())) show_result(result);
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The index comes from the filtered view, which is the numbering shown_result() expects. A
        // double click opens the link from whichever cell was hit.
        if (const SearchResultPtr result = table_->shown_result(index.row()))
            open_link(qs(result->source_url));
    });
    connect(table_, &SearchResultTable::attach_requested, this, &AdvancedSearchPage::attach_result);
    connect(table_, &SearchResultTable::open_requested, this,
            [this](const SearchResultPtr& result) { open_link(qs(result->source_url)); });
    connect(insp_open_, &QPushButton::clicked, this, [this] { open_link(insp_link_->text().trimmed()); });
    connect(attach_, &QPushButton::clicked, this, &AdvancedSearchPage::attach_selected_result);
    return tab;
}

// Builds one card for each registered source and files it under the provider id. Later updates
// come through that map, so a card need not be ticked or visible to be found.
QWidget* AdvancedSearchPage::build_matrix_tab() {
    auto [tab, layout] = column_widget(this, {14, 14, 14, 14}, 10);
    layout->addWidget(styled_label(QStringLiteral("// LIVE INTELLIGENCE ENGINE PROCESSING MATRIX"),
                                   mono(11, true, CYBER_CYAN), tab));
    auto* scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* area = new QWidget();
    auto* grid = new QGridLayout(area);
    grid->setSpacing(10);
    const auto& sources = service_.registry().list_all();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const BaseSearchProvider& source = *sources[i];
        EngineCard card;
        card.card = new QFrame(area);
        card.card->setObjectName(QStringLiteral("engineCard"));
        card.card->setStyleSheet(QStringLiteral("QFrame#engineCard { background: %1; border: 1px solid %2; "
                                                "border-radius: 6px; padding: 8px; }")
                                     .arg(css(SURFACE_CARD), css(BORDER_DEFAULT)));
        auto* inner = new QVBoxLayout(card.card);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->setSpacing(4);
        auto* title_row = new QHBoxLayout();
        title_row->addWidget(
            styled_label(qs(source.name),
                         QStringLiteral("font-weight: bold; color: #ffffff; font-size: 12px;"), card.card));
        title_row->addStretch();
        card.status_pill = plain_label(QStringLiteral("IDLE"), card.card);
        card.status_pill->setStyleSheet(pill_style(TEXT_MUTED, true));
        title_row->addWidget(card.status_pill);
        inner->addLayout(title_row);
        inner->addWidget(styled_label(QStringLiteral("Category: ") + qs(source.category),
                                      QStringLiteral("font-size: 11px; color: %1;").arg(css(TEXT_SECONDARY)),
                                      card.card));
        card.telemetry = styled_label(QStringLiteral("Results: 0 | Latency: 0ms"),
                                      mono(10, false, CYBER_GREEN), card.card);
        inner->addWidget(card.telemetry);
        card.view_findings = button(QStringLiteral("View Findings Only"), 22, card.card);
        inner->addWidget(card.view_findings);
        grid->addWidget(card.card, static_cast<int>(i / 3), static_cast<int>(i % 3));
        // Copied so that the handler owns its text and does not rely on a loop variable that is
        // gone by the time of the click.
        const std::string id = source.provider_id;
        connect(card.view_findings, &QPushButton::clicked, this, [this, id] {
            // The tab is switched first and the rows are then narrowed to this provider, replacing
            // a filter made by typing.
            tabs_->setCurrentIndex(0);
            table_->show_only_provider(id);
        });
        engine_cards_.emplace(id, card);
    }
    // The row after the last card takes the spare height, so the cards keep to the top. The sum
    // rounds up: 7 sources fill rows 0 to 2, and (7 + 2) / 3 = 3 is the next one.
    grid->setRowStretch(static_cast<int>((sources.size() + 2) / 3), 1);
    scroll->setWidget(area);
    layout->addWidget(scroll, 1);
    return tab;
}

// The view is filled by the worker, whose log signal is connected straight to this widget in
// start_search(). The text is not cleared between sweeps, so it grows until the analyst clears it.
QWidget* AdvancedSearchPage::build_terminal_tab() {
    auto [tab, layout] = column_widget(this, {12, 10, 12, 10}, 6);
    auto* top = new QHBoxLayout();
    top->addWidget(
        styled_label(QStringLiteral("// SIGINT ZUZAV TELEMETRY STREAM"), mono(11, true, CYBER_GREEN), tab));
    top->addStretch();
    clear_stream_ = button(QStringLiteral("Clear Stream"), 22, tab);
    copy_stream_ = button(QStringLiteral("Copy Stream"), 22, tab);
    top->addWidget(clear_stream_);
    top->addWidget(copy_stream_);
    layout->addLayout(top);
    terminal_ = new QPlainTextEdit(tab);
    terminal_->setReadOnly(true);
    terminal_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; font-family: %3; "
                       "font-size: 11px; color: %4; padding: 10px; }")
            .arg(css(SURFACE_TERMINAL), css(BORDER_DEFAULT), css(FONT_MONO), css(CYBER_GREEN)));
    terminal_->appendPlainText(
        QStringLiteral("[%1] [READY] SIGINT reconnaissance console online.").arg(local_stamp()));
    layout->addWidget(terminal_, 1);
    connect(clear_stream_, &QPushButton::clicked, terminal_, &QPlainTextEdit::clear);
    connect(copy_stream_, &QPushButton::clicked, this, [this] {
        // The selection gives visible feedback; the copied text is the whole stream, regardless of
        // what was selected before.
        terminal_->selectAll();
        seams_.clipboard->set_text(terminal_->toPlainText());
    });
    return tab;
}

// ---------------------------------------------------------------- query console

SearchQuery AdvancedSearchPage::active_query() const {
    // Phrases are separated by commas and passed on untrimmed: "remote code, root" gives "remote
    // code" and " root". An empty field gives one empty piece, so the emptiness checks on the
    // built query depend on what build_query does with blanks.
    std::vector<std::string> phrases;
    for (const QString& piece : exact_input_->text().split(QLatin1Char(',')))
        phrases.push_back(piece.toStdString());
    // Excluded terms are split at runs of white space and empty pieces are skipped, so "patch
    // test" gives two terms. A phrase with a space in it therefore cannot be excluded as a unit.
    std::vector<std::string> excluded;
    for (const QString& term :
         exclude_input_->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        excluded.push_back(term.toStdString());
    // A combo box without a selection gives an invalid value, which is read as the scope ALL.
    const QVariant scope = scope_->currentData();
    return service_.build_query(all_terms_input_->text().toStdString(), phrases, std::nullopt, excluded,
                                scope.isValid() ? static_cast<SearchScope>(scope.toInt()) : SearchScope::ALL,
                                QUERY_LIMIT);
}

std::vector<SearchSourcePtr> AdvancedSearchPage::ticked_sources() const {
    // Returned in the order of the check boxes. An empty list means nothing is ticked, which
    // start_search() and refresh_preview() handle separately.
    std::vector<SearchSourcePtr> out;
    for (const auto& [id, box] : provider_checkboxes_)
        if (box->isChecked()) out.push_back(service_.registry().get_provider(id));
    return out;
}

// Runs on each edit of the three text fields and each change of a check box. It ends in one of
// three texts: a hint when there is nothing to search for, a note when no source is ticked, or the
// translated queries.
void AdvancedSearchPage::refresh_preview() {
    const QString prefix = QStringLiteral("Query Translation Preview: ");
    const SearchQuery query = active_query();
    if (query.raw_query.empty() && query.exact_phrases.empty()) {
        preview_->setText(
            prefix + QStringLiteral("Enter keywords above to preview syntax translation across engines."));
        return;
    }
    std::vector<std::string> ids;
    for (const auto& source : ticked_sources()) ids.push_back(source->provider_id);
    if (ids.empty()) {
        preview_->setText(prefix + QStringLiteral("[No providers selected]"));
        return;
    }
    // At most three translations are made, whatever the number of ticked sources. With 12 ticked,
    // three are shown and the text ends in "(+9 more)"; with two, both are shown and the suffix is
    // left out.
    const std::size_t shown = std::min<std::size_t>(3, ids.size());
    QStringList parts;
    for (const auto& [name, translation] :
         service_.preview_translations(query, std::vector<std::string>(ids.begin(), ids.begin() + shown)))
        parts << QStringLiteral("[%1]: %2").arg(qs(name), qs(translation));
    QString text = prefix + parts.join(QStringLiteral(" | "));
    if (ids.size() > shown) text += QStringLiteral(" (+%1 more)").arg(ids.size() - shown);
    preview_->setText(text);
}

void AdvancedSearchPage::apply_scope() {
    const QVariant data = scope_->currentData();
    const SearchScope scope = data.isValid() ? static_cast<SearchScope>(data.toInt()) : SearchScope::ALL;
    // Choosing a scope overwrites ticks set by hand: sources that support it are ticked and the
    // rest are cleared.
    for (const auto& [id, box] : provider_checkboxes_)
        box->setChecked(scope == SearchScope::ALL ||
                        service_.registry().get_provider(id)->supports_scope(scope));
    // Needed even though changed boxes refresh the preview themselves: if the new scope leaves the
    // ticks as they were, no box sends a signal, yet the query now has another scope.
    refresh_preview();
}

void AdvancedSearchPage::set_all_ticked(bool ticked) {
    // No refresh is called here because a box that changes its state triggers one through its
    // signal. If none changes, the preview is already right.
    for (const auto& [id, box] : provider_checkboxes_) box->setChecked(ticked);
}

QString AdvancedSearchPage::summary_text(const QString& keywords) const {
    // The count is that of the findings gathered when this is called, so the text must be rebuilt
    // to follow later arrivals; on_all_completed() writes its own version with the final number.
    return QStringLiteral("TARGET: \"%1\" | SCOPE: %2 | FINDINGS: %3 RECORDED")
        .arg(keywords, scope_->currentText())
        .arg(current_results_.size());
}

void AdvancedSearchPage::toggle_console() {
    // The flag is flipped first and both visibilities follow from it, which keeps the strip and
    // the form from showing together. The summary is rebuilt on collapsing, the moment it comes
    // into view.
    is_query_expanded_ = !is_query_expanded_;
    form_->setVisible(is_query_expanded_);
    compact_->setVisible(!is_query_expanded_);
    if (!is_query_expanded_) {
        const QString keywords = all_terms_input_->text().trimmed();
        summary_->setText(summary_text(keywords.isEmpty() ? QStringLiteral("[NO QUERY]") : keywords));
    }
}

void AdvancedSearchPage::set_active_case(const QString& case_id, const QString& case_title) {
    // An empty id is stored as no active case, and attach_result() then asks which case to use.
    // The badge depends on the title alone, so callers should set or clear both together.
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
    active_case_title_ = case_title.isEmpty() ? std::nullopt : std::optional<QString>(case_title);
    header_->set_badge(case_title.isEmpty() ? QStringLiteral("GLOBAL ZUZAV")
                                            : QStringLiteral("ACTIVE CASE: ") + case_title);
}

// ---------------------------------------------------------------- sweep

void AdvancedSearchPage::start_search() {
    // A repeated start is ignored without a message. The checks below return before running_ is
    // set, so a refused search leaves the page ready for the next attempt.
    if (running_) return;
    const SearchQuery query = active_query();
    if (query.raw_query.empty() && query.exact_phrases.empty()) {
        seams_.notifier->warning(
            this, QStringLiteral("Search Validation"),
            QStringLiteral("Please enter at least one keyword or exact phrase to search."));
        return;
    }
    std::vector<SearchSourcePtr> sources = ticked_sources();
    if (sources.empty()) {
        seams_.notifier->warning(this, QStringLiteral("Search Validation"),
                                 QStringLiteral("Please select at least one search engine or registry."));
        return;
    }
    running_ = true;
    execute_->setEnabled(false);
    halt_->setEnabled(true);
    // The bar counts sources, not findings: with 8 ticked it runs from 0 to 8, and on_progress()
    // sets the number completed. The size is read here because the list is moved into the worker
    // further down.
    progress_->setRange(0, static_cast<int>(sources.size()));
    progress_->setValue(0);
    progress_->show();
    status_->setText(QStringLiteral("Querying %1 public intelligence sources...").arg(sources.size()));

    // The list and the table are emptied together, as both are filled from the same signal and
    // must describe the same sweep.
    current_results_.clear();
    table_->clear_results();
    count_->setText(QStringLiteral("FINDINGS: SCANNING..."));
    // Cards of unticked sources are set to pending as well and stay so, because the loop covers
    // the whole registry rather than the sources of this sweep.
    for (auto& [id, card] : engine_cards_) {
        set_card_state(card, QStringLiteral("PENDING"), pill_style(TEXT_MUTED, false, false));
        card.telemetry->setText(QStringLiteral("Results: 0 | Latency: 0ms"));
    }
    // Collapsing comes after the results are cleared, so the strip starts with a count of 0 rather
    // than that of the previous sweep. If the form is already collapsed, its summary stays until
    // the sweep completes.
    if (is_query_expanded_) toggle_console();

    // The previous worker has emitted its end already; let its thread finish.
    current_worker_.reset();
    // The worker takes over the source list. A fresh cancellation token belongs to this sweep, so
    // an earlier cancellation cannot carry over into it.
    current_worker_ = std::make_unique<GeneralSearchWorker>(query, std::move(sources),
                                                            std::make_shared<CancellationToken>(),
                                                            SWEEP_CONCURRENCY, nullptr, setup_.context);
    GeneralSearchWorkerSignals* s = current_worker_->worker_signals();
    connect(s, &GeneralSearchWorkerSignals::progress, this, &AdvancedSearchPage::on_progress);
    connect(s, &GeneralSearchWorkerSignals::result_found, this, &AdvancedSearchPage::on_result_found);
    connect(s, &GeneralSearchWorkerSignals::provider_telemetry, this,
            &AdvancedSearchPage::on_provider_telemetry);
    connect(s, &GeneralSearchWorkerSignals::log_stream, terminal_, &QPlainTextEdit::appendPlainText);
    connect(s, &GeneralSearchWorkerSignals::all_completed, this, &AdvancedSearchPage::on_all_completed);
    connect(s, &GeneralSearchWorkerSignals::cancelled, this, &AdvancedSearchPage::on_cancelled);
    // Started after the connections are made, so that signals sent early in the sweep are not
    // lost.
    current_worker_->start();
}

void AdvancedSearchPage::cancel_search() {
    if (!running_ || !current_worker_) return;
    // This is a request, not the end: running_ stays set and the execute button stays disabled
    // until the worker reports through one of its closing signals.
    current_worker_->cancel();
    status_->setText(QStringLiteral("Cancelling intelligence query..."));
}

// The position is the number of finished sources, so the bar needs no state of its own. The total
// is used in the text alone, because the range was set at the start.
void AdvancedSearchPage::on_progress(int completed, int total, const QString& name) {
    progress_->setValue(completed);
    status_->setText(
        QStringLiteral("Completed %1/%2 sources. Current: %3").arg(completed).arg(total).arg(name));
}

void AdvancedSearchPage::on_result_found(const SearchResultPtr& result) {
    // Kept in two places: this list feeds the counts and the exports at once, while the table
    // inserts its copy of the pointer a little later in a batch.
    current_results_.push_back(result);
    table_->append_result(result);
    count_->setText(QStringLiteral("%1 FINDINGS DISCOVERED").arg(current_results_.size()));
    // Fills the inspector with a finding when nothing has been shown yet. Once selected_result_ is
    // set, arriving results no longer change what the analyst is reading.
    if (!selected_result_) show_result(result);
}

void AdvancedSearchPage::set_card_state(EngineCard& card, const QString& text, const QString& style) {
    card.status_pill->setText(text);
    card.status_pill->setStyleSheet(style);
}

void AdvancedSearchPage::on_provider_telemetry(const QString& provider_id, const QString&, int count,
                                               double latency_ms, const QString& status) {
    const auto it = engine_cards_.find(provider_id.toStdString());
    // Telemetry for an id without a card is ignored. Using operator[] on the map instead would add
    // an empty card with null pointers.
    if (it == engine_cards_.end()) return;
    // The comparison is exact; whatever other status arrives is shown as failed.
    if (status == QLatin1String("SUCCESS")) {
        set_card_state(it->second, QStringLiteral("DONE (%1)").arg(count), pill_style(CYBER_GREEN, true));
    } else {
        set_card_state(it->second, QStringLiteral("FAILED"), pill_style(CYBER_RED, true));
    }
    // Latency is rounded to whole milliseconds, so 12.6 becomes 13. In the default rounding mode a
    // tie goes to the even number, and 12.5 becomes 12.
    it->second.telemetry->setText(QStringLiteral("Results: %1 | Latency: %2ms")
                                      .arg(count)
                                      .arg(static_cast<long long>(std::nearbyint(latency_ms))));
}

// Shared by completion and cancellation. Waiting rows are inserted first, so the table is complete
// before the closing texts are written and the controls allow a new sweep.
void AdvancedSearchPage::end_running() {
    table_->insert_pending();
    running_ = false;
    execute_->setEnabled(true);
    halt_->setEnabled(false);
    progress_->hide();
}

void AdvancedSearchPage::on_all_completed(const SearchResultList& results) {
    end_running();
    // The number shown is the size of the list delivered with the signal. The table and
    // current_results_ are not replaced by that list; they keep what on_result_found() collected.
    const auto n = results.size();
    status_->setText(
        QStringLiteral("Investigation complete. Discovered %1 deduplicated intelligence records.").arg(n));
    count_->setText(QStringLiteral("%1 UNIQUE FINDINGS VERIFIED").arg(n));
    // A sweep without findings disables the exports again, even if an earlier one had enabled
    // them.
    export_csv_->setEnabled(n > 0);
    export_json_->setEnabled(n > 0);
    // The strip was last filled when the console collapsed at the start, with a count of 0, so it
    // is rewritten here with the final figure and the keywords now in the field.
    summary_->setText(QStringLiteral("TARGET: \"%1\" | SCOPE: %2 | FINDINGS: %3 RECORDED")
                          .arg(all_terms_input_->text().trimmed(), scope_->currentText())
                          .arg(n));
}

void AdvancedSearchPage::on_cancelled() {
    // Findings that arrived before the stop stay in the table and in current_results_; nothing is
    // rolled back.
    end_running();
    status_->setText(QStringLiteral("Search stopped by analyst."));
}

// ---------------------------------------------------------------- results

void AdvancedSearchPage::show_result(const SearchResultPtr& result) {
    // Remembered so that the attach button of the inspector acts on the finding shown there, even
    // if a filter has since hidden its row.
    selected_result_ = result;
    insp_title_->setText(qs(result->title));
    insp_provenance_->setText(QStringLiteral("ENGINE: %1 | CATEGORY: %2 | CONFIDENCE: %3%")
                                  .arg(qs(result->provider_name).toUpper(), qs(result->result_type).toUpper())
                                  .arg(confidence_percent(result->confidence_score)));
    // Absent parts are replaced by a note, so that text from the previously shown finding does not
    // remain in the inspector.
    insp_snippet_->setPlainText(result->snippet.empty() ? QStringLiteral("No textual snippet recorded.")
                                                        : qs(result->snippet));
    insp_link_->setText(result->source_url.empty() ? QStringLiteral("No URL") : qs(result->source_url));
    QString metadata;
    try {
        metadata = qs(dump_json(result->raw_metadata, 2, true));
    } catch (const std::exception&) {
        // JSON output throws on text that is not valid UTF-8. This second attempt replaces the bad
        // bytes with the Unicode replacement character, and puts the result on one line because
        // the indent is -1.
        metadata = qs(result->raw_metadata.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    insp_metadata_->setPlainText(metadata);
}

void AdvancedSearchPage::open_link(const QString& url) { open_web_link(url, *seams_.links); }

void AdvancedSearchPage::attach_selected_result() {
    // Nothing is selected until a finding has been shown, so the pointer may be null here, and
    // attach_result() reads it without a check.
    if (!selected_result_) {
        seams_.notifier->warning(this, QStringLiteral("No Selection"),
                                 QStringLiteral("Please select a finding from the table to save."));
        return;
    }
    attach_result(selected_result_);
}

// Finds the target case, converts the result into a finding and saves it. An active case is used
// without asking; otherwise the analyst picks one from a list. Each early return leaves the
// database unchanged.
void AdvancedSearchPage::attach_result(const SearchResultPtr& result) {
    std::string case_id;
    if (active_case_id_) {
        case_id = active_case_id_->toStdString();
    } else {
        std::vector<Case> listed;
        try {
            // The cases are read at each call rather than kept, so one created since the last
            // attachment is offered. A failed read is reported and ends the operation, instead of
            // looking like an empty list.
            listed = cases_.list_cases();
        } catch (const std::exception& e) {
            report_read_failure(this, *seams_.notifier, e);
            return;
        }
        if (listed.empty()) {
            seams_.notifier->warning(this, QStringLiteral("No Cases"),
                                     QStringLiteral("Please create a case first in the Cases workspace."));
            return;
        }
        QStringList entries;
        for (const Case& c : listed)
            entries << QStringLiteral("%1 (%2)").arg(qs(c.title), qs(c.id.substr(0, 8)));
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Select Case"));
        dialog.setLabelText(QStringLiteral("Attach finding to case:"));
        dialog.setComboBoxItems(entries);
        dialog.setComboBoxEditable(false);
        dialog.setTextValue(entries.first());
        // The dialog is run through the seam rather than by calling exec() here, so whoever
        // supplied the seams decides how it is answered. A rejected dialog ends the operation
        // without a message.
        if (seams_.dialogs->run(dialog) != QDialog::Accepted) return;
        // Entries were added in the order of the case list, so a position in one is a position in
        // the other. Sorting or filtering the entries would attach the finding to the wrong case.
        const qsizetype chosen = entries.indexOf(dialog.textValue());
        if (dialog.textValue().isEmpty() || chosen < 0) return;
        case_id = listed[static_cast<std::size_t>(chosen)].id;
    }
    // One result is passed, and front() below needs at least one finding in return; it must not be
    // called on an empty vector.
    const std::vector<Finding> findings = service_.convert_results_to_findings({result}, case_id);
    if (service_.db().save_finding(findings.front())) {
        seams_.notifier->information(
            this, QStringLiteral("Finding Saved"),
            QStringLiteral("Finding '%1' attached to case dossier.").arg(qs(cp_left(result->title, 40))));
    } else {
        seams_.notifier->critical(this, QStringLiteral("Error"), QStringLiteral("Failed to save finding."));
    }
}

void AdvancedSearchPage::save_template() {
    // The query is taken from the fields as they are now, which may differ from the one the last
    // sweep ran.
    const SearchQuery query = active_query();
    if (query.raw_query.empty() && query.exact_phrases.empty()) {
        seams_.notifier->warning(this, QStringLiteral("Validation"),
                                 QStringLiteral("Cannot save an empty search query."));
        return;
    }
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Save Search Template"));
    dialog.setLabelText(QStringLiteral("Template Name / Identifier:"));
    dialog.setInputMode(QInputDialog::TextInput);
    // Proposes a name from the first part of the keywords. With phrases but no keywords it is just
    // the prefix, and a name left blank ends the operation without saving.
    dialog.setTextValue(QStringLiteral("Query: ") + qs(cp_left(query.raw_query, 30)));
    if (seams_.dialogs->run(dialog) != QDialog::Accepted) return;
    const QString name = dialog.textValue().trimmed();
    if (name.isEmpty()) return;

    json phrases = json::array();
    for (const auto& p : query.exact_phrases) phrases.push_back(p);
    json excluded = json::array();
    for (const auto& t : query.exclude_terms) excluded.push_back(t);
    // Phrases, exclusions and scope are stored as one JSON text. The scope is written by name
    // rather than by number, so reordering the enum does not change its meaning.
    const std::string filters = dump_json(json{{"exact_phrases", std::move(phrases)},
                                               {"exclude_terms", std::move(excluded)},
                                               {"scope", member_name(query.scope)}});
    // Provider ids are stored rather than the displayed names, so a template does not depend on
    // how a source is labelled.
    json ticked = json::array();
    for (const auto& [id, box] : provider_checkboxes_)
        if (box->isChecked()) ticked.push_back(id);
    const std::optional<std::string> case_id =
        active_case_id_ ? std::optional<std::string>(active_case_id_->toStdString()) : std::nullopt;
    // A new id is made for each save, so saving twice under one name does not reuse the first id.
    // The last argument is the number of findings held at this moment, which is 0 if no sweep has
    // run.
    const bool saved =
        cases_.save_search(new_uuid4(), name.toStdString(), "ADVANCED_SEARCH", query.raw_query, case_id,
                           filters, dump_json(ticked), static_cast<std::int64_t>(current_results_.size()));
    if (saved) {
        seams_.notifier->information(
            this, QStringLiteral("Saved"),
            QStringLiteral("Search template '%1' saved to local workspace.").arg(name));
    } else {
        seams_.notifier->critical(this, QStringLiteral("Error"),
                                  QStringLiteral("Failed to save search template."));
    }
}

void AdvancedSearchPage::export_to(const QString& caption, const QString& proposed_name,
                                   const QString& filter, const QString& kind,
                                   const std::function<std::string()>& text) {
    // Shared by both exports. The content is passed as a function and built after a path has been
    // chosen, so cancelling costs no formatting work.
    if (current_results_.empty()) return;
    const QString path = chooser_.save_file_name(this, caption, proposed_name, filter);
    if (path.isEmpty()) return;
    std::string error;
    // The error text is filled by the writer and shown when it returns false. The count in the
    // success message and the exported rows come from the same list.
    if (write_search_export(path.toStdString(), text(), error)) {
        seams_.notifier->information(this, QStringLiteral("Export Completed"),
                                     QStringLiteral("Successfully exported %1 findings to:\n%2")
                                         .arg(current_results_.size())
                                         .arg(path));
    } else {
        seams_.notifier->critical(this, QStringLiteral("Export Error"),
                                  QStringLiteral("Failed to export %1: %2").arg(kind, qs(error)));
    }
}

void AdvancedSearchPage::export_csv() {
    export_to(QStringLiteral("Export Findings to CSV"), QStringLiteral("advanced_search_results.csv"),
              QStringLiteral("CSV Files (*.csv)"), QStringLiteral("CSV"), [this] {
                  // The header and the rows below must list their fields in the same order, since
                  // nothing else ties a value to its column. Rows follow the order of arrival and
                  // ignore the table's filter.
                  std::string text = search_csv_record(
                      {"Title", "Engine", "Category", "Confidence", "URL", "Snippet", "Timestamp"});
                  // The score is written as the stored number, not as the truncated percentage of
                  // the table, and the snippet is written in full.
                  for (const auto& r : current_results_)
                      text += search_csv_record({r->title, r->provider_name, r->result_type,
                                                 format_real(r->confidence_score), r->source_url, r->snippet,
                                                 r->timestamp_utc});
                  return text;
              });
}

void AdvancedSearchPage::export_json() {
    export_to(QStringLiteral("Export Findings to JSON"), QStringLiteral("advanced_search_results.json"),
              QStringLiteral("JSON Files (*.json)"), QStringLiteral("JSON"), [this] {
                  // Starting from an explicit array keeps the output a list even with a single
                  // finding. Like the CSV export, it takes the whole of current_results_,
                  // including rows hidden in the table.
                  json all = json::array();
                  for (const auto& r : current_results_) all.push_back(r->to_json());
                  return dump_json(all, 2, true);
              });
}

}  // namespace tz
