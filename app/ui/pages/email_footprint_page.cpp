/*
 * Lets an analyst investigate one e-mail address and keep the results in a case. The input is
 * validated and normalized, then handed to EmailFootprintRunner, whose three outcome signals come
 * back to the handlers here. A finished run replaces the latest findings and relationships, the
 * state that manual web mentions also join and that saving works from. The case selector supplies
 * the case both when a run starts and when something is stored. Failures on these paths are caught
 * at the page and logged or shown, so they don't escape into the Qt event loop.
 */
#include "app/ui/pages/email_footprint_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/core/validator.h"
#include "app/providers/email_search_links.h"
#include "app/services/case_service.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/email_footprint_runner.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/identity_tab_support.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

const Logger logger("app.ui.pages.email_footprint_page");

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The host of a default service address of the provider.
QString host_of(const std::string& base) { return QUrl(qs(base)).host(); }

// This text holds HTML tags, so it goes to disclaimer_frame and not through plain_label like the
// other captions.
const char* const ETHICS =
    "<b>1. Non-Attribution Standard:</b> The presence of a matching username or profile derived from an email "
    "address is classified strictly as a <i>Possible Match (Heuristic Association)</i>. It does NOT establish legal "
    "or physical identity without independent corroborating cryptographic proof.<br/><br/><b>2. Defensive "
    "Scope:</b> Mailbox logins, password guessing, SMTP RCPT probes, and credential testing are completely "
    "prohibited and disabled in TALVEK OSINT.<br/><br/><b>3. External Query Transparency:</b> When enabled, queries "
    "are directed exclusively to public DNS infrastructure, OpenPGP keyservers, Gravatar APIs, and authorized breach "
    "providers. No investigation data is transmitted to TALVEK.";

QLabel* muted_text(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(tokens::TEXT_MUTED));
    return label;
}

// The "class" property is what the style sheet selects on. It is set before the label is first
// shown; changing it later would need the widget to be re-polished before the new style appears.
QLabel* section_title(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setProperty("class", QStringLiteral("sectionTitle"));
    return label;
}

}  // namespace

// The order must match switch_texts in the constructor, because switches() pairs key i with
// checkbox i. Swapping two entries in just one of the lists would make a box turn a different
// check on or off than its caption says.
const std::array<const char*, 6> EmailFootprintPage::SWITCH_KEYS = {
    "syntax_and_dorks", "domain_infrastructure", "gravatar", "openpgp", "exposure_hibp", "heuristic_usernames"};

