/*
 * Checks and copies single fields out of a JSON object for the from_json methods of the records.
 * Each read looks its key up with find, returns at once when it is absent, tests the JSON type and
 * only then assigns, so the output keeps its old value on absence and on failure. Type errors go
 * through fail, which puts the record and field name before the problem. The optional_json
 * functions serve the opposite direction.
 */
#include "app/models/record_json.h"

#include <cmath>
#include <limits>

namespace tz {

namespace {

// The integer in `v`, when it is one within [lo, hi].
std::optional<std::int64_t> integer_of(const json& v, std::int64_t lo, std::int64_t hi) {
    // This test must come first: is_number_integer is also true for unsigned values, and reading
    // one above the int64 maximum as signed would change its value.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Casting hi is sound only while hi is not negative, which holds for the callers here. The
        // first test also keeps the cast of u in range: 2^63 is refused before it is reached.
        if (u > static_cast<std::uint64_t>(hi) || static_cast<std::int64_t>(u) < lo) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < lo || i > hi) return std::nullopt;
        return i;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A real without fraction counts. lo and hi + 1 are exact in double
        // (hi + 1 rounds to 2^63 for int64), so the cast below is in range.
        if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
        // For int, 2147483647.0 lies below 2147483648.0 and passes, while 2147483648.0 is refused.
        if (d < static_cast<double>(lo) || d >= static_cast<double>(hi) + 1.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

// The reader keeps a reference to the JSON and copies only the record name, so the JSON must
// outlive the reader.
RecordReader::RecordReader(const json& values, std::string_view record)
    : values_(values), record_(record) {
    if (!values_.is_object()) throw ValidationError(record_ + ": expected an object");
}

// A key that holds null gives a pointer to that null, not nullptr, so callers can tell null from
// absent. The pointer refers into the JSON being read.
const json* RecordReader::find(std::string_view key) const {
    const auto it = values_.find(std::string(key));
    return it == values_.end() ? nullptr : &*it;
}

void RecordReader::fail(std::string_view key, std::string_view problem) const {
    throw ValidationError(record_ + "." + std::string(key) + ": " + std::string(problem));
}

void RecordReader::read(std::string_view key, std::string& out) const {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_string()) fail(key, "expected text");
    out = v->get<std::string>();
}

void RecordReader::read(std::string_view key, std::optional<std::string>& out) const {
    const json* v = find(key);
    if (!v) return;
    // An explicit null clears a default, whereas an absent key keeps it.
    if (v->is_null()) {
        out.reset();
        return;
    }
    if (!v->is_string()) fail(key, "expected text or null");
    out = v->get<std::string>();
}

void RecordReader::read(std::string_view key, int& out) const {
    const json* v = find(key);
    if (!v) return;
    const auto i = integer_of(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!i) fail(key, "expected an integer");
    out = static_cast<int>(*i);
}

void RecordReader::read(std::string_view key, std::int64_t& out) const {
    const json* v = find(key);
    if (!v) return;
    const auto i = integer_of(*v, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max());
    if (!i) fail(key, "expected an integer");
    out = *i;
}

void RecordReader::read(std::string_view key, double& out) const {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_number()) fail(key, "expected a number");
    // Integers are accepted too; those beyond 2^53 may be rounded.
    out = v->get<double>();
}

void RecordReader::read(std::string_view key, std::optional<double>& out) const {
    const json* v = find(key);
    if (!v) return;
    if (v->is_null()) {
        out.reset();
        return;
    }
    if (!v->is_number()) fail(key, "expected a number or null");
    out = v->get<double>();
}

void RecordReader::read(std::string_view key, bool& out) const {
    const json* v = find(key);
    if (!v) return;
    if (v->is_boolean()) {
        out = v->get<bool>();
        return;
    }
    const auto i = integer_of(*v, 0, 1);
    // integer_of would turn 1.0 into 1, so reals are refused separately. Thus 1 gives true, 0
    // gives false, and 2, 1.0 and "true" fail.
    if (!i || v->is_number_float()) fail(key, "expected true or false");
    out = *i == 1;
}

void RecordReader::read(std::string_view key, std::vector<std::string>& out) const {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_array()) fail(key, "expected a list of text");
    // Items are gathered aside and moved over at the end, so a bad item halfway leaves the output
    // untouched.
    std::vector<std::string> items;
    items.reserve(v->size());
    for (const auto& item : *v) {
        if (!item.is_string()) fail(key, "expected a list of text");
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
}

void RecordReader::read(std::string_view key, json& out) const {
    const json* v = find(key);
    if (!v) return;
    // Null is refused here; the optional overload below accepts it.
    if (!v->is_object()) fail(key, "expected a map");
    out = *v;
}

void RecordReader::read(std::string_view key, std::optional<json>& out) const {
    const json* v = find(key);
    if (!v) return;
    if (v->is_null()) {
        out.reset();
        return;
    }
    if (!v->is_object()) fail(key, "expected a map or null");
    out = *v;
}

void RecordReader::read(std::string_view key, std::vector<json>& out) const {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_array()) fail(key, "expected a list of maps");
    // As with the text list, the output changes only after each item has passed.
    std::vector<json> items;
    items.reserve(v->size());
    for (const auto& item : *v) {
        if (!item.is_object()) fail(key, "expected a list of maps");
        items.push_back(item);
    }
    out = std::move(items);
}

// Has no type check and so never fails. It has its own name because its output type is the same as
// that of the read for a map or null.
void RecordReader::read_any(std::string_view key, std::optional<json>& out) const {
    const json* v = find(key);
    if (!v) return;
    if (v->is_null()) {
        out.reset();
        return;
    }
    out = *v;
}

// Null keeps the key in the written object, and the matching read turns it back into an empty
// optional.
json optional_json(const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
}

json optional_json(const std::optional<double>& value) {
    return value ? json(*value) : json(nullptr);
}

}  // namespace tz
