/*
 * Formats the whole export in memory and writes it in one go, so an error while formatting leaves
 * the output path untouched. Each finding value passes through cell() for the formula guard first
 * and is quoted by append_field() afterwards, so the guard sees the plain text without quotes
 * around it.
 */
#include "app/reporting/csv_report.h"

#include <exception>
#include <string_view>

#include "app/core/logging.h"
#include "app/reporting/report_file.h"
#include "app/security/sanitizer.h"

namespace tz {
namespace {

const Logger logger("app.reporting.csv_report");

// Inner quotes are doubled, so say "hi" is written as "say ""hi""".
void append_field(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// A template because the header cells are C strings while the finding cells are std::string.
template <typename Cells>
void append_record(std::string& out, const Cells& cells) {
    bool first = true;
    for (const auto& cell : cells) {
        if (!first) out += ',';
        first = false;
        append_field(out, cell);
    }
    out += "\r\n";
}

std::string cell(const std::optional<std::string>& value) { return sanitize_csv_value(value); }

}  // namespace

bool generate_csv_report(const std::string& output_path, const Case& case_record,
                         const std::vector<Finding>& findings) {
    try {
        std::string out = "\xEF\xBB\xBF";
        append_record(out, CSV_HEADERS);
        for (const Finding& f : findings) {
            // The order must follow CSV_HEADERS. The compiler checks neither the order nor a
            // forgotten entry, which would leave the last column empty.
            const std::array<std::string, 13> cells = {
                cell(f.id),
                cell(case_record.id),
                cell(case_record.title),
                cell(f.target_value),
                cell(f.category),
                cell(f.title),
                cell(f.summary_value),
                cell(f.provider),
                cell(f.source_url),
                cell(member_name(f.confidence)),
                cell(member_name(f.verification_status)),
                cell(f.timestamp_utc),
                cell(f.limitations),
            };
            append_record(out, cells);
        }
        create_parent_dirs(output_path);
        // The records already end in CR LF, so the line ends must not be converted again.
        write_report_file(output_path, out, LineEnds::AsWritten);
        logger.info("Generated CSV report: " + output_path + " (" + std::to_string(findings.size()) + " findings)");
        return true;
    } catch (const std::exception& e) {
        logger.error(std::string("Failed to generate CSV report: ") + e.what());
        return false;
    }
}

}  // namespace tz
