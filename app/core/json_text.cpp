#include "app/core/json_text.h"

#include "app/core/errors.h"
#include "app/core/text_utils.h"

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
        if (uc < 0x20) {
            append_u_escape(out, uc);
            ++i;
            continue;
        }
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
        i += len;
    }
    out += '"';
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void write_value(std::string& out, const json& v, int indent, bool ensure_ascii, int depth) {
    switch (v.type()) {
        case json::value_t::null: out += "null"; return;
        case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case json::value_t::number_float: out += format_real(v.get<double>()); return;
        case json::value_t::string: write_string(out, v.get_ref<const std::string&>(), ensure_ascii); return;
        case json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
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
    throw ValueError("value is not JSON serializable");
}

}  // namespace

std::string format_real(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

    // Shortest round-trip digits, then laid out the way repr() lays them out:
    // positional when the decimal exponent is in [-4, 16), scientific otherwise.
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string sci(buf.data(), res.ptr);
    const std::size_t e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);

    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const int mag = std::abs(exponent);
        if (mag < 10) out += '0';
        out += std::to_string(mag);
        return out;
    }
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
        if (const auto quote = message.find("; last read: "); quote != std::string::npos) message.erase(quote);
        throw ValueError(message);
    }
}

}  // namespace tz
