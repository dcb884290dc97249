#include "app/security/sanitizer.h"

#include <QRegularExpression>
#include <QString>
#include <array>
#include <cstring>

namespace tz {

const char DANGEROUS_CSV_PREFIXES[7] = {'=', '+', '-', '@', '\t', '\r', '%'};

namespace {

// White space as str.isspace() defines it.
bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

std::u32string to_cps(std::string_view s) {
    const QList<uint> ucs = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

std::string from_cps(std::u32string_view s) {
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toUtf8().toStdString();
}

std::string strip_white(const std::string& s) {
    std::u32string cps = to_cps(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && is_white(cps[b])) ++b;
    while (e > b && is_white(cps[e - 1])) --e;
    if (b == 0 && e == cps.size()) return s;
    return from_cps(std::u32string_view(cps).substr(b, e - b));
}

bool starts_dangerous(const std::string& s) {
    return !s.empty() && std::memchr(DANGEROUS_CSV_PREFIXES, s.front(), sizeof DANGEROUS_CSV_PREFIXES);
}

std::string sanitize_csv_text(const std::string& text) {
    if (text.empty()) return {};
    std::string stripped = strip_white(text);
    if (starts_dangerous(text) || starts_dangerous(stripped)) return "'" + text;
    return stripped;
}

// \w and \s of the patterns spelled out: \w is any letter, digit or
// underscore; \s the white space of is_white above.
#define TZ_W "\\p{L}\\p{N}_"
#define TZ_S "\\t\\n\\x0b\\f\\r\\x1c-\\x20\\x85\\xa0\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}"

const std::array<QRegularExpression, 4>& secret_patterns() {
    static const std::array<QRegularExpression, 4> patterns = [] {
        const auto opts = QRegularExpression::CaseInsensitiveOption |
                          QRegularExpression::UseUnicodePropertiesOption;
        std::array<QRegularExpression, 4> p = {
            QRegularExpression(QStringLiteral("(api[_-]?key[" TZ_S "]*[:=][" TZ_S "]*['\"]?)([" TZ_W "\\-]{8,})(['\"]?)"), opts),
            QRegularExpression(QStringLiteral("(token[" TZ_S "]*[:=][" TZ_S "]*['\"]?)([" TZ_W "\\-]{8,})(['\"]?)"), opts),
            QRegularExpression(QStringLiteral("(bearer[" TZ_S "]+)([" TZ_W "\\-\\.]{12,})()"), opts),
            QRegularExpression(QStringLiteral("(password[" TZ_S "]*[:=][" TZ_S "]*['\"]?)([^" TZ_S "'\"]{4,})(['\"]?)"), opts),
        };
        // Compile now, under the guard of this initialisation, so that later
        // matches from any thread only read the compiled patterns.
        for (auto& re : p) re.optimize();
        return p;
    }();
    return patterns;
}

#undef TZ_W
#undef TZ_S

}  // namespace

std::string sanitize_csv_value(const std::optional<std::string>& value) {
    if (!value) return {};
    return sanitize_csv_text(*value);
}

std::string sanitize_csv_value(const json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return sanitize_csv_text(value.get<std::string>());
    return sanitize_csv_text(dump_json(value));
}

std::string sanitize_html_text(const std::optional<std::string>& text) {
    if (!text) return {};
    std::string out;
    out.reserve(text->size());
    for (char c : *text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string redact_secrets(std::string_view text) {
    if (text.empty()) return {};
    QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    bool changed = false;
    for (const QRegularExpression& re : secret_patterns()) {
        if (!re.match(q).hasMatch()) continue;
        q.replace(re, QStringLiteral("\\1[REDACTED]\\3"));
        changed = true;
    }
    // Untouched lines keep their bytes exactly (invalid UTF-8 included).
    if (!changed) return std::string(text);
    return q.toUtf8().toStdString();
}

std::string truncate_string(std::string_view val, std::size_t max_length, std::string_view suffix) {
    if (val.empty()) return {};
    std::u32string cps = to_cps(val);
    if (cps.size() <= max_length) return std::string(val);
    std::u32string suf = to_cps(suffix);
    // A maximum below the suffix's length keeps the first max_length code
    // points of the suffix, so the result never exceeds the maximum.
    if (suf.size() >= max_length) return from_cps(std::u32string_view(suf).substr(0, max_length));
    return from_cps(std::u32string_view(cps).substr(0, max_length - suf.size())) + std::string(suffix);
}

}  // namespace tz
