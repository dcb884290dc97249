/*
 * Turns json values into text and text back into values. dump_json() walks the value recursively
 * through write_value(), which hands strings to write_string() and reals to format_real().
 * parse_json() tries QuickReader first and returns its value unchecked, so the reader may accept
 * just those texts for which the full parser would build the same value. When it gives up, its
 * partial value is dropped and the text is scanned for nesting depth, then parsed again from the
 * start by nlohmann's parser.
 */
#include "app/core/json_text.h"

#include "app/core/errors.h"
#include "app/core/text_utils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tz {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// Works byte by byte for ASCII and by whole sequences for the rest. The `continue` statements in
// the switch belong to the while loop, so a short escape skips everything below it.
void write_string(std::string& out, const std::string& s, bool ensure_ascii) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            default: break;
        }
        const auto uc = static_cast<unsigned char>(c);
        // The control characters that have no short escape, which JSON does not allow raw inside a
        // string.
        if (uc < 0x20) {
            append_u_escape(out, uc);
            ++i;
            continue;
        }
        // DEL (0x7F) is left out on purpose of this range test: it takes the path below and is
        // escaped when ensure_ascii is set.
        if (uc < 0x7F) {
            out += c;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = decode_utf8_at(s, i, cp);  // malformed bytes give U+FFFD
        if (!ensure_ascii) {
            append_utf8(out, cp);
        } else if (cp >= 0x10000) {
            const std::uint32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
        // `len` covers the bytes decoded in `s`, not those written; the loop needs it to be at
        // least 1 to move on.
        i += len;
    }
    out += '"';
}

