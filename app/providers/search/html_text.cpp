/*
 * Turns HTML fragments into plain text in a single forward pass per step. clean_html first cuts
 * out the tags, then hands the remainder to unescape_html, which copies text up to each "&" and
 * lets read_reference decide what stands there. Numeric references go through append_numeric,
 * names through a binary search in a sorted table. Whatever is not a readable reference stays in
 * the text as written. The tables are constant and nothing else is kept between calls.
 */
#include "app/providers/search/html_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "app/core/text_utils.h"

namespace tz {
namespace {

// One table row; the name is stored without "&" and ";", and its case matters: "Dagger" and
// "dagger" are different characters.
struct NamedReference {
    std::string_view name;
    char32_t code_point;
    bool without_semicolon;  // also read when the ";" is missing
};

// The HTML 4 names (and "apos") with their HTML5 code points, sorted by name.
// clang-format off
constexpr std::array<NamedReference, 253> kNamedReferences = {{
    {"AElig", 0x00C6, true},
    {"Aacute", 0x00C1, true},
    {"Acirc", 0x00C2, true},
    {"Agrave", 0x00C0, true},
    {"Alpha", 0x0391, false},
    {"Aring", 0x00C5, true},
    {"Atilde", 0x00C3, true},
    {"Auml", 0x00C4, true},
    {"Beta", 0x0392, false},
    {"Ccedil", 0x00C7, true},
    {"Chi", 0x03A7, false},
    {"Dagger", 0x2021, false},
    {"Delta", 0x0394, false},
    {"ETH", 0x00D0, true},
    {"Eacute", 0x00C9, true},
    {"Ecirc", 0x00CA, true},
    {"Egrave", 0x00C8, true},
    {"Epsilon", 0x0395, false},
    {"Eta", 0x0397, false},
    {"Euml", 0x00CB, true},
    {"Gamma", 0x0393, false},
    {"Iacute", 0x00CD, true},
    {"Icirc", 0x00CE, true},
    {"Igrave", 0x00CC, true},
    {"Iota", 0x0399, false},
    {"Iuml", 0x00CF, true},
    {"Kappa", 0x039A, false},
    {"Lambda", 0x039B, false},
    {"Mu", 0x039C, false},
    {"Ntilde", 0x00D1, true},
    {"Nu", 0x039D, false},
    {"OElig", 0x0152, false},
    {"Oacute", 0x00D3, true},
    {"Ocirc", 0x00D4, true},
    {"Ograve", 0x00D2, true},
    {"Omega", 0x03A9, false},
    {"Omicron", 0x039F, false},
    {"Oslash", 0x00D8, true},
    {"Otilde", 0x00D5, true},
    {"Ouml", 0x00D6, true},
    {"Phi", 0x03A6, false},
    {"Pi", 0x03A0, false},
    {"Prime", 0x2033, false},
    {"Psi", 0x03A8, false},
    {"Rho", 0x03A1, false},
    {"Scaron", 0x0160, false},
    {"Sigma", 0x03A3, false},
    {"THORN", 0x00DE, true},
    {"Tau", 0x03A4, false},
    {"Theta", 0x0398, false},
    {"Uacute", 0x00DA, true},
    {"Ucirc", 0x00DB, true},
    {"Ugrave", 0x00D9, true},
    {"Upsilon", 0x03A5, false},
    {"Uuml", 0x00DC, true},
    {"Xi", 0x039E, false},
    {"Yacute", 0x00DD, true},
    {"Yuml", 0x0178, false},
    {"Zeta", 0x0396, false},
    {"aacute", 0x00E1, true},
    {"acirc", 0x00E2, true},
    {"acute", 0x00B4, true},
    {"aelig", 0x00E6, true},
    {"agrave", 0x00E0, true},
    {"alefsym", 0x2135, false},
    {"alpha", 0x03B1, false},
    {"amp", 0x0026, true},
    {"and", 0x2227, false},
    {"ang", 0x2220, false},
    {"apos", 0x0027, false},
    {"aring", 0x00E5, true},
    {"asymp", 0x2248, false},
    {"atilde", 0x00E3, true},
    {"auml", 0x00E4, true},
    {"bdquo", 0x201E, false},
    {"beta", 0x03B2, false},
    {"brvbar", 0x00A6, true},
    {"bull", 0x2022, false},
    {"cap", 0x2229, false},
    {"ccedil", 0x00E7, true},
    {"cedil", 0x00B8, true},
    {"cent", 0x00A2, true},
    {"chi", 0x03C7, false},
    {"circ", 0x02C6, false},
    {"clubs", 0x2663, false},
    {"cong", 0x2245, false},
    {"copy", 0x00A9, true},
    {"crarr", 0x21B5, false},
    {"cup", 0x222A, false},
    {"curren", 0x00A4, true},
    {"dArr", 0x21D3, false},
    {"dagger", 0x2020, false},
    {"darr", 0x2193, false},
    {"deg", 0x00B0, true},
    {"delta", 0x03B4, false},
    {"diams", 0x2666, false},
    {"divide", 0x00F7, true},
    {"eacute", 0x00E9, true},
    {"ecirc", 0x00EA, true},
    {"egrave", 0x00E8, true},
    {"empty", 0x2205, false},
    {"emsp", 0x2003, false},
    {"ensp", 0x2002, false},
    {"epsilon", 0x03B5, false},
    {"equiv", 0x2261, false},
    {"eta", 0x03B7, false},
    {"eth", 0x00F0, true},
    {"euml", 0x00EB, true},
    {"euro", 0x20AC, false},
    {"exist", 0x2203, false},
    {"fnof", 0x0192, false},
    {"forall", 0x2200, false},
    {"frac12", 0x00BD, true},
    {"frac14", 0x00BC, true},
    {"frac34", 0x00BE, true},
    {"frasl", 0x2044, false},
    {"gamma", 0x03B3, false},
    {"ge", 0x2265, false},
    {"gt", 0x003E, true},
    {"hArr", 0x21D4, false},
    {"harr", 0x2194, false},
    {"hearts", 0x2665, false},
    {"hellip", 0x2026, false},
    {"iacute", 0x00ED, true},
    {"icirc", 0x00EE, true},
    {"iexcl", 0x00A1, true},
    {"igrave", 0x00EC, true},
    {"image", 0x2111, false},
    {"infin", 0x221E, false},
    {"int", 0x222B, false},
    {"iota", 0x03B9, false},
    {"iquest", 0x00BF, true},
    {"isin", 0x2208, false},
    {"iuml", 0x00EF, true},
    {"kappa", 0x03BA, false},
    {"lArr", 0x21D0, false},
    {"lambda", 0x03BB, false},
    {"lang", 0x27E8, false},
    {"laquo", 0x00AB, true},
    {"larr", 0x2190, false},
    {"lceil", 0x2308, false},
    {"ldquo", 0x201C, false},
    {"le", 0x2264, false},
    {"lfloor", 0x230A, false},
    {"lowast", 0x2217, false},
    {"loz", 0x25CA, false},
    {"lrm", 0x200E, false},
    {"lsaquo", 0x2039, false},
    {"lsquo", 0x2018, false},
    {"lt", 0x003C, true},
    {"macr", 0x00AF, true},
    {"mdash", 0x2014, false},
    {"micro", 0x00B5, true},
    {"middot", 0x00B7, true},
    {"minus", 0x2212, false},
    {"mu", 0x03BC, false},
    {"nabla", 0x2207, false},
    {"nbsp", 0x00A0, true},
    {"ndash", 0x2013, false},
    {"ne", 0x2260, false},
    {"ni", 0x220B, false},
    {"not", 0x00AC, true},
    {"notin", 0x2209, false},
    {"nsub", 0x2284, false},
    {"ntilde", 0x00F1, true},
    {"nu", 0x03BD, false},
    {"oacute", 0x00F3, true},
    {"ocirc", 0x00F4, true},
    {"oelig", 0x0153, false},
    {"ograve", 0x00F2, true},
    {"oline", 0x203E, false},
    {"omega", 0x03C9, false},
    {"omicron", 0x03BF, false},
    {"oplus", 0x2295, false},
    {"or", 0x2228, false},
    {"ordf", 0x00AA, true},
    {"ordm", 0x00BA, true},
    {"oslash", 0x00F8, true},
    {"otilde", 0x00F5, true},
    {"otimes", 0x2297, false},
    {"ouml", 0x00F6, true},
    {"para", 0x00B6, true},
    {"part", 0x2202, false},
    {"permil", 0x2030, false},
    {"perp", 0x22A5, false},
    {"phi", 0x03C6, false},
    {"pi", 0x03C0, false},
    {"piv", 0x03D6, false},
    {"plusmn", 0x00B1, true},
    {"pound", 0x00A3, true},
    {"prime", 0x2032, false},
    {"prod", 0x220F, false},
    {"prop", 0x221D, false},
    {"psi", 0x03C8, false},
    {"quot", 0x0022, true},
    {"rArr", 0x21D2, false},
    {"radic", 0x221A, false},
    {"rang", 0x27E9, false},
    {"raquo", 0x00BB, true},
    {"rarr", 0x2192, false},
    {"rceil", 0x2309, false},
    {"rdquo", 0x201D, false},
    {"real", 0x211C, false},
    {"reg", 0x00AE, true},
    {"rfloor", 0x230B, false},
    {"rho", 0x03C1, false},
    {"rlm", 0x200F, false},
    {"rsaquo", 0x203A, false},
    {"rsquo", 0x2019, false},
    {"sbquo", 0x201A, false},
    {"scaron", 0x0161, false},
    {"sdot", 0x22C5, false},
    {"sect", 0x00A7, true},
    {"shy", 0x00AD, true},
    {"sigma", 0x03C3, false},
    {"sigmaf", 0x03C2, false},
    {"sim", 0x223C, false},
    {"spades", 0x2660, false},
    {"sub", 0x2282, false},
    {"sube", 0x2286, false},
    {"sum", 0x2211, false},
    {"sup", 0x2283, false},
    {"sup1", 0x00B9, true},
    {"sup2", 0x00B2, true},
    {"sup3", 0x00B3, true},
    {"supe", 0x2287, false},
    {"szlig", 0x00DF, true},
    {"tau", 0x03C4, false},
    {"there4", 0x2234, false},
    {"theta", 0x03B8, false},
    {"thetasym", 0x03D1, false},
    {"thinsp", 0x2009, false},
    {"thorn", 0x00FE, true},
    {"tilde", 0x02DC, false},
    {"times", 0x00D7, true},
    {"trade", 0x2122, false},
    {"uArr", 0x21D1, false},
    {"uacute", 0x00FA, true},
    {"uarr", 0x2191, false},
    {"ucirc", 0x00FB, true},
    {"ugrave", 0x00F9, true},
    {"uml", 0x00A8, true},
    {"upsih", 0x03D2, false},
    {"upsilon", 0x03C5, false},
    {"uuml", 0x00FC, true},
    {"weierp", 0x2118, false},
    {"xi", 0x03BE, false},
    {"yacute", 0x00FD, true},
    {"yen", 0x00A5, true},
    {"yuml", 0x00FF, true},
    {"zeta", 0x03B6, false},
    {"zwj", 0x200D, false},
    {"zwnj", 0x200C, false},
}};
// clang-format on

const NamedReference* find_named(std::string_view name) {
    // Binary search, so the table must stay in byte order: capitals before small letters, and a
    // name before its longer forms ("sup", "sup1", "sup2"). A row put in the wrong place can make
    // itself or other names impossible to find. The array size must match the number of rows,
    // because missing rows would become empty names at the end and break the order.
    const auto it = std::lower_bound(kNamedReferences.begin(), kNamedReferences.end(), name,
                                     [](const NamedReference& r, std::string_view n) { return r.name < n; });
    // lower_bound gives the first row not less than the name, which may be a different one: "b"
    // lands on "bdquo". Hence the test for equality. The pointer refers to the constant table and
    // stays valid.
    return it != kNamedReferences.end() && it->name == name ? &*it : nullptr;
}

// Numeric references to C1 controls are read as Windows-1252 (HTML5).
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Code points that a numeric reference may not produce; they are dropped.
bool dropped_code_point(char32_t cp) {
    // The last test masks the lowest bit and the plane number, so it catches the final two code
    // points of every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE. Tab (0x9), line feed (0xA) and
    // form feed (0xC) lie outside the ranges and are kept.
    return (cp >= 0x1 && cp <= 0x8) || cp == 0xB || (cp >= 0xE && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F) ||
           (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// The order of the tests matters: the special cases return early, and only a value that passed the
// range check is narrowed to char32_t and tested against the dropped code points.
void append_numeric(std::string& out, std::uint64_t value) {
    // Zero becomes the replacement character U+FFFD, so no NUL character enters the text.
    if (value == 0) return append_utf8(out, 0xFFFD);
    if (value == 0x0D) return out.push_back('\r');
    // Index 0 of the table stands for 0x80: "&#150;" is 0x96, index 22, and gives U+2013, the en
    // dash. This must come before the check for dropped code points, which covers the same range
    // and would remove these characters.
    if (value >= 0x80 && value <= 0x9F) return append_utf8(out, kWindows1252[value - 0x80]);
    // Surrogates and values above the Unicode maximum have no UTF-8 form of their own, so they
    // become the replacement character too.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return append_utf8(out, 0xFFFD);
    const auto cp = static_cast<char32_t>(value);
    if (!dropped_code_point(cp)) append_utf8(out, cp);
}

// The cast to unsigned char is required, because isxdigit is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the reference that starts at text[pos] == '&'; appends its
// replacement and returns the bytes consumed, or 0 when it is none.
std::size_t read_reference(std::string_view text, std::size_t pos, std::string& out) {
    // From here on i moves forward over the input while pos stays at the "&", so that i - pos is
    // the number of bytes consumed.
    std::size_t i = pos + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        // Remembers where the digits begin, so that a reference without any digit can be told from
        // one whose value is 0.
        const std::size_t digits_at = i;
        std::uint64_t value = 0;
        while (i < text.size() && (hex ? is_hex(text[i]) : is_digit(text[i]))) {
            const char c = text[i];
            // A hexadecimal letter is lowered first: "F" becomes "f", and "f" - "a" + 10 is 15. A
            // letter can only arrive here in hexadecimal mode, since the loop condition lets
            // nothing else through.
            const unsigned d = is_digit(c) ? unsigned(c - '0') : unsigned(std::tolower(c) - 'a' + 10);
            // Growth stops once the value has passed 0x10FFFF, so any number of digits fits into
            // 64 bits. The remaining digits are still consumed, so they do not appear as text
            // after the replacement character.
            if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + d;  // beyond is out of range anyway
            ++i;
        }
        // "&#;" and "&#x;" hold no digits and are no references; nothing has been appended at this
        // point, so the caller can keep the "&" as text.
        if (i == digits_at) return 0;
        // The semicolon is optional for numbers: "&#65;" consumes five bytes and "&#65" four, and
        // both give "A".
        if (i < text.size() && text[i] == ';') ++i;
        append_numeric(out, value);
        return i - pos;
    }
    // A name: up to 32 characters other than tab, line feed, form feed,
    // blank, "<", "&", "#" and ";".
    constexpr std::string_view stops = "\t\n\f <&#;";
    // Here i is the first byte after the "&"; end runs to the first stop character, the length
    // limit or the end of the text.
    std::size_t end = i;
    while (end < text.size() && end - i < 32 && stops.find(text[end]) == std::string_view::npos) ++end;
    // A lone "&", as in "R & D" or "&&", has no name after it.
    if (end == i) return 0;
    const std::string_view name = text.substr(i, end - i);
    // The complete name with its semicolon is tried first, because it may be longer than a name
    // readable without one: "&notin;" must give U+2209 and not the sign for "not" followed by
    // "in;".
    if (end < text.size() && text[end] == ';') {
        if (const NamedReference* ref = find_named(name)) {
            append_utf8(out, ref->code_point);
            // Counts the "&", the name and the ";": for "&lt;" at pos 0, end is 3 and the result
            // is 4.
            return end + 1 - pos;
        }
    }
    // The longest leading part that is a name read without ";".
    for (std::size_t n = name.size(); n > 0; --n) {
        // Going from long to short finds the longest match. For "&notit;" the parts "notit" and
        // "noti" are unknown, then "not" matches; four bytes are consumed and "it;" stays as text.
        const NamedReference* ref = find_named(name.substr(0, n));
        if (ref && ref->without_semicolon) {
            append_utf8(out, ref->code_point);
            return 1 + n;
        }
    }
    // Nothing was appended on the way here, which the caller relies on when it writes the "&"
    // itself.
    return 0;
}

}  // namespace

// Each "&" of the input is looked at once and replacements are never read again: "&amp;lt;"
// becomes "&lt;" and not "<".
std::string unescape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            // No further "&": the rest is copied in one piece.
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        const std::size_t used = read_reference(text, amp, out);
        // Only the "&" itself is copied and reading resumes right behind it, so a reference that
        // follows at once is still found: "&&amp;" gives "&&". Moving on by at least one byte also
        // guarantees that the loop ends.
        if (used == 0) {
            out.push_back('&');
            pos = amp + 1;
        } else {
            pos = amp + used;
        }
    }
    return out;
}

