/*
 * Converts descriptions of data sources to JSON and back, and holds the label of each source
 * category. Reading demands id, name, category, official_url, usage_terms and description, and
 * leaves the other members at their initial values when their keys are absent.
 */
#include "app/models/source.h"

#include "app/models/record_json.h"

namespace tz {

// The label is both what people can read and what JSON stores: RDAP is written as "Registration
// Data (RDAP)", and only that exact text reads back as RDAP. Changing a label therefore cuts off
// JSON that carries the old one.
const std::vector<EnumEntry<SourceCategory>>& EnumText<SourceCategory>::entries() {
    static const std::vector<EnumEntry<SourceCategory>> list{
        {SourceCategory::DNS, "DNS", "DNS Infrastructure"},
        {SourceCategory::RDAP, "RDAP", "Registration Data (RDAP)"},
        {SourceCategory::NETWORK, "NETWORK", "Network & Routing (BGP/ASN)"},
        {SourceCategory::CERTIFICATE, "CERTIFICATE", "Certificate Transparency & TLS"},
        {SourceCategory::WEBSITE, "WEBSITE", "Web Headers & Metadata"},
        {SourceCategory::SUBDOMAIN, "SUBDOMAIN", "Passive Subdomain Enumeration"},
        {SourceCategory::USERNAME, "USERNAME", "Public Social & Developer Profiles"},
        {SourceCategory::EMAIL, "EMAIL", "Email Infrastructure & Exposure"},
        {SourceCategory::PAKISTAN, "PAKISTAN", "Pakistan Official Public Records"},
        {SourceCategory::INTERNATIONAL, "INTERNATIONAL", "International Public Registry"},
        {SourceCategory::HISTORICAL, "HISTORICAL", "Historical Web Archives"},
    };
    return list;
}

// Fields are read in order and the first bad one throws, so an object lacking both id and name is
// reported for id only.
SourceMetadata SourceMetadata::from_json(const json& values) {
    const RecordReader in(values, "SourceMetadata");
    SourceMetadata s;
    in.require("id", s.id);
    in.require("name", s.name);
    in.read("geographic_scope", s.geographic_scope);
    // The enumeration overload is chosen by the member's type; an unknown label fails with the
    // field name in front of the parser's message.
    in.require("category", s.category);
    in.require("official_url", s.official_url);
    in.read("access_method", s.access_method);
    in.read("requires_auth", s.requires_auth);
    in.read("requires_api_key", s.requires_api_key);
    in.require("usage_terms", s.usage_terms);
    in.read("rate_limits", s.rate_limits);
    in.read("status", s.status);
    in.read("last_verified", s.last_verified);
    in.read("known_limitations", s.known_limitations);
    in.require("description", s.description);
    return s;
}

// Writes all fourteen keys each time, so the output names even the fields that still have their
// initial values. The category goes through its label, not its number, which keeps stored JSON
// independent of the enumerators' order.
json SourceMetadata::to_json() const {
    return json{
        {"id", id},
        {"name", name},
        {"geographic_scope", geographic_scope},
        {"category", tz::to_value(category)},
        {"official_url", official_url},
        {"access_method", access_method},
        {"requires_auth", requires_auth},
        {"requires_api_key", requires_api_key},
        {"usage_terms", usage_terms},
        {"rate_limits", rate_limits},
        {"status", status},
        {"last_verified", last_verified},
        {"known_limitations", known_limitations},
        {"description", description},
    };
}

}  // namespace tz