EmailFootprintPage::EmailFootprintPage(QWidget* parent, UiSeams seams,
                                       std::shared_ptr<const EmailFootprintProvider> provider,
                                       DatabaseManager* database)
    : QWidget(parent), seams_(seams), case_service_(std::make_unique<CaseService>(database)) {
    // The runner takes over the provider pointer and is a child of the page. Its signals are
    // connected before anything can start a run, so no outcome can be missed.
    runner_ = new EmailFootprintRunner(std::move(provider), this);
    connect(runner_, &EmailFootprintRunner::finished, this, &EmailFootprintPage::on_finished);
    connect(runner_, &EmailFootprintRunner::error, this, &EmailFootprintPage::on_error);
    connect(runner_, &EmailFootprintRunner::cancelled, this, &EmailFootprintPage::on_cancelled);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the viewport's width, so the horizontal bar can stay off and a small
    // window scrolls vertically only.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(tokens::MARGIN_PAGE, 24, tokens::MARGIN_PAGE, 24);
    layout->setSpacing(16);

    header_ = new PageHeader(QStringLiteral("Email Footprint Search"),
                             QStringLiteral("Investigate public digital exposure, cryptographic keys, Gravatar "
                                            "profiles, and domain mail routing."),
                             {}, {}, {}, content);
    layout->addWidget(header_);

    // Input card.
    auto* card = new QFrame(content);
    card->setProperty("class", QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setSpacing(12);
    auto* input_row = new QHBoxLayout();
    email_input_ = new QLineEdit(card);
    email_input_->setPlaceholderText(
        QStringLiteral("Enter target email address (e.g., jdoe@example.com, analyst@company.org)..."));
    investigate_button_ = new QPushButton(QStringLiteral("Investigate Email Footprint"), card);
    investigate_button_->setProperty("class", QStringLiteral("primaryBtn"));
    investigate_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_button_->setProperty("class", QStringLiteral("dangerBtn"));
    // Visible only while a run is active: start_investigation shows it and end_run hides it again.
    cancel_button_->hide();
    input_row->addWidget(email_input_, 4);
    input_row->addWidget(investigate_button_, 1);
    input_row->addWidget(cancel_button_);
    card_layout->addLayout(input_row);

    auto* case_row = new QHBoxLayout();
    case_row->addWidget(plain_label(QStringLiteral("Associate with Case:"), card));
    case_combo_ = new QComboBox(card);
    case_combo_->setMinimumWidth(220);
    case_row->addWidget(case_combo_);
    case_row->addStretch();
    card_layout->addLayout(case_row);

    auto* vectors = plain_label(QStringLiteral("Select Intelligence Vectors & External Query Disclosures:"), card);
    vectors->setStyleSheet(
        QStringLiteral("font-size: 11px; font-weight: 700; color: #8b949e; text-transform: uppercase;"));
    card_layout->addWidget(vectors);
    // A default-constructed endpoints object is used just for the host names in the captions
    // below. They therefore show the default services, whatever provider was passed to the
    // constructor.
    const EmailFootprintEndpoints services;
    const std::array<QString, 6> switch_texts = {
        QStringLiteral("Exact Search Engine Dorks (Browser Query Links)"),
        QStringLiteral("Domain Mail Routing (MX, SPF, DMARC DNS)"),
        QStringLiteral("Gravatar Public Profile & Hashes (%1)").arg(host_of(services.gravatar_api)),
        QStringLiteral("OpenPGP Cryptographic Keys (%1)").arg(host_of(services.openpgp)),
        QStringLiteral("Breach Exposure Records (HIBP API — Requires Key)"),
        QStringLiteral("Heuristic Username Discovery (Derived Local-Part)"),
    };
    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    // The boxes fill a grid of three columns row by row: index 4 gives row 4 / 3 = 1 and column 4
    // % 3 = 1, the middle of the second row. literal_ampersands is needed because Qt reads a
    // single & in a checkbox caption as a shortcut marker.
    for (std::size_t i = 0; i < switch_texts.size(); ++i) {
        switch_boxes_[i] = new QCheckBox(literal_ampersands(switch_texts[i]), card);
        // Every vector starts switched on, so a run includes the external queries unless the
        // analyst clears their boxes first.
        switch_boxes_[i]->setChecked(true);
        grid->addWidget(switch_boxes_[i], static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    card_layout->addLayout(grid);

    progress_bar_ = new QProgressBar(card);
    progress_bar_->setFixedHeight(8);
    progress_bar_->setTextVisible(false);
    progress_bar_->hide();
    card_layout->addWidget(progress_bar_);
    status_label_ = plain_label({}, card);
    status_label_->setStyleSheet(QStringLiteral("color: #58a6ff; font-size: 11px;"));
    card_layout->addWidget(status_label_);
    layout->addWidget(card);

    // Tabs.
    tabs_ = new QTabWidget(content);
    auto* observations = new QWidget(tabs_);
    auto* observations_layout = new QVBoxLayout(observations);
    observations_layout->setContentsMargins(10, 10, 10, 10);
    // The observations must stay the first tab: on_finished rewrites the caption at index 0 and
    // log_mention switches to index 0.
    finding_table_ = new FindingTableWidget(observations, seams_);
    observations_layout->addWidget(finding_table_);
    tabs_->addTab(observations, QStringLiteral("Cataloged Observations (0)"));
    // Building this tab creates the launchers, the mention fields and log_mention_button_, so it
    // has to come before the connections further down, which use that button.
    tabs_->addTab(build_mentions_tab(), literal_ampersands(QStringLiteral("Web Mentions & Search Dorks")));
    tabs_->addTab(build_ethics_tab(), literal_ampersands(QStringLiteral("Ethics & Standards")));
    layout->addWidget(tabs_, 1);

    auto* bottom = new QHBoxLayout();
    save_button_ = new QPushButton(QStringLiteral("Save Findings to Case"), content);
    graph_button_ = new QPushButton(QStringLiteral("View in Relationship Graph"), content);
    export_button_ = new QPushButton(QStringLiteral("Export Findings Dossier"), content);
    // There is nothing to save, draw or export yet. on_finished turns these on according to what
    // the run returned.
    for (QPushButton* b : {save_button_, graph_button_, export_button_}) {
        b->setEnabled(false);
        bottom->addWidget(b);
    }
    bottom->addStretch();
    layout->addLayout(bottom);

    // Return in the field and the button share one slot, so both get the same validation and the
    // same guard against a second run.
    connect(email_input_, &QLineEdit::returnPressed, this, &EmailFootprintPage::start_investigation);
    connect(investigate_button_, &QPushButton::clicked, this, &EmailFootprintPage::start_investigation);
    connect(cancel_button_, &QPushButton::clicked, this, &EmailFootprintPage::cancel_investigation);
    connect(log_mention_button_, &QPushButton::clicked, this, &EmailFootprintPage::log_mention);
    connect(save_button_, &QPushButton::clicked, this, &EmailFootprintPage::save_to_case);
    connect(graph_button_, &QPushButton::clicked, this, &EmailFootprintPage::navigate_to_graph);
    connect(export_button_, &QPushButton::clicked, this, &EmailFootprintPage::navigate_to_export);

    // Runs last because it needs both the selector and the case service to exist. A store that
    // can't be read leaves the page usable with only the unassigned entry.
    refresh_cases();
}

EmailFootprintPage::~EmailFootprintPage() {
    // The run reports to nothing any more; the runner stops it and waits.
    disconnect(runner_, nullptr, this, nullptr);
    // Deleted here, while the page's members still exist. Left to Qt's parent-child cleanup, the
    // runner would be destroyed only after those members were gone. Deleting a child also removes
    // it from its parent, so it isn't freed twice.
    delete runner_;
}

// Needs tabs_ as the parent, so it can be called only once that exists. Besides returning the tab,
// it fills the launcher and mention members that other methods use.
QWidget* EmailFootprintPage::build_mentions_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    auto* launch_frame = new QFrame(tab);
    launch_frame->setProperty("class", QStringLiteral("subtleCard"));
    auto* launch_layout = new QVBoxLayout(launch_frame);
    launch_layout->setSpacing(8);
    launch_layout->addWidget(section_title(QStringLiteral("Exact-Match Public Web Search Launchers"), launch_frame));
    launch_layout->addWidget(muted_text(
        QStringLiteral("Click any launcher below to open exact-phrase queries (e.g. '\"%1\"') in your default "
                       "browser. Anti-bot controls and CAPTCHAs are never bypassed.")
            .arg(QString::fromUtf8(EXAMPLE_ADDRESS)),
        launch_frame));
    auto* launch_row = new QHBoxLayout();
    launch_row->setSpacing(8);
    // Only the engine names are taken from these links, so the example address will do. The real
    // URL is built in open_launcher at the moment of the click. The list must hold at least as
    // many links as launchers_ has slots, since it is indexed by slot.
    const std::vector<SearchLink> names = footprint_launcher_links(EXAMPLE_ADDRESS);
    for (std::size_t i = 0; i < launchers_.size(); ++i) {
        launchers_[i] = new QPushButton(QString::fromStdString(names[i].engine), launch_frame);
        launchers_[i]->setCursor(Qt::PointingHandCursor);
        // The index is captured by value because the loop variable is gone by the time of a click.
        // With the page as context object, the connection ends when the page does.
        connect(launchers_[i], &QPushButton::clicked, this, [this, i] { open_launcher(i); });
        launch_row->addWidget(launchers_[i]);
    }
    launch_row->addStretch();
    launch_layout->addLayout(launch_row);
    layout->addWidget(launch_frame);

    auto* mention_card = new QFrame(tab);
    mention_card->setProperty("class", QStringLiteral("card"));
    auto* mention_layout = new QVBoxLayout(mention_card);
    mention_layout->setSpacing(10);
    mention_layout->addWidget(
        section_title(QStringLiteral("Log Discovered Public Web Mention (Evidence Capture)"), mention_card));
    mention_layout->addWidget(muted_text(
        QStringLiteral("Found an authentic public mention in your browser? Log the evidence URL, title, and excerpt "
                       "below to save it with verified provenance into this case."),
        mention_card));
    auto* form = new QGridLayout();
    form->setSpacing(8);
    mention_title_ = new QLineEdit(mention_card);
    mention_title_->setPlaceholderText(QStringLiteral("e.g. Open Source Project Advisory #104"));
    mention_url_ = new QLineEdit(mention_card);
    mention_url_->setPlaceholderText(QStringLiteral("e.g. https://security.example.org/advisories/104"));
    mention_excerpt_ = new QPlainTextEdit(mention_card);
    mention_excerpt_->setFixedHeight(64);
    mention_excerpt_->setPlaceholderText(QStringLiteral("Paste the relevant sentence or mention excerpt..."));
    form->addWidget(plain_label(QStringLiteral("Page / Article Title:"), mention_card), 0, 0);
    form->addWidget(mention_title_, 0, 1);
    form->addWidget(plain_label(QStringLiteral("Source URL:"), mention_card), 1, 0);
    form->addWidget(mention_url_, 1, 1);
    form->addWidget(plain_label(QStringLiteral("Relevant Excerpt:"), mention_card), 2, 0, Qt::AlignTop);
    form->addWidget(mention_excerpt_, 2, 1);
    mention_layout->addLayout(form);
    auto* log_row = new QHBoxLayout();
    log_row->addStretch();
    log_mention_button_ = new QPushButton(QStringLiteral("Save Web Mention Evidence to Case"), mention_card);
    log_mention_button_->setProperty("class", QStringLiteral("primaryBtn"));
    log_row->addWidget(log_mention_button_);
    mention_layout->addLayout(log_row);
    layout->addWidget(mention_card);
    layout->addStretch();
    return tab;
}

QWidget* EmailFootprintPage::build_ethics_tab() {
    auto* tab = new QWidget(tabs_);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* card = new QFrame(tab);
    card->setProperty("class", QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setSpacing(10);
    card_layout->addWidget(section_title(QStringLiteral("🛡️ Ethical Investigation & Non-Attribution Policy"), card));
    // The frame sits inside a card that is already styled as one, so its own border is switched
    // off.
    card_layout->addWidget(disclaimer_frame(QString::fromUtf8(ETHICS), QStringLiteral("border: none;"),
                                            QStringLiteral("color: #8b949e; font-size: 12px; line-height: 1.5;"),
                                            card));
    layout->addWidget(card);
    layout->addStretch();
    return tab;
}

// ---- Cases ----------------------------------------------------------------------------

void EmailFootprintPage::refresh_cases() {
    // Rebuilds the list from nothing and ends on the first entry, so the analyst's choice is lost
    // on each call. Code that still needs the chosen case must read selected_case() beforehand, as
    // save_to_case does.
    case_combo_->clear();
    case_combo_->addItem(QStringLiteral("None (Unassigned Footprint)"));
    try {
        for (const Case& c : case_service_->list_cases()) {
            // The id travels as item data behind the visible caption. The unassigned entry has no
            // data, and that is how selected_case tells the two apart.
            case_combo_->addItem(QStringLiteral("%1 (%2 findings)").arg(qs(c.title)).arg(c.findings_count), qs(c.id));
        }
    } catch (const std::exception& e) {
        logger.warning(std::string("Could not list the cases: ") + e.what());
    }
    case_combo_->setCurrentIndex(0);
}

std::optional<std::string> EmailFootprintPage::selected_case() const {
    // Covers the unassigned entry, whose data is an invalid QVariant, as well as an empty id. Both
    // come back as no case, so callers have just one condition to test.
    const QVariant id = case_combo_->currentData();
    if (!id.isValid() || id.toString().isEmpty()) return std::nullopt;
    return id.toString().toStdString();
}

// ---- Runs -------------------------------------------------------------------------------

bool EmailFootprintPage::is_running() const { return runner_->is_running(); }

EnabledSubchecks EmailFootprintPage::switches() const {
    EnabledSubchecks map;
    // The map gets an entry for each key, including the cleared boxes as false, so the provider
    // receives an explicit choice for every check.
    for (std::size_t i = 0; i < SWITCH_KEYS.size(); ++i) map[SWITCH_KEYS[i]] = switch_boxes_[i]->isChecked();
    return map;
}

// Setting the text doesn't emit returnPressed, so the run has to be started explicitly. It passes
// through the same validation as typed input.
void EmailFootprintPage::set_email(const QString& email) {
    email_input_->setText(email);
    start_investigation();
}

void EmailFootprintPage::start_investigation() {
    // The button and the field are disabled during a run, but set_email can still get here from
    // code. A run in progress is left alone.
    if (runner_->is_running()) return;
    try {
        // The trimmed text is validated first and normalized afterwards, so the message refers to
        // what was typed, while the run and the status line use the normalized address.
        const std::string input = email_input_->text().trimmed().toStdString();
        const TargetValidation check = validate_target(input, TargetType::EMAIL);
        if (!check.is_valid) {
            seams_.notifier->warning(this, QStringLiteral("Invalid Target"),
                                     QStringLiteral("Please enter a valid email address: %1").arg(qs(check.message)));
            return;
        }
        const std::string address = normalize_email(input);
        QString why;
        // The case and the switches are read at this moment, so changing them later doesn't alter
        // what was passed to the run. On refusal the form hasn't been locked yet, so showing the
        // reason is enough and end_run isn't needed.
        if (!runner_->start(address, selected_case(), switches(), QStringLiteral("Investigation failed."), &why)) {
            seams_.notifier->critical(this, QStringLiteral("Investigation Error"), why);
            return;
        }
        investigate_button_->setEnabled(false);
        email_input_->setEnabled(false);
        cancel_button_->show();
        // A range of 0 to 0 makes Qt show a moving busy indicator, as there is no measured
        // progress to display.
        progress_bar_->setRange(0, 0);
        progress_bar_->show();
        status_label_->setText(QStringLiteral("Investigating public digital footprint for %1...").arg(qs(address)));
    } catch (const std::exception& e) {
        logger.error(std::string("Could not start the footprint run: ") + e.what());
        seams_.notifier->critical(this, QStringLiteral("Investigation Error"), QString::fromUtf8(e.what()));
    }
}

void EmailFootprintPage::cancel_investigation() {
    // This only requests a stop. The form stays locked until one of the runner's outcome signals
    // leads to end_run, and the status changes only if the runner accepted the request.
    if (runner_->cancel()) status_label_->setText(QStringLiteral("Aborting active queries, please wait..."));
}

// Reverses the locking done by start_investigation. All three outcome handlers call it first, so
// the form is usable again even if showing the results then fails. The status line is left for
// each handler to set.
void EmailFootprintPage::end_run() {
    investigate_button_->setEnabled(true);
    email_input_->setEnabled(true);
    cancel_button_->hide();
    progress_bar_->hide();
}

void EmailFootprintPage::on_finished(const std::vector<Finding>& findings,
                                     const std::vector<Relationship>& relationships) {
    end_run();
    try {
        // The page keeps its own copies because save_to_case needs them long after the signal has
        // returned. They replace the lists of the previous run as a whole.
        latest_findings_ = findings;
        latest_relationships_ = relationships;
        finding_table_->set_findings(findings);
        const int n = static_cast<int>(findings.size());
        const int m = static_cast<int>(relationships.size());
        tabs_->setTabText(0, QStringLiteral("Cataloged Observations (%1)").arg(n));
        status_label_->setText(
            QStringLiteral("Investigation Complete: %1 observations recorded, %2 graph edges.").arg(n).arg(m));
        // Saving and exporting depend on findings, the graph on relationships. A run with 3
        // findings and no relationships enables the first two and leaves the graph button off; an
        // empty run disables all three.
        save_button_->setEnabled(n > 0);
        export_button_->setEnabled(n > 0);
        graph_button_->setEnabled(m > 0);
    } catch (const std::exception& e) {
        logger.error(std::string("Could not show the footprint findings: ") + e.what());
    }
}

// Earlier results stay in the table and in the latest lists, and the result buttons keep their
// state, so a failed run doesn't discard what the last finished one found.
void EmailFootprintPage::on_error(const QString& message) {
    end_run();
    status_label_->setText(QStringLiteral("Error: %1").arg(message));
    seams_.notifier->critical(this, QStringLiteral("Investigation Error"), message);
}

void EmailFootprintPage::on_cancelled() {
    // As after an error, the results of the last finished run are left in place. No message box
    // appears, since cancelling was the analyst's own action.
    end_run();
    status_label_->setText(QStringLiteral("Investigation cancelled by user."));
}

void EmailFootprintPage::open_launcher(std::size_t index) {
    try {
        const QString input = email_input_->text().trimmed();
        // The field is read at each click, so an edited address takes effect without a run. An
        // empty field falls back to the example address, which lets the launchers be tried before
        // a target is entered.
        const std::string address = input.isEmpty() ? std::string(EXAMPLE_ADDRESS) : normalize_email(input.toStdString());
        // The index comes from the launcher's position in its row, so footprint_launcher_links
        // must return the engines in the same order for every address.
        open_web_link(QString::fromStdString(footprint_launcher_links(address)[index].url), *seams_.links);
    } catch (const std::exception& e) {
        logger.warning(std::string("Could not open the search: ") + e.what());
    }
}

// ---- Mentions and saving -----------------------------------------------------------------

void EmailFootprintPage::log_mention() {
    try {
        const std::string address = normalize_email(email_input_->text().trimmed().toStdString());
        const std::string title = mention_title_->text().trimmed().toStdString();
        const std::string url = mention_url_->text().trimmed().toStdString();
        const std::string excerpt = mention_excerpt_->toPlainText().trimmed().toStdString();
        // The excerpt is optional; the other three are required. The form keeps its contents on
        // this path so the analyst can complete it.
        if (address.empty() || title.empty() || url.empty()) {
            seams_.notifier->warning(this, QStringLiteral("Validation Error"),
                                     QStringLiteral("Target email, title, and source URL are required to log evidence."));
            return;
        }
        // Read once, so the case recorded in the finding and the case it is stored under are the
        // same even though the selector is a live widget.
        const std::optional<std::string> case_id = selected_case();
        // The URL is only stored, never fetched.
        Finding mention = make_finding({
            .case_id = case_id,
            .target_value = address,
            .category = "Public Web Mentions",
            .title = "Manual Evidence: " + title,
            .summary_value = excerpt + " (Source: " + url + ")",
            .raw_data = {{"title", title}, {"url", url}, {"excerpt", excerpt}, {"type", "manual_analyst_entry"}},
            .provider = "Analyst Verified Web Discovery",
            .source_url = url,
            .confidence = ConfidenceLevel::HIGH,
            .verification_status = VerificationStatus::OBSERVED,
            .limitations = "Manually confirmed by investigator via public search engine mention.",
        });
        // The mention joins the table and the latest findings before the store is tried, so it
        // remains in the session if the store refuses it. It goes to the front of the list, ahead
        // of the run's findings.
        finding_table_->add_finding(mention);
        latest_findings_.insert(latest_findings_.begin(), mention);

        if (case_id) {
            std::vector<Finding> batch{mention};
            // The service takes a list and returns how many records it kept, so for this batch of
            // one, exactly 1 means success. Any other count leads to the message that it was not
            // saved.
            if (case_service_->add_findings_to_case(*case_id, batch) == 1) {
                seams_.notifier->information(this, QStringLiteral("Evidence Logged"),
                                             QStringLiteral("Web mention successfully recorded into case dossier."));
            } else {
                seams_.notifier->critical(this, QStringLiteral("Evidence Not Saved"),
                                          QStringLiteral("The case store refused the web mention; it stays in the "
                                                         "current observation session only."));
            }
        } else {
            seams_.notifier->information(this, QStringLiteral("Evidence Logged"),
                                         QStringLiteral("Web mention added to current observation session."));
        }
        // The fields are emptied whether the mention was stored, refused or only kept in the
        // session, because it is in the table in each case. An exception skips this step and
        // leaves the input for another attempt.
        mention_title_->clear();
        mention_url_->clear();
        mention_excerpt_->clear();
        tabs_->setCurrentIndex(0);
    } catch (const std::exception& e) {
        logger.error(std::string("Could not log the web mention: ") + e.what());
        seams_.notifier->critical(this, QStringLiteral("Evidence Not Saved"), QString::fromUtf8(e.what()));
    }
}

void EmailFootprintPage::save_to_case() {
    if (latest_findings_.empty()) return;
    // Both counts start at zero so that an exception leaves them short of the list sizes. If 5
    // findings are stored and adding 3 relationships then throws, the counts are 5 and 0, and 0 <
    // 3 reports a failure below.
    int stored = 0;
    int edges = 0;
    try {
        std::optional<std::string> case_id = selected_case();
        if (!case_id) {
            const std::string address = normalize_email(email_input_->text().trimmed().toStdString());
            // Without a chosen case a new one is created and named after the address in the field
            // at the time of saving.
            const Case created = case_service_->create_case("Email Footprint: " + address,
                                                            "Automated email footprint investigation for " + address,
                                                            std::vector<std::string>{"email-osint", "footprint"});
            case_id = created.id;
            // This puts the new case into the selector but also resets the selection, so the rest
            // of the method relies on the local case_id.
            refresh_cases();
        }
        // The run received the case selected at its start, which may differ from the one selected
        // now or may have been none. The lists are therefore tied to the target id before either
        // store call, and the changed lists stay on the page.
        rebase_for_case(latest_findings_, latest_relationships_, *case_id);
        stored = case_service_->add_findings_to_case(*case_id, latest_findings_);
        // Relationships follow the findings. With none to add, edges stays 0, which equals the
        // list size and so isn't mistaken for a refusal.
        if (!latest_relationships_.empty()) edges = case_service_->add_relationships_to_case(*case_id, latest_relationships_);
    } catch (const std::exception& e) {
        logger.error(std::string("Could not save the footprint findings: ") + e.what());
    }
    // Done on failure too, since part of the data may have been stored. It brings the finding
    // counts in the selector captions up to date.
    refresh_cases();
    const int findings = static_cast<int>(latest_findings_.size());
    const int relationships = static_cast<int>(latest_relationships_.size());
    // A partial save counts as a failure: 4 of 5 findings kept is enough to show the critical box,
    // even if every relationship went in. The success message appears only when neither count
    // falls short.
    if (stored < findings || edges < relationships) {
        seams_.notifier->critical(this, QStringLiteral("Case Save Failed"),
                                  refused_save_text(stored, findings, edges, relationships));
        return;
    }
    seams_.notifier->information(this, QStringLiteral("Case Saved"),
                                 QStringLiteral("Successfully saved %1 email observations to case dossier.").arg(stored));
}

}  // namespace tz
