/*
 * Runs a username search on a worker and shows its results in a filterable table that can be saved
 * or exported. start_search() makes the worker and connects its signals; results and progress are
 * collected as they arrive and drawn together by flush_results() from a zero-delay timer.
 * Completion, cancellation and error all pass through end_search(), which returns the controls to
 * idle. The model holds every result of the run, so saving, exporting and the counts do not depend
 * on the active filter. `searching_` admits one run at a time.
 */
#include "app/ui/widgets/identity_username_tab.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/core/json_text.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/reporting/csv_text.h"
#include "app/reporting/report_file.h"
#include "app/services/identity_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/identity_tab_support.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

const Logger logger("app.ui.widgets.identity_username_tab");

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The values are the view's column numbers. HEADERS, data() and the column delegates all rely on
// this order, and COLUMN_COUNT has to stay last because it gives the number of columns.
enum Column { PLATFORM, CATEGORY, STATUS, URL, LATENCY, ACTION, COLUMN_COUNT };

const char* const HEADERS[COLUMN_COUNT] = {"Platform", "Category", "Status", "Verified Profile URL", "Latency",
                                           "Action"};

constexpr int OPEN_BUTTON_HEIGHT = 24;
const QString OPEN_TEXT = QStringLiteral("Open ↗");
const QString OPEN_TOOLTIP = QStringLiteral("Open profile URL in system browser");

QColor status_colour(CheckStatus status) {
    switch (status) {
        case CheckStatus::FOUND: return QColor(Qt::white);
        case CheckStatus::NOT_FOUND: return QColor(Qt::gray);
        case CheckStatus::AUTH_REQUIRED: return QColor(Qt::yellow);
        case CheckStatus::RATE_LIMITED: return QColor(Qt::magenta);
        // Every status without a colour of its own, including one added to the enum later, is
        // shown in cyan.
        default: return QColor(Qt::cyan);
    }
}

// Zero or less means that no time was measured, and a dash is shown.
QString latency_text(long long ms) { return ms > 0 ? QStringLiteral("%1 ms").arg(ms) : QStringLiteral("-"); }

}  // namespace

