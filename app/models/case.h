#pragma once
// One investigation dossier.
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"

namespace tz {

struct Case {
    std::string id = new_uuid4();
    std::string title{};  // required
    std::string description{};
    std::vector<std::string> tags{};
    std::string scope_notes{};
    std::string created_at = utc_now_iso();
    std::string updated_at = utc_now_iso();
    int findings_count = 0;  // filled when the case is loaded
    int targets_count = 0;   // filled when the case is loaded

    static Case from_json(const json& values);
    json to_json() const;

    // True when any tag, lower-cased, equals "archived".
    bool is_archived() const;

    friend bool operator==(const Case&, const Case&) = default;
};

}  // namespace tz
