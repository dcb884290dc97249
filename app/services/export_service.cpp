/*
 * Turns a case and its findings into a report file and records the export in the database. A
 * request passes through format validation, path selection and one writer, and a history row is
 * added only once that writer has succeeded. The two file-name helpers work in sequence: the first
 * reduces a title to characters fit for a file name, the second trims it to the length limit.
 */
#include "app/services/export_service.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <exception>

#include "app/config/paths.h"
#include "app/core/errors.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/reporting/csv_report.h"
#include "app/reporting/json_report.h"
#include "app/reporting/pdf_report.h"
#include "app/reporting/report_file.h"
#include "app/services/stix_service.h"
#include "app/storage/database.h"

namespace tz {
namespace {

const Logger logger("app.services.export_service");

constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr std::array<std::string_view, 6> FORMATS = {"pdf", "csv", "json", "stix", "stix2", "stix21"};

// "YYYYMMDD_HHMMSS" of the current UTC time.
std::string timestamp_slug() {
    std::string slug;
    // Without a wall-clock value the slug is empty, and the default name then ends in "_." plus
    // the format.
    for (char c : iso_wall_clock(utc_now_iso()).value_or("")) {
        if (c == ' ') slug += '_';
        else if (c != '-' && c != ':') slug += c;
    }
    return slug;
}

}  // namespace

// Spaces, dots and slashes are dropped rather than replaced, so "Case 7/b" becomes "Case7b" and
// the title cannot add a path component. Letters and digits of any script stay.
std::string safe_file_title(std::string_view title, std::string_view fallback) {
    std::string out;
    std::size_t i = 0;
    while (i < title.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(title, i, cp);
        if (cp == '-' || cp == '_' || (cp != 0xFFFD && QChar::isLetterOrNumber(cp))) out.append(title.substr(i, len));
        i += len;
    }
    return out.empty() ? std::string(fallback) : out;
}

std::string fit_file_name(std::string_view prefix, std::string_view title, std::string_view suffix) {
    std::string name(prefix);
    // The limit covers prefix and title in bytes. A 14-byte prefix and a 20-byte suffix give 235,
    // leaving 221 for the title: 73 three-byte characters fit (219), a 74th would not. Whole code
    // points are added, so none is split.
    const std::size_t limit = NAME_MAX_BYTES > prefix.size() + suffix.size() ? NAME_MAX_BYTES - suffix.size() : 0;
    std::size_t i = 0;
    while (i < title.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(title, i, cp);
        if (name.size() + len > limit) break;
        name.append(title.substr(i, len));
        i += len;
    }
    return name + std::string(suffix);
}

ExportService::ExportService(DatabaseManager* db_manager) : db_manager_(db_manager) {}

DatabaseManager& ExportService::db() { return db_manager_ ? *db_manager_ : DatabaseManager::instance(); }

std::optional<std::string> ExportService::export_case(const Case& case_record, const std::vector<Finding>& findings,
                                                      std::string_view export_format,
                                                      const std::optional<std::string>& output_file_path,
                                                      const std::vector<Relationship>& relationships) {
    // The normalised text also becomes the extension of a default name: " STIX2 " gives ".stix2".
    const std::string format = to_lower(strip(export_format));
    if (std::find(FORMATS.begin(), FORMATS.end(), format) == FORMATS.end()) {
        throw ValueError("Unsupported export format: " + std::string(export_format));
    }

    std::string path;
    if (output_file_path && !output_file_path->empty()) {
        path = *output_file_path;
    } else {
        const std::string name = fit_file_name("TALVEK_Report_", safe_file_title(case_record.title, "case"),
                                               "_" + timestamp_slug() + "." + format);
        path = get_reports_dir() + "/" + name;
    }

    bool written = false;
    if (format == "pdf") {
        written = generate_pdf_report(path, case_record, findings);
    } else if (format == "csv") {
        written = generate_csv_report(path, case_record, findings);
    } else if (format == "json") {
        written = generate_json_report(path, case_record, findings, relationships);
    } else {
        // Only the three STIX spellings can get here, because the check against FORMATS has
        // rejected everything else.
        const std::string bundle = STIXBundleService().export_bundle_to_json(case_record, findings, relationships);
        write_report_file(path, bundle, LineEnds::Platform);
        written = true;
    }
    if (!written) return std::nullopt;

    // The report already exists at this point, so a failed history insert is logged and the path
    // still returned.
    try {
        db().insert_report_history(case_record.id, format, path, static_cast<std::int64_t>(findings.size()));
    } catch (const std::exception& e) {
        logger.error(std::string("Failed to record report history: ") + e.what());
    }
    return path;
}

}  // namespace tz
