/*
 * Appends one record per call to a string the caller owns, so an export grows by repeated calls.
 */
#include "app/reporting/csv_text.h"

#include <optional>

#include "app/security/sanitizer.h"

namespace tz {

namespace {

void append_csv_field(std::string& out, const std::string& value) {
    const std::string cell = sanitize_csv_value(std::optional<std::string>(value));
    // Tested on the guarded text, since that is what gets written: a b stays bare, while a,b
    // becomes "a,b".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        out += cell;
        return;
    }
    out += '"';
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

void append_csv_record(std::string& out, std::span<const std::string> cells) {
    bool first = true;
    for (const std::string& cell : cells) {
        if (!first) out += ',';
        first = false;
        append_csv_field(out, cell);
    }
    out += "\r\n";
}

}  // namespace tz