// The results of one search in arrival order, and the rows shown of them:
// every result, or those of one status.
class IdentityResultsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A reference into the model: append() can move the elements and clear() removes them, so it
    // must not be kept across either.
    const std::vector<IdentityResult>& results() const { return results_; }
    // Translates a view row into a result. With results FOUND, NOT_FOUND, FOUND and the filter
    // FOUND, shown_ is {0, 2} and row 1 is results_[2]. The row is not checked, so callers have to
    // keep it within 0 to rowCount() - 1.
    const IdentityResult& shown(int row) const { return results_[shown_[static_cast<std::size_t>(row)]]; }

    // The filter is kept, so the results of the next search come in under the filter that is
    // already chosen.
    void clear() {
        beginResetModel();
        results_.clear();
        shown_.clear();
        pending_.clear();
        endResetModel();
    }

    // Keeps the result; its row appears with the next flush.
    void append(IdentityResult result) {
        // size() is the index that the result is about to get, and its status is read here because
        // the next line moves the result away.
        if (!filter_ || result.status == *filter_) pending_.push_back(results_.size());
        results_.push_back(std::move(result));
    }

    // Adds the rows of the results appended since the last flush, in one insertion.
    void flush() {
        // An empty batch has to stop here: beginInsertRows needs a last row that is not before the
        // first.
        if (pending_.empty()) return;
        const int first = static_cast<int>(shown_.size());
        // The last row is inclusive: with 5 rows shown and 3 pending, rows 5 to 7 are announced.
        // shown_ must grow between the begin and end calls and not earlier, since rowCount()
        // reports its size to the view.
        beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
        shown_.insert(shown_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        endInsertRows();
    }

    // Rebuilds the row list from all results under a model reset, so the view drops its selection
    // and its current index.
    void set_filter(std::optional<CheckStatus> status) {
        beginResetModel();
        filter_ = status;
        shown_.clear();
        // The loop below also covers the results that were waiting; left in the list, they would
        // be inserted a second time by the next flush.
        pending_.clear();
        for (std::size_t i = 0; i < results_.size(); ++i) {
            if (!filter_ || results_[i].status == *filter_) shown_.push_back(i);
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table has no child rows, so a valid parent gets 0. Results still pending are not
        // counted, which keeps the view in step with the announced insertions.
        return parent.isValid() ? 0 : static_cast<int>(shown_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : COLUMN_COUNT; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMN_COUNT) {
            return QString::fromUtf8(HEADERS[section]);
        }
        // Row headers and the other roles keep Qt's own answers.
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // shown() does not check its row, so an index that outlived a filter change is caught
        // here.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const IdentityResult& r = shown(index.row());
        const int column = index.column();
        switch (role) {
            case Qt::DisplayRole:
                switch (column) {
                    case PLATFORM: return qs(r.platform_name);
                    case CATEGORY: return qs(r.category);
                    case STATUS: return qs(to_value(r.status));
                    case URL: return qs(r.profile_url);
                    case LATENCY: return latency_text(r.response_time_ms);
                    // The ACTION column. OpenButtonDelegate clears this text before painting the
                    // cell and draws a button with the same caption.
                    default: return OPEN_TEXT;
                }
            case Qt::ToolTipRole:
                switch (column) {
                    case PLATFORM: return QStringLiteral("Operational Tier: %1").arg(qs(r.tier));
                    // The evidence is preferred as the tool tip, and the address stands in when
                    // there is none. Either may be outside text, which is why this column keeps a
                    // delegate that shows tool tips literally.
                    case URL: return qs(r.evidence_text.empty() ? r.profile_url : r.evidence_text);
                    case ACTION: return OPEN_TOOLTIP;
                    default: return {};
                }
            case Qt::ForegroundRole:
                switch (column) {
                    case PLATFORM: return QColor(Qt::white);
                    case STATUS: return status_colour(r.status);
                    case URL: return QColor(Qt::cyan);
                    default: return {};
                }
            case Qt::BackgroundRole:
                // Read by StatusCellDelegate, which fills the cell itself. The other statuses
                // return an empty value and keep the row's normal background.
                if (column == STATUS && r.status == CheckStatus::FOUND) return QColor(Qt::darkGreen);
                return {};
            case Qt::TextAlignmentRole:
                if (column == STATUS) return QVariant::fromValue(Qt::AlignCenter);
                return {};
            default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    // Grows only at its end until clear() empties it, so the indexes held in shown_ and pending_
    // stay valid. Sorting it or removing single results would break both lists.
    std::vector<IdentityResult> results_;
    std::vector<std::size_t> shown_;    // indexes into results_, as the view knows them
    std::vector<std::size_t> pending_;  // indexes of shown results not yet inserted
    // Empty for every result. It is applied in append() as well as in set_filter(), so new
    // arrivals follow the choice already made.
    std::optional<CheckStatus> filter_;
};

namespace {

// Paints the "Open" button of the action column and reports its clicks. The
// look comes from a hidden button of the table, so the style sheet's button
// rules (compact variant included) apply. A button whose profile URL is no
// web link is painted disabled and does not react.
class OpenButtonDelegate final : public PlainTooltipDelegate {
public:
    OpenButtonDelegate(QTableView* view, std::function<void(const QModelIndex&)> on_click)
        : PlainTooltipDelegate(view), on_click_(std::move(on_click)) {
        // A child of the view, so it takes the view's style sheet and is deleted with it. It is
        // not placed in a layout or clicked; it only lends its look and its size.
        look_ = new QPushButton(OPEN_TEXT, view);
        make_compact(look_, OPEN_BUTTON_HEIGHT);
        look_->hide();
    }

    // Paints in two layers: first the empty cell with its selection and alternating colour, then
    // the button on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has filled in the model's text, which would otherwise show behind the
        // button.
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* view_style = widget ? widget->style() : QApplication::style();
        view_style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        // The button is hidden and may not have been through the style sheet yet; unpolished, it
        // would lend the wrong font and colours.
        look_->ensurePolished();
        QStyleOptionButton button;
        button.initFrom(look_);
        button.rect = button_rect(option.rect);
        button.text = OPEN_TEXT;
        // Replaces the state copied from the hidden button, which says nothing about this cell.
        // Enabled and sunken are then added for the row being painted.
        button.state = QStyle::State_Raised;
        if (enabled(index)) {
            button.state |= QStyle::State_Enabled;
            if (pressed_ == index) button.state |= QStyle::State_Sunken;
        } else {
            button.state &= ~QStyle::State_Enabled;
        }
        look_->style()->drawControl(QStyle::CE_PushButton, &button, painter, look_);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        look_->ensurePolished();
        // The 8 and 4 are the margins taken off again in button_rect: 4 px left and right, 2 px
        // above and below. A button 60 px wide asks for a cell of 68 by 28.
        return {look_->sizeHint().width() + 8, OPEN_BUTTON_HEIGHT + 4};
    }

    // The view passes the mouse events of this column's cells here; returning true marks them as
    // handled. A press arms the button, and the release on the same cell runs the callback. A
    // press on one row followed by a release on another opens nothing.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left button counts, within the painted rectangle and on a row whose link can be
        // opened.
        const bool inside = mouse->button() == Qt::LeftButton &&
                            button_rect(option.rect).contains(mouse->position().toPoint()) && enabled(index);
        if (type == QEvent::MouseButtonPress) {
            pressed_ = inside ? QPersistentModelIndex(index) : QPersistentModelIndex();
            return inside;
        }
        // In a fast double click the second press arrives as this event and does not arm the
        // button. The release after it finds pressed_ empty, so the page opens once and not twice.
        if (type == QEvent::MouseButtonDblClick) return inside;
        const bool clicked = inside && pressed_ == index;
        // Disarmed before the callback runs, so nothing the callback sets off can find the button
        // still pressed.
        pressed_ = QPersistentModelIndex();
        if (clicked) on_click_(index);
        return clicked;
    }

private:
    // Used for painting and for the hit test, so the clickable area is the one that is seen. A
    // cell of 100 by 40 at (0, 0) leaves 92 by 36 inside the margins; the 24 px button is centred
    // in it, at left 4 and top 2 + (36 - 24) / 2 = 8. In a lower cell the button shrinks to the
    // inner height.
    static QRect button_rect(const QRect& cell) {
        const QRect inner = cell.adjusted(4, 2, -4, -2);
        const int height = std::min(OPEN_BUTTON_HEIGHT, inner.height());
        return {inner.left(), inner.top() + (inner.height() - height) / 2, inner.width(), height};
    }
    static bool enabled(const QModelIndex& index) {
        // The cast is unchecked, so the view has to show an IdentityResultsModel directly. A proxy
        // model put in between would make it invalid.
        const auto* model = static_cast<const IdentityResultsModel*>(index.model());
        return is_web_link(qs(model->shown(index.row()).profile_url));
    }

    std::function<void(const QModelIndex&)> on_click_;
    QPushButton* look_ = nullptr;
    // Persistent, so it follows its row when results are inserted during a press. A model reset
    // makes it invalid, and a press begun before a filter change then cannot open whichever row
    // took that place.
    QPersistentModelIndex pressed_;
};

// Paints the cell's own background (the style sheet's item rule would draw
// over it) before the text: the FOUND status cells.
class StatusCellDelegate final : public PlainTooltipDelegate {
public:
    using PlainTooltipDelegate::PlainTooltipDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant background = index.data(Qt::BackgroundRole);
        // Cells without a background role give an empty value that does not convert, and they go
        // straight to the normal painting.
        if (background.canConvert<QColor>()) painter->fillRect(option.rect, background.value<QColor>());
        PlainTooltipDelegate::paint(painter, option, index);
    }
};

QPushButton* filter_button(const QString& text, const char* style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // A null style leaves the button to the application's style sheet.
    if (style) button->setStyleSheet(QString::fromUtf8(style));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// A missing service or chooser is replaced by a default before the body runs. The worker factory
// comes after service_, because the default one needs it.
IdentityUsernameTab::IdentityUsernameTab(std::shared_ptr<IdentityService> identity_service, QWidget* parent,
                                         UiSeams seams, FileChooser* chooser, IdentityWorkerFactory make_worker)
    : QWidget(parent),
      service_(identity_service ? std::move(identity_service) : std::make_shared<IdentityService>()),
      seams_(seams),
      chooser_(chooser ? *chooser : system_file_chooser()),
      make_worker_(std::move(make_worker)) {
    if (!make_worker_) {
        // The lambda holds its own share of the service, so it does not depend on the tab's
        // member. The type is fixed to "username"; handle, category and case come from
        // start_search().
        make_worker_ = [service = service_](const std::string& handle, const std::optional<std::string>& category,
                                            const std::optional<std::string>& case_id) {
            return service->create_investigation_worker(handle, "username", category, std::nullopt, nullptr, case_id);
        };
    }
    build_widgets();
}

// The signals are cut off before the worker is released, so that an end reported while the thread
// is stopping does not call slots of a tab that is being destroyed.
IdentityUsernameTab::~IdentityUsernameTab() {
    if (worker_) {
        // Nothing of the run is shown any more; stop it and wait for its thread.
        disconnect(worker_->worker_signals(), nullptr, this, nullptr);
        worker_.reset();
    }
}

// Called once, by the constructor. The model and the table have to exist before the delegates and
// connections that use them.
void IdentityUsernameTab::build_widgets() {
    QVBoxLayout* layout = tab_column(this);

    // Search card.
    auto* card = new QFrame(this);
    card->setProperty("class", QStringLiteral("card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    input_field_ = new QLineEdit(card);
    input_field_->setPlaceholderText(QStringLiteral("Enter handle to search (e.g., jdoe, octocat, defcon)..."));
    category_combo_ = new QComboBox(card);
    // Has to stay the first entry: start_search() takes index 0 to mean no category. The entries
    // after it are the categories' own text values and are handed to the worker as they are.
    category_combo_->addItem(QStringLiteral("All Categories"));
    for (const PlatformCategory category : enum_values<PlatformCategory>()) {
        category_combo_->addItem(qs(to_value(category)));
    }
    search_button_ = new QPushButton(QStringLiteral("Search Platforms"), card);
    search_button_->setProperty("class", QStringLiteral("primaryBtn"));
    search_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_button_->setProperty("class", QStringLiteral("dangerBtn"));
    cancel_button_->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{input_field_, category_combo_, search_button_, cancel_button_}) {
        w->setFixedHeight(34);
    }
    row->addWidget(input_field_, 4);
    row->addWidget(category_combo_, 2);
    row->addWidget(search_button_, 1);
    row->addWidget(cancel_button_);
    layout->addWidget(card);

    // Progress.
    auto* progress_box = new QVBoxLayout();
    progress_box->setSpacing(4);
    status_label_ = plain_label(QStringLiteral("Ready for investigation. Enter a username above."), this);
    status_label_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(tokens::TEXT_SECONDARY));
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setFixedHeight(8);
    progress_bar_->setTextVisible(false);
    progress_bar_->hide();
    progress_box->addWidget(status_label_);
    progress_box->addWidget(progress_bar_);
    layout->addLayout(progress_box);

    // Filter and action toolbar.
    QHBoxLayout* tools = filter_strip(layout, this);
    // The order is shared with other code: button 0 shows everything, and buttons 1 to 3 show
    // counts_[0] to counts_[2]. Button i + 1 applies FILTERED_STATUSES[i], so that array has to
    // follow the same order of found, not found and auth required.
    filter_buttons_ = {filter_button(QStringLiteral("All (0)"), nullptr, this),
                       filter_button(QStringLiteral("Found (0)"), "color: #3fb950; font-weight: 600;", this),
                       filter_button(QStringLiteral("Not Found (0)"), nullptr, this),
                       filter_button(QStringLiteral("Auth Required (0)"), "color: #d29922;", this)};
    for (QPushButton* b : filter_buttons_) tools->addWidget(b);
    tools->addStretch();
    save_button_ = new QPushButton(QStringLiteral("Save Verified to Case"), this);
    export_button_ = new QPushButton(QStringLiteral("Export Results"), this);
    // Nothing can be saved or exported yet; on_all_completed() enables the two buttons according
    // to the results.
    save_button_->setEnabled(false);
    export_button_->setEnabled(false);
    tools->addWidget(save_button_);
    tools->addWidget(export_button_);

    // Results.
    model_ = new IdentityResultsModel(this);
    // Results arrive one signal each; the rows and counts of all those
    // delivered together are drawn once, when the queue has been worked off.
    flush_timer_ = new QTimer(this);
    flush_timer_->setSingleShot(true);
    flush_timer_->setInterval(0);
    connect(flush_timer_, &QTimer::timeout, this, &IdentityUsernameTab::flush_results);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    // Room for the 24 px buttons, their margins and the item padding.
    table_->verticalHeader()->setDefaultSectionSize(OPEN_BUTTON_HEIGHT + 4 + 12);
    table_->setItemDelegate(new PlainTooltipDelegate(table_));
    // A column's delegate replaces the table's for that column. Both classes derive from
    // PlainTooltipDelegate, so literal tool tips are kept there too.
    table_->setItemDelegateForColumn(STATUS, new StatusCellDelegate(table_));
    table_->setItemDelegateForColumn(ACTION,
                                     new OpenButtonDelegate(table_, [this](const QModelIndex& i) { open_row(i); }));
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to come after the mode for all columns, which would otherwise overwrite it.
    header->setSectionResizeMode(URL, QHeaderView::Stretch);
    // Fitted to the rows in view, not to thousands of them on every arrival.
    header->setResizeContentsPrecision(0);
    layout->addWidget(table_, 1);

    connect(input_field_, &QLineEdit::returnPressed, this, &IdentityUsernameTab::start_search);
    connect(search_button_, &QPushButton::clicked, this, &IdentityUsernameTab::start_search);
    connect(cancel_button_, &QPushButton::clicked, this, &IdentityUsernameTab::cancel_search);
    connect(save_button_, &QPushButton::clicked, this, &IdentityUsernameTab::save_to_case);
    connect(export_button_, &QPushButton::clicked, this, &IdentityUsernameTab::export_results);
    // An empty status stands for no filter.
    connect(filter_buttons_[0], &QPushButton::clicked, this, [this] { set_filter(std::nullopt); });
    for (std::size_t i = 0; i < FILTERED_STATUSES.size(); ++i) {
        connect(filter_buttons_[i + 1], &QPushButton::clicked, this,
                [this, status = FILTERED_STATUSES[i]] { set_filter(status); });
    }
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The action column is left to its delegate; without this test a double click on the
        // button would open the page again.
        if (index.column() != ACTION) open_row(index);
    });
}

