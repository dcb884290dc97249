/*
 * Runs the e-mail checks for one address through a runner object and shows the findings and search
 * links it leads to. start_investigation validates the input, starts the runner and switches the
 * form to its running state; the runner then answers with finished, cancelled or error, and the
 * matching handler switches the form back through end_run. A finished run also leaves its findings
 * and relationships in latest_findings_ and latest_relationships_, which save_to_case later writes
 * to the active case. The case is read separately at the start and at the save, so it may differ
 * between the two.
 */
#include "app/ui/widgets/identity_email_tab.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/validator.h"
#include "app/providers/email_search_links.h"
#include "app/services/case_service.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/email_footprint_runner.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/identity_tab_support.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

const Logger logger("app.ui.widgets.identity_email_tab");

// Labels in the same order as SWITCH_KEYS and check_boxes_. The three are matched by index alone,
// so an entry that moves in one must move in the others, or a box would switch a different check
// from the one it names.
const std::array<const char*, 5> BOX_TEXTS = {"Syntax & Dork Links", "MX Routing & SPF/DMARC",
                                              "Gravatar Profiles & Hashes", "OpenPGP Keyserver",
                                              "HIBP Authorized Exposure"};

const char* const DISCLAIMER =
    "<b>Defensive Boundaries:</b> TALVEK OSINT strictly prohibits invasive SMTP VRFY/RCPT mailbox probes, password "
    "guessing, and credential stuffing. Inbound MX records confirm domain routing capacity, not individual mailbox "
    "delivery. Results are derived strictly from public DNS, keyservers, and authorized APIs.";

}  // namespace

const std::array<const char*, 5> IdentityEmailTab::SWITCH_KEYS = {"syntax_and_dorks", "domain_infrastructure",
                                                                  "gravatar", "openpgp", "exposure_hibp"};

// The runner's signals are connected here, before any run can start. The notifier and links in
// seams are used later without a null check, so a caller that passes its own UiSeams must set
// them.
IdentityEmailTab::IdentityEmailTab(QWidget* parent, UiSeams seams,
                                   std::shared_ptr<const EmailFootprintProvider> provider, DatabaseManager* database)
    : QWidget(parent), seams_(seams), case_service_(std::make_unique<CaseService>(database)) {
    runner_ = new EmailFootprintRunner(std::move(provider), this);
    connect(runner_, &EmailFootprintRunner::finished, this, &IdentityEmailTab::on_finished);
    connect(runner_, &EmailFootprintRunner::cancelled, this, &IdentityEmailTab::on_cancelled);
    connect(runner_, &EmailFootprintRunner::error, this, &IdentityEmailTab::on_error);
    build_widgets();
}

// The runner is a child of the tab, so the base class would delete it anyway, but only after this
// class's members are gone. Deleting it here, once disconnected, means that no late result can
// reach a handler whose case service or result lists no longer exist.
IdentityEmailTab::~IdentityEmailTab() {
    // The run reports to nothing any more; the runner stops it and waits.
    disconnect(runner_, nullptr, this, nullptr);
    delete runner_;
}

