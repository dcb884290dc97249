/*
 * Collects the dossier in one JSON value, turns it into text and only then touches the disk. A
 * value that cannot be written as JSON therefore fails before any folder or file is created.
 */
#include "app/reporting/json_report.h"

#include <exception>

#include "app/config/constants.h"
#include "app/core/json_text.h"
#include "app/core/logging.h"
#include "app/core/time_utils.h"
#include "app/models/record_json.h"
#include "app/reporting/report_file.h"

namespace tz {
namespace {

const Logger logger("app.reporting.json_report");

}  // namespace

bool generate_json_report(const std::string& output_path, const Case& case_record,
                          const std::vector<Finding>& findings, const std::vector<Relationship>& relationships) {
    try {
        // Each inner pair that starts with a string becomes a key and its value, so the nested
        // braces build objects rather than arrays.
        const json dossier{
            {"$schema", std::string(WEBSITE_URL) + "/schemas/osint-dossier-v" + SCHEMA_VERSION + ".json"},
            {"schema_version", SCHEMA_VERSION},
            {"engine",
             {{"name", APP_NAME}, {"version", APP_VERSION}, {"publisher", PUBLISHER}, {"website", WEBSITE_URL}}},
            {"export_metadata",
             {{"generated_at_utc", utc_now_iso()},
              {"total_findings", findings.size()},
              {"total_relationships", relationships.size()}}},
            {"case", case_record.to_json()},
            {"findings", records_json(findings)},
            {"relationships", records_json(relationships)},
        };
        const std::string text = dump_json(dossier, 2, false);
        create_parent_dirs(output_path);
        // Unlike the CSV export, this text takes the line ends of the platform.
        write_report_file(output_path, text, LineEnds::Platform);
        logger.info("Generated JSON report: " + output_path);
        return true;
    } catch (const std::exception& e) {
        logger.error(std::string("Failed to generate JSON report: ") + e.what());
        return false;
    }
}

}  // namespace tz
