#pragma once
// A demo investigation written into a case database, so that pages can be
// seen (screenshots) and tested (GUI layout tests) filled with data of the
// kind real use produces: findings of several providers with their raw
// answers, relationships, analyst notes, two investigation runs of the same
// target with their observations, and a generated report.
//
// Adding content for a page: write a seeder `void seed_<area>(DemoContent&)`
// in demo_case.cpp that stores what the page shows (through `content.cases`
// or `content.db`, on `content.main_case` or a case of its own), and add it
// to the SEEDERS list there. Seeders run in that order; the later ones can use
// what the earlier ones stored (the main case, its findings and
// relationships). A seeder throws std::runtime_error when a write fails.
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/services/case_service.h"

namespace tz {

class DatabaseManager;

namespace demo {

// What the seeders have stored so far.
struct DemoContent {
    explicit DemoContent(DatabaseManager& database, std::string reports) :
        db(database), cases(&database), reports_dir(std::move(reports)) {}

    DatabaseManager& db;
    CaseService cases;
    std::string reports_dir;  // where generated reports are written

    Case main_case;                           // the most recently updated case
    std::vector<Case> other_cases;            // newest first; the last one is archived
    std::vector<Finding> findings;            // of the main case, as stored
    std::vector<Relationship> relationships;  // of the main case, as stored
};

// Runs every seeder on `db` and returns what they stored. Reports are written
// into `reports_dir` (created when missing).
DemoContent seed_demo_content(DatabaseManager& db, const std::string& reports_dir);

}  // namespace demo
}  // namespace tz
