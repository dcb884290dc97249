/*
 * Converts a Target to and from JSON, using the same six keys in both directions.
 */
#include "app/models/target.h"

#include "app/models/record_json.h"

namespace tz {

Target Target::from_json(const json& values) {
    const RecordReader in(values, "Target");
    // Starts with a new id and the current time from the member initialisers; the reads of "id"
    // and "created_at" run afterwards and can replace them.
    Target t;
    in.read("id", t.id);
    in.read("case_id", t.case_id);
    in.require("raw_value", t.raw_value);
    in.require("normalized_value", t.normalized_value);
    in.require("target_type", t.target_type);
    in.read("created_at", t.created_at);
    return t;
}

json Target::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"raw_value", raw_value},
        {"normalized_value", normalized_value},
        {"target_type", target_type},
        {"created_at", created_at},
    };
}

}  // namespace tz
