#pragma once
// The one writer of JSON text. Values inside the program are ordered_json
// (key order kept); text is produced only here, byte for byte:
//  - compact form: items separated by ", " and keys by ": " (no line breaks);
//  - indented form: one item per line, `indent` blanks per level, "," at line
//    ends and ": " after keys; empty containers print as [] and {};
//  - ensure_ascii: every non-ASCII code point becomes a lower-case \uXXXX
//    escape (surrogate pairs above U+FFFF); otherwise UTF-8 is kept as is;
//  - reals in shortest round-trip form that always shows a decimal point or an
//    exponent (10.0, 0.1, 1e-05, 1e+16), NaN and Infinity as NaN/Infinity;
//  - no line break at the end.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tz {

using json = nlohmann::ordered_json;

// indent < 0 gives the compact form.
std::string dump_json(const json& value, int indent = -1, bool ensure_ascii = true);

// Arrays and objects nested deeper than this are refused by parse_json:
// copying, comparing and writing a value recurse once per level.
inline constexpr int MAX_JSON_DEPTH = 1000;

// Parses JSON text; throws ValueError with the parser's message (where and
// why, without the input text itself) on bad input, and "JSON text nests
// deeper than 1000 levels" beyond MAX_JSON_DEPTH.
json parse_json(std::string_view text);

// The text of a real number as dump_json writes it.
std::string format_real(double value);

}  // namespace tz
