/*
 * Fills a case selector and a finding table from the case service and shows the chosen finding as
 * indented JSON. refresh() rebuilds the selector and then calls load_findings(), which a change of
 * the selector also runs. load_findings() packs the findings of one case, or of each listed case
 * in turn, into one list and hands it to the table. A row chosen there comes back as a Finding
 * through finding_selected, and evidence_json() turns it into the text of the lower pane.
 */
#include "app/ui/pages/findings_evidence_page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <exception>

#include "app/core/json_text.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A missing text becomes JSON null instead of a left-out key, so a finding without a source_url
// still shows that key in its evidence.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

std::string evidence_json(const Finding& finding) {
    json payload = json::object();
    payload["finding_id"] = finding.id;
    payload["title"] = finding.title;
    payload["target"] = finding.target_value;
    payload["category"] = finding.category;
    payload["summary"] = finding.summary_value;
    payload["provider"] = finding.provider;
    payload["source_url"] = optional_text(finding.source_url);
    payload["timestamp_utc"] = finding.timestamp_utc;
    payload["confidence"] = to_value(finding.confidence);
    payload["verification_status"] = to_value(finding.verification_status);
    payload["limitations"] = optional_text(finding.limitations);
    payload["raw_payload"] = finding.raw_data;
    return dump_json(payload, 2, true);
}

FindingsEvidencePage::FindingsEvidencePage(QWidget* parent, DatabaseManager* db, UiSeams seams)
    : QWidget(parent), service_(db), seams_(seams) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);

    header_ = new PageHeader(
        QStringLiteral("Findings & Evidence Repository"),
        QStringLiteral(
            "Centralized searchable store of all observations, provenance attribution, and raw responses."),
        {}, {}, QStringLiteral("EVIDENCE"), this);
    layout->addWidget(header_);

    auto* filter_row = new QHBoxLayout();
    filter_row->addWidget(plain_label(QStringLiteral("Filter by Case:"), this));
    case_choice_ = new QComboBox(this);
    case_choice_->setMinimumWidth(260);
    filter_row->addWidget(case_choice_);
    filter_row->addStretch();
    layout->addLayout(filter_row);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    table_ = new FindingTableWidget(splitter, seams_);
    splitter->addWidget(table_);

    auto* card = new QFrame(splitter);
    card->setProperty("class", "card");
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(16, 12, 16, 12);
    card_layout->setSpacing(6);
    QLabel* heading = plain_label(QStringLiteral("Observation Provenance & Technical Payload"), card);
    heading->setProperty("class", "sectionTitle");
    card_layout->addWidget(heading);
    evidence_ = new QPlainTextEdit(card);
    evidence_->setReadOnly(true);
    evidence_->setPlaceholderText(QStringLiteral(
        "Select a finding row above to inspect complete JSON payload and provenance metadata..."));
    card_layout->addWidget(evidence_);
    splitter->addWidget(card);
    // Starting heights, which Qt scales to the space there is: the table gets about 450 parts of
    // 700 and the evidence card 250.
    splitter->setSizes({450, 250});
    layout->addWidget(splitter, 1);

    connect(case_choice_, &QComboBox::currentIndexChanged, this, [this] { load_findings(); });
    connect(table_, &FindingTableWidget::finding_selected, this,
            [this](const Finding& finding) { evidence_->setPlainText(qs(evidence_json(finding))); });

    refresh();
}

// When the cases can't be read, it returns before the selector is touched, so the old choices and
// the old table stay on screen.
void FindingsEvidencePage::refresh() {
    std::vector<Case> cases;
    try {
        cases = service_.list_cases();
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    {
        // Clearing and filling the selector changes its current index, and each change would run
        // load_findings() on a half-built list. With the signals blocked, the findings are loaded
        // once, by the call below.
        const QSignalBlocker blocker(case_choice_);
        case_choice_->clear();
        case_choice_->addItem(QStringLiteral("All Cases (Global)"));
        for (const Case& c : cases) {
            // Both values go into one arg() call, so a title that itself contains %2 is not taken
            // for the place of the count.
            case_choice_->addItem(
                QStringLiteral("%1 (%2)").arg(qs(c.title), QString::number(c.findings_count)), qs(c.id));
        }
        case_choice_->setCurrentIndex(0);
    }
    load_findings();
}

void FindingsEvidencePage::load_findings() {
    // Packed as they are read, so that the page holds each stored finding in
    // a fraction of a record's memory; the table shares the list.
    FindingList::Builder findings;
    try {
        const QVariant chosen = case_choice_->currentData();
        // The global item was added without data, so its QVariant is invalid, and that alone tells
        // it from a case.
        if (chosen.isValid()) {
            service_.pack_findings_for_case(chosen.toString().toStdString(), findings);
        } else {
            // Every listed case, in the choice's order (most recently updated first).
            for (int i = 1; i < case_choice_->count(); ++i) {
                service_.pack_findings_for_case(case_choice_->itemData(i).toString().toStdString(), findings);
            }
        }
    } catch (const std::exception& error) {
        // A failure can come after some cases were packed. The partial list is dropped, so the
        // table ends up empty instead of showing a part as if it were the whole.
        report_read_failure(this, *seams_.notifier, error);
        findings = FindingList::Builder();
    }
    table_->set_findings(findings.finish());
    // The evidence on show belongs to a finding of the replaced list, so it goes too.
    evidence_->clear();
}

}  // namespace tz
