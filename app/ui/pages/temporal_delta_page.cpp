/*
 * Lets the user pick two stored runs, has the temporal service compare them, and shows the result
 * as four counts and a table. refresh() fills runs_ and both selectors from the database;
 * compute_diff() turns the two selected run ids into a summary kept in comparison_, which
 * draw_table() and export_diff() both read. Changing the filter redraws the table from that kept
 * summary without comparing again. A failed read or comparison is reported and leaves the earlier
 * state in place.
 */
#include "app/ui/pages/temporal_delta_page.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/core/json_text.h"
#include "app/core/text_utils.h"
#include "app/storage/database.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const QString LABEL_STYLE = QStringLiteral("font-weight: 600; color: #8b949e;");
// Object name that ties make_count_card(), which gives it to the value label, to set_card_count(),
// which finds the label by it. If the two differed, the counts would stay at 0 without any error.
const QString METRIC_LABEL = QStringLiteral("metric_val");
const QString NO_VALUE = QStringLiteral("—");

// "example.com (2026-01-02T03:04:05) — 12 findings".
QString run_label(const InvestigationRun& run) {
    // Nineteen characters of an ISO timestamp reach to the seconds, so a fraction or zone after
    // them is dropped. The three texts go into one arg() call, which substitutes them in a single
    // pass: a "%2" inside a target is not taken for a placeholder, as it could be with chained
    // calls.
    return QStringLiteral("%1 (%2) — %3 findings")
        .arg(qs(run.target_normalized), qs(cp_left(run.started_at, 19)), QString::number(run.total_findings));
}

// The text of a delta's member; empty when absent or null.
QString member_text(const json& delta, const char* key) {
    // A string is returned as it is, without JSON quotes; any other value becomes its JSON text,
    // so the number 443 gives "443".
    const auto it = delta.find(key);
    if (it == delta.end() || it->is_null()) return {};
    return it->is_string() ? qs(it->get<std::string>()) : qs(dump_json(*it));
}

// Expects the lower-case status as it stands in a delta, not the upper-case form shown in the
// table. The three named statuses have the colours of their count cards; "unchanged" and any
// unknown status fall through to grey.
const char* status_colour(const QString& status) {
    if (status == QLatin1String("new")) return "#00ff66";
    if (status == QLatin1String("modified")) return "#e3b341";
    if (status == QLatin1String("missing")) return "#f85149";
    return "#8b949e";
}

