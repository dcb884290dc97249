/*
 * Takes a target from typed text to stored findings. Typing updates the detection labels;
 * launching validates the text, builds a runner and connects its signals, and exactly these
 * signals bring the page back from its running state. A finished run leaves its summary in
 * last_summary_, which the table shows and the save button works from until another run finishes.
 * Saving picks a case, gives the records ids that suit it, stores them and remembers those ids in
 * stored_ids_, so that a repeated save reuses them.
 */
#include "app/ui/pages/new_investigation_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/time_utils.h"
#include "app/core/validator.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"
#include "app/workers/investigation_worker.h"

namespace tz {

namespace {

const Logger logger("app.ui.pages.new_investigation_page");

const QString NO_CASE = QStringLiteral("None (Unassigned Investigation)");

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Used when the constructor gets no factory. It takes no database, so the one given to the
// constructor reaches only cases_, not the engine.
std::unique_ptr<InvestigationTaskRunner> production_runner(const std::string& target_raw,
                                                           const std::optional<std::string>& case_id) {
    return std::make_unique<InvestigationTaskRunner>(target_raw, case_id);
}

}  // namespace

NewInvestigationPage::NewInvestigationPage(QWidget* parent, UiSeams seams, RunnerFactory runner_factory,
                                           DatabaseManager* database)
    : QWidget(parent),
      seams_(seams),
      runner_factory_(runner_factory ? std::move(runner_factory) : RunnerFactory(production_runner)),
      cases_(database) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);
    layout->addWidget(new PageHeader(
        QStringLiteral("New Investigation"),
        QStringLiteral(
            "Enter a domain, IP address, URL, username, or email to initiate automated collection."),
        {}, {}, QStringLiteral("DISCOVERY"), this));

    auto* card = new QFrame(this);
    card->setProperty("class", QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setSpacing(12);

    auto* input_row = new QHBoxLayout();
    target_input_ = new QLineEdit(card);
    target_input_->setPlaceholderText(QStringLiteral(
        "Enter target: e.g., example.com, 93.184.216.34, https://example.com/login, analyst@example.com"));
    launch_button_ = new QPushButton(QStringLiteral("Launch Engine"), card);
    launch_button_->setProperty("class", QStringLiteral("primaryBtn"));
    launch_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_button_->setProperty("class", QStringLiteral("dangerBtn"));
    // Shown only while a run is under way: start_investigation shows it and reset_controls hides
    // it.
    cancel_button_->hide();
    input_row->addWidget(target_input_, 4);
    input_row->addWidget(launch_button_, 1);
    input_row->addWidget(cancel_button_);
    card_layout->addLayout(input_row);

    auto* detection_row = new QHBoxLayout();
    type_label_ = plain_label({}, card);
    type_label_->setStyleSheet(QStringLiteral("color: #00ff66; font-size: 11px; font-weight: 600;"));
    normalized_label_ = plain_label({}, card);
    normalized_label_->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 11px;"));
    case_choice_ = new QComboBox(card);
    case_choice_->setMinimumWidth(200);
    detection_row->addWidget(type_label_);
    detection_row->addWidget(normalized_label_);
    detection_row->addStretch();
    detection_row->addWidget(plain_label(QStringLiteral("Associate with Case:"), card));
    detection_row->addWidget(case_choice_);
    card_layout->addLayout(detection_row);

    progress_bar_ = new QProgressBar(card);
    progress_bar_->setRange(0, 100);
    progress_bar_->setFixedHeight(12);
    progress_bar_->hide();
    card_layout->addWidget(progress_bar_);

    status_label_ = plain_label({}, card);
    status_label_->setStyleSheet(QStringLiteral("color: #58a6ff; font-size: 11px;"));
    card_layout->addWidget(status_label_);
    layout->addWidget(card);

    finding_table_ = new FindingTableWidget(this, seams_);
    layout->addWidget(finding_table_, 1);

    auto* actions = new QHBoxLayout();
    save_button_ = new QPushButton(QStringLiteral("Save Findings to Case"), this);
    graph_button_ = new QPushButton(QStringLiteral("View Relationship Graph"), this);
    export_button_ = new QPushButton(QStringLiteral("Export Case Report"), this);
    // There is nothing to save, draw or export before the first result, so on_finished enables
    // these. Nothing disables save and export again: during a later run, or after one that failed,
    // saving still works on the last finished summary.
    for (QPushButton* button : {save_button_, graph_button_, export_button_}) {
        button->setEnabled(false);
        actions->addWidget(button);
    }
    actions->addStretch();
    layout->addLayout(actions);

    connect(target_input_, &QLineEdit::textChanged, this, &NewInvestigationPage::update_detection);
    connect(target_input_, &QLineEdit::returnPressed, this, &NewInvestigationPage::start_investigation);
    connect(launch_button_, &QPushButton::clicked, this, &NewInvestigationPage::start_investigation);
    connect(cancel_button_, &QPushButton::clicked, this, &NewInvestigationPage::cancel_investigation);
    connect(save_button_, &QPushButton::clicked, this, &NewInvestigationPage::save_to_case);
    // Joined signal to signal: the page does no navigation itself, and whoever listens to
    // navigate_to_graph and navigate_to_export switches the page.
    connect(graph_button_, &QPushButton::clicked, this, &NewInvestigationPage::navigate_to_graph);
    connect(export_button_, &QPushButton::clicked, this, &NewInvestigationPage::navigate_to_export);

    // The new, empty field has emitted no textChanged, so the labels get their first texts by this
    // call.
    update_detection({});
    refresh_cases_dropdown();
}

