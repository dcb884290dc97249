/*
 * Shows the correlation candidates of one case in a table and lets the analyst scan for them, read
 * the evidence behind each and record a verdict. Rows come from correlations_, which a load from
 * the database or a fresh scan replaces as a whole; render_table() then rebuilds the table through
 * the status filter. Selecting a row sets selected_, an index into correlations_, and both the
 * evidence text and review() depend on it. Whatever replaces correlations_ must therefore call
 * render_table() straight after, so that selected_ is worked out anew. A verdict goes to the
 * engine first and reaches the held copy only once it is recorded.
 */
#include "app/ui/pages/entity_resolution_page.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/config/constants.h"
#include "app/core/json_text.h"
#include "app/core/text_utils.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/table_cells.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const QString LABEL_STYLE = QStringLiteral("font-weight: 600; color: #8b949e;");

// The dynamic "class" property gives style sheets something to match, so cards are styled by role
// and not one by one.
QFrame* make_card(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("class", QStringLiteral("card"));
    return card;
}

QLabel* bar_label(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(LABEL_STYLE);
    return label;
}

// The score as a whole percentage, truncated: 0.99 gives "99%".
QString percent_text(const EntityCorrelation& c) {
    try {
        return qs(c.confidence_percent_str());
    } catch (const std::exception&) {
        return QStringLiteral("—");  // a score that is not a number
    }
}

// Display text only. The status filter compares the plain to_value() text, so upper-casing here
// does not affect filtering.
QString upper_value(CorrelationType type) { return qs(to_upper(to_value(type))); }
QString upper_value(CorrelationStatus status) { return qs(to_upper(to_value(status))); }

// Green marks a deterministic link; every other type gets amber.
QColor type_color(CorrelationType type) {
    return type == CorrelationType::DETERMINISTIC ? QColor(0x00, 0xff, 0x66) : QColor(0xe3, 0xb3, 0x41);
}

// Green for confirmed, red for dismissed. The default branch gives blue to any other status, so a
// status added later still gets a colour.
QColor status_color(CorrelationStatus status) {
    switch (status) {
        case CorrelationStatus::CONFIRMED:
            return QColor(0x39, 0xd3, 0x53);
        case CorrelationStatus::DISMISSED:
            return QColor(0xf8, 0x51, 0x49);
        default:
            return QColor(0x58, 0xa6, 0xff);
    }
}