QFrame* make_count_card(const QString& title, const char* colour, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("class", QStringLiteral("card"));
    // The coloured edge is the card's own: a rule without a selector would
    // also draw it beside each label inside.
    card->setObjectName(QStringLiteral("deltaCountCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#deltaCountCard { border-left: 3px solid %1; }").arg(QLatin1String(colour)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(4);
    auto* title_label = plain_label(title, card);
    title_label->setStyleSheet(
        QStringLiteral("color: #7e9f8e; font-family: 'Cascadia Code', 'Consolas', monospace; "
                       "font-size: 11px; font-weight: 700; text-transform: uppercase; "
                       "letter-spacing: 0.5px;"));
    layout->addWidget(title_label);
    auto* value = plain_label(QStringLiteral("0"), card);
    value->setObjectName(METRIC_LABEL);
    value->setStyleSheet(
        QStringLiteral("font-family: 'Cascadia Code', 'Consolas', monospace; font-size: 20px; "
                       "font-weight: 800; color: %1;")
            .arg(QLatin1String(colour)));
    layout->addWidget(value);
    return card;
}

void set_card_count(QFrame* card, int count) {
    if (auto* value = card->findChild<QLabel*>(METRIC_LABEL)) value->setText(QString::number(count));
}

}  // namespace

// The chooser is kept as a reference and used at each export, so it must outlive the page. The
// widgets get Qt parents and are deleted with the page.
TemporalDeltaPage::TemporalDeltaPage(QWidget* parent, DatabaseManager* db, UiSeams seams,
                                     FileChooser& chooser)
    : QWidget(parent), service_(db), seams_(seams), chooser_(chooser) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);

    header_ =
        new PageHeader(QStringLiteral("Temporal Infrastructure Change Engine (TICE)"),
                       QStringLiteral("Track time-aware observations, identify DNS/IP drift, TLS rotations, "
                                      "and audit multi-run delta changes."),
                       {}, {}, QStringLiteral("ANALYSIS"), this);
    layout->addWidget(header_);

    // The run pickers above the two buttons: in one row they would not fit
    // a window of the default width.
    auto* controls = new QFrame(this);
    controls->setProperty("class", QStringLiteral("card"));
    auto* control_rows = new QVBoxLayout(controls);
    control_rows->setContentsMargins(14, 10, 14, 10);
    control_rows->setSpacing(10);
    auto* picker_row = new QHBoxLayout();
    picker_row->setSpacing(12);
    // Adds one label and one combo box to picker_row and returns the box, so that both pickers get
    // the same sizing. It captures the constructor's locals by reference and must not be kept
    // beyond it.
    const auto add_picker = [&](const QString& text) {
        auto* label = plain_label(text, controls);
        label->setStyleSheet(LABEL_STYLE);
        label->setWordWrap(true);  // narrow windows
        picker_row->addWidget(label);
        auto* selector = new QComboBox(controls);
        // Sizes the box from a minimum length instead of its longest item, so a long run label
        // does not force the page wider; the stretch factor of 1 below lets both boxes share the
        // spare width equally.
        selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        selector->setMinimumWidth(220);
        picker_row->addWidget(selector, 1);
        return selector;
    };
    baseline_ = add_picker(QStringLiteral("Baseline Run (Earlier):"));
    comparison_selector_ = add_picker(QStringLiteral("➔ Compare With:"));
    control_rows->addLayout(picker_row);
    auto* button_row = new QHBoxLayout();
    button_row->setSpacing(12);
    compute_ = new QPushButton(QStringLiteral("⚡ Compute Temporal Diff"), controls);
    compute_->setMinimumWidth(190);
    compute_->setStyleSheet(
        QStringLiteral("background-color: %1; color: #030c07; font-family: 'Cascadia Code', "
                       "'Consolas', monospace; font-size: %2; font-weight: 700; "
                       "padding: 6px 14px;")
            .arg(QLatin1String(tokens::ACCENT_PRIMARY), css_font_size(11.5)));
    button_row->addWidget(compute_);
    button_row->addStretch(1);
    refresh_ = new QPushButton(QStringLiteral("🔄 Refresh Runs"), controls);
    button_row->addWidget(refresh_);
    control_rows->addLayout(button_row);
    layout->addWidget(controls);

    auto* card_row = new QHBoxLayout();
    card_row->setSpacing(14);
    // The index in cards_ is the Card value, so the loop below lays the cards out in enum order
    // and count_card() finds the right one.
    cards_[NEW_CARD] = make_count_card(QStringLiteral("NEW OBSERVABLES"), "#00ff66", this);
    cards_[UNCHANGED_CARD] = make_count_card(QStringLiteral("UNCHANGED"), "#58a6ff", this);
    cards_[MODIFIED_CARD] = make_count_card(QStringLiteral("MODIFIED / DRIFT"), "#e3b341", this);
    cards_[MISSING_CARD] = make_count_card(QStringLiteral("MISSING / DROPPED"), "#f85149", this);
    for (QFrame* card : cards_) card_row->addWidget(card);
    layout->addLayout(card_row);

    auto* table_card = new QFrame(this);
    table_card->setProperty("class", QStringLiteral("card"));
    auto* table_layout = new QVBoxLayout(table_card);
    table_layout->setContentsMargins(12, 12, 12, 12);
    auto* filter_row = new QHBoxLayout();
    auto* filter_label = plain_label(QStringLiteral("Filter Changes:"), table_card);
    filter_label->setStyleSheet(LABEL_STYLE);
    filter_row->addWidget(filter_label);
    status_filter_ = new QComboBox(table_card);
    // Has no data on purpose of the filter: draw_table() reads the missing data as an empty string
    // and then shows every delta. The items below carry the exact status text that is compared
    // with a delta's "status".
    status_filter_->addItem(QStringLiteral("All Changes"));
    status_filter_->addItem(QStringLiteral("New Only"), QStringLiteral("new"));
    status_filter_->addItem(QStringLiteral("Modified / Drift Only"), QStringLiteral("modified"));
    status_filter_->addItem(QStringLiteral("Missing / Dropped Only"), QStringLiteral("missing"));
    status_filter_->addItem(QStringLiteral("Unchanged Only"), QStringLiteral("unchanged"));
    filter_row->addWidget(status_filter_);
    filter_row->addStretch(1);
    export_ = new QPushButton(QStringLiteral("Export Diff (JSON)"), table_card);
    filter_row->addWidget(export_);
    table_layout->addLayout(filter_row);

    table_ = new QTableWidget(0, 4, table_card);
    table_->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("Observable Identity"),
                                       QStringLiteral("Baseline Value"), QStringLiteral("Comparison Value")});
    table_->verticalHeader()->setVisible(false);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    QHeaderView* columns = table_->horizontalHeader();
    // The status column fits its text, the identity column starts at 260 pixels and can be
    // dragged, and the two value columns split whatever width is left.
    columns->setSectionResizeMode(STATUS, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(OBSERVABLE, QHeaderView::Interactive);
    columns->resizeSection(OBSERVABLE, 260);
    columns->setSectionResizeMode(BASELINE_VALUE, QHeaderView::Stretch);
    columns->setSectionResizeMode(COMPARISON_VALUE, QHeaderView::Stretch);
    table_layout->addWidget(table_);
    layout->addWidget(table_card, 1);

    connect(compute_, &QPushButton::clicked, this, [this] { compute_diff(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
    // Connected only after the filter's items were added and table_ was made: adding the first
    // item to an empty combo box changes its index, and an earlier connection would have called
    // draw_table() while table_ was still null.
    connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] { draw_table(); });
    connect(export_, &QPushButton::clicked, this, [this] { export_diff(); });

    // Comes last because it fills both selectors, which must exist by then.
    refresh();
}

void TemporalDeltaPage::refresh() {
    // Read into a local list first, so that a failed read leaves runs_ and both selectors as they
    // were.
    std::vector<InvestigationRun> runs;
    try {
        runs = service_.db.list_recent_runs(RUN_LIST_LIMIT);
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    runs_ = std::move(runs);
    // Both boxes get the same runs in the same order. The run id travels as item data, and
    // compute_diff() works from that alone, so the label can change freely.
    for (QComboBox* selector : {baseline_, comparison_selector_}) {
        selector->clear();
        for (const InvestigationRun& run : runs_) selector->addItem(run_label(run), qs(run.id));
    }
    // The list is newest first, so index 1 is the earlier of the two newest runs: with runs from
    // Monday and Tuesday, Monday becomes the baseline and Tuesday the comparison. With a single
    // run both boxes rest on it and compute_diff() reports identical runs; with none, their data
    // is empty and it asks for a selection.
    if (runs_.size() >= 2) {
        baseline_->setCurrentIndex(1);
        comparison_selector_->setCurrentIndex(0);
    }
}

void TemporalDeltaPage::compute_diff() {
    const QString baseline = baseline_->currentData().toString();
    const QString comparison = comparison_selector_->currentData().toString();
    if (baseline.isEmpty() || comparison.isEmpty()) {
        seams_.notifier->warning(this, QStringLiteral("Comparison"),
                                 QStringLiteral("Please select two investigation runs to compare."));
        return;
    }
    if (baseline == comparison) {
        seams_.notifier->information(this, QStringLiteral("Comparison"),
                                     QStringLiteral("Baseline and comparison runs are identical."));
        return;
    }
    // Filled outside comparison_ and moved in only on success, so after a failed comparison the
    // counts, the table and the export still agree on the previous result.
    TemporalDeltaSummary summary;
    try {
        summary = service_.compare_runs(baseline.toStdString(), comparison.toStdString());
    } catch (const std::exception& error) {
        seams_.notifier->critical(
            this, QStringLiteral("Comparison Error"),
            QStringLiteral("Failed to compute temporal diff: ") + QString::fromUtf8(error.what()));
        return;
    }
    comparison_ = std::move(summary);
    // The counts describe the whole comparison and do not follow the status filter; only the table
    // does.
    set_card_count(cards_[NEW_CARD], comparison_->new_count);
    set_card_count(cards_[UNCHANGED_CARD], comparison_->unchanged_count);
    set_card_count(cards_[MODIFIED_CARD], comparison_->modified_count);
    set_card_count(cards_[MISSING_CARD], comparison_->missing_count);
    draw_table();
}

// Rebuilds the table from comparison_ and the current filter. A filter change can come before the
// first comparison, in which case the table just stays empty.
void TemporalDeltaPage::draw_table() {
    table_->setRowCount(0);
    if (!comparison_) return;
    const QString wanted = status_filter_->currentData().toString();
    // Pointers into comparison_->deltas, which nothing changes during this call. The matches are
    // collected first because the row count has to be set before setItem() can place anything in
    // those rows.
    std::vector<const json*> shown;
    for (const json& delta : comparison_->deltas) {
        if (wanted.isEmpty() || member_text(delta, "status") == wanted) shown.push_back(&delta);
    }
    table_->setRowCount(static_cast<int>(shown.size()));
    // An absent member, a null and an empty string all show as a dash, so a delta whose
    // previous_value is null has "—" under the baseline. The table takes ownership of the items.
    const auto cell = [](const QString& text) {
        return new QTableWidgetItem(text.isEmpty() ? NO_VALUE : text);
    };
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const json& delta = *shown[static_cast<std::size_t>(row)];
        // Kept in its stored case for the colour look-up and raised only for display: "new" is
        // shown as "NEW" in green.
        const QString status = member_text(delta, "status");
        auto* status_item = new QTableWidgetItem(status.toUpper());
        status_item->setForeground(QBrush(QColor(QLatin1String(status_colour(status)))));
        table_->setItem(row, STATUS, status_item);
        table_->setItem(row, OBSERVABLE, new QTableWidgetItem(member_text(delta, "observable_key")));
        table_->setItem(row, BASELINE_VALUE, cell(member_text(delta, "previous_value")));
        table_->setItem(row, COMPARISON_VALUE, cell(member_text(delta, "current_value")));
    }
}

void TemporalDeltaPage::export_diff() {
    if (!comparison_) {
        seams_.notifier->warning(this, QStringLiteral("Export"),
                                 QStringLiteral("No temporal comparison computed yet."));
        return;
    }
    // The callback dereferences comparison_, which is why the check above has to come first. It
    // writes out the summary itself, not the table, so the status filter has no effect on the
    // exported file.
    export_json_file(this, chooser_, *seams_.notifier, QStringLiteral("Export Temporal Diff"),
                     QStringLiteral("temporal_delta_report.json"), QStringLiteral("temporal delta report"),
                     [this] { return dump_json(comparison_->to_json(), 2, false); });
}

}  // namespace tz
