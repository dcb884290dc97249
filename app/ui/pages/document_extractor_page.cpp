/*
 * Takes a document chosen by the user, extracts indicators from it, and stores them for a case or
 * exports them as JSON. The steps build on each other: choose_document() sets path_ and enables
 * ingesting, ingest() runs the extractor and fills document_ and the table model, and the three
 * action buttons work from those two. An extraction that throws returns before either changes, so
 * earlier results stay usable. commit_findings() and queue_pivots() share store_for_case(), which
 * checks the preconditions, runs the storing step and reports the outcome.
 */
#include "app/ui/pages/document_extractor_page.h"

#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/core/json_text.h"
#include "app/core/text_utils.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// "2.0" for 2048 bytes: kilobytes with one decimal.
QString kilobytes_text(std::int64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1);
}

// The confidence as a whole percentage, truncated: 0.95 gives "95%".
QString percent_text(double confidence) {
    // The cast drops the fraction and never rounds up, so 0.999 gives "99%" and a confidence below
    // 1.0 is not shown as full.
    return QString::number(static_cast<int>(confidence * 100)) + QLatin1Char('%');
}

const QString LABEL_STYLE = QStringLiteral("font-weight: 600; color: #8b949e;");

// The wait cursor while an ingest holds the window.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. The
    // destructor does this even when an exception leaves the scope.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time when it is destroyed.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QFrame* make_card(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("class", QStringLiteral("card"));
    return card;
}

}  // namespace

// The rows of the entity table, read straight from the extracted records:
// no item per cell, so a document with tens of thousands of indicators fills
// the table at once. Every cell is plain text.
class ExtractedEntityModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Refers to the model's own vector, so its elements are valid only until the next
    // set_entities().
    const std::vector<ExtractedEntity>& entities() const { return entities_; }
    void set_entities(std::vector<ExtractedEntity> entities) {
        // The reset tells attached views to drop their indexes and row count. Without this pair a
        // view would go on with the old number of rows and could ask for rows that the new vector
        // does not have.
        beginResetModel();
        entities_ = std::move(entities);
        endResetModel();
    }

    // A valid parent is a cell, and the cells of a table have no children. Views ask for the top
    // level with an invalid index.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(entities_.size());
    }
    // The 4 has to agree with the cases in data() and the labels in headerData().
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    // The view calls this per cell and role while it paints, so values are made on demand and
    // nothing is cached. An empty QVariant means "no answer" and leaves the view's default for
    // that role.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const ExtractedEntity& entity = entities_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        if (role == Qt::DisplayRole) {
            switch (column) {
                case DocumentExtractorPage::ENTITY_TYPE:
                    return qs(to_upper(to_value(entity.entity_type)));
                case DocumentExtractorPage::EXTRACTED_VALUE:
                    // The optional value wins when it is set, and the raw text fills in otherwise;
                    // the context below works the same way. value_or() tests for presence, not
                    // content, so a value that is set but empty is shown as empty.
                    return qs(entity.value.value_or(entity.raw_value));
                case DocumentExtractorPage::LINE_CONTEXT:
                    return qs(entity.context.value_or(entity.context_snippet));
                case DocumentExtractorPage::CONFIDENCE:
                    return percent_text(entity.confidence);
                default:
                    return {};
            }
        }
        if (role == Qt::ForegroundRole && column == DocumentExtractorPage::ENTITY_TYPE) {
            // Domains and IPv4 addresses are shown in green, all other types in blue.
            const bool network = entity.entity_type == ExtractedEntityType::DOMAIN ||
                                 entity.entity_type == ExtractedEntityType::IPV4;
            // Static, so the brushes are created once and not on every repaint.
            static const QBrush network_brush(QColor(0x00, 0xff, 0x66));
            static const QBrush other_brush(QColor(0x58, 0xa6, 0xff));
            return network ? network_brush : other_brush;
        }
        if (role == Qt::TextAlignmentRole && column == DocumentExtractorPage::CONFIDENCE) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // Matched to the columns by position, so the order has to follow the column constants used
        // in data().
        static const QStringList headers = {QStringLiteral("Entity Type"), QStringLiteral("Extracted Value"),
                                            QStringLiteral("Line Context"), QStringLiteral("Confidence")};
        return section >= 0 && section < headers.size() ? headers[section] : QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Cells can be selected but not edited, as Qt::ItemIsEditable is left out.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    std::vector<ExtractedEntity> entities_;
};

