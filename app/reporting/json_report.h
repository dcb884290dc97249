#pragma once
// JSON dossier: engine, export metadata, the case, its findings and its
// relationships, enumerations as their value texts.
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"

namespace tz {

inline constexpr char SCHEMA_VERSION[] = "1.0.0";

// Writes the dossier (two-space indentation, non-ASCII kept, no final line
// end). Creates the parent folders. Returns false, after logging, when
// anything fails, also when a value cannot be written as JSON.
bool generate_json_report(const std::string& output_path, const Case& case_record,
                          const std::vector<Finding>& findings,
                          const std::vector<Relationship>& relationships = {});

}  // namespace tz
