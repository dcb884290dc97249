/*
 * Shows the correlations stored for the active case in a table and passes the analyst's decisions
 * to the entity resolution service. Data takes one path: refresh reads the rows from the database
 * into correlations_, and draw rebuilds the table and the button counts from that list and
 * filter_. Changing the filter redraws without reading again, while an analysis, a confirm or a
 * dismiss changes the store first and then goes through refresh. Row buttons carry the correlation
 * id, not a row number, so they do not depend on the table's order.
 */
#include "app/ui/widgets/identity_correlation_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/core/logging.h"
#include "app/services/entity_resolution_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/identity_tab_support.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

const Logger logger("app.ui.widgets.identity_correlation_tab");

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Both arrays run parallel to filter_buttons_: index 0 is "All", and index i + 1 belongs to
// FILTERED_STATUSES[i]. Reordering one without the others would put a wrong name, colour or count
// on a button. A null style means the button gets no style sheet of its own.
const char* const FILTER_STYLES[4] = {nullptr, "color: #d29922; font-weight: 600;",
                                      "color: #3fb950; font-weight: 600;", "color: #8b949e;"};
const char* const FILTER_NAMES[4] = {"All", "Pending Candidates", "Confirmed", "Dismissed"};

constexpr char DEFAULT_CONFIRM_NOTE[] = "Confirmed by analyst via Cross-Platform Correlation workspace.";
constexpr char DISMISS_NOTE[] = "Dismissed as coincidental handle overlap or insufficient evidence.";

// The integer part of 100 times the value (0 for a value that is no number).
int percent_of(double value) {
    const double percent = value * 100.0;
    // Converting NaN or an infinity to int is undefined in C++, hence the check before the cast.
    // Truncation never rounds up: 0.799 gives 79.9 and then 79, which confidence_colour still
    // paints yellow, not green.
    return std::isfinite(percent) ? static_cast<int>(std::trunc(percent)) : 0;
}

// Joins the factors into one line, preferring factor_name and falling back to name when it is not
// set. Two factors "Avatar" with weight 0.5 and "Handle" with weight 0.25 read "Avatar (50%),
// Handle (25%)". An empty list gets a fixed text so that the cell is not blank.
QString factors_text(const std::vector<EvidenceFactor>& factors) {
    if (factors.empty()) return QStringLiteral("Handle matching heuristic");
    QStringList parts;
    for (const EvidenceFactor& f : factors) {
        parts << QStringLiteral("%1 (%2%)").arg(qs(f.factor_name.value_or(f.name))).arg(percent_of(f.weight));
    }
    return parts.join(QStringLiteral(", "));
}

// The limits are inclusive and apply to the truncated percentage, so the colour always agrees with
// the number in the cell: 80 is green, 79 and 50 are yellow, 49 is gray.
QColor confidence_colour(int percent) {
    if (percent >= 80) return QColor(Qt::green);
    if (percent >= 50) return QColor(Qt::yellow);
    return QColor(Qt::gray);
}

}  // namespace

