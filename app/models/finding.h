#pragma once
// One observation with its provenance.
//
// A finding carries two vocabularies for the same facts: the stored one
// (target_value, title, summary_value, category, raw_data), plain fields, and
// a second one (target, key_name, value, finding_type, context_data), read
// and set through accessors. make_finding fills each from its partner once;
// later assignments are not mirrored.
//
// Build findings from the stored vocabulary:
//   Finding f = make_finding({.target_value = "shop.test", .title = "MX Records", ...});
// The second vocabulary costs one small shared block per finding: it is
// immutable, so copies of a finding share it, and a setter gives the finding
// a block of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/provenance.h"

namespace tz {

// The five values of a finding's second vocabulary. Absent values are
// nulls; `value` is any JSON value, `context_data` a map.
class SecondVocabulary {
public:
    SecondVocabulary() = default;
    SecondVocabulary(const SecondVocabulary& other) noexcept;
    SecondVocabulary(SecondVocabulary&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    SecondVocabulary& operator=(const SecondVocabulary& other) noexcept;
    SecondVocabulary& operator=(SecondVocabulary&& other) noexcept;
    ~SecondVocabulary();

    std::optional<std::string> target() const;
    std::optional<std::string> key_name() const;
    std::optional<json> value() const;
    std::optional<std::string> finding_type() const;
    std::optional<json> context_data() const;

    void set_target(std::optional<std::string> target);
    void set_key_name(std::optional<std::string> key_name);
    void set_value(std::optional<json> value);
    void set_finding_type(std::optional<std::string> finding_type);
    void set_context_data(std::optional<json> context_data);

    // Equal values (not the same block).
    friend bool operator==(const SecondVocabulary& a, const SecondVocabulary& b);

    struct Block;

private:
    friend struct SecondVocabularyAccess;
    explicit SecondVocabulary(Block* block) : block_(block) {}
    Block* block_ = nullptr;  // nullptr: every value absent
};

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
    // Producer-only fields (not stored).
    std::optional<std::string> target_type{};
    std::optional<double> confidence_score{};
    bool is_anomalous = false;
    // The second vocabulary; use the accessors below.
    SecondVocabulary second_vocabulary{};

    std::optional<std::string> target() const { return second_vocabulary.target(); }
    std::optional<std::string> key_name() const { return second_vocabulary.key_name(); }
    std::optional<json> value() const { return second_vocabulary.value(); }
    std::optional<std::string> finding_type() const { return second_vocabulary.finding_type(); }
    std::optional<json> context_data() const { return second_vocabulary.context_data(); }
    // Set one value of the second vocabulary; its partner stays as it is.
    // Before make_finding, a set value takes part in the mirror steps.
    void set_target(std::optional<std::string> v) { second_vocabulary.set_target(std::move(v)); }
    void set_key_name(std::optional<std::string> v) { second_vocabulary.set_key_name(std::move(v)); }
    void set_value(std::optional<json> v) { second_vocabulary.set_value(std::move(v)); }
    void set_finding_type(std::optional<std::string> v) { second_vocabulary.set_finding_type(std::move(v)); }
    void set_context_data(std::optional<json> v) { second_vocabulary.set_context_data(std::move(v)); }

    // Builds from named values (unknown keys ignored), validating types and
    // enumeration texts, then applies the mirror steps. Throws ValidationError
    // naming the field.
    static Finding from_json(const json& values);
    // All fields in the record's order (the second vocabulary after
    // observation_hash); enumerations as their value texts.
    json to_json() const;

    // timestamp_utc as "%Y-%m-%d %H:%M:%S UTC" (fields as written, no zone
    // conversion); the raw text when it does not parse.
    std::string display_time() const { return display_time_of(timestamp_utc); }
    static std::string display_time_of(std::string_view timestamp_utc);
    // first_seen_utc / last_seen_utc when non-empty, else timestamp_utc.
    std::string get_first_seen() const;
    std::string get_last_seen() const;

    friend bool operator==(const Finding&, const Finding&) = default;
};

// Applies the five mirror steps to a freshly built finding and returns it.
Finding make_finding(Finding finding);
// As make_finding, for a finding whose raw_data was parsed from
// `raw_data_text` (a stored row): a context_data filled from raw_data keeps
// that text and is parsed again when read, instead of holding a second copy
// of the parsed payload.
Finding make_finding(Finding finding, std::string_view raw_data_text);

}  // namespace tz