// ---- State --------------------------------------------------------------------------

const std::vector<IdentityResult>& IdentityUsernameTab::current_results() const { return model_->results(); }

// `row` counts the rows shown under the filter and has to be below shown_count().
const IdentityResult& IdentityUsernameTab::shown_result(int row) const { return model_->shown(row); }

int IdentityUsernameTab::shown_count() const { return model_->rowCount(); }

// Only stores the case. A search that is running keeps the case it was started with, while a later
// save goes to the case stored at that time.
void IdentityUsernameTab::set_active_case(const QString& case_id) {
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
}

// Starts at once. During a running search start_search() returns immediately, so only the text of
// the field changes.
void IdentityUsernameTab::set_username(const QString& username) {
    input_field_->setText(username);
    start_search();
}

// ---- Searching ----------------------------------------------------------------------

void IdentityUsernameTab::start_search() {
    // Still true after a cancel request, until the worker reports its end, so a new run cannot
    // begin while the old one is stopping.
    if (searching_) return;
    const QString input = input_field_->text().trimmed();
    if (input.isEmpty()) return;
    try {
        // Comes before anything is cleared: if the handle is refused with an exception, the
        // previous results stay in the table.
        const std::string handle = normalize_username(input.toStdString());
        // Index 0 is "All Categories" and -1 is no selection; both give no category.
        const std::optional<std::string> category =
            category_combo_->currentIndex() <= 0 ? std::nullopt
                                                 : std::optional<std::string>(category_combo_->currentText().toStdString());
        const std::optional<std::string> case_id =
            active_case_id_ ? std::optional<std::string>(active_case_id_->toStdString()) : std::nullopt;

        // The last worker has reported its end, so replacing it does not wait long.
        if (worker_) disconnect(worker_->worker_signals(), nullptr, this, nullptr);
        worker_.reset();
        // A flush left over from the last run would put its progress text into the new one. The
        // pending rows go with model_->clear().
        flush_timer_->stop();
        pending_progress_.reset();
        model_->clear();
        counts_ = {};
        update_counts();

        worker_ = make_worker_(handle, category, case_id);
        // Sends a factory that returned nothing down the same path as every other failure to
        // start.
        if (!worker_) throw std::runtime_error("No identity worker could be made.");
        IdentitySignals* out = worker_->worker_signals();
        // Connected before start(), since a signal emitted without a connection is lost.
        connect(out, &IdentitySignals::result_ready, this, &IdentityUsernameTab::on_result_ready);
        connect(out, &IdentitySignals::progress, this, &IdentityUsernameTab::on_progress);
        connect(out, &IdentitySignals::all_completed, this, &IdentityUsernameTab::on_all_completed);
        connect(out, &IdentitySignals::cancelled, this, &IdentityUsernameTab::on_cancelled);
        connect(out, &IdentitySignals::error, this, &IdentityUsernameTab::on_error);

        search_button_->setEnabled(false);
        cancel_button_->setEnabled(true);
        // Until the first total is known the range is 0 to 1: a range of 0 to 0 would turn the bar
        // into Qt's moving busy display.
        progress_bar_->setRange(0, 1);
        progress_bar_->setValue(0);
        progress_bar_->show();
        status_label_->setText(QStringLiteral("Initializing search for handle '%1'...").arg(qs(handle)));
        // Set before start(), so the tab already counts as busy when the first signal comes in.
        // start() comes last for the same reason: the controls are ready by then.
        searching_ = true;
        worker_->start();
    } catch (const std::exception& e) {
        logger.error(std::string("Could not start the identity search: ") + e.what());
        // The worker may be half set up, for example when start() itself threw. It is dropped
        // first, and on_error() then returns the controls to idle, wherever in the block the
        // failure happened.
        worker_.reset();
        on_error(QString::fromUtf8(e.what()));
    }
}

