/*
 * Measures, cuts, strips, splits and case-maps UTF-8 text by code point. Most work beyond ASCII
 * goes through decode_utf8_at, which reports how many bytes it consumed, and mapped text is
 * rebuilt with append_utf8. A malformed sequence still consumes at least one byte, so the decoding
 * loops keep advancing and end. Functions that cut or strip return the original bytes, malformed
 * ones included, whereas case mapping of non-ASCII text puts U+FFFD in their place. No state is
 * kept between calls.
 */
#include "app/core/text_utils.h"

#include "app/core/errors.h"

#include <QChar>
#include <QString>

namespace tz {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool is_ascii(std::string_view s) {
    for (const char c : s)
        if (!is_ascii_byte(c)) return false;
    return true;
}

// Byte offset just past the first n code points (or the end).
std::size_t cp_offset(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    char32_t cp = 0;
    // When the text runs out before n characters, pos stays at s.size(), which substr accepts as a
    // start; cp_mid relies on this for positions past the end.
    while (n > 0 && pos < s.size()) {
        pos += is_ascii_byte(s[pos]) ? 1 : decode_utf8_at(s, pos, cp);
        --n;
    }
    return pos;
}

template <typename Map>
std::string map_code_points(std::string_view s, Map map) {
    std::string out;
    // A first guess only, as a mapped character may need more or fewer bytes than its source.
    out.reserve(s.size());
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < s.size()) {
        pos += decode_utf8_at(s, pos, cp);
        append_utf8(out, map(cp));
    }
    return out;
}

bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

}  // namespace

std::size_t decode_utf8_at(std::string_view s, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so the range starts at 0xC2. Those
    // two, stray continuation bytes and 0xF5 upwards fall to the last branch, one replacement per
    // byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // A second byte below 0xA0 would make an overlong form of a character under U+0800.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        // Below 0x90 the value would fit in three bytes; after 0xF4, a second byte above 0x8F
        // would exceed U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        cp = kReplacement;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (pos + k >= s.size()) {
            // The text ends inside a sequence: the k bytes seen become one U+FFFD, so a final E2
            // 82 gives a single replacement.
            cp = kReplacement;
            return k;
        }
        const auto b = static_cast<unsigned char>(s[pos + k]);
        const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not consumed, since it may start a character itself: C3 41
            // gives U+FFFD and then "A".
            cp = kReplacement;
            return k;
        }
        // Each continuation byte adds six bits: E2 82 AC takes cp from 0x02 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 (0xC0 | 0x03) and A9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < utf8.size()) {
        pos += decode_utf8_at(utf8, pos, cp);
        out += cp;
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

// A malformed sequence counts as one character, so the result equals the length of to_u32 for the
// same text.
std::size_t cp_length(std::string_view utf8) {
    std::size_t count = 0, pos = 0;
    char32_t cp = 0;
    while (pos < utf8.size()) {
        pos += decode_utf8_at(utf8, pos, cp);
        ++count;
    }
    return count;
}

std::string cp_left(std::string_view utf8, std::size_t n) { return std::string(utf8.substr(0, cp_offset(utf8, n))); }

std::string cp_mid(std::string_view utf8, std::size_t pos, std::size_t n) {
    // The second cut counts from the start of rest; with the default n it simply stops at the end
    // of the text.
    const std::string_view rest = utf8.substr(cp_offset(utf8, pos));
    return std::string(rest.substr(0, cp_offset(rest, n)));
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string lstrip(std::string_view s) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < s.size()) {
        if (is_ascii_byte(s[pos])) {
            if (!is_space(static_cast<unsigned char>(s[pos]))) break;
            ++pos;
            continue;
        }
        const std::size_t len = decode_utf8_at(s, pos, cp);
        if (!is_space(cp)) break;
        pos += len;
    }
    return std::string(s.substr(pos));
}

std::string rstrip(std::string_view s) {
    // An ASCII byte is always a character of its own, so trailing ASCII white
    // space can go from the back; a text that then ends in an ASCII character
    // is done without decoding the rest.
    while (!s.empty() && is_ascii_byte(s.back()) && is_space(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    if (s.empty() || is_ascii_byte(s.back())) return std::string(s);
    // Text ending in a multi-byte character is decoded from the front, because end has to fall on
    // a character boundary. It stays behind the last character that is not white space, so a
    // trailing U+00A0 is cut off.
    std::size_t pos = 0, end = 0;
    char32_t cp = 0;
    while (pos < s.size()) {
        pos += decode_utf8_at(s, pos, cp);
        if (!is_space(cp)) end = pos;
    }
    return std::string(s.substr(0, end));
}

// The temporary from lstrip lives until rstrip has returned its own copy, so the view stays valid.
std::string strip(std::string_view s) { return rstrip(lstrip(s)); }

bool is_blank(std::string_view s) { return lstrip(s).empty(); }

void for_each_line(std::string_view s, const std::function<void(std::string_view line)>& visit) {
    std::size_t start = 0, pos = 0;
    char32_t cp = 0;
    while (pos < s.size()) {
        // Remembers where this character begins, because the visited line must end before the
        // break while pos has already moved past it.
        const std::size_t at = pos;
        if (is_ascii_byte(s[pos])) {
            cp = static_cast<unsigned char>(s[pos++]);
        } else {
            pos += decode_utf8_at(s, pos, cp);
        }
        if (!is_line_break(cp)) continue;
        visit(s.substr(start, at - start));
        // Takes \r\n as one break; otherwise "a\r\nb" would yield an empty line in the middle.
        if (cp == U'\r' && pos < s.size() && s[pos] == '\n') ++pos;
        start = pos;
    }
    // Covers a last line without a break. After "a\n" start equals the size, so nothing more is
    // visited, and empty text visits nothing at all.
    if (start < s.size()) visit(s.substr(start));
}

std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> lines;
    for_each_line(s, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string to_lower(std::string_view s) {
    if (is_ascii(s)) return ascii_lower(s);
    return map_code_points(s, [](char32_t c) { return QChar::toLower(c); });
}

std::string full_lower(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

std::string to_upper(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return map_code_points(s, [](char32_t c) { return QChar::toUpper(c); });
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Empty parts are kept: "a,,b" split at "," gives "a", "" and "b", and empty text gives one empty
// part.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    // An empty separator would be found at start again and again without moving on, and the loop
    // would not end.
    if (sep.empty()) throw ValueError("empty separator");
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
        parts.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    parts.emplace_back(s.substr(start));
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    std::string out;
    std::size_t start = 0;
    // The search resumes in s behind the match, not in the output, so inserted text is not
    // replaced again and turning "a" into "aa" still ends.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
        out.append(s, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(s, start);
    return out;
}

}  // namespace tz
