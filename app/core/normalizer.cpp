#include "app/core/normalizer.h"

#include <idna.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/core/errors.h"
#include "app/core/ip_address.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"

namespace tz {

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// True when a label between two dots (".", U+3002, U+FF0E, U+FF61) is empty;
// one empty label at the end stands for a final dot.
bool has_empty_label(const std::string& text) {
    std::string dotted = text;
    for (const char* dot : {"\xe3\x80\x82", "\xef\xbc\x8e", "\xef\xbd\xa1"}) dotted = replace_all(dotted, dot, ".");
    std::vector<std::string> labels = split(dotted, ".");
    if (!labels.empty() && labels.back().empty()) labels.pop_back();
    return std::any_of(labels.begin(), labels.end(), [](const std::string& l) { return l.empty(); });
}

// IDNA 2003 ToASCII (Nameprep, Punycode) over the dot-separated labels;
// nothing on failure. An ASCII text converts to itself or fails, so it is
// returned as it is.
std::optional<std::string> idna_to_ascii(const std::string& text) {
    if (is_ascii(text)) return text;
    if (text.find('\0') != std::string::npos || has_empty_label(text)) return std::nullopt;
    char* out = nullptr;
    const int rc = idna_to_ascii_8z(text.c_str(), &out, 0);
    std::optional<std::string> result;
    if (rc == IDNA_SUCCESS && out) result = std::string(out);
    std::free(out);
    return result;
}

}  // namespace

std::string normalize_domain(std::string_view domain) {
    std::string d = to_lower(strip(domain));

    if (d.find("://") != std::string::npos) {
        // A URL that cannot be split keeps its text, like one without a host.
        try {
            if (auto host = url_parse(d).hostname()) d = *host;
        } catch (const ValueError&) {
        }
    } else if (const auto slash = d.find('/'); slash != std::string::npos) {
        d.resize(slash);
    }
    if (const auto colon = d.find(':'); colon != std::string::npos) d.resize(colon);
    while (!d.empty() && d.back() == '.') d.pop_back();

    return idna_to_ascii(d).value_or(d);
}

std::string normalize_ip(std::string_view ip_str) {
    const std::string s = strip(ip_str);
    if (const auto ip = parse_ip(s)) return ip->to_string();
    return s;
}

std::string normalize_url(std::string_view url) {
    std::string s = strip(url);
    if (!starts_with(s, "http://") && !starts_with(s, "https://")) s = "https://" + s;

    const SplitUrl parts = url_parse(s);
    std::string host = parts.hostname().value_or("");
    // An IPv6 literal goes back between brackets so that the URL splits again.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";

    std::string out = parts.scheme + "://" + host;
    if (const auto port = parts.port(); port && *port != 0 && *port != 80 && *port != 443)
        out += ":" + std::to_string(*port);
    out += parts.path.empty() ? "/" : parts.path;
    if (!parts.query.empty()) out += "?" + parts.query;
    return out;
}

std::string normalize_email(std::string_view email) {
    const std::string s = strip(email);
    const auto at = s.rfind('@');
    if (at == std::string::npos) return to_lower(s);
    return s.substr(0, at) + "@" + normalize_domain(std::string_view(s).substr(at + 1));
}

std::string normalize_username(std::string_view username) {
    const std::string s = strip(username);
    return s.substr(std::min(s.find_first_not_of('@'), s.size()));
}

std::string normalize_target(std::string_view raw_value, std::optional<TargetType> target_type) {
    switch (target_type ? *target_type : detect_target_type(raw_value)) {
        case TargetType::DOMAIN:
            return normalize_domain(raw_value);
        case TargetType::IPV4:
        case TargetType::IPV6:
            return normalize_ip(raw_value);
        case TargetType::URL:
            return normalize_url(raw_value);
        case TargetType::EMAIL:
            return normalize_email(raw_value);
        case TargetType::USERNAME:
            return normalize_username(raw_value);
        case TargetType::UNKNOWN:
            break;
    }
    return strip(raw_value);
}

std::string normalize_target(std::string_view raw_value, std::string_view target_type) {
    if (const auto type = try_parse_enum<TargetType>(target_type)) return normalize_target(raw_value, *type);
    return strip(raw_value);
}

}  // namespace tz
