#pragma once
// The one entry through which pages export a case: PDF, CSV and JSON
// dossiers and STIX 2.1 bundles. Every successful export is recorded as a
// report_history row. Runs on the GUI thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/case.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"

namespace tz {

class DatabaseManager;

class ExportService {
public:
    // Without a manager the process-wide DatabaseManager records the history.
    explicit ExportService(DatabaseManager* db_manager = nullptr);

    // Writes the case in `export_format` ("pdf", "csv", "json", "stix",
    // "stix2" or "stix21", any letter case, blanks around allowed) to
    // `output_file_path`, or when none (or an empty one) is given to
    // "TALVEK_Report_{safe title}_{YYYYMMDD_HHMMSS}.{format}" in the reports
    // directory. Returns the path written, or nothing when a PDF, CSV or JSON
    // writer failed (it has logged why).
    // Throws ValueError "Unsupported export format: {export_format}" before
    // anything is written, and std::filesystem::filesystem_error when a STIX
    // file cannot be written. A failed history insert is logged and the path
    // still returned.
    std::optional<std::string> export_case(const Case& case_record, const std::vector<Finding>& findings,
                                           std::string_view export_format,
                                           const std::optional<std::string>& output_file_path = std::nullopt,
                                           const std::vector<Relationship>& relationships = {});

private:
    DatabaseManager& db();

    DatabaseManager* db_manager_;
};

// The letters and digits (any script), "-" and "_" of `title`, in order;
// `fallback` when none remain.
std::string safe_file_title(std::string_view title, std::string_view fallback);

// prefix + title + suffix, the title cut at a code point boundary so that the
// name stays within the 255 bytes a file name may take.
std::string fit_file_name(std::string_view prefix, std::string_view title, std::string_view suffix);

}  // namespace tz
