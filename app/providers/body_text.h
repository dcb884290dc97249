#pragma once
// Reading the text of an HTTP answer body in the charset it declares.
#include <QString>
#include <optional>
#include <string>

namespace tz {

// The charset parameter of a Content-Type value; empty when none is declared.
std::string declared_charset(const std::optional<std::string>& content_type);

// The body decoded by its declared charset (UTF-8 when none is declared or
// the charset is unknown), invalid sequences replaced.
QString decode_text(const std::string& body, const std::string& charset);

}  // namespace tz
