#pragma once
// Text helpers on UTF-8 std::string. Lengths and cuts count Unicode code
// points, never bytes or UTF-16 units. White space is Unicode white space as
// str.isspace() defines it (ASCII \t\n\v\f\r, blanks, \x1c-\x1f, \x85, \xa0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tz {

// Decodes the code point starting at byte `pos` (pos < utf8.size()) into `cp`
// and returns the number of bytes it takes. A malformed sequence gives U+FFFD
// for its longest valid-looking prefix (at least one byte), as Python's
// "replace" error handler does.
std::size_t decode_utf8_at(std::string_view utf8, std::size_t pos, char32_t& cp);
void append_utf8(std::string& out, char32_t cp);  // surrogates and > U+10FFFF become U+FFFD

std::u32string to_u32(std::string_view utf8);     // invalid bytes become U+FFFD
std::string to_utf8(std::u32string_view text);

std::size_t cp_length(std::string_view utf8);
std::string cp_left(std::string_view utf8, std::size_t n);   // first n code points
std::string cp_mid(std::string_view utf8, std::size_t pos, std::size_t n = std::string::npos);

bool is_space(char32_t c);
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
bool is_blank(std::string_view s);  // empty or only white space

// Splits at \n, \r\n, \r, \v, \f, \x1c-\x1e, \x85, U+2028, U+2029; the line
// ends are not kept and a final line end yields no empty last line.
std::vector<std::string> split_lines(std::string_view s);
// The same lines handed one by one to `visit`, as views into `s`.
void for_each_line(std::string_view s, const std::function<void(std::string_view line)>& visit);

std::string to_lower(std::string_view s);   // Unicode simple lower-case mapping
std::string full_lower(std::string_view s);  // full mapping, as str.lower() (one code point may become several)
std::string to_upper(std::string_view s);
std::string ascii_lower(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, std::string_view sep);  // sep non-empty
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string s, std::string_view from, std::string_view to);  // empty `from`: s unchanged

}  // namespace tz
