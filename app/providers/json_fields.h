#pragma once
// Reading members of JSON answers of public services, which may leave a
// member out, set it to null or give it an unexpected type.
//
// An answer of an unexpected shape is reported in words about the answer,
// "unexpected {source} answer: {what}" (a ValueError), never with the JSON
// library's own message: readers check a value's type before they take it.
#include <string>
#include <string_view>

#include "app/core/json_text.h"

namespace tz {

// The member of an object as text: a string as it is, a missing or null
// member (or a value that is no object) as `fallback`, any other value as its
// JSON text.
inline std::string text_member(const json& object, std::string_view key, std::string_view fallback) {
    if (!object.is_object()) return std::string(fallback);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string(fallback);
    if (it->is_string()) return it->get<std::string>();
    return dump_json(*it);
}

// Throws ValueError "unexpected {source} answer: {what}".
[[noreturn]] void unexpected_answer(std::string_view source, std::string_view what);

// The answer body as JSON; a body that is no JSON text throws
// "unexpected {source} answer: not valid JSON ({where and why})".
json parse_answer(std::string_view body, std::string_view source);

// The value itself when it is an object (an array); otherwise throws
// "unexpected {source} answer: {what} is not an object" ("... is not a list").
const json& object_value(const json& value, std::string_view source, std::string_view what);
const json& list_value(const json& value, std::string_view source, std::string_view what);

// The member `key` of an object as a list: missing or null gives an empty
// list; any other type throws "unexpected {source} answer: '{key}' is not a list".
const json& list_member(const json& object, std::string_view key, std::string_view source);

// The member `key` of an object as text: missing or null (or an object that
// is none) gives `fallback`; a value of another type throws "unexpected
// {source} answer: '{key}' is not text".
std::string answer_text(const json& object, std::string_view key, std::string_view fallback,
                        std::string_view source);

// The value's text; any other type throws "unexpected {source} answer: {what}
// is not text".
std::string text_value(const json& value, std::string_view source, std::string_view what);

}  // namespace tz