// Defaulted here and not in the header, where InvestigationTaskRunner is only declared: the
// unique_ptr needs the complete type to delete the runner.
NewInvestigationPage::~NewInvestigationPage() = default;

void NewInvestigationPage::set_target(const QString& target) {
    target_input_->setText(target);
    // setText emits textChanged only when the text differs, so this call covers a target equal to
    // the one already there. When the text did change, the labels are set twice to the same
    // values.
    update_detection(target);
}

// Only previews what was typed: neither the type nor the normalized form is kept, and
// start_investigation hands the runner the trimmed text itself.
void NewInvestigationPage::update_detection(const QString& text) {
    const std::string target = text.trimmed().toStdString();
    if (target.empty()) {
        type_label_->setText(QStringLiteral("Detected Type: None"));
        normalized_label_->setText(QStringLiteral("Normalized: -"));
        return;
    }
    const TargetType type = detect_target_type(target);
    type_label_->setText(QStringLiteral("Detected Type: %1").arg(qs(to_value(type)).toUpper()));
    try {
        normalized_label_->setText(QStringLiteral("Normalized: %1").arg(qs(normalize_target(target, type))));
    } catch (const std::exception&) {
        // A URL whose port is no number from 0 to 65535; launching it ends in
        // the engine's error.
        normalized_label_->setText(QStringLiteral("Normalized: -"));
    }
}

// Checks come first and change nothing, so a refused target leaves the page, the last summary and
// the table as they were. Past them the controls switch to the running state, and on_finished,
// on_error or on_cancelled switches them back.
void NewInvestigationPage::start_investigation() {
    // The Return key and the button both lead here. The flag, not the runner's own state, decides,
    // because a runner may have ended while its outcome is still waiting to be handled.
    if (running_) return;
    const QString target = target_input_->text().trimmed();
    const TargetValidation validation = validate_target(target.toStdString());
    if (!validation.is_valid) {
        seams_.notifier->warning(this, QStringLiteral("Invalid Target"), qs(validation.message));
        return;
    }
    // Stays without a value when the first entry is chosen, whose item data is empty; the runner
    // then gets no case.
    std::optional<std::string> case_id;
    if (const QString chosen = case_choice_->currentData().toString(); !chosen.isEmpty()) {
        case_id = chosen.toStdString();
    }

    launch_button_->setEnabled(false);
    target_input_->setEnabled(false);
    cancel_button_->show();
    progress_bar_->setValue(0);
    progress_bar_->show();
    status_label_->setText(QStringLiteral("Initiating intelligence collection against %1...").arg(target));

    // The last runner has ended (its outcome was handled), so replacing it
    // does not wait.
    worker_ = runner_factory_(target.toStdString(), case_id);
    InvestigationWorkerSignals* out = worker_->worker_signals();
    // Each run has its own runner, so the connections are made anew. They must stand before
    // start(), or an early signal would find no receiver.
    connect(out, &InvestigationWorkerSignals::progress, this, &NewInvestigationPage::on_progress);
    connect(out, &InvestigationWorkerSignals::finished, this, &NewInvestigationPage::on_finished);
    connect(out, &InvestigationWorkerSignals::error, this, &NewInvestigationPage::on_error);
    connect(out, &InvestigationWorkerSignals::cancelled, this, &NewInvestigationPage::on_cancelled);
    running_ = true;
    worker_->start();
}