// Callers test for indent >= 0 first, since a negative value would turn into a huge count in the
// cast. An indent of 0 gives line breaks without padding.
void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// A negative indent writes one line, as in [1, 2]; zero or more puts items on lines of their own,
// `indent` spaces deeper per level. `depth` is the level of the value itself, so its items are
// padded for depth + 1 and its closing bracket for depth.
void write_value(std::string& out, const json& v, int indent, bool ensure_ascii, int depth) {
    switch (v.type()) {
        case json::value_t::null: out += "null"; return;
        case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        // Kept apart from the signed case, because values above the int64 maximum would come out
        // negative there.
        case json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case json::value_t::number_float: out += format_real(v.get<double>()); return;
        case json::value_t::string: write_string(out, v.get_ref<const std::string&>(), ensure_ascii); return;
        case json::value_t::array: {
            // An empty container stays on one line even when indenting.
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                // The space is dropped when a line break follows, so lines carry no trailing
                // blank.
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                write_value(out, item, indent, ensure_ascii, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += ']';
            return;
        }
        case json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                write_string(out, key, ensure_ascii);
                out += ": ";
                write_value(out, item, indent, ensure_ascii, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += '}';
            return;
        }
        case json::value_t::binary:
        case json::value_t::discarded: break;
    }
    // Reached for binary and discarded values, at any depth. The text built so far is lost with
    // dump_json()'s local string.
    throw ValueError("value is not JSON serializable");
}

// A direct reader for the texts this program writes itself (compact objects
// and arrays of plain values). It builds exactly the value that nlohmann's
// parser builds and gives up (returns false) at anything unusual: bad syntax,
// invalid UTF-8, integers of 19 digits or more, reals out of from_chars'
// range, deep nesting. The full parser then reads the text again, so
// every accepted text and every error message stays the full parser's.
class QuickReader {
public:
    explicit QuickReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The whole text must be one value, so anything but whitespace after it makes the reader give
    // up. On false, `out` may hold a half-built value that the caller has to ignore.
    bool read(json& out) {
        skip_whitespace();
        if (!value(out, 0)) return false;
        skip_whitespace();
        return p_ == end_;
    }

private:
    // Bounds the recursion of value(), object() and array(). The outermost container has depth 1,
    // so 64 levels are read here and a 65th is left to the full parser.
    static constexpr int kMaxDepth = 64;
    static_assert(kMaxDepth <= MAX_JSON_DEPTH, "a text taken here must pass parse_json's depth check");
    // Caps the hint of count_items(): a longer container starts with room for 64 items and grows
    // from there.
    static constexpr std::size_t kReserveLimit = 64;

    void skip_whitespace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // One more than the commas at the level of the object or array whose
    // bracket is at p_, counted up to kReserveLimit: a size hint only (the
    // reading checks the text) that lets a small container be allocated once.
    std::size_t count_items() const {
        std::size_t commas = 0;
        int level = 0;
        // Starts on the opening bracket, so `level` is 1 for the container's own items:
        // [1,[2,3],4] has two commas at that level and gives 3. An empty container gives 1, which
        // merely reserves one unused place.
        for (std::ptrdiff_t i = 0; i < end_ - p_ && commas + 1 < kReserveLimit; ++i) {
            switch (p_[i]) {
                case '"':
                    // Skips a string so that commas and brackets inside it are not counted; the
                    // byte after a backslash is stepped over, which keeps \" from ending it.
                    for (++i; i < end_ - p_ && p_[i] != '"'; ++i) {
                        if (p_[i] == '\\') ++i;
                    }
                    break;
                case '{':
                case '[':
                    ++level;
                    break;
                case '}':
                case ']':
                    if (--level == 0) return commas + 1;
                    break;
                case ',':
                    if (level == 1) ++commas;
                    break;
                default:
                    break;
            }
        }
        return commas + 1;
    }

    // Expects whitespace to be skipped already and picks the reader from the first byte. `depth`
    // is the number of containers open around this value. The literal cases set `out` before
    // checking the word, which does no harm because a false result discards the whole value.
    bool value(json& out, int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                out = true;
                return literal("true");
            case 'f':
                out = false;
                return literal("false");
            case 'n':
                out = nullptr;
                return literal("null");
            default:
                return number(out);
        }
    }

    // Duplicate keys keep their first place and take the last value, as in
    // the full parser.
    bool object(json& out, int depth) {
        if (depth > kMaxDepth) return false;
        // Must run before the bracket is consumed, since count_items() takes its level from it.
        const std::size_t size_hint = count_items();
        ++p_;  // {
        out = json::object();
        skip_whitespace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // Members are appended straight to the underlying sequence, without json's own key lookup;
        // the search further down is what keeps the keys unique.
        auto& members = out.get_ref<json::object_t&>();
        members.reserve(size_hint);
        while (true) {
            skip_whitespace();
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_whitespace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_whitespace();
            json item;
            if (!value(item, depth)) return false;
            // With {"a":1,"b":2,"a":3} the third member finds the first, giving a = 3, then b = 2.
            // The search is linear, so its cost grows with the members already read.
            const auto same = std::find_if(members.begin(), members.end(),
                                           [&](const auto& member) { return member.first == key; });
            if (same == members.end()) {
                members.emplace_back(std::move(key), std::move(item));
            } else {
                same->second = std::move(item);
            }
            skip_whitespace();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            // The comma is consumed here and the loop then demands another key, so a trailing
            // comma as in {"a":1,} fails at the quote test.
            if (*p_++ != ',') return false;
        }
    }

    bool array(json& out, int depth) {
        if (depth > kMaxDepth) return false;
        const std::size_t size_hint = count_items();
        ++p_;  // [
        out = json::array();
        skip_whitespace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        auto& items = out.get_ref<json::array_t&>();
        items.reserve(size_hint);
        while (true) {
            skip_whitespace();
            // The item is parsed in place. The reference stays good during the call because nested
            // containers grow sequences of their own, not `items`. After a trailing comma, value()
            // meets the bracket, tries it as a number and fails.
            if (!value(items.emplace_back(), depth)) return false;
            skip_whitespace();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The four hex digits after "\u"; -1 when they are not there.
    long unit() {
        // Checks the backslash and the "u" as well, so escape() can use the same call for the
        // second half of a surrogate pair. p_ moves on success alone.
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return -1;
        long v = 0;
        for (int i = 2; i < 6; ++i) {
            const int d = hex_digit(p_[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        p_ += 6;
        return v;
    }

    bool escape(std::string& out) {
        if (end_ - p_ < 2) return false;
        switch (p_[1]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const long first = unit();
                // A low surrogate cannot come first; it is refused together with missing or
                // malformed digits.
                if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
                if (first < 0xD800 || first > 0xDBFF) {
                    append_utf8(out, static_cast<char32_t>(first));
                    return true;
                }
                const long second = unit();
                if (second < 0xDC00 || second > 0xDFFF) return false;
                append_utf8(out,
                            static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)));
                return true;
            }
            default:
                return false;
        }
        p_ += 2;
        return true;
    }

    // One well-formed UTF-8 sequence, copied as it is.
    bool utf8_sequence(std::string& out) {
        const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char lead = byte(0);
        int length = 0;
        // The narrower limits shut out forms that are not valid UTF-8: 0xA0 after E0 and 0x90
        // after F0 exclude overlong encodings, 0x9F after ED excludes surrogates, and 0x8F after
        // F4 excludes code points above U+10FFFF. Leads C0, C1 and F5 upwards match no branch.
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length is tested first, so the second byte is not read beyond the end of the text.
        if (end_ - p_ < length || byte(1) < low || byte(1) > high) return false;
        for (int i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
        }
        out.append(p_, static_cast<std::size_t>(length));
        p_ += length;
        return true;
    }

    bool string(std::string& out) {
        const char* start = ++p_;  // after the opening quote
        // Plain ASCII up to the first special byte is copied in one piece, which is the whole
        // string in the simple case. The loop below goes on from there and handles escapes,
        // multi-byte sequences and the ASCII between them.
        while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
               static_cast<unsigned char>(*p_) < 0x80)
            ++p_;
        out.assign(start, p_);
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c >= 0x80) {
                if (!utf8_sequence(out)) return false;
            } else {
                out += static_cast<char>(c);
                ++p_;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Integers as unsigned (negative ones as signed) like the full parser;
    // reals through from_chars, which rounds as strtod does.
    bool number(json& out) {
        const char* start = p_;
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A zero ends the integer part, as JSON has no leading zeros: for "01" this reads 0 and
        // leaves the "1", which the calling method refuses as neither a separator nor an end.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            // A fraction or an exponent makes the value a real even if it is whole, so 1.0 and 1e2
            // are stored as doubles.
            integral = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (integral) {
            const char* digits = start + (negative ? 1 : 0);
            // Eighteen digits stay below 10^18, well inside int64, so neither the sum nor the
            // negation below can overflow.
            if (p_ - digits > 18) return false;
            std::uint64_t magnitude = 0;
            for (const char* d = digits; d < p_; ++d)
                magnitude = magnitude * 10 + static_cast<std::uint64_t>(*d - '0');
            if (negative) {
                out = -static_cast<std::int64_t>(magnitude);
            } else {
                out = magnitude;
            }
            return true;
        }
        double real = 0;
        const auto res = std::from_chars(start, p_, real);
        // The syntax was checked above, so this is about range: 1e999 sets an error code here and
        // the text goes to the full parser.
        if (res.ec != std::errc() || res.ptr != p_ || !std::isfinite(real)) return false;
        out = real;
        return true;
    }

    // The next unread byte. The methods advance it as they consume text and do not restore it when
    // they fail, so a reader that has returned false cannot be used again.
    const char* p_;
    const char* end_;
};

}  // namespace

std::string format_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits, then laid out the way repr() lays them out:
    // positional when the decimal exponent is in [-4, 16), scientific otherwise.
    std::array<char, 64> buf{};
    // The shortest form of a double takes at most 24 characters, as in a 17-digit mantissa with
    // sign, point and e-308, so the buffer cannot run out and the error code needs no test.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string sci(buf.data(), res.ptr);
    const std::size_t e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    // atoi accepts the sign and the leading zero that to_chars writes, as in "+02" or "-05".
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);

    std::string sign;
    // The sign is set aside so that the digit positions below count digits alone. It is taken from
    // the text, so negative zero keeps it and gives "-0.0".
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    // The first digit stands before the point and the exponent has two digits at least: 1e16 gives
    // "1e+16" and 0.00000015 gives "1.5e-07".
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const int mag = std::abs(exponent);
        if (mag < 10) out += '0';
        out += std::to_string(mag);
        return out;
    }
    // Three layouts follow. 0.00012 has digits "12" and point -3, so three zeros go after "0.";
    // 1500 has digits "15" and point 4, so it is padded to "1500.0"; 123.45 has digits "12345" and
    // point 3, so it is split after "123". The added ".0" makes a whole number read back as a
    // real.
    const int point = exponent + 1;  // digits before the decimal point
    const auto ndigits = static_cast<int>(digits.size());
    if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    if (point >= ndigits) return sign + digits + std::string(static_cast<std::size_t>(point - ndigits), '0') + ".0";
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
}

std::string dump_json(const json& value, int indent, bool ensure_ascii) {
    std::string out;
    write_value(out, value, indent, ensure_ascii, 0);
    return out;
}

json parse_json(std::string_view text) {
    // Most texts are the program's own; whatever the quick reader gives up on
    // goes through the depth check and the full parser, which report it.
    json quick;
    if (QuickReader(text).read(quick)) return quick;
    // Counts open brackets outside strings before the parser builds anything. Other syntax is not
    // judged here: a stray closing bracket may take the count below zero, and the parser then
    // refuses the text.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH)
                throw ValueError("JSON text nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The parser quotes the input where it stopped ("; last read: '...'");
        // that text may be a credential or hostile data, so it is left out.
        std::string message = e.what();
        // Cuts from the marker to the end of the message; a message without the marker is kept
        // whole.
        if (const auto quote = message.find("; last read: "); quote != std::string::npos) message.erase(quote);
        throw ValueError(message);
    }
}

}  // namespace tz
