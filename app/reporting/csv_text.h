#pragma once
// Minimal CSV records for the result exports of the pages: each cell through
// the formula guard, quoted (quotes doubled) only when it holds a comma, a
// quote or a line break, the cells joined by commas and the record ended by
// CR LF. The text is UTF-8 without a byte-order mark.
#include <span>
#include <string>

namespace tz {

void append_csv_record(std::string& out, std::span<const std::string> cells);

}  // namespace tz
