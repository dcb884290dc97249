#pragma once
// Canonical target texts: what runs, findings and comparisons are keyed on.
// Everything here is pure and may be called from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "app/core/validator.h"

namespace tz {

// Lower case, the host of a URL, no port or path, no trailing dots, IDNA 2003
// ASCII form (kept unconverted when the conversion fails).
std::string normalize_domain(std::string_view domain);
// The canonical address text, or the stripped text when it is no address.
std::string normalize_ip(std::string_view ip_str);
// scheme://host[:port]/path[?query] ("https://" put in front when the text
// starts with neither "http://" nor "https://"; ports 0, 80 and 443 dropped;
// user information, params and fragment dropped; an IPv6 host in brackets).
// Throws ValueError with the URL parser's message for a bad port or netloc.
std::string normalize_url(std::string_view url);
// Local part as typed, "@", normalize_domain of the part after the last "@";
// without "@" the stripped text in lower case.
std::string normalize_email(std::string_view email);
// Stripped, leading "@" signs removed.
std::string normalize_username(std::string_view username);

// The normaliser of the given (or else detected) type; other types return
// the stripped text.
std::string normalize_target(std::string_view raw_value,
                             std::optional<TargetType> target_type = std::nullopt);
// The same with the type as its value text ("domain", "ipv4", ...); a text
// that is no TargetType value selects no normaliser.
std::string normalize_target(std::string_view raw_value, std::string_view target_type);

}  // namespace tz