// Called once, from the constructor. It also fixes the idle state of the form: cancel and save
// disabled, progress bar hidden and every check ticked.
void IdentityEmailTab::build_widgets() {
    QVBoxLayout* layout = tab_column(this);

    // Search card.
    auto* card = new QFrame(this);
    card->setProperty("class", QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(18, 14, 18, 14);
    card_layout->setSpacing(10);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    email_input_ = new QLineEdit(card);
    email_input_->setPlaceholderText(
        QStringLiteral("Enter email address to investigate (e.g., jdoe@example.com, analyst@company.org)..."));
    investigate_button_ = new QPushButton(QStringLiteral("Investigate Email"), card);
    investigate_button_->setProperty("class", QStringLiteral("primaryBtn"));
    investigate_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_button_->setProperty("class", QStringLiteral("dangerBtn"));
    cancel_button_->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{email_input_, investigate_button_, cancel_button_}) {
        w->setFixedHeight(34);
    }
    // The stretch factors share the free width four to one between the field and the investigate
    // button; the cancel button has no factor and keeps its natural width.
    row->addWidget(email_input_, 4);
    row->addWidget(investigate_button_, 1);
    row->addWidget(cancel_button_);
    card_layout->addLayout(row);
    auto* boxes = new QHBoxLayout();
    boxes->setSpacing(16);
    for (std::size_t i = 0; i < BOX_TEXTS.size(); ++i) {
        // Qt reads a single "&" in a check box text as the mark of a keyboard shortcut and does
        // not draw it, so labels such as "MX Routing & SPF/DMARC" go through literal_ampersands
        // first.
        check_boxes_[i] = new QCheckBox(literal_ampersands(QString::fromUtf8(BOX_TEXTS[i])), card);
        check_boxes_[i]->setChecked(true);
        boxes->addWidget(check_boxes_[i]);
    }
    boxes->addStretch();
    card_layout->addLayout(boxes);
    layout->addWidget(card);

    layout->addWidget(disclaimer_frame(QString::fromUtf8(DISCLAIMER),
                                       QStringLiteral("background-color: #161b22; border: 1px solid #30363d; "
                                                      "border-radius: 6px; padding: 8px 12px;"),
                                       QStringLiteral("color: #d29922; font-size: 11px;"), this));

    progress_bar_ = new QProgressBar(this);
    progress_bar_->setFixedHeight(6);
    progress_bar_->setTextVisible(false);
    progress_bar_->hide();
    layout->addWidget(progress_bar_);

    // Output tabs.
    output_tabs_ = new QTabWidget(this);
    finding_table_ = new FindingTableWidget(output_tabs_, seams_);
    output_tabs_->addTab(finding_table_, QStringLiteral("Evidence Findings"));
    auto* links = new QWidget(output_tabs_);
    auto* links_layout = new QVBoxLayout(links);
    links_layout->setContentsMargins(12, 12, 12, 12);
    links_layout->setSpacing(10);
    auto* intro =
        plain_label(QStringLiteral("Exact-match search engine and archive queries for manual analyst verification:"), links);
    intro->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(tokens::TEXT_SECONDARY));
    links_layout->addWidget(intro);
    link_table_ = make_result_table({QStringLiteral("Target Engine / Source"), QStringLiteral("Query URL"),
                                     QStringLiteral("Action")},
                                    1, links);
    links_layout->addWidget(link_table_, 1);
    output_tabs_->addTab(links, QStringLiteral("Search Dork Queries"));
    layout->addWidget(output_tabs_, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    save_button_ = new QPushButton(QStringLiteral("Save Findings to Active Case"), this);
    // Stays disabled until on_finished receives at least one finding.
    save_button_->setEnabled(false);
    bottom->addWidget(save_button_);
    layout->addLayout(bottom);

    connect(email_input_, &QLineEdit::returnPressed, this, &IdentityEmailTab::start_investigation);
    connect(investigate_button_, &QPushButton::clicked, this, &IdentityEmailTab::start_investigation);
    connect(cancel_button_, &QPushButton::clicked, this, &IdentityEmailTab::cancel_investigation);
    connect(save_button_, &QPushButton::clicked, this, &IdentityEmailTab::save_to_case);
}

bool IdentityEmailTab::is_running() const { return runner_->is_running(); }

const CancellationTokenPtr& IdentityEmailTab::cancellation_token() const { return runner_->cancellation_token(); }

// A run already going is not affected, since it was given its case when it started. The new case
// counts for the next run and for the next save.
void IdentityEmailTab::set_active_case(const QString& case_id) {
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
}

// Goes through the same checks as typed input. While a run is going the text is still replaced,
// but start_investigation returns early and no second run begins.
void IdentityEmailTab::set_email(const QString& email) {
    email_input_->setText(email);
    start_investigation();
}

EnabledSubchecks IdentityEmailTab::switches() const {
    EnabledSubchecks map;
    for (std::size_t i = 0; i < SWITCH_KEYS.size(); ++i) map[SWITCH_KEYS[i]] = check_boxes_[i]->isChecked();
    // This check has no box and is on for every run, so the map holds six entries: five from the
    // boxes and this one.
    map["heuristic_usernames"] = true;
    return map;
}

// ---- Runs ----------------------------------------------------------------------------