void IdentityUsernameTab::cancel_search() {
    // Does nothing when no run is active, for instance if the end came just before the click.
    if (!searching_ || !worker_) return;
    status_label_->setText(QStringLiteral("Cancelling investigation..."));
    // Only a request. The controls and `searching_` change when the worker's closing signal
    // arrives.
    worker_->cancel();
}

void IdentityUsernameTab::on_result_ready(const IdentityResult& result) {
    try {
        // Counts the whole run, whatever the filter shows. Other statuses enter only the "All"
        // total: of 10 results with 4 found, 3 not found and 1 auth required, the remaining 2 have
        // no counter of their own.
        switch (result.status) {
            case CheckStatus::FOUND: ++counts_[0]; break;
            case CheckStatus::NOT_FOUND: ++counts_[1]; break;
            case CheckStatus::AUTH_REQUIRED: ++counts_[2]; break;
            default: break;
        }
        model_->append(result);
        // One waiting shot serves every result and progress report that arrives before it fires.
        if (!flush_timer_->isActive()) flush_timer_->start();
    } catch (const std::exception& e) {
        logger.error(std::string("Could not show an identity result: ") + e.what());
    }
}

void IdentityUsernameTab::on_progress(int completed, int total, const QString& text) {
    // Only the latest report is kept. Several arriving before a flush overwrite one another, and
    // the bar moves straight to the last.
    pending_progress_ = Progress{completed, total, text};
    if (!flush_timer_->isActive()) flush_timer_->start();
}

