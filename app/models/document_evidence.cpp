/*
 * Converts imported documents and the indicators found in them to and from JSON, and formats a
 * document's size for display. Indicators read from JSON end in make_extracted_entity, which
 * reconciles the doubled fields; one built in code needs that call made explicitly. Sizes go
 * through rounded_text, which rounds by printing and parsing back, so the shown number does not
 * depend on the C locale.
 */
#include "app/models/document_evidence.h"

#include <charconv>

#include "app/core/text_utils.h"
#include "app/models/record_json.h"

namespace tz {

namespace {

// `x` rounded to `places` decimals (nearest representable, ties to even),
// printed in shortest form. to_chars/from_chars ignore the C locale.
std::string rounded_text(double x, int places) {
    // Room enough for display_size: the largest 64-bit size in megabytes prints as
    // 8796093022208.00, which is 16 characters.
    char buf[64];
    const auto printed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, places);
    // from_chars leaves its target untouched when it fails, so the unrounded x is the fallback.
    double rounded = x;
    std::from_chars(buf, printed.ptr, rounded);
    // Formatting the parsed number, not the buffer, drops padding zeros: 2.00 in the buffer comes
    // out as "2.0".
    return format_real(rounded);
}

}  // namespace

// The hash members' value texts lack the prefix of their names: HASH_SHA256 is stored as "sha256",
// and parsing "hash_sha256" throws ValidationError.
const std::vector<EnumEntry<ExtractedEntityType>>& EnumText<ExtractedEntityType>::entries() {
    static const std::vector<EnumEntry<ExtractedEntityType>> list{
        {ExtractedEntityType::IPV4, "IPV4", "ipv4"},
        {ExtractedEntityType::IPV6, "IPV6", "ipv6"},
        {ExtractedEntityType::DOMAIN, "DOMAIN", "domain"},
        {ExtractedEntityType::URL, "URL", "url"},
        {ExtractedEntityType::EMAIL, "EMAIL", "email"},
        {ExtractedEntityType::HASH_SHA256, "HASH_SHA256", "sha256"},
        {ExtractedEntityType::HASH_SHA1, "HASH_SHA1", "sha1"},
        {ExtractedEntityType::HASH_MD5, "HASH_MD5", "md5"},
        {ExtractedEntityType::CVE, "CVE", "cve"},
        {ExtractedEntityType::ASN, "ASN", "asn"},
        {ExtractedEntityType::USERNAME, "USERNAME", "username"},
    };
    return list;
}

ExtractedEntity make_extracted_entity(ExtractedEntity e) {
    // This branch replaces normalized_value even if one was supplied. A value of " Example.COM "
    // gives the same text as raw_value, spaces included, and "example.com" as normalized_value.
    if (has_text(e.value) && e.raw_value.empty()) {
        e.raw_value = *e.value;
        e.normalized_value = to_lower(strip(*e.value));
    } else if (!e.raw_value.empty() && !has_text(e.value)) {
        // Here normalized_value is left alone, so whoever supplies only raw_value must set it too.
        e.value = e.raw_value;
    }
    // Context is copied unchanged, with no stripping or lower-casing. If both sides already hold
    // text, neither is touched.
    if (has_text(e.context) && e.context_snippet.empty()) {
        e.context_snippet = *e.context;
    } else if (!e.context_snippet.empty() && !has_text(e.context)) {
        e.context = e.context_snippet;
    }
    return e;
}

ExtractedEntity ExtractedEntity::from_json(const json& values) {
    const RecordReader in(values, "ExtractedEntity");
    ExtractedEntity e;
    in.read("id", e.id);
    // Must be required: the default-initialised type is the first enum member, IPV4, so a record
    // without a type would otherwise pass for an IPv4 address.
    in.require("entity_type", e.entity_type);
    in.read("raw_value", e.raw_value);
    in.read("normalized_value", e.normalized_value);
    in.read("context_snippet", e.context_snippet);
    in.read("line_number", e.line_number);
    in.read("confidence", e.confidence);
    in.read("selected", e.selected);
    in.read("value", e.value);
    in.read("context", e.context);
    return make_extracted_entity(std::move(e));
}

json ExtractedEntity::to_json() const {
    return json{
        {"id", id},
        {"entity_type", tz::to_value(entity_type)},
        {"raw_value", raw_value},
        {"normalized_value", normalized_value},
        {"context_snippet", context_snippet},
        {"line_number", line_number},
        {"confidence", confidence},
        {"selected", selected},
        {"value", optional_json(value)},
        {"context", optional_json(context)},
    };
}

EvidenceDocument EvidenceDocument::from_json(const json& values) {
    const RecordReader in(values, "EvidenceDocument");
    EvidenceDocument d;
    in.read("id", d.id);
    in.read("case_id", d.case_id);
    in.require("file_name", d.file_name);
    in.require("file_size_bytes", d.file_size_bytes);
    in.require("sha256_hash", d.sha256_hash);
    in.require("content_type", d.content_type);
    in.read("imported_at", d.imported_at);
    // Read as its own number, not computed from extracted_entities, so the count and the length of
    // the list can differ.
    in.read("total_extracted", d.total_extracted);
    in.read("provenance_notes", d.provenance_notes);
    in.read("raw_text", d.raw_text);
    in.read("extracted_entities", d.extracted_entities);
    return d;
}

json EvidenceDocument::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"file_name", file_name},
        {"file_size_bytes", file_size_bytes},
        {"sha256_hash", sha256_hash},
        {"content_type", content_type},
        {"imported_at", imported_at},
        {"total_extracted", total_extracted},
        {"provenance_notes", provenance_notes},
        {"raw_text", optional_json(raw_text)},
        {"extracted_entities", records_json(extracted_entities)},
    };
}

std::string EvidenceDocument::display_size() const {
    if (file_size_bytes < 1024) return std::to_string(file_size_bytes) + " B";
    const double bytes = static_cast<double>(file_size_bytes);
    // An exact tie goes to the even digit: 1280 bytes is 1.25 and shows as "1.2 KB".
    if (file_size_bytes < 1048576) return rounded_text(bytes / 1024.0, 1) + " KB";
    // MB is the largest unit, so 1073741824 bytes shows as "1024.0 MB".
    return rounded_text(bytes / 1048576.0, 2) + " MB";
}

}  // namespace tz
