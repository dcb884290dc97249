#pragma once
// Plain text out of the HTML fragments that some search services put into
// their snippets (highlight spans, paragraphs, character references).
#include <string>
#include <string_view>

namespace tz {

// Removes every run of "<", one or more characters other than ">", and ">";
// then replaces character references (named, decimal and hexadecimal) by the
// characters they stand for, as HTML5 parsers read them; then trims. The
// result is text to show as plain text, never markup.
std::string clean_html(std::string_view text);

// Character references replaced as above, nothing removed or trimmed.
std::string unescape_html(std::string_view text);

}  // namespace tz