// Reached from the timer, and directly from end_search() and set_filter(). Stopping the timer
// spares a second, empty round after a direct call.
void IdentityUsernameTab::flush_results() {
    flush_timer_->stop();
    model_->flush();
    update_counts();
    if (pending_progress_) {
        // Takes the report out and leaves the member empty, so a later flush does not write the
        // same text over a newer status.
        const Progress p = *std::exchange(pending_progress_, std::nullopt);
        // A total of 0 would switch the bar to the busy display, so then only the text is taken
        // over.
        if (p.total > 0) {
            progress_bar_->setMaximum(p.total);
            progress_bar_->setValue(p.completed);
        }
        status_label_->setText(p.text);
    }
}

// The common end of a completed, cancelled or failed run. It flushes first, which may write the
// last progress text into the status label; callers therefore set their closing text after this
// call, or it would be overwritten.
void IdentityUsernameTab::end_search() {
    flush_results();
    searching_ = false;
    search_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    progress_bar_->hide();
}

void IdentityUsernameTab::on_all_completed() {
    end_search();
    const int n = static_cast<int>(current_results().size());
    const int found = counts_[0];
    // n counts every result, the failed checks included, and not the rows left by the filter. 25
    // results with 3 found read as 25 platforms checked and 3 profiles.
    status_label_->setText(QStringLiteral("Investigation finished: Checked %1 platforms | %2 verified active profile(s).")
                               .arg(n)
                               .arg(found));
    // Saving needs at least one found profile, while exporting needs only some result, even if
    // every one is "not found".
    save_button_->setEnabled(found > 0);
    export_button_->setEnabled(n > 0);
}

