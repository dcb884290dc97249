/*
 * Supplies the JSON texts of two grading enumerations and converts the record that holds one value
 * of each. Reading keeps the member defaults for absent optional keys and throws ValidationError
 * when the provider or the timestamp is absent.
 */
#include "app/models/provenance.h"

#include "app/models/record_json.h"

namespace tz {

// The whole label is the stored value, so "High (Cryptographic / Direct Handshake)" parses and
// "High" does not. Rewording a label makes JSON written with the old wording unreadable.
const std::vector<EnumEntry<ConfidenceLevel>>& EnumText<ConfidenceLevel>::entries() {
    static const std::vector<EnumEntry<ConfidenceLevel>> list{
        {ConfidenceLevel::CONFIRMED, "CONFIRMED", "Confirmed (Authoritative Source)"},
        {ConfidenceLevel::HIGH, "HIGH", "High (Cryptographic / Direct Handshake)"},
        {ConfidenceLevel::MEDIUM, "MEDIUM", "Medium (Passive Record / Third-Party)"},
        {ConfidenceLevel::ESTIMATED, "ESTIMATED", "Estimated (Statistical / Heuristic)"},
        {ConfidenceLevel::UNVERIFIED, "UNVERIFIED", "Unverified (Candidate / Raw Match)"},
    };
    return list;
}

// ESTIMATED and UNVERIFIED also occur in ConfidenceLevel, but with longer texts there, so a value
// of one field is not valid in the other.
const std::vector<EnumEntry<VerificationStatus>>& EnumText<VerificationStatus>::entries() {
    static const std::vector<EnumEntry<VerificationStatus>> list{
        {VerificationStatus::VERIFIED, "VERIFIED", "Verified"},
        {VerificationStatus::OBSERVED, "OBSERVED", "Observed"},
        {VerificationStatus::ESTIMATED, "ESTIMATED", "Estimated"},
        {VerificationStatus::UNVERIFIED, "UNVERIFIED", "Unverified"},
        {VerificationStatus::FAILED, "FAILED", "Failed / Unavailable"},
        {VerificationStatus::ERROR, "ERROR", "Error"},
    };
    return list;
}

Provenance Provenance::from_json(const json& values) {
    const RecordReader in(values, "Provenance");
    Provenance p;
    in.require("provider", p.provider);
    in.read("source_url", p.source_url);
    in.require("collection_timestamp_utc", p.collection_timestamp_utc);
    // An absent key leaves HIGH here and VERIFIED on the next line.
    in.read("confidence", p.confidence);
    in.read("verification_status", p.verification_status);
    in.read("limitations", p.limitations);
    return p;
}

json Provenance::to_json() const {
    return json{
        {"provider", provider},
        {"source_url", optional_json(source_url)},
        {"collection_timestamp_utc", collection_timestamp_utc},
        {"confidence", tz::to_value(confidence)},
        {"verification_status", tz::to_value(verification_status)},
        {"limitations", optional_json(limitations)},
    };
}

}  // namespace tz
