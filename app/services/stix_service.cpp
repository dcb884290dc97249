/*
 * Builds one STIX bundle as a JSON object from a list of findings and a list of relationships. A
 * builder that lives for a single export collects the objects in one array and keeps an index from
 * lower-cased text to object identifier. Findings go in first, then relationships, so an edge
 * whose end was already seen in a finding points at the existing object. Each text is trimmed,
 * classified and checked against the strict form of its kind; text that fits no kind is left out
 * without an error. The finished array is moved out at the end, which uses up the builder.
 */
#include "app/services/stix_service.h"

#include <punycode.h>

#include <QChar>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>

#include "app/config/constants.h"
#include "app/core/ip_address.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/core/validator.h"

namespace tz {
namespace {

std::string stix_id(std::string_view type) { return std::string(type) + "--" + new_uuid4(); }

// "YYYY-MM-DDTHH:MM:SS.000Z" of the current UTC time.
std::string bundle_timestamp() {
    // The wall clock text has a blank at index 10, between date and time, which the next line
    // overwrites: "1970-01-01 00:00:00" becomes "1970-01-01T00:00:00.000Z". The epoch stands in
    // when the current time text cannot be converted.
    std::string wall = iso_wall_clock(utc_now_iso()).value_or("1970-01-01 00:00:00");
    wall[10] = 'T';
    return wall + ".000Z";
}

// Takes a code point so that it serves both raw host name bytes and decoded labels. Upper case
// fails, so callers must lower-case first.
bool is_ldh_lower(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Hyphen rules of a label: none at either end, none in the third and fourth
// place.
template <typename Text>
bool hyphens_ok(const Text& label) {
    // front() and back() need a non-empty label; both callers rule out the empty one before
    // calling.
    if (label.front() == '-' || label.back() == '-') return false;
    return !(label.size() >= 4 && label[2] == '-' && label[3] == '-');
}

// An "xn--" label whose Punycode decodes, encodes back to itself, and spells a
// lower-case, normalised label of letters, marks and digits written left to
// right (the conservative part of what internationalised host names allow).
bool is_well_formed_a_label(std::string_view label) {
    // The caller must have checked the "xn--" prefix, since substr throws on a label shorter than
    // four characters.
    const std::string_view body = label.substr(4);
    if (body.empty()) return false;
    // 64 slots are enough: a label has at most 63 characters, and every decoded code point uses up
    // at least one character of the body. The length variable passes the capacity in and brings
    // the count back.
    std::array<punycode_uint, 64> decoded{};
    std::size_t decoded_length = decoded.size();
    if (punycode_decode(body.size(), body.data(), &decoded_length, decoded.data(), nullptr) != PUNYCODE_SUCCESS ||
        decoded_length == 0) {
        return false;
    }
    // Encoding the result again accepts just the spelling that the encoder itself produces, so two
    // different labels cannot stand for the same decoded name.
    std::array<char, 64> encoded{};
    std::size_t encoded_length = encoded.size();
    if (punycode_encode(decoded_length, decoded.data(), nullptr, &encoded_length, encoded.data()) !=
            PUNYCODE_SUCCESS ||
        std::string_view(encoded.data(), encoded_length) != body) {
        return false;
    }
    std::u32string u(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(decoded_length));
    if (!hyphens_ok(u)) return false;
    const QString text = QString::fromUcs4(u.data(), static_cast<qsizetype>(u.size()));
    if (text.normalized(QString::NormalizationForm_C) != text) return false;
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char32_t c = u[i];
        // ASCII is settled here and skips the category test below, which would refuse the hyphen
        // as punctuation.
        if (c < 0x80) {
            if (!is_ldh_lower(c)) return false;
            continue;
        }
        beyond_ascii = true;
        switch (QChar::category(c)) {
            case QChar::Letter_Lowercase:
            case QChar::Letter_Other:
            case QChar::Number_DecimalDigit:
                break;
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
                // A combining mark needs a character before it to attach to.
                if (i == 0) return false;
                break;
            default:
                return false;
        }
        // One right-to-left letter or Arabic number refuses the whole label, because no rules for
        // mixed writing directions are applied here.
        switch (QChar::direction(c)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirAN:
                return false;
            default:
                break;
        }
        // Refuses characters that folding or compatibility mapping would change: final sigma folds
        // to the ordinary sigma, and the single-character "fi" ligature becomes two letters.
        const QString one = QString::fromUcs4(&c, 1);
        if (QChar::toCaseFolded(c) != c || one.normalized(QString::NormalizationForm_KC) != one) return false;
    }
    // A body such as "abc-" decodes to plain "abc", which needs no encoding, so it is refused.
    return beyond_ascii;
}

// Canonical address text; an IPv4-mapped IPv6 address keeps hexadecimal
// groups ("::ffff:102:304"), the only form that STIX's address pattern takes.
std::string address_text(const IpAddress& ip) {
    if (ip.is_v4() || !ip.ipv4_mapped()) return ip.to_string();
    // Joins two bytes into one group without leading zeros: bytes 1, 2, 3, 4 from index 12 on give
    // "102" and "304".
    auto group = [&](int at) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", (unsigned(ip.bytes[at]) << 8) | ip.bytes[at + 1]);
        return std::string(buf);
    };
    std::string out = "::ffff:" + group(12) + ":" + group(14);
    if (!ip.zone.empty()) out += "%" + ip.zone;
    return out;
}

// The number of an "AS123" text (any letter case), or nothing.
std::optional<std::uint64_t> as_number(std::string_view text) {
    // The minimum of three characters demands at least one digit, so a bare "AS" is no number.
    if (text.size() < 3 || (text[0] != 'A' && text[0] != 'a') || (text[1] != 'S' && text[1] != 's')) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text.substr(2)) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. With n at
        // 1844674407370955161, a next digit of 5 gives exactly the 64-bit maximum and passes,
        // while 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// True when `text` is a URI (RFC 3986: no blanks, balanced brackets, valid
// escapes) with a scheme and a host, the form STIX takes for a url value.
bool is_uri_with_host(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// The text form of a finding's value: a string as it is, anything else as
// compact JSON.
std::string value_text(const json& value) {
    return value.is_string() ? value.get<std::string>() : dump_json(value, -1, false);
}

// Holds the state of one bundle. Objects are appended before any relationship that names them, and
// each identifier in the index belongs to an object already in the array.
class BundleBuilder {
public:
    BundleBuilder() : timestamp_(bundle_timestamp()) {
        objects_.push_back(json{
            {"type", "identity"},
            {"spec_version", "2.1"},
            {"id", stix_id("identity")},
            {"created", timestamp_},
            {"modified", timestamp_},
            {"name", "TALVEK OSINT Intelligence Engine"},
            {"identity_class", "system"},
            {"sectors", json::array({"technology", "defense"})},
            {"contact_information", WEBSITE_URL},
        });
    }

    // Target and value are each offered as observables. The value's identifier is not used
    // further, so no relationship ties it to the target. Only findings whose type contains "cert"
    // or whose key name contains "fingerprint" go on to produce a certificate object.
    void add_finding(const Finding& f) {
        const std::optional<std::string> target = observable(f.target_value, f.target_type);
        const std::optional<json> value = f.value();
        if (value && !value->is_null()) observable(value_text(*value), std::nullopt);

        const std::string finding_type = to_lower(f.finding_type().value_or(""));
        const std::string key_name = to_lower(f.key_name().value_or(""));
        if (finding_type.find("cert") == std::string::npos && key_name.find("fingerprint") == std::string::npos) return;
        json cert{{"type", "x509-certificate"},
                  {"spec_version", "2.1"},
                  {"id", stix_id("x509-certificate")},
                  {"subject", f.target_value}};
        // Removing colons lets the usual fingerprint notation through: 32 hex pairs with 31 colons
        // are 95 characters and shrink to 64. Any other length, such as a 40-digit SHA-1, leaves
        // the certificate without hashes.
        const std::string digest = replace_all(value ? value_text(*value) : std::string(), ":", "");
        if (digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            cert["hashes"] = json{{"SHA-256", digest}};
        }
        // The identifier is copied out before the object is moved into the array.
        const std::string cert_id = cert["id"];
        objects_.push_back(std::move(cert));
        if (target) relationship("related-to", *target, cert_id, std::nullopt);
    }

    // Both ends are resolved before the test, so an end that is recognised stays in the bundle
    // even when the other is not and the edge is dropped.
    void add_relationship(const Relationship& r) {
        const std::optional<std::string> source = observable(r.source_node, std::nullopt);
        const std::optional<std::string> target = observable(r.target_node, std::nullopt);
        if (source && target) {
            relationship(stix_relationship_verb(r.relationship_type), *source, *target,
                         "Confidence: " + r.confidence + ". Provenance: " + r.provenance_source);
        }
    }

    // Callable on an rvalue only, because it moves the object array out and leaves the builder
    // spent.
    json bundle() && {
        return json{{"type", "bundle"}, {"id", stix_id("bundle")}, {"objects", std::move(objects_)}};
    }

private:
    // The identifier of the observable for `raw` (made on first sight), or
    // nothing when the text names no observable kind.
    std::optional<std::string> observable(std::string_view raw, const std::optional<std::string>& declared_type) {
        // The lower-cased key decides identity, whatever the declared type: the first sighting
        // fixes the kind and the spelling, and later ones get its identifier back. Text that
        // yields no object is not indexed, so a later call with another declared type can still
        // succeed.
        const std::string text = strip(raw);
        if (text.empty()) return std::nullopt;
        const std::string key = to_lower(text);
        if (auto known = index_.find(key); known != index_.end()) return known->second;

        const std::string type = declared_type ? *declared_type : to_value(detect_target_type(text));
        std::optional<json> object;
        const std::optional<IpAddress> ip = parse_ip(text);
        if (type == "ipv4" || ip) {
            if (!ip) return std::nullopt;
            object = make(ip->is_v4() ? "ipv4-addr" : "ipv6-addr", "value", address_text(*ip));
        } else if ((type == "domain" || (contains(text, ".") && !contains(text, "@") && !contains(text, "://"))) &&
                   is_stix_host_name(key)) {
            object = make("domain-name", "value", key);
        } else if ((type == "email" || contains(text, "@")) && regex_matches(email_regex(), text)) {
            object = make("email-addr", "value", key);
        } else if ((type == "url" || starts_with(text, "http://") || starts_with(text, "https://")) &&
                   is_uri_with_host(text)) {
            object = make("url", "value", text);
        } else if (auto number = as_number(text); number && declared_type != "username") {
            object = make("autonomous-system", "number", *number);
        } else if (type == "username") {
            object = make("user-account", "account_login", text);
        } else {
            return std::nullopt;
        }
        const std::string id = (*object)["id"];
        index_.emplace(key, id);
        objects_.push_back(std::move(*object));
        return id;
    }

    static bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

    static json make(const std::string& type, const char* property, json value) {
        return json{{"type", type}, {"spec_version", "2.1"}, {"id", stix_id(type)}, {property, std::move(value)}};
    }

    void relationship(const std::string& verb, const std::string& source, const std::string& target,
                      const std::optional<std::string>& description) {
        json rel{{"type", "relationship"},
                 {"spec_version", "2.1"},
                 {"id", stix_id("relationship")},
                 {"created", timestamp_},
                 {"modified", timestamp_},
                 {"relationship_type", verb},
                 {"source_ref", source},
                 {"target_ref", target}};
        if (description) rel["description"] = *description;
        objects_.push_back(std::move(rel));
    }

    // Taken once, so the identity and all relationships of a bundle agree on created and modified.
    // Observables and certificates carry neither.
    std::string timestamp_;
    json objects_ = json::array();
    std::map<std::string, std::string> index_;
};

}  // namespace

const char* stix_relationship_verb(RelationshipType type) {
    // Several edge types share a verb, so the original type cannot be recovered from the bundle.
    // Without a default case, compilers can warn about an unhandled enumerator; the final return
    // covers values outside the enumeration.
    switch (type) {
        case RelationshipType::RESOLVES_TO: return "resolves-to";
        case RelationshipType::SUBDOMAIN_OF:
        case RelationshipType::ASSOCIATED_DOMAIN: return "subdomain-of";
        case RelationshipType::USES_NAMESERVER:
        case RelationshipType::ADVERTISES_MX: return "uses";
        case RelationshipType::HOSTED_ON_ASN: return "hosted-by";
        case RelationshipType::CORRELATED_WITH: return "correlated-with";
        case RelationshipType::LISTED_IN_CERTIFICATE:
        case RelationshipType::OBSERVED_PROFILE:
        case RelationshipType::HISTORICAL_LINK: return "related-to";
    }
    return "related-to";
}

bool is_stix_host_name(std::string_view name) {
    // The final dot goes before the length test, so it does not count towards the 253. A lone "."
    // keeps its dot and fails on its empty labels.
    if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    for (const std::string& label : split(name, ".")) {
        if (label.empty() || label.size() > 63) return false;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return is_ldh_lower(static_cast<unsigned char>(c)); })) {
            return false;
        }
        // Checked separately because the next line excuses "xn--" labels from the hyphen rules,
        // which would otherwise excuse a hyphen at the end too.
        if (label.front() == '-' || label.back() == '-') return false;
        if (!hyphens_ok(label) && !(starts_with(label, "xn--") && is_well_formed_a_label(label))) return false;
    }
    return true;
}

json STIXBundleService::export_case_to_stix_bundle(const std::optional<Case>&, const std::vector<Finding>& findings,
                                                   const std::vector<Relationship>& relationships) const {
    BundleBuilder builder;
    // Findings must come first: they carry declared types, while relationship ends are plain text.
    // A username from a finding is then found in the index instead of being classified by
    // detection.
    for (const Finding& f : findings) builder.add_finding(f);
    for (const Relationship& r : relationships) builder.add_relationship(r);
    return std::move(builder).bundle();
}

std::string STIXBundleService::export_bundle_to_json(const std::optional<Case>& case_record,
                                                     const std::vector<Finding>& findings,
                                                     const std::vector<Relationship>& relationships,
                                                     int indent) const {
    return dump_json(export_case_to_stix_bundle(case_record, findings, relationships), indent, false);
}

}  // namespace tz
