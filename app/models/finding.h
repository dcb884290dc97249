#pragma once
// One observation with its provenance.
//
// A finding carries two vocabularies for the same facts: the stored one
// (target_value, title, summary_value, category, raw_data) and a second one
// (target, key_name, value, finding_type, context_data). make_finding fills
// each from its partner once; later assignments are not mirrored.
#include <optional>
#include <string>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/provenance.h"

namespace tz {

struct Finding {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::optional<std::string> target_id{};  // reserved; every writer leaves it empty
    std::string target_value{};
    std::string category = "general";
    std::string title = "observation";
    std::string summary_value{};
    json raw_data = json::object();
    std::string provider = "system";
    std::optional<std::string> source_url{};
    std::string timestamp_utc = utc_now_iso();
    ConfidenceLevel confidence = ConfidenceLevel::HIGH;
    VerificationStatus verification_status = VerificationStatus::VERIFIED;
    std::optional<std::string> limitations{};
    std::optional<std::string> first_seen_utc{};
    std::optional<std::string> last_seen_utc{};
    std::optional<std::string> observation_hash{};
    // Second vocabulary and producer-only fields (not stored).
    std::optional<std::string> target{};
    std::optional<std::string> target_type{};
    std::optional<std::string> key_name{};
    std::optional<json> value{};  // any JSON value
    std::optional<std::string> finding_type{};
    std::optional<json> context_data{};  // an object
    std::optional<double> confidence_score{};
    bool is_anomalous = false;

    // Builds from named values (unknown keys ignored), validating types and
    // enumeration texts, then applies the mirror steps. Throws ValidationError
    // naming the field.
    static Finding from_json(const json& values);
    // All fields in declaration order; enumerations as their value texts.
    json to_json() const;

    // timestamp_utc as "%Y-%m-%d %H:%M:%S UTC" (fields as written, no zone
    // conversion); the raw text when it does not parse.
    std::string display_time() const;
    // first_seen_utc / last_seen_utc when non-empty, else timestamp_utc.
    std::string get_first_seen() const;
    std::string get_last_seen() const;

    friend bool operator==(const Finding&, const Finding&) = default;
};

// Applies the five mirror steps to a freshly built finding and returns it:
//   Finding f = make_finding({.key_name = "MX Records", ...});
Finding make_finding(Finding finding);

}  // namespace tz