// The evidence vector of one correlation, as the analyst reads it.
QString evidence_of(const EntityCorrelation& c) {
    // Both names go into one arg() call, which fills the markers in a single pass: a collected
    // name that itself contains "%2" is shown as written. The score appears twice with different
    // rounding: two decimals are rounded while the percentage is truncated, so 0.996 reads "1.00
    // (99%)".
    QStringList lines = {
        QStringLiteral("=== CORRELATION CANDIDATE: %1 ⟷ %2 ===")
            .arg(qs(c.source_entity), qs(c.target_entity)),
        QStringLiteral("Type: ") + upper_value(c.correlation_type),
        QStringLiteral("Composite Confidence Score: %1 (%2)")
            .arg(QString::number(c.confidence_score, 'f', 2), percent_text(c)),
        QStringLiteral("Current Review Status: ") + upper_value(c.status),
    };
    // Absent and empty notes are treated alike. A review saved with a blank notes field stores an
    // empty string, and the line is then left out.
    if (c.reviewer_notes && !c.reviewer_notes->empty()) {
        lines << QStringLiteral("Reviewer Notes: ") + qs(*c.reviewer_notes);
    }
    if (c.reviewed_at && !c.reviewed_at->empty())
        lines << QStringLiteral("Reviewed At: ") + qs(*c.reviewed_at);
    lines << QString() << QStringLiteral("--- EVIDENCE FACTORS ---");
    int number = 0;
    // Factors are numbered from 1 in vector order, each followed by a blank line; with no factors
    // only the heading remains. The value_or() fallbacks apply only when the optional is absent,
    // so a factor_name that is present but empty stays empty.
    for (const EvidenceFactor& factor : c.evidence_vector) {
        lines << QStringLiteral("[%1] %2 (Weight: %3)")
                     .arg(QString::number(++number), qs(factor.factor_name.value_or(factor.name)),
                          qs(format_real(factor.weight)))
              << QStringLiteral("    Observed Value: ") +
                     qs(factor.observed_value.value_or(factor.matched_value))
              << QStringLiteral("    Rationale: ") + qs(factor.rationale) << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Builds the widgets, then connects the signals, then loads. The order matters: adding the first
// entry to a combo box changes its current index, and a connection made earlier would run
// render_table() before table_ exists. The closing refresh() already dereferences seams_.notifier,
// so the notifier must be usable during construction.
EntityResolutionPage::EntityResolutionPage(QWidget* parent, DatabaseManager* db, UiSeams seams)
    : QWidget(parent), cases_(db), engine_(db), seams_(seams) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);

    header_ = new PageHeader(QStringLiteral("Explainable Entity Resolution Engine (EERE)"),
                             QStringLiteral("Algorithmic cross-entity linkage detection with cryptographic "
                                            "evidence vectors and human-in-the-loop review."),
                             {}, {}, QStringLiteral("ANALYSIS"), this);
    layout->addWidget(header_);

    auto* controls = make_card(this);
    auto* control_row = new QHBoxLayout(controls);
    control_row->setContentsMargins(14, 10, 14, 10);
    control_row->setSpacing(12);
    control_row->addWidget(bar_label(QStringLiteral("Case:"), controls));
    case_selector_ = new QComboBox(controls);
    // A long case title widens the popup, not the bar.
    case_selector_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    case_selector_->setMinimumWidth(220);
    control_row->addWidget(case_selector_, 2);
    control_row->addWidget(bar_label(QStringLiteral("Status:"), controls));
    status_filter_ = new QComboBox(controls);
    // This entry carries no data, which reads back as an empty string and means no filtering. The
    // data of the other entries must equal the to_value() text of the status exactly, or the
    // filter would hide the rows it is meant to show.
    status_filter_->addItem(QStringLiteral("All Statuses"));
    status_filter_->addItem(QStringLiteral("Pending Review"), QStringLiteral("candidate"));
    status_filter_->addItem(QStringLiteral("Confirmed"), QStringLiteral("confirmed"));
    status_filter_->addItem(QStringLiteral("Dismissed"), QStringLiteral("dismissed"));
    control_row->addWidget(status_filter_);
    control_row->addStretch(1);
    scan_ = new QPushButton(QStringLiteral("🔍 Scan Case for Correlations"), controls);
    scan_->setStyleSheet(QStringLiteral("background-color: %1; color: #0d1117; font-weight: 700;")
                             .arg(QLatin1String(COLOR_ACCENT_PRIMARY)));
    control_row->addWidget(scan_);
    layout->addWidget(controls);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* table_card = make_card(splitter);
    auto* table_layout = new QVBoxLayout(table_card);
    table_layout->setContentsMargins(12, 12, 12, 12);
    table_ = new QTableWidget(0, 6, table_card);
    table_->setObjectName(QStringLiteral("correlationTable"));
    // The labels are positional and must stay in the same order as the column constants used to
    // fill the rows.
    table_->setHorizontalHeaderLabels({QStringLiteral("Source Entity"), QStringLiteral("Target Entity"),
                                       QStringLiteral("Type"), QStringLiteral("Confidence"),
                                       QStringLiteral("Factors"), QStringLiteral("Status")});
    table_->verticalHeader()->setVisible(false);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because selected_ holds a single index and a verdict applies to a single
    // candidate.
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    // Entity names are collected data: their tool tips show them as written.
    table_->setItemDelegate(new PlainTooltipDelegate(table_));
    QHeaderView* columns = table_->horizontalHeader();
    // The two name columns share the spare width, while the short columns below take only what
    // their contents need.
    columns->setSectionResizeMode(SOURCE_ENTITY, QHeaderView::Stretch);
    columns->setSectionResizeMode(TARGET_ENTITY, QHeaderView::Stretch);
    for (int column : {TYPE, CONFIDENCE, FACTORS, STATUS}) {
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    table_layout->addWidget(table_);
    splitter->addWidget(table_card);

    auto* review_card = make_card(splitter);
    auto* review_layout = new QVBoxLayout(review_card);
    review_layout->setContentsMargins(16, 14, 16, 14);
    review_layout->setSpacing(10);
    auto* title = plain_label(QStringLiteral("Explainable Evidence Vector & Analyst Review"), review_card);
    title->setProperty("class", QStringLiteral("sectionTitle"));
    review_layout->addWidget(title);
    evidence_ = new QPlainTextEdit(review_card);
    evidence_->setReadOnly(true);
    evidence_->setPlaceholderText(
        QStringLiteral("Select a correlation candidate to review its mathematical evidence vector..."));
    review_layout->addWidget(evidence_, 1);
    auto* review_row = new QHBoxLayout();
    review_row->setSpacing(10);
    review_row->addWidget(bar_label(QStringLiteral("Analyst Notes:"), review_card));
    notes_ = new QLineEdit(review_card);
    notes_->setPlaceholderText(QStringLiteral("Enter review rationale (optional)..."));
    review_row->addWidget(notes_, 1);
    confirm_ = new QPushButton(QStringLiteral("✓ Confirm Correlation"), review_card);
    confirm_->setStyleSheet(
        QStringLiteral("background-color: #238636; color: #ffffff; font-weight: 700; padding: 6px 14px;"));
    review_row->addWidget(confirm_);
    dismiss_ = new QPushButton(QStringLiteral("✗ Dismiss Candidate"), review_card);
    dismiss_->setStyleSheet(
        QStringLiteral("background-color: #da3633; color: #ffffff; font-weight: 700; padding: 6px 14px;"));
    review_row->addWidget(dismiss_);
    review_layout->addLayout(review_row);
    splitter->addWidget(review_card);
    splitter->setSizes({380, 240});
    layout->addWidget(splitter, 1);

    connect(case_selector_, &QComboBox::currentIndexChanged, this, [this] { load_selected_case(); });
    // Changing the filter redraws from correlations_ in memory; the database is not read again.
    connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] { render_table(); });
    connect(scan_, &QPushButton::clicked, this, [this] { scan_case(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { show_selection(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm_selected(); });
    connect(dismiss_, &QPushButton::clicked, this, [this] { dismiss_selected(); });

    refresh();
}

// Null when nothing is selected. The pointer leads into correlations_, so it must not be kept
// across a load or scan, which replaces the elements.
const EntityCorrelation* EntityResolutionPage::selected_correlation() const {
    return selected_ >= 0 ? &correlations_[static_cast<std::size_t>(selected_)] : nullptr;
}

// Refills the case selector and stops if that reports failure. Index 0 is the prompt entry and -1
// means no entry, so a load follows only when a later entry is current.
void EntityResolutionPage::refresh() {
    if (!reload_case_selector(this, *seams_.notifier, cases_, case_selector_,
                              QStringLiteral("Select an Active Case..."), case_label_with_findings))
        return;
    if (case_selector_->currentIndex() > 0) load_selected_case();
}

void EntityResolutionPage::load_selected_case() {
    const QString case_id = case_selector_->currentData().toString();
    // An entry without a case id empties the list, so candidates of the case chosen before do not
    // linger.
    if (case_id.isEmpty()) {
        correlations_.clear();
        render_table();
        return;
    }
    // Reads into a local first: if the query throws, correlations_, the table and selected_ stay
    // as they were and still agree with each other.
    std::vector<EntityCorrelation> loaded;
    try {
        loaded = engine_.db().get_correlations_for_case(case_id.toStdString());
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    correlations_ = std::move(loaded);
    render_table();
}

// Runs the engine over the findings of the chosen case and shows the result in place of the
// current list. Each early return, whether for no case, too few findings or an exception, leaves
// the list and table untouched.
void EntityResolutionPage::scan_case() {
    const QString case_id = case_selector_->currentData().toString();
    if (case_id.isEmpty()) {
        seams_.notifier->warning(this, QStringLiteral("Entity Resolution"),
                                 QStringLiteral("Please select a case to scan."));
        return;
    }
    std::vector<EntityCorrelation> found;
    try {
        const std::vector<Finding> findings = cases_.get_findings_for_case(case_id.toStdString());
        // A link needs two ends, so with zero or one finding the engine is not called.
        if (findings.size() < 2) {
            seams_.notifier->information(
                this, QStringLiteral("Entity Resolution"),
                QStringLiteral("Case must have at least 2 findings across entities to detect correlations."));
            return;
        }
        found = engine_.analyze_findings_for_correlations(case_id.toStdString(), findings);
    } catch (const std::exception& error) {
        seams_.notifier->critical(
            this, QStringLiteral("Entity Resolution"),
            QStringLiteral("Correlation scan failed: ") + QString::fromUtf8(error.what()));
        return;
    }
    correlations_ = std::move(found);
    render_table();
    // The count covers the whole scan result, not the visible rows. With five links found and a
    // filter that matches two, the table shows two and the message says 5.
    seams_.notifier->information(this, QStringLiteral("Scan Complete"),
                                 QStringLiteral("Correlation scan finished. Discovered %1 candidate links.")
                                     .arg(correlations_.size()));
}

// Rebuilds every row from correlations_ and selects the first one shown. The earlier selection is
// not restored, so callers must not expect selected_ to survive this call.
void EntityResolutionPage::render_table() {
    const QString wanted = status_filter_->currentData().toString();
    table_->setRowCount(0);  // no selection: the evidence text is cleared
    int row = 0;
    for (std::size_t i = 0; i < correlations_.size(); ++i) {
        const EntityCorrelation& c = correlations_[i];
        if (!wanted.isEmpty() && qs(to_value(c.status)) != wanted) continue;
        table_->insertRow(row);
        auto* source = new QTableWidgetItem(qs(c.source_entity));
        // The row keeps its index in correlations_, because filtering makes the two differ. With
        // statuses confirmed, candidate, candidate and the filter on "candidate", row 0 stores 1
        // and row 1 stores 2. Only this column carries the index, so show_selection() has to read
        // it from here.
        source->setData(Qt::UserRole, static_cast<int>(i));
        table_->setItem(row, SOURCE_ENTITY, source);
        table_->setItem(row, TARGET_ENTITY, new QTableWidgetItem(qs(c.target_entity)));
        auto* type = new QTableWidgetItem(upper_value(c.correlation_type));
        type->setForeground(QBrush(type_color(c.correlation_type)));
        table_->setItem(row, TYPE, type);
        auto* confidence = new QTableWidgetItem(percent_text(c));
        confidence->setTextAlignment(Qt::AlignCenter);
        table_->setItem(row, CONFIDENCE, confidence);
        auto* factors = new QTableWidgetItem(QStringLiteral("%1 factors").arg(c.evidence_vector.size()));
        factors->setTextAlignment(Qt::AlignCenter);
        table_->setItem(row, FACTORS, factors);
        auto* status = new QTableWidgetItem(upper_value(c.status));
        status->setForeground(QBrush(status_color(c.status)));
        table_->setItem(row, STATUS, status);
        ++row;
    }
    set_text_tooltips(table_);
    if (row > 0) {
        // Selecting the row fires itemSelectionChanged, which brings in show_selection() to set
        // selected_ and the evidence text.
        table_->selectRow(0);
    } else {
        // With no rows there is nothing to select and a signal may not come, for instance when the
        // table was empty before. The direct call makes sure selected_ becomes -1 and the evidence
        // is cleared.
        show_selection();
    }
}

// Turns the table selection into selected_ and the evidence text. Both change together on every
// path, so the text shown belongs to the candidate a verdict would reach.
void EntityResolutionPage::show_selection() {
    const QList<QTableWidgetItem*> chosen = table_->selectedItems();
    if (chosen.isEmpty()) {
        selected_ = -1;
        evidence_->clear();
        return;
    }
    // The current row is preferred; the first selected item stands in when the table has a
    // selection but no current cell.
    const int row = table_->currentRow() >= 0 ? table_->currentRow() : chosen.front()->row();
    const QTableWidgetItem* first = table_->item(row, SOURCE_ENTITY);
    const int index = first ? first->data(Qt::UserRole).toInt() : -1;
    // Keeps selected_ either -1 or a valid index. selected_correlation() and review() check only
    // for a negative value before indexing, so they rely on this test.
    if (index < 0 || static_cast<std::size_t>(index) >= correlations_.size()) {
        selected_ = -1;
        evidence_->clear();
        return;
    }
    selected_ = index;
    evidence_->setPlainText(evidence_of(correlations_[static_cast<std::size_t>(index)]));
}

void EntityResolutionPage::confirm_selected() { review(true); }

void EntityResolutionPage::dismiss_selected() { review(false); }

// Shared path for both verdicts. The current status is not consulted, so a candidate already
// confirmed can be dismissed later and the other way round; the new status and notes replace the
// old ones.
void EntityResolutionPage::review(bool confirm) {
    if (selected_ < 0) {
        seams_.notifier->warning(this, QStringLiteral("Review"),
                                 confirm ? QStringLiteral("Please select a candidate to confirm.")
                                         : QStringLiteral("Please select a candidate to dismiss."));
        return;
    }
    // A reference into correlations_, so the status and notes set below change the list itself. It
    // stays valid through render_table(), which reads the vector without resizing it.
    EntityCorrelation& held = correlations_[static_cast<std::size_t>(selected_)];
    const std::string notes = notes_->text().trimmed().toStdString();
    bool recorded = false;
    try {
        recorded = confirm ? engine_.confirm_correlation(held.id, notes)
                           : engine_.dismiss_correlation(held.id, notes);
    } catch (const std::exception& error) {
        seams_.notifier->critical(
            this, QStringLiteral("Review"),
            QStringLiteral("Failed to record the review: ") + QString::fromUtf8(error.what()));
        return;
    }
    // The engine can also fail without throwing, by returning false. Both kinds of failure return
    // before the held copy changes, so the table does not show a verdict that was not recorded.
    if (!recorded) {
        seams_.notifier->critical(this, QStringLiteral("Review"),
                                  QStringLiteral("The case database did not record the review of %1 and %2.")
                                      .arg(qs(held.source_entity), qs(held.target_entity)));
        return;
    }
    held.status = confirm ? CorrelationStatus::CONFIRMED : CorrelationStatus::DISMISSED;
    held.reviewer_notes = notes;
    const QString source = qs(held.source_entity);
    const QString target = qs(held.target_entity);
    // Redraws with the new status and moves the selection to the first visible row. Under the
    // "Pending Review" filter the candidate just reviewed drops out, and the next verdict applies
    // to whichever one is then on top.
    render_table();
    if (confirm) {
        seams_.notifier->information(
            this, QStringLiteral("Confirmed"),
            QStringLiteral("Correlation between %1 and %2 confirmed and added to case graph.")
                .arg(source, target));
    } else {
        seams_.notifier->information(this, QStringLiteral("Dismissed"),
                                     QStringLiteral("Candidate correlation dismissed."));
    }
}

}  // namespace tz
