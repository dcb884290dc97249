/*
 * Finds the charset in a Content-Type value and turns body bytes into text with it, falling back
 * to UTF-8.
 */
#include "app/providers/body_text.h"

#include <QByteArray>
#include <QStringDecoder>

#include "app/core/text_utils.h"

namespace tz {

std::string declared_charset(const std::optional<std::string>& content_type) {
    if (!content_type) return {};
    for (const std::string& param : split(*content_type, ";")) {
        const std::string p = strip(param);
        // Eight is the length of "charset="; a shorter parameter gives a shorter piece, which
        // differs and is skipped.
        if (ascii_lower(p.substr(0, 8)) != "charset=") continue;
        std::string value = strip(p.substr(8));
        // Requiring two characters keeps a lone quote from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

QString decode_text(const std::string& body, const std::string& charset) {
    const QByteArray bytes(body.data(), static_cast<qsizetype>(body.size()));
    if (!charset.empty()) {
        QStringDecoder decoder(charset.c_str());
        if (decoder.isValid()) return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

}  // namespace tz
