#pragma once
// Untrusted Document Entity Extractor: pick a case and a local document
// (text, log, CSV or JSON, at most 10 MiB), ingest it, which stores its
// custody record, review the extracted indicators in a table, then commit
// them to the case as findings, queue the actionable ones as pivot
// candidates, or export them as JSON. Everything runs on the GUI thread.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/document_evidence.h"
#include "app/services/case_service.h"
#include "app/services/document_extractor_service.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/widgets/ui_seams.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace tz {

class ExtractedEntityModel;
class PageHeader;

class DocumentExtractorPage : public QWidget {
    Q_OBJECT
public:
    // Columns of the entity table.
    enum Column { ENTITY_TYPE = 0, EXTRACTED_VALUE, LINE_CONTEXT, CONFIDENCE };

    // Works on `db`, or the process-wide database when none is given; the
    // document and export file dialogs go through `chooser`.
    explicit DocumentExtractorPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr,
                                   UiSeams seams = {}, FileChooser& chooser = system_file_chooser());

    // Reloads the case selector, keeping the chosen case while it is listed.
    void refresh();

    // The choose button: the open dialog, then choose_document.
    void choose_document_dialog();
    // The size pre-check, then remembering `path` as the document to ingest;
    // false (earlier choice kept) when the file is over the limit.
    bool choose_document(const QString& path);
    // The ingest button: reads, hashes, scans and stores the custody record
    // of the chosen document, then shows its entities.
    void ingest();
    void commit_findings();
    void queue_pivots();
    void export_json();

    const std::optional<QString>& chosen_path() const { return path_; }
    // The custody record of the last successful ingest and its entities.
    const std::optional<EvidenceDocument>& document() const { return document_; }
    const std::vector<ExtractedEntity>& entities() const;

    PageHeader* header() const { return header_; }
    QComboBox* case_selector() const { return case_selector_; }
    QPushButton* choose_button() const { return choose_; }
    QLabel* file_label() const { return file_label_; }
    QPushButton* ingest_button() const { return ingest_; }
    QLabel* hash_label() const { return hash_label_; }
    QLabel* size_label() const { return size_label_; }
    QLabel* count_label() const { return count_label_; }
    QTableView* entity_table() const { return table_; }
    QPushButton* commit_button() const { return commit_; }
    QPushButton* queue_button() const { return queue_; }
    QPushButton* export_button() const { return export_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes and stores records for a case: (how many were made, how many the
    // store kept).
    using StoreStep = std::function<std::pair<int, int>(const std::string& case_id)>;

    // The case chosen in the selector now; none for its first entry.
    std::optional<std::string> selected_case() const;
    // Commit and queue: warns `title` / "Please select an active case first."
    // without a case or an ingest; otherwise runs `store` for the case chosen
    // now and reports `done_title` / `done_text` (its %1 the count stored)
    // only when the store kept every record, else a critical `title` box
    // naming `what`.
    void store_for_case(const QString& title, const QString& what, const QString& done_title,
                        const QString& done_text, const StoreStep& store);

    CaseService cases_;
    DocumentExtractorService extractor_;
    UiSeams seams_;
    FileChooser& chooser_;
    std::optional<QString> path_;
    std::optional<EvidenceDocument> document_;
    ExtractedEntityModel* model_ = nullptr;
    QBoxLayout* actions_ = nullptr;

    PageHeader* header_ = nullptr;
    QComboBox* case_selector_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* file_label_ = nullptr;
    QPushButton* ingest_ = nullptr;
    QLabel* hash_label_ = nullptr;
    QLabel* size_label_ = nullptr;
    QLabel* count_label_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* commit_ = nullptr;
    QPushButton* queue_ = nullptr;
    QPushButton* export_ = nullptr;
};

}  // namespace tz