// Only asks the runner to stop. The controls stay in the running state until its outcome arrives,
// which can still be a finished or failed run if that came first.
void NewInvestigationPage::cancel_investigation() {
    if (!worker_ || !worker_->isRunning()) return;
    status_label_->setText(QStringLiteral("Cancelling active tasks, please wait..."));
    worker_->cancel();
}

void NewInvestigationPage::on_progress(const QString& message, int completed, int total) {
    status_label_->setText(message);
    // Integer division rounds down: 2 of 3 gives 200 / 3 = 66. A total of 0 would divide by zero,
    // so the bar then keeps its value.
    if (total > 0) progress_bar_->setValue(completed * 100 / total);
}

void NewInvestigationPage::on_finished(const InvestigationSummary& summary) {
    reset_controls();
    last_summary_ = summary;
    // The remembered ids belong to the records of the summary just replaced; this one has not been
    // saved from here yet.
    stored_ids_.clear();
    finding_table_->set_findings(summary.findings);
    QString status =
        QStringLiteral("Investigation Complete (%1s): %2 findings cataloged across %3 providers.")
            .arg(qs(format_real(summary.total_execution_time_seconds)))
            .arg(summary.findings.size())
            .arg(summary.successful_providers);
    if (summary.failed_providers > 0) {
        status += QStringLiteral(" (%1 providers unavailable or failed)").arg(summary.failed_providers);
    }
    status_label_->setText(status);
    save_button_->setEnabled(true);
    export_button_->setEnabled(true);
    graph_button_->setEnabled(!summary.relationships.empty());
    // Emitted last, so that a receiver finds last_summary(), the table and the buttons already up
    // to date.
    emit investigation_finished(summary);
}

// Leaves last_summary_ and the table alone, so the result of an earlier run stays visible and can
// still be saved. The controls come back before the message is shown.
void NewInvestigationPage::on_error(const QString& message) {
    reset_controls();
    status_label_->setText(QStringLiteral("Error: %1").arg(message));
    seams_.notifier->critical(this, QStringLiteral("Investigation Error"),
                              QStringLiteral("Encountered error during investigation: %1").arg(message));
}

void NewInvestigationPage::on_cancelled() {
    reset_controls();
    status_label_->setText(QStringLiteral("Investigation cancelled by user."));
}

// The common end of all three outcomes. An outcome that skipped it would leave running_ set, and
// start_investigation would return at once from then on.
void NewInvestigationPage::reset_controls() {
    running_ = false;
    launch_button_->setEnabled(true);
    target_input_->setEnabled(true);
    cancel_button_->hide();
    progress_bar_->hide();
}