// service_ is non-null from here on, because a null argument is replaced by a default service; the
// other methods use it without a check. The notifier and dialogs in seams are also used unchecked,
// so a caller passing its own UiSeams must set them. Nothing is loaded here: the table stays empty
// until set_active_case or refresh is called.
IdentityCorrelationTab::IdentityCorrelationTab(std::shared_ptr<EntityResolutionService> resolution_service,
                                               QWidget* parent, UiSeams seams)
    : QWidget(parent),
      service_(resolution_service ? std::move(resolution_service) : std::make_shared<EntityResolutionService>()),
      seams_(seams) {
    QVBoxLayout* layout = tab_column(this);
    QHBoxLayout* row = heading_card(layout, QStringLiteral("Cross-Platform Identity Correlation"),
                                    QStringLiteral("Correlate observations across services via cryptographic keys, "
                                                   "avatar hashes, and handle heuristics."),
                                    this);
    analyze_button_ = new QPushButton(QStringLiteral("Analyze Active Case"), this);
    analyze_button_->setProperty("class", QStringLiteral("primaryBtn"));
    analyze_button_->setFixedHeight(34);
    analyze_button_->setCursor(Qt::PointingHandCursor);
    row->addWidget(analyze_button_);

    QHBoxLayout* filter_row = filter_strip(layout, this);
    for (std::size_t i = 0; i < filter_buttons_.size(); ++i) {
        // The zero is a placeholder that draw overwrites with the real count.
        filter_buttons_[i] = new QPushButton(QStringLiteral("%1 (0)").arg(QString::fromUtf8(FILTER_NAMES[i])), this);
        if (FILTER_STYLES[i]) filter_buttons_[i]->setStyleSheet(QString::fromUtf8(FILTER_STYLES[i]));
        filter_buttons_[i]->setCursor(Qt::PointingHandCursor);
        filter_row->addWidget(filter_buttons_[i]);
    }
    filter_row->addStretch();

    table_ = make_result_table({QStringLiteral("Source Entity"), QStringLiteral("Target Entity"), QStringLiteral("Type"),
                                QStringLiteral("Confidence"), QStringLiteral("Evidence Factors"),
                                QStringLiteral("Analyst Actions")},
                               4, this);
    layout->addWidget(table_, 1);

    connect(analyze_button_, &QPushButton::clicked, this, &IdentityCorrelationTab::run_correlation_analysis);
    connect(filter_buttons_[0], &QPushButton::clicked, this, [this] { set_filter(std::nullopt); });
    for (std::size_t i = 0; i < FILTERED_STATUSES.size(); ++i) {
        // The status is copied into the lambda because the loop variable is gone by the time of a
        // click. The offset of one skips "All", which is connected above and clears the filter.
        connect(filter_buttons_[i + 1], &QPushButton::clicked, this,
                [this, status = FILTERED_STATUSES[i]] { set_filter(status); });
    }
}

IdentityCorrelationTab::~IdentityCorrelationTab() = default;

// The chosen filter is kept, so the new case is shown under the same status filter as the one
// before.
void IdentityCorrelationTab::set_active_case(const QString& case_id) {
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
    refresh();
}

void IdentityCorrelationTab::refresh() {
    if (!active_case_id_) {
        correlations_.clear();
        draw();
        return;
    }
    try {
        // The assignment happens after the read has returned, so an exception leaves correlations_
        // untouched. Returning without draw then keeps the list and the table in step.
        correlations_ = service_->db().get_correlations_for_case(active_case_id_->toStdString());
    } catch (const std::exception& e) {
        logger.error(std::string("Could not load the correlations: ") + e.what());
        report_read_failure(this, *seams_.notifier, e);
        return;
    }
    draw();
}

void IdentityCorrelationTab::set_filter(std::optional<CorrelationStatus> status) {
    filter_ = status;
    draw();
}