// Tags are removed before the references are read. In the other order, text such as "&lt;b&gt;"
// would first turn into a tag and then vanish, although it was meant to be shown. Trimming comes
// last, so that blanks produced by references are covered as well.
std::string clean_html(std::string_view text) {
    std::string stripped;
    stripped.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos) {
            stripped.append(text.substr(pos));
            break;
        }
        // The run ends at the first ">" after the "<", and another "<" in between belongs to it:
        // in "1 < 2 <b>x" everything from the first "<" to the ">" goes, and "1 x" remains apart
        // from its blanks.
        const std::size_t close = text.find('>', open + 1);
        // "<>" is no tag; a "<" without a later ">" stays as it is.
        if (close == std::string_view::npos) {
            // Copies from pos and not from open, so the text before the unmatched "<" is kept as
            // well.
            stripped.append(text.substr(pos));
            break;
        }
        // "a<>b" is copied up to and including the ">", and the search goes on at "b".
        if (close == open + 1) {
            stripped.append(text.substr(pos, close + 1 - pos));
            pos = close + 1;
            continue;
        }
        // Only the text before the tag is kept, without putting a blank in its place: "a<br>b"
        // becomes "ab".
        stripped.append(text.substr(pos, open - pos));
        pos = close + 1;
    }
    return strip(unescape_html(stripped));
}

}  // namespace tz