void IdentityUsernameTab::on_cancelled() {
    // The results received before the stop stay in the table; this call draws the last of them.
    end_search();
    status_label_->setText(QStringLiteral("Investigation cancelled by analyst."));
}

// Serves the worker's error signal and the failures caught in start_search(). The dialog comes
// last, when the tab is already idle and shows the message.
void IdentityUsernameTab::on_error(const QString& message) {
    end_search();
    status_label_->setText(QStringLiteral("Error: %1").arg(message));
    seams_.notifier->critical(this, QStringLiteral("Search Error"), message);
}

// ---- Filters ------------------------------------------------------------------------

void IdentityUsernameTab::update_counts() {
    // The total comes from the model and the rest from counts_. Both cover results whose rows are
    // hidden, so choosing a filter does not change the numbers.
    filter_buttons_[0]->setText(QStringLiteral("All (%1)").arg(current_results().size()));
    filter_buttons_[1]->setText(QStringLiteral("Found (%1)").arg(counts_[0]));
    filter_buttons_[2]->setText(QStringLiteral("Not Found (%1)").arg(counts_[1]));
    filter_buttons_[3]->setText(QStringLiteral("Auth Required (%1)").arg(counts_[2]));
}

void IdentityUsernameTab::set_filter(std::optional<CheckStatus> status) {
    active_filter_ = status;
    model_->set_filter(status);  // every result received so far, pending ones included
    // The model has no pending rows after its rebuild, so this only brings the counts and a
    // waiting progress report up to date and stops the timer.
    flush_results();
}