// Clearing drops the user's choice. If the cases can't be read, the error is only logged and the
// unassigned entry alone remains, so the constructor and a finished save can call this without
// handling errors.
void NewInvestigationPage::refresh_cases_dropdown() {
    case_choice_->clear();
    case_choice_->addItem(NO_CASE, QString());
    try {
        for (const Case& c : cases_.list_cases()) {
            // Both values go into one arg call, which replaces the markers in a single pass: a
            // title that holds "%2" stays as it is, whereas chained calls would put the count into
            // it. The case id travels as item data, which is what the readers of the choice use.
            case_choice_->addItem(QStringLiteral("%1 (%2 findings)").arg(qs(c.title), QString::number(c.findings_count)),
                                  qs(c.id));
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not load cases: ") + e.what());
    }
}

// Needs last_summary_, which save_to_case has checked. Database errors pass through to the
// caller's handler.
std::string NewInvestigationPage::case_for_saving() {
    if (const QString chosen = case_choice_->currentData().toString(); !chosen.isEmpty())
        return chosen.toStdString();
    const std::vector<Case> cases = cases_.list_cases();
    if (!cases.empty()) return cases.front().id;
    const std::string& target = last_summary_->target_normalized;
    const Case created =
        cases_.create_case("Investigation: " + target, "Auto-created case for target " + target,
                           std::vector<std::string>{"osint", "auto"});
    // Lists the new case at once, because save_to_case returns without a refresh if storing then
    // throws.
    refresh_cases_dropdown();
    return created.id;
}

// Say record "a" is saved first into case X: no case holds it, so it keeps "a". Saving it into Y
// finds "a" under X and draws a new id "u". Saving into Y again finds "u" remembered and reuses
// it. An id counts as remembered only after save_to_case has seen its batch stored, so a new id
// from a failed batch is dropped.
std::string NewInvestigationPage::id_in_case(const std::string& case_id, const std::string& original) {
    if (const auto in_case = stored_ids_.find(case_id); in_case != stored_ids_.end()) {
        if (const auto stored = in_case->second.find(original); stored != in_case->second.end()) {
            return stored->second;
        }
    }
    for (const auto& [other_case, ids] : stored_ids_) {
        if (other_case != case_id && ids.contains(original)) return new_uuid4();
    }
    return original;
}

void NewInvestigationPage::save_to_case() {
    if (!last_summary_ || last_summary_->findings.empty()) return;
    std::string case_id;
    // Working copies, because the ids get changed below. last_summary_ must keep the original ids,
    // which are the keys of stored_ids_.
    std::vector<Finding> findings = last_summary_->findings;
    std::vector<Relationship> relationships = last_summary_->relationships;
    int saved = 0;
    int linked = 0;
    try {
        case_id = case_for_saving();

        // Records already stored in another case go in as copies under new
        // ids, and each relationship names the copy of its evidence finding.
        std::map<std::string, std::string> finding_ids;
        for (Finding& f : findings) {
            // Taken before the id is overwritten; the map from old to new id is needed for the
            // relationships that follow.
            const std::string original = f.id;
            f.id = id_in_case(case_id, original);
            finding_ids.emplace(original, f.id);
        }
        for (Relationship& r : relationships) {
            r.id = id_in_case(case_id, r.id);
            if (r.evidence_finding_id) {
                // An evidence id that matches no finding of this summary stays unchanged.
                if (const auto copy = finding_ids.find(*r.evidence_finding_id); copy != finding_ids.end()) {
                    r.evidence_finding_id = copy->second;
                }
            }
        }

        // Storing reads the case back (to renew its update time), and reads
        // let database errors through.
        saved = cases_.add_findings_to_case(case_id, findings);
        linked = cases_.add_relationships_to_case(case_id, relationships);
    } catch (const std::exception& e) {
        seams_.notifier->critical(
            this, QStringLiteral("Case Save Failed"),
            QStringLiteral("Could not read the cases: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // A batch is stored whole or not at all.
    std::map<std::string, std::string>& stored = stored_ids_[case_id];
    if (saved == static_cast<int>(findings.size())) {
        // The copies keep the order and number of the originals, so the same index pairs a summary
        // id with its stored id. Reordering or filtering the copies above would break this.
        for (std::size_t i = 0; i < findings.size(); ++i)
            stored[last_summary_->findings[i].id] = findings[i].id;
    }
    if (linked == static_cast<int>(relationships.size())) {
        for (std::size_t i = 0; i < relationships.size(); ++i) {
            stored[last_summary_->relationships[i].id] = relationships[i].id;
        }
    }

    // The two batches count separately. With 5 of 5 findings and 0 of 3 relationships stored, the
    // user gets the failure message, yet the finding ids are already remembered, so another save
    // into this case uses them again.
    if (saved == static_cast<int>(findings.size()) && linked == static_cast<int>(relationships.size())) {
        seams_.notifier->information(this, QStringLiteral("Case Saved"),
                                     QStringLiteral("Successfully linked %1 findings to case.").arg(saved));
    } else {
        seams_.notifier->critical(
            this, QStringLiteral("Case Save Failed"),
            QStringLiteral("Only %1 of %2 findings and %3 of %4 relationships were stored in the case.")
                .arg(saved)
                .arg(findings.size())
                .arg(linked)
                .arg(relationships.size()));
    }
    // Rereads the finding counts shown in the entries, after a partial save too; the choice goes
    // back to the first entry.
    refresh_cases_dropdown();
}

}  // namespace tz
