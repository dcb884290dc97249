#pragma once
// Reading members of JSON answers of public services, which may leave a
// member out, set it to null or give it an unexpected type.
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

}  // namespace tz