void IdentityCorrelationTab::draw() {
    // Counts are taken over the whole list, before the filter is applied. With two candidates, two
    // confirmed and one dismissed, the "Confirmed" filter shows two rows while the buttons still
    // read 5, 2, 2 and 1.
    std::array<int, 4> counts{static_cast<int>(correlations_.size()), 0, 0, 0};
    table_->setRowCount(0);
    for (const EntityCorrelation& c : correlations_) {
        for (std::size_t i = 0; i < FILTERED_STATUSES.size(); ++i) {
            if (c.status == FILTERED_STATUSES[i]) ++counts[i + 1];
        }
        // This must stay below the counting loop; above it, the buttons of the hidden statuses
        // would drop to zero.
        if (filter_ && c.status != *filter_) continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        table_->setItem(row, 0, coloured_item(qs(c.source_entity), Qt::white, qs(c.source_entity)));
        table_->setItem(row, 1, coloured_item(qs(c.target_entity), Qt::cyan, qs(c.target_entity)));
        table_->setItem(row, 2, new QTableWidgetItem(qs(to_value(c.correlation_type)).toUpper()));
        const int percent = percent_of(c.confidence_score);
        table_->setItem(row, 3, coloured_item(QStringLiteral("%1%").arg(percent), confidence_colour(percent)));
        const QString factors = factors_text(c.evidence_vector);
        auto* factor_item = new QTableWidgetItem(factors);
        factor_item->setToolTip(factors);  // shown literally by the table's delegate
        table_->setItem(row, 4, factor_item);
        QHBoxLayout* cell = action_cell(table_, row, 5);
        // A candidate is still open and gets the two decision buttons; any other status is shown
        // as a plain label, so this table offers no way to revise a decision. The lambdas copy the
        // id because the next refresh replaces the list that c refers to.
        if (c.status == CorrelationStatus::CANDIDATE) {
            add_row_button(cell, QStringLiteral("Confirm"), QStringLiteral("color: #3fb950; font-weight: 600;"),
                           [this, id = c.id] { confirm(id); });
            add_row_button(cell, QStringLiteral("Dismiss"), QStringLiteral("color: #f85149;"),
                           [this, id = c.id] { dismiss(id); });
        } else {
            QLabel* label = plain_label(qs(to_value(c.status)).toUpper(), cell->parentWidget());
            label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                     .arg(c.status == CorrelationStatus::CONFIRMED ? "#3fb950" : "#8b949e"));
            cell->addWidget(label);
        }
    }
    // Done once after the loop, when the buttons and labels of the action column are in place.
    fit_button_column(table_, 5);
    for (std::size_t i = 0; i < filter_buttons_.size(); ++i) {
        filter_buttons_[i]->setText(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(FILTER_NAMES[i])).arg(counts[i]));
    }
}

void IdentityCorrelationTab::run_correlation_analysis() {
    if (!active_case_id_) {
        seams_.notifier->information(this, QStringLiteral("No Active Case"),
                                     QStringLiteral("Please select or create an active case first."));
        return;
    }
    std::size_t found = 0;
    try {
        // Just the number of returned correlations is used, for the closing message. The rows
        // themselves come from the database through refresh, so the table also includes
        // correlations stored earlier.
        found = service_->analyze_findings_for_correlations(active_case_id_->toStdString()).size();
    } catch (const std::exception& e) {
        logger.error(std::string("Correlation analysis failed: ") + e.what());
        report_read_failure(this, *seams_.notifier, e);
        return;
    }
    refresh();
    seams_.notifier->information(this, QStringLiteral("Analysis Complete"),
                                 QStringLiteral("Cross-platform correlation complete. Generated %1 candidate "
                                                "correlation(s) for analyst review.")
                                     .arg(found));
}

// Asks for a rationale through the dialogs seam before touching the store; leaving the dialog
// without accepting changes nothing and emits nothing.
void IdentityCorrelationTab::confirm(const std::string& correlation_id) {
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Confirm Identity Link"));
    dialog.setLabelText(QStringLiteral("Enter investigative rationale for linking these entities:"));
    dialog.setInputMode(QInputDialog::TextInput);
    if (seams_.dialogs->run(dialog) != QDialog::Accepted) return;
    const QString entered = dialog.textValue();
    // An accepted but empty field is replaced by the default note, so the service does not receive
    // an empty rationale from here.
    const std::string notes = entered.isEmpty() ? std::string(DEFAULT_CONFIRM_NOTE) : entered.toStdString();
    try {
        if (!service_->confirm_correlation(correlation_id, notes)) {
            logger.warning("The correlation " + correlation_id + " was not confirmed.");
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not confirm the correlation: ") + e.what());
    }
    // Reached after a refusal or an exception too. The table is reloaded from the store instead of
    // being edited in place, so it shows the status that was really saved.
    refresh();
    emit correlation_updated();
}

// Unlike confirm, this asks for no rationale and acts at once with a fixed note. Refusals and
// exceptions go to the log, and the reload and the signal follow in either case.
void IdentityCorrelationTab::dismiss(const std::string& correlation_id) {
    try {
        if (!service_->dismiss_correlation(correlation_id, std::string(DISMISS_NOTE))) {
            logger.warning("The correlation " + correlation_id + " was not dismissed.");
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not dismiss the correlation: ") + e.what());
    }
    refresh();
    emit correlation_updated();
}

}  // namespace tz
