/*
 * Converts a case to and from JSON and derives its archived state from the tags. There is no
 * separate archived field, so a change to the tags changes that state.
 */
#include "app/models/case.h"

#include <algorithm>

#include "app/core/text_utils.h"
#include "app/models/record_json.h"

namespace tz {

// The reads write over a default Case that already carries a new id and current timestamps; title
// is the only field fetched with require.
Case Case::from_json(const json& values) {
    const RecordReader in(values, "Case");
    Case c;
    in.read("id", c.id);
    in.require("title", c.title);
    in.read("description", c.description);
    in.read("tags", c.tags);
    in.read("scope_notes", c.scope_notes);
    in.read("created_at", c.created_at);
    in.read("updated_at", c.updated_at);
    in.read("findings_count", c.findings_count);
    in.read("targets_count", c.targets_count);
    return c;
}

json Case::to_json() const {
    return json{
        {"id", id},
        {"title", title},
        {"description", description},
        {"tags", tags},
        {"scope_notes", scope_notes},
        {"created_at", created_at},
        {"updated_at", updated_at},
        {"findings_count", findings_count},
        {"targets_count", targets_count},
    };
}

// The whole tag has to match: "Archived" counts, "archived-old" does not, and a case without tags
// is not archived.
bool Case::is_archived() const {
    return std::any_of(tags.begin(), tags.end(),
                       [](const std::string& tag) { return to_lower(tag) == "archived"; });
}

}  // namespace tz
