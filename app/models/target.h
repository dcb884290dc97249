#pragma once
// A row of the targets table. Declared for completeness; nothing builds,
// stores or reads it (the case database only counts the table's rows).
#include <optional>
#include <string>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"

namespace tz {

struct Target {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::string raw_value{};         // required
    std::string normalized_value{};  // required
    std::string target_type{};       // required: a target kind value ("domain", "ipv4", ...)
    std::string created_at = utc_now_iso();

    static Target from_json(const json& values);
    json to_json() const;
    friend bool operator==(const Target&, const Target&) = default;
};

}  // namespace tz
