#pragma once
// CSV findings export: UTF-8 with a byte-order mark, every field quoted,
// CR LF after every record, every finding cell through the formula guard.
#include <array>
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/models/finding.h"

namespace tz {

inline constexpr std::array<const char*, 13> CSV_HEADERS = {
    "Finding ID",  "Case ID",      "Case Title", "Target Value",        "Category",
    "Title",       "Summary Value", "Provider",  "Source URL",          "Confidence",
    "Verification Status", "Collection Timestamp UTC", "Limitations",
};

// Writes the header record and one record per finding, in the order given
// (confidence and status as member names). Creates the parent folders.
// Returns false, after logging, when anything fails.
bool generate_csv_report(const std::string& output_path, const Case& case_record,
                         const std::vector<Finding>& findings);

}  // namespace tz
