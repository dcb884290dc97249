#pragma once
// UTC timestamps and identifiers.
#include <chrono>
#include <optional>
#include <string>

namespace tz {

// "YYYY-MM-DDTHH:MM:SS.ffffff+00:00"; the fraction is left out when the
// microseconds are exactly zero.
std::string utc_now_iso();
std::string format_utc_iso(std::chrono::system_clock::time_point tp);

// Parses ISO 8601 text (date, optional time with fraction and offset "Z" or
// +HH:MM); returns the instant in UTC, or nothing when it does not parse or
// lies outside the range of the clock's time points (about 1678 to 2262).
std::optional<std::chrono::system_clock::time_point> parse_iso(const std::string& text);

// Fields of an ISO text as written (no zone conversion), for display:
// "%Y-%m-%d %H:%M:%S"; nothing when it does not parse.
std::optional<std::string> iso_wall_clock(const std::string& text);

// A new version 4 UUID in its 36-character lower-case text form.
std::string new_uuid4();

// Seconds on a monotonic clock, for elapsed times.
double monotonic_seconds();

}  // namespace tz
