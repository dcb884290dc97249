#pragma once
// Text sanitisers: CSV formula guard, HTML escaping, secret redaction, display
// truncation. Stateless; never fail.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/json_text.h"

namespace tz {

extern const char DANGEROUS_CSV_PREFIXES[7];

std::string sanitize_csv_value(const std::optional<std::string>& value);
// Any JSON value: null gives "", a string its text, other values their JSON text.
std::string sanitize_csv_value(const json& value);
std::string sanitize_html_text(const std::optional<std::string>& text);
std::string redact_secrets(std::string_view text);
// Counts code points; the result is exactly max_length code points when cut.
std::string truncate_string(std::string_view val, std::size_t max_length = 120,
                            std::string_view suffix = "...");

}  // namespace tz
