/*
 * Builds fixed sample data for report tests: a case, findings made through the model's JSON
 * reader, and output paths inside a temporary folder. Identifiers and times are constants, so
 * tests can compare whole output files byte for byte.
 */
#pragma once
// Cases and findings as the case store hands them to the report writers.
#include <QTemporaryDir>
#include <string>

#include "app/core/json_text.h"
#include "app/models/case.h"
#include "app/models/finding.h"

namespace tz::test {

// Only the title varies. The id equals the case_id in stored_finding, so both belong together in a
// report.
inline Case sample_case(const std::string& title = "Vanguard Audit") {
    Case c;
    c.id = "3f6c1f9e-4b1d-4c55-9a3e-5b1f0d8c2a71";
    c.title = title;
    c.description = "External footprint";
    c.tags = {"alpha", "beta"};
    c.scope_notes = "Authorised by the owner";
    c.created_at = "2026-01-31T09:05:07.123456+00:00";
    c.updated_at = "2026-02-01T10:00:00+00:00";
    return c;
}

// A finding read back from the case store: the seventeen stored columns, the
// second vocabulary mirrored from them.
inline Finding stored_finding(const std::string& title, const std::string& summary,
                              const std::string& category = "DNS Intelligence",
                              const std::string& confidence = "High (Cryptographic / Direct Handshake)",
                              const std::string& status = "Verified") {
    // The long confidence and status wordings are passed as stored; the CSV test expects them back
    // as short forms such as MEDIUM and OBSERVED. Findings with equal titles get equal ids.
    return Finding::from_json(json{
        {"id", "f-" + title},
        {"case_id", "3f6c1f9e-4b1d-4c55-9a3e-5b1f0d8c2a71"},
        {"target_id", nullptr},
        {"target_value", "shop.test"},
        {"category", category},
        {"title", title},
        {"summary_value", summary},
        {"raw_data", json{{"records", json::array({"203.0.113.7"})}}},
        {"provider", "dns_provider"},
        {"source_url", nullptr},
        {"timestamp_utc", "2026-01-31T09:05:07+00:00"},
        {"confidence", confidence},
        {"verification_status", status},
        {"limitations", nullptr},
        {"first_seen_utc", "2026-01-31T09:05:07+00:00"},
        {"last_seen_utc", "2026-01-31T09:05:07+00:00"},
        {"observation_hash", "abc123"},
    });
}

// Only joins the path; nothing is created on disk.
inline std::string temp_path(const QTemporaryDir& dir, const std::string& name) {
    return dir.path().toStdString() + "/" + name;
}

}  // namespace tz::test