// Both services get the same database pointer, so the cases offered and the records stored for
// them belong together.
DocumentExtractorPage::DocumentExtractorPage(QWidget* parent, DatabaseManager* db, UiSeams seams,
                                             FileChooser& chooser)
    : QWidget(parent), cases_(db), extractor_(db), seams_(seams), chooser_(chooser) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);

    header_ =
        new PageHeader(QStringLiteral("Untrusted Document Entity Extractor (UDEE)"),
                       QStringLiteral("Forensically safe local parsing for text, logs, CSVs, and JSON files "
                                      "up to 10 MB with SHA-256 chain of custody."),
                       {}, {}, QStringLiteral("ANALYSIS"), this);
    layout->addWidget(header_);

    auto* controls = make_card(this);
    auto* control_row = new QHBoxLayout(controls);
    control_row->setContentsMargins(14, 10, 14, 10);
    control_row->setSpacing(12);
    auto* case_label = plain_label(QStringLiteral("Target Case:"), controls);
    case_label->setStyleSheet(LABEL_STYLE);
    control_row->addWidget(case_label);
    case_selector_ = new QComboBox(controls);
    // A long case title widens the popup, not the bar.
    case_selector_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    case_selector_->setMinimumWidth(200);
    control_row->addWidget(case_selector_, 1);
    choose_ = new QPushButton(QStringLiteral("📁 Choose Document..."), controls);
    control_row->addWidget(choose_);
    file_label_ = plain_label(QStringLiteral("No document selected (Max 10 MB)"), controls);
    file_label_->setStyleSheet(QStringLiteral("color: #8b949e; font-style: italic;"));
    // Takes the room left over, however long the file name.
    file_label_->setMinimumWidth(1);
    control_row->addWidget(file_label_, 2);
    ingest_ = new QPushButton(QStringLiteral("⚡ Ingest && Extract"), controls);  // "&&": a shown "&"
    ingest_->setStyleSheet(QStringLiteral("background-color: %1; color: #0d1117; font-weight: 700;")
                               .arg(QLatin1String(tokens::ACCENT_PRIMARY)));
    // Stays off until choose_document() accepts a file.
    ingest_->setEnabled(false);
    control_row->addWidget(ingest_);
    layout->addWidget(controls);

    auto* custody = make_card(this);
    auto* custody_row = new QHBoxLayout(custody);
    custody_row->setContentsMargins(14, 10, 14, 10);
    custody_row->setSpacing(16);
    hash_label_ = plain_label(QStringLiteral("SHA-256: —"), custody);
    hash_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hash_label_->setStyleSheet(QStringLiteral("color: #58a6ff; font-family: monospace; font-size: 11px;"));
    hash_label_->setMinimumWidth(1);
    custody_row->addWidget(hash_label_, 1);
    size_label_ = plain_label(QStringLiteral("Size: —"), custody);
    size_label_->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 11px;"));
    custody_row->addWidget(size_label_);
    count_label_ = plain_label(QStringLiteral("Extracted Observables: 0"), custody);
    count_label_->setStyleSheet(QStringLiteral("color: #00ff66; font-weight: 600; font-size: 11px;"));
    custody_row->addWidget(count_label_);
    layout->addWidget(custody);

    auto* table_card = make_card(this);
    auto* table_layout = new QVBoxLayout(table_card);
    table_layout->setContentsMargins(12, 12, 12, 12);
    // Given the page as its parent because QTableView::setModel() does not take ownership of a
    // model.
    model_ = new ExtractedEntityModel(this);
    table_ = new QTableView(table_card);
    table_->setModel(model_);
    table_->verticalHeader()->setVisible(false);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    QHeaderView* columns = table_->horizontalHeader();
    // Type and confidence follow their contents, the value starts at 260 pixels and can be
    // dragged, and the context takes what is left.
    columns->setSectionResizeMode(ENTITY_TYPE, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(EXTRACTED_VALUE, QHeaderView::Interactive);
    columns->resizeSection(EXTRACTED_VALUE, 260);
    columns->setSectionResizeMode(LINE_CONTEXT, QHeaderView::Stretch);
    columns->setSectionResizeMode(CONFIDENCE, QHeaderView::ResizeToContents);
    table_layout->addWidget(table_);
    layout->addWidget(table_card, 1);

    // Kept in a member because resizeEvent() switches its direction later.
    actions_ = new QBoxLayout(QBoxLayout::LeftToRight);
    QBoxLayout* actions = actions_;
    actions->setSpacing(12);
    commit_ = new QPushButton(QStringLiteral("💾 Commit Extracted Entities as Case Findings"), this);
    commit_->setStyleSheet(
        QStringLiteral("background-color: #238636; color: #ffffff; font-weight: 700; padding: 6px 14px;"));
    actions->addWidget(commit_);
    queue_ = new QPushButton(QStringLiteral("🎯 Queue as Pivot Candidates (GRPP)"), this);
    queue_->setStyleSheet(
        QStringLiteral("background-color: #00ff9d; color: #030c07; font-family: 'Cascadia Code', "
                       "'Consolas', monospace; font-size: %1; font-weight: 700; "
                       "padding: 6px 14px;")
            .arg(css_font_size(11.5)));
    actions->addWidget(queue_);
    actions->addStretch(1);
    export_ = new QPushButton(QStringLiteral("Export Extracted (JSON)"), this);
    actions->addWidget(export_);
    // There is nothing to store or export before the first ingest(), which sets these three again
    // according to its result.
    for (QPushButton* button : {commit_, queue_, export_}) button->setEnabled(false);
    layout->addLayout(actions);

    connect(choose_, &QPushButton::clicked, this, [this] { choose_document_dialog(); });
    connect(ingest_, &QPushButton::clicked, this, [this] { ingest(); });
    connect(commit_, &QPushButton::clicked, this, [this] { commit_findings(); });
    connect(queue_, &QPushButton::clicked, this, [this] { queue_pivots(); });
    connect(export_, &QPushButton::clicked, this, [this] { export_json(); });

    // Comes last because it fills case_selector_, which has to exist by then.
    refresh();
}

void DocumentExtractorPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The three action buttons stack when a narrow window has no room for
    // them side by side, rather than cutting their texts.
    const QMargins margins = layout()->contentsMargins();
    // The width at which the buttons still fit in one row. The page's margins count because
    // width() covers the whole page. With hints of 330, 280 and 200, two gaps of 12 and margins of
    // 28 on both sides, 890 pixels are needed: at 890 the buttons stand side by side, at 889 they
    // stack. The hints are asked for anew each time, so a changed font is taken into account.
    const int needed = commit_->sizeHint().width() + queue_->sizeHint().width() +
                       export_->sizeHint().width() + 2 * actions_->spacing() + margins.left() +
                       margins.right();
    actions_->setDirection(width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

const std::vector<ExtractedEntity>& DocumentExtractorPage::entities() const { return model_->entities(); }

// Reloads the list of cases and keeps the user's choice by its id, not by its position, as cases
// may have been added or reordered. If the remembered case is gone, the placeholder at index 0 is
// selected. A failed read returns before anything is cleared, so the old list stays.
void DocumentExtractorPage::refresh() {
    std::vector<Case> cases;
    try {
        cases = cases_.list_cases();
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    // Has to be read before clear(), which removes the items together with their data. The
    // placeholder has no data and gives an invalid QVariant, which skips the search below.
    const QVariant remembered = case_selector_->currentData();
    // Clearing and refilling change the current index several times. The blocker keeps these
    // passing states from being signalled and ends with the method.
    const QSignalBlocker blocker(case_selector_);
    case_selector_->clear();
    case_selector_->addItem(QStringLiteral("Select an Active Case..."));
    for (const Case& c : cases) case_selector_->addItem(qs(c.title), qs(c.id));
    const int index = remembered.isValid() ? case_selector_->findData(remembered) : -1;
    case_selector_->setCurrentIndex(index >= 0 ? index : 0);
}

// Gives no value while the placeholder is selected: it carries no data, so its id comes out as an
// empty string.
std::optional<std::string> DocumentExtractorPage::selected_case() const {
    const QString id = case_selector_->currentData().toString();
    if (id.isEmpty()) return std::nullopt;
    return id.toStdString();
}

void DocumentExtractorPage::choose_document_dialog() {
    const QString path = chooser_.open_file_name(
        this, QStringLiteral("Select Untrusted Document for Entity Extraction"), {},
        QStringLiteral("Supported Documents (*.txt *.log *.csv *.json);;All Files (*.*)"));
    // An empty path means that the dialog was cancelled, and the file chosen before stays
    // selected.
    if (path.isEmpty()) return;
    choose_document(path);
}

// Accepts a file by its size alone; one exactly at the limit passes. Neither outcome touches the
// results on screen: the table, the hash and document_ go on describing the previous document
// until ingest() succeeds. A refusal also leaves path_ as it was. QFileInfo reports size 0 for a
// path that does not exist, so such a path gets through here and is stopped at the start of
// ingest().
bool DocumentExtractorPage::choose_document(const QString& path) {
    const QFileInfo file(path);
    const std::int64_t size = file.size();
    if (size > MAX_DOCUMENT_SIZE_BYTES) {
        seams_.notifier->critical(
            this, QStringLiteral("File Too Large"),
            QStringLiteral("File size (%1 MB) exceeds the maximum safety ceiling of 10.0 MB.")
                .arg(qs(megabytes_text(size))));
        return false;
    }
    path_ = path;
    file_label_->setText(QStringLiteral("%1 (%2 KB)").arg(file.fileName(), kilobytes_text(size)));
    file_label_->setToolTip(plain_tooltip(path));
    ingest_->setEnabled(true);
    return true;
}

void DocumentExtractorPage::ingest() {
    // The file may have been moved or deleted since it was chosen, so its existence is tested
    // again. Nothing changes in that case and no message appears.
    if (!path_ || !QFileInfo::exists(*path_)) return;
    // Having no case is allowed: the document is still processed and can be exported, but its
    // entities cannot be stored.
    const std::optional<std::string> case_id = selected_case();
    const QString notes = QStringLiteral("Triage of ") + QFileInfo(*path_).fileName();
    DocumentIngest result;
    // Carries the error out of the block below, so that the wait cursor is gone before the message
    // box opens. Reporting inside the handler would leave the cursor waiting while the user has to
    // click.
    std::optional<QString> failure;
    {
        const WaitCursor waiting;
        try {
            result = extractor_.process_file(path_->toStdString(), case_id, notes.toStdString());
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (failure) {
        seams_.notifier->critical(this, QStringLiteral("Extraction Failed"),
                                  QStringLiteral("Failed to parse document: ") + *failure);
        return;
    }

    const EvidenceDocument& doc = result.document;
    hash_label_->setText(QStringLiteral("SHA-256: ") + qs(doc.sha256_hash));
    hash_label_->setToolTip(plain_tooltip(qs(doc.sha256_hash)));
    size_label_->setText(
        QStringLiteral("Size: %1 KB (%2)").arg(kilobytes_text(doc.file_size_bytes), qs(doc.content_type)));
    // Counted before the entities are moved into the model, after which the vector in result can
    // no longer be relied on.
    const int count = static_cast<int>(result.entities.size());
    count_label_->setText(QStringLiteral("Extracted Observables: %1").arg(count));
    // The document and the entities are replaced together, because the conversions and the export
    // combine both; changing one alone would attribute entities to the wrong document.
    document_ = doc;
    model_->set_entities(std::move(result.entities));

    const bool any = count > 0;
    // Storing needs a case and exporting does not. The case tested is the one read when the ingest
    // began, whereas store_for_case() reads the selection again.
    commit_->setEnabled(any && case_id.has_value());
    queue_->setEnabled(any && case_id.has_value());
    export_->setEnabled(any);
    // Checked after the results are on screen, because the extraction itself succeeded: the table
    // stays filled and usable, and this message takes the place of the one reporting success.
    if (!result.custody_saved) {
        seams_.notifier->critical(
            this, QStringLiteral("Custody Record Not Saved"),
            QStringLiteral("Extracted %1 structured observables from '%2', but the case database did not store "
                           "the document's chain-of-custody record (see the log). Ingest it again before "
                           "relying on it as evidence.")
                .arg(QString::number(count), qs(doc.file_name)));
        return;
    }
    seams_.notifier->information(
        this, QStringLiteral("Extraction Complete"),
        QStringLiteral("Successfully parsed '%1' and extracted %2 structured observables.")
            .arg(qs(doc.file_name), QString::number(count)));  // one pass: a "%2" in the name stays
}

// Converts the entities on screen to findings and adds them to the case. The step returns how many
// it made and how many were stored, which store_for_case() compares. It may dereference document_
// because store_for_case() runs it only after checking that there is one.
void DocumentExtractorPage::commit_findings() {
    store_for_case(QStringLiteral("Commit"), QStringLiteral("extracted findings"),
                   QStringLiteral("Findings Saved"),
                   QStringLiteral("Successfully added %1 extracted findings to case."),
                   [this](const std::string& case_id) {
                       std::vector<Finding> findings =
                           extractor_.convert_extracted_to_findings(entities(), *document_, case_id);
                       const int saved = cases_.add_findings_to_case(case_id, findings);
                       return std::pair{static_cast<int>(findings.size()), saved};
                   });
}

// Takes the same route as commit_findings(), but makes pivot candidates and saves them in one
// batch through the extractor's database instead of the case service.
void DocumentExtractorPage::queue_pivots() {
    store_for_case(QStringLiteral("Pivots"), QStringLiteral("candidate pivots"),
                   QStringLiteral("Pivots Queued"),
                   QStringLiteral("Successfully queued %1 candidate pivots for recursive investigation."),
                   [this](const std::string& case_id) {
                       const std::vector<PivotCandidate> candidates =
                           extractor_.convert_extracted_to_pivots(entities(), *document_, case_id);
                       const int saved = extractor_.db.save_pivot_candidates_batch(candidates);
                       return std::pair{static_cast<int>(candidates.size()), saved};
                   });
}

// The common frame of both storing actions: check, store, compare, report. The case is read at the
// time of the click, so records go to the case selected now, even if another was selected during
// the ingest. `title` heads the warnings and errors, `done_title` the success message, and
// `done_text` needs a "%1" for the number stored.
void DocumentExtractorPage::store_for_case(const QString& title, const QString& what,
                                           const QString& done_title, const QString& done_text,
                                           const StoreStep& store) {
    const std::optional<std::string> case_id = selected_case();
    if (!case_id || !document_) {
        seams_.notifier->warning(this, title, QStringLiteral("Please select an active case first."));
        return;
    }
    std::pair<int, int> outcome;  // (records made, records stored)
    try {
        outcome = store(*case_id);
    } catch (const std::exception& error) {
        seams_.notifier->critical(
            this, title, QStringLiteral("Failed to store %1: %2").arg(what, QString::fromUtf8(error.what())));
        return;
    }
    const auto [wanted, saved] = outcome;
    // A shortfall arrives as a count, not as an exception. With 12 findings made and 9 stored the
    // user reads "The case database stored 9 of 12 extracted findings." and no success message
    // follows.
    if (saved < wanted) {
        seams_.notifier->critical(
            this, title,
            QStringLiteral("The case database stored %1 of %2 %3.").arg(saved).arg(wanted).arg(what));
        return;
    }
    seams_.notifier->information(this, done_title, done_text.arg(saved));
}

void DocumentExtractorPage::export_json() {
    // Leaves without a message when there is nothing to export. The test of document_ also covers
    // the callback below, which dereferences it.
    if (entities().empty() || !document_) return;
    export_json_file(this, chooser_, *seams_.notifier, QStringLiteral("Export Extracted Entities"),
                     QStringLiteral("extracted_entities.json"), QStringLiteral("extracted entities"), [this] {
                         json listed = json::array();
                         for (const ExtractedEntity& entity : entities()) listed.push_back(entity.to_json());
                         // The hash goes in beside the name, so that an exported report can be
                         // matched to the exact content it came from, even after the file is
                         // renamed.
                         const json report = {{"source_document", document_->file_name},
                                              {"sha256", document_->sha256_hash},
                                              {"total_extracted", entities().size()},
                                              {"entities", std::move(listed)}};
                         return dump_json(report, 2, true);
                     });
}

}  // namespace tz