void IdentityUsernameTab::open_row(const QModelIndex& index) {
    // Rows can disappear with a filter change or a new search, and shown() does not check the
    // number it is given.
    if (!index.isValid() || index.row() >= model_->rowCount()) return;
    // Profile URLs can come from a platform's answer: only a strict web link
    // reaches the browser.
    open_web_link(qs(model_->shown(index.row()).profile_url), *seams_.links);
}

// ---- Saving and exports ------------------------------------------------------------

void IdentityUsernameTab::save_to_case() {
    if (!active_case_id_) {
        seams_.notifier->information(this, QStringLiteral("No Active Case"),
                                     QStringLiteral("No active investigation case is currently selected. Please "
                                                    "activate or create a case in 'Saved Cases' first."));
        return;
    }
    try {
        // Passes every result of the run, hidden rows included. The number reported afterwards is
        // the service's count of stored findings, which can be smaller than the number of results.
        const IdentitySaveCounts saved =
            service_->save_results_to_case(current_results(), active_case_id_->toStdString(),
                                           input_field_->text().trimmed().toStdString(), "username");
        // Sent before the message, so listeners know of the new findings while the notice is being
        // shown.
        emit findings_saved(saved.findings);
        seams_.notifier->information(
            this, QStringLiteral("Findings Saved"),
            QStringLiteral("Successfully saved %1 verified identity findings to the active case.").arg(saved.findings));
    } catch (const IdentitySaveError& e) {
        // Whatever the store did keep is in the case: the correlations may use it.
        if (e.findings_saved > 0) emit findings_saved(e.findings_saved);
        seams_.notifier->critical(this, QStringLiteral("Save Failed"), QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        logger.error(std::string("Could not save the identity findings: ") + e.what());
        seams_.notifier->critical(this, QStringLiteral("Save Failed"),
                                  QStringLiteral("Failed to save identity findings: %1").arg(QString::fromUtf8(e.what())));
    }
}

void IdentityUsernameTab::export_results() {
    if (current_results().empty()) return;
    const QString path = chooser_.save_file_name(this, QStringLiteral("Export Identity Results"),
                                                 QStringLiteral("identity_results.csv"),
                                                 QStringLiteral("CSV Files (*.csv);;JSON Files (*.json)"));
    // An empty path means that no file was chosen; nothing is written and no message appears.
    if (path.isEmpty()) return;
    write_export(path);
}

// Writes the whole run in arrival order, without regard to the filter. Failures in building or
// writing the file end in the one message at the bottom.
void IdentityUsernameTab::write_export(const QString& path) {
    const std::vector<IdentityResult>& results = current_results();
    try {
        // The end of the file name decides the format, not the filter picked in the dialog. Every
        // name that does not end in ".json" is written as CSV.
        if (path.endsWith(QLatin1String(".json"))) {
            json rows = json::array();
            for (const IdentityResult& r : results) rows.push_back(r.to_dict());
            write_report_file(path.toStdString(), dump_json(rows, 2, true), LineEnds::Platform);
        } else {
            std::string out;
            // The eight titles and the eight fields in the loop are matched by position alone, so
            // a column has to be added or moved in both.
            append_csv_record(out, std::array<std::string, 8>{"Platform", "Category", "Tier", "Status", "Identifier",
                                                              "Profile URL", "Latency (ms)", "Evidence"});
            for (const IdentityResult& r : results) {
                append_csv_record(out, std::array<std::string, 8>{r.platform_name, r.category, r.tier,
                                                                  to_value(r.status), r.target_identifier,
                                                                  r.profile_url, std::to_string(r.response_time_ms),
                                                                  r.evidence_text});
            }
            // The text goes out exactly as the records were built, unlike the JSON above, which
            // gets the platform's line ends.
            write_report_file(path.toStdString(), out, LineEnds::AsWritten);
        }
        // The path is filled in last. A later arg() call would take a "%1" inside the path for a
        // placeholder of its own.
        seams_.notifier->information(
            this, QStringLiteral("Export Successful"),
            QStringLiteral("%1 results successfully exported to:\n%2").arg(results.size()).arg(path));
    } catch (const std::exception& e) {
        seams_.notifier->critical(this, QStringLiteral("Export Failed"),
                                  QStringLiteral("Failed to export results: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace tz
