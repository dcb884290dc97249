/*
 * Checks the type of JSON values before they are read and reports a mismatch through
 * unexpected_answer, so the error texts share one form. The two readers that take a key treat an
 * absent or null member as normal and raise an error only for a wrong type.
 */
#include "app/providers/json_fields.h"

#include "app/core/errors.h"

namespace tz {

void unexpected_answer(std::string_view source, std::string_view what) {
    throw ValueError("unexpected " + std::string(source) + " answer: " + std::string(what));
}

json parse_answer(std::string_view body, std::string_view source) {
    try {
        return parse_json(body);
    } catch (const ValueError& e) {
        // The parser's text starts with its own tag ("[json.exception.parse_error.101]
        // parse error at line 1, column 2: ..."): only where and why are kept.
        std::string detail = e.what();
        if (detail.starts_with("[json.exception.")) {
            const auto close = detail.find("] ");
            if (close != std::string::npos) detail.erase(0, close + 2);
        }
        if (detail.starts_with("parse error at ")) detail.erase(0, 15);
        // This call does not return, which is why the handler needs no return value.
        unexpected_answer(source, "not valid JSON (" + detail + ")");
    }
}

const json& object_value(const json& value, std::string_view source, std::string_view what) {
    if (!value.is_object()) unexpected_answer(source, std::string(what) + " is not an object");
    return value;
}

const json& list_value(const json& value, std::string_view source, std::string_view what) {
    if (!value.is_array()) unexpected_answer(source, std::string(what) + " is not a list");
    return value;
}

const json& list_member(const json& object, std::string_view key, std::string_view source) {
    // Static, so that the returned reference stays valid after the call. In the other case the
    // reference points into object, which the caller must keep alive while using the list.
    static const json empty = json::array();
    if (!object.is_object()) return empty;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return empty;
    return list_value(*it, source, "'" + std::string(key) + "'");
}

std::string answer_text(const json& object, std::string_view key, std::string_view fallback,
                        std::string_view source) {
    if (!object.is_object()) return std::string(fallback);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string(fallback);
    return text_value(*it, source, "'" + std::string(key) + "'");
}

std::string text_value(const json& value, std::string_view source, std::string_view what) {
    if (!value.is_string()) unexpected_answer(source, std::string(what) + " is not text");
    return value.get<std::string>();
}

}  // namespace tz
