#pragma once
// Percent-encoding and form encoding of outbound URL parts, and reference
// resolution of redirect targets.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tz {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The UTF-8 bytes of `text`, every byte other than ASCII letters, digits, "-",
// ".", "_", "~" and the characters of `safe` written as "%" and two upper-case
// hexadecimal digits. A user value placed in a path segment, a query value or a
// host label goes through this, so it can add no segment, key or fragment.
std::string percent_encode(std::string_view text, std::string_view safe = "");

// application/x-www-form-urlencoded: "k=v&k2=v2", each key and value encoded
// as above except that a blank becomes "+".
std::string form_encode(const FormFields& fields);

// The URL with the encoded fields appended as its query ("?" or "&" as the URL
// already has a query); the URL unchanged when `fields` is empty.
std::string append_query(const std::string& url, const FormFields& fields);

// RFC 3986 reference resolution of `reference` (a Location header value)
// against `base`. Empty text when either cannot be parsed.
std::string resolve_url_reference(const std::string& base, const std::string& reference);

}  // namespace tz