void IdentityEmailTab::start_investigation() {
    // Disabling the investigate button is not enough, because Return in the field and set_email
    // also lead here. Without this check they could start a second run on top of the first.
    if (runner_->is_running()) return;
    const QString input = email_input_->text().trimmed();
    if (input.isEmpty()) return;
    try {
        // The normalised form is what gets validated and handed to the runner; the field keeps the
        // text as the analyst typed it. Normalising sits inside the try block, so an exception
        // from it is reported like a failed start.
        const std::string address = normalize_email(input.toStdString());
        if (!regex_matches(email_regex(), address)) {
            seams_.notifier->warning(
                this, QStringLiteral("Invalid Email"),
                QStringLiteral("'%1' is not a valid RFC 5322 email format.").arg(QString::fromStdString(address)));
            return;
        }
        // Without an active case the run still goes ahead, with no case id; a case is required
        // only for saving.
        const std::optional<std::string> case_id =
            active_case_id_ ? std::optional<std::string>(active_case_id_->toStdString()) : std::nullopt;
        // Filled by the runner when it refuses to start, and shown to the analyst as the reason.
        QString why;
        if (!runner_->start(address, case_id, switches(), QStringLiteral("Email checks failed."), &why)) {
            seams_.notifier->critical(this, QStringLiteral("Error"),
                                      QStringLiteral("Email investigation error:\n%1").arg(why));
            return;
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not start the e-mail checks: ") + e.what());
        seams_.notifier->critical(this, QStringLiteral("Error"),
                                  QStringLiteral("Email investigation error:\n%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // Reached only after a successful start. An invalid address or a refused start returns earlier
    // and leaves the buttons and the tables as they were.
    investigate_button_->setEnabled(false);
    cancel_button_->setEnabled(true);
    // A range from 0 to 0 makes QProgressBar show a moving busy indicator, as no percentage is
    // known for the run.
    progress_bar_->setRange(0, 0);
    progress_bar_->show();
    finding_table_->set_findings({});
    link_table_->setRowCount(0);
}

// Just asks the runner to stop. The form stays in its running state until the runner reports back
// and one of the handlers calls end_run.
void IdentityEmailTab::cancel_investigation() { runner_->cancel(); }

// The common way back to the idle form for all three outcomes. The save button is left out because
// its state depends on the findings, not on whether a run is going.
void IdentityEmailTab::end_run() {
    investigate_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    progress_bar_->hide();
}

void IdentityEmailTab::on_finished(const std::vector<Finding>& findings,
                                   const std::vector<Relationship>& relationships) {
    // Comes first and outside the try block, so the form is usable again even if showing the
    // results throws.
    end_run();
    try {
        // Own copies are kept because saving happens later, on a click, when the references passed
        // to this handler are no longer valid.
        latest_findings_ = findings;
        latest_relationships_ = relationships;
        finding_table_->set_findings(findings);
        save_button_->setEnabled(!findings.empty());
        fill_links();
    } catch (const std::exception& e) {
        logger.error(std::string("Could not show the e-mail findings: ") + e.what());
    }
}

void IdentityEmailTab::on_cancelled() {
    // The form is released before the message is shown, so it does not depend on the message being
    // closed.
    end_run();
    seams_.notifier->information(this, QStringLiteral("Cancelled"),
                                 QStringLiteral("Email investigation cancelled by analyst."));
}

void IdentityEmailTab::on_error(const QString& message) {
    end_run();
    seams_.notifier->critical(this, QStringLiteral("Error"), QStringLiteral("Email investigation error:\n%1").arg(message));
}

void IdentityEmailTab::fill_links() {
    // The address as typed now (trimmed, not normalised); the domain after its last "@".
    const std::string address = email_input_->text().trimmed().toStdString();
    const auto at = address.rfind('@');
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    link_table_->setRowCount(0);
    for (const SearchLink& link : exact_match_search_links(address, domain)) {
        const int row = link_table_->rowCount();
        const QString url = QString::fromStdString(link.url);
        link_table_->insertRow(row);
        link_table_->setItem(row, 0, coloured_item(QString::fromStdString(link.engine), Qt::white));
        link_table_->setItem(row, 1, coloured_item(url, Qt::cyan));
        // The button keeps its own copy of the URL, since the loop's variable is gone when it is
        // clicked. The link is opened through the links seam.
        add_row_button(action_cell(link_table_, row, 2), QStringLiteral("Launch ↗"), {},
                       [this, url] { open_web_link(url, *seams_.links); });
    }
    fit_button_column(link_table_, 2);
}

// ---- Saving --------------------------------------------------------------------------

void IdentityEmailTab::save_to_case() {
    // The button depends on findings and not on a case, so a missing case has to be caught here.
    if (!active_case_id_) {
        seams_.notifier->information(this, QStringLiteral("No Active Case"),
                                     QStringLiteral("Please select or create an active case first."));
        return;
    }
    const std::string case_id = active_case_id_->toStdString();
    int stored = 0;
    int edges = 0;
    try {
        // The results may come from a run started under another case or under none, so they are
        // fitted to the current case before anything is stored. This changes the kept lists
        // themselves, not copies.
        rebase_for_case(latest_findings_, latest_relationships_, case_id);
        for (Finding& finding : latest_findings_) {
            finding.case_id = case_id;
            // One refused finding does not stop the loop; it is simply not counted. An exception
            // does end the saving, but the count reached so far is kept for the report below.
            if (case_service_->db().save_finding(finding)) ++stored;
        }
        // With no relationships the call is skipped and edges stays 0, which equals the list size
        // and so still counts as complete.
        if (!latest_relationships_.empty()) {
            edges = case_service_->add_relationships_to_case(case_id, latest_relationships_);
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not save the e-mail findings: ") + e.what());
    }
    // Both counts must match. If 7 of 7 findings but 3 of 4 relationships are stored, the save is
    // incomplete: findings_saved(7) is emitted, and then the failure message gives all four
    // numbers. If no finding was stored and the save is incomplete, there is no signal, just the
    // message.
    const bool complete = stored == static_cast<int>(latest_findings_.size()) &&
                          edges == static_cast<int>(latest_relationships_.size());
    // What the store kept is in the case, also after a partial refusal.
    if (complete || stored > 0) emit findings_saved(stored);
    if (!complete) {
        seams_.notifier->critical(this, QStringLiteral("Save Failed"),
                                  refused_save_text(stored, static_cast<int>(latest_findings_.size()), edges,
                                                    static_cast<int>(latest_relationships_.size())));
        return;
    }
    // Names the findings alone; reaching this line means that the relationships were stored in
    // full as well.
    seams_.notifier->information(this, QStringLiteral("Saved"),
                                 QStringLiteral("Successfully saved %1 findings to active case.").arg(stored));
}

}  // namespace tz
