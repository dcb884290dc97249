#pragma once
// Findings & Evidence: the stored findings of one case, or of every case, in
// the shared finding table, and the selected finding's provenance and raw
// data as JSON. It only reads, through its own case service.
#include <QWidget>
#include <string>

#include "app/services/case_service.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QPlainTextEdit;

namespace tz {

class FindingTableWidget;
class PageHeader;

class FindingsEvidencePage : public QWidget {
    Q_OBJECT
public:
    // Reads `db`, or the process-wide database when none is given.
    explicit FindingsEvidencePage(QWidget* parent = nullptr, DatabaseManager* db = nullptr,
                                  UiSeams seams = {});

    // Reloads the case choice and shows the global view ("All Cases (Global)").
    void refresh();

    PageHeader* header() const { return header_; }
    // Item 0 is the global view (no data); the others hold a case id.
    QComboBox* case_choice() const { return case_choice_; }
    FindingTableWidget* finding_table() const { return table_; }
    QPlainTextEdit* evidence_view() const { return evidence_; }

private:
    void load_findings();

    CaseService service_;
    UiSeams seams_;
    PageHeader* header_ = nullptr;
    QComboBox* case_choice_ = nullptr;
    FindingTableWidget* table_ = nullptr;
    QPlainTextEdit* evidence_ = nullptr;
};

// The evidence JSON of one finding: its identity, provenance and raw data,
// indented by two, non-ASCII characters as \u escapes.
std::string evidence_json(const Finding& finding);

}  // namespace tz
