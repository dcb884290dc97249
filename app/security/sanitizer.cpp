#include "app/security/sanitizer.h"

#include <QRegularExpression>
#include <QString>
#include <array>
#include <cstring>

#include "app/core/text_utils.h"

namespace tz {

const char DANGEROUS_CSV_PREFIXES[7] = {'=', '+', '-', '@', '\t', '\r', '%'};

namespace {

bool starts_dangerous(const std::string& s) {
    return !s.empty() && std::memchr(DANGEROUS_CSV_PREFIXES, s.front(), sizeof DANGEROUS_CSV_PREFIXES);
}

std::string sanitize_csv_text(const std::string& text) {
    if (text.empty()) return {};
    const std::string stripped = strip(text);
    if (starts_dangerous(text) || starts_dangerous(stripped)) return "'" + text;
    return stripped;
}

// \w and \s of the patterns spelled out: \w is any letter, digit or
// underscore; \s the white space of tz::is_space.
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
    if (cp_length(val) <= max_length) return std::string(val);
    const std::size_t suffix_length = cp_length(suffix);
    // A maximum below the suffix's length keeps the first max_length code
    // points of the suffix, so the result never exceeds the maximum.
    if (suffix_length >= max_length) return cp_left(suffix, max_length);
    return cp_left(val, max_length - suffix_length) + std::string(suffix);
}

}  // namespace tz
