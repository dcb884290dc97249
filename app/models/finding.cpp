#include "app/models/finding.h"

#include "app/models/record_json.h"

namespace tz {

namespace {

// The display text of a JSON value: a string as it is, anything else as
// compact JSON.
std::string text_form(const json& value) {
    return value.is_string() ? value.get<std::string>() : dump_json(value, -1, false);
}

}  // namespace

Finding make_finding(Finding f) {
    if (f.value && f.value->is_null()) f.value.reset();

    if (has_text(f.target) && f.target_value.empty()) {
        f.target_value = *f.target;
    } else if (!f.target_value.empty() && !has_text(f.target)) {
        f.target = f.target_value;
    }

    if (has_text(f.key_name) && (f.title == "observation" || f.title.empty())) {
        f.title = *f.key_name;
    } else if (!f.title.empty() && !has_text(f.key_name)) {
        f.key_name = f.title;
    }

    if (f.value && f.summary_value.empty()) {
        f.summary_value = text_form(*f.value);
    } else if (!f.summary_value.empty() && !f.value) {
        f.value = json(f.summary_value);
    }

    if (has_text(f.finding_type) && (f.category == "general" || f.category.empty())) {
        f.category = *f.finding_type;
    } else if (!f.category.empty() && !has_text(f.finding_type)) {
        f.finding_type = f.category;
    }

    const bool context_filled = f.context_data && f.context_data->is_object() && !f.context_data->empty();
    if (context_filled && f.raw_data.empty()) {
        f.raw_data = *f.context_data;
    } else if (!f.raw_data.empty() && (!f.context_data || f.context_data->empty())) {
        f.context_data = f.raw_data;
    }
    return f;
}

Finding Finding::from_json(const json& values) {
    const RecordReader in(values, "Finding");
    Finding f;
    in.read("id", f.id);
    in.read("case_id", f.case_id);
    in.read("target_id", f.target_id);
    in.read("target_value", f.target_value);
    in.read("category", f.category);
    in.read("title", f.title);
    in.read("summary_value", f.summary_value);
    in.read("raw_data", f.raw_data);
    in.read("provider", f.provider);
    in.read("source_url", f.source_url);
    in.read("timestamp_utc", f.timestamp_utc);
    in.read("confidence", f.confidence);
    in.read("verification_status", f.verification_status);
    in.read("limitations", f.limitations);
    in.read("first_seen_utc", f.first_seen_utc);
    in.read("last_seen_utc", f.last_seen_utc);
    in.read("observation_hash", f.observation_hash);
    in.read("target", f.target);
    in.read("target_type", f.target_type);
    in.read("key_name", f.key_name);
    in.read_any("value", f.value);
    in.read("finding_type", f.finding_type);
    in.read("context_data", f.context_data);
    in.read("confidence_score", f.confidence_score);
    in.read("is_anomalous", f.is_anomalous);
    return make_finding(std::move(f));
}

json Finding::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"target_id", optional_json(target_id)},
        {"target_value", target_value},
        {"category", category},
        {"title", title},
        {"summary_value", summary_value},
        {"raw_data", raw_data},
        {"provider", provider},
        {"source_url", optional_json(source_url)},
        {"timestamp_utc", timestamp_utc},
        {"confidence", tz::to_value(confidence)},
        {"verification_status", tz::to_value(verification_status)},
        {"limitations", optional_json(limitations)},
        {"first_seen_utc", optional_json(first_seen_utc)},
        {"last_seen_utc", optional_json(last_seen_utc)},
        {"observation_hash", optional_json(observation_hash)},
        {"target", optional_json(target)},
        {"target_type", optional_json(target_type)},
        {"key_name", optional_json(key_name)},
        {"value", value ? *value : json(nullptr)},
        {"finding_type", optional_json(finding_type)},
        {"context_data", context_data ? *context_data : json(nullptr)},
        {"confidence_score", optional_json(confidence_score)},
        {"is_anomalous", is_anomalous},
    };
}

std::string Finding::display_time() const {
    if (auto wall = iso_wall_clock(timestamp_utc)) return *wall + " UTC";
    return timestamp_utc;
}

std::string Finding::get_first_seen() const {
    return has_text(first_seen_utc) ? *first_seen_utc : timestamp_utc;
}

std::string Finding::get_last_seen() const {
    return has_text(last_seen_utc) ? *last_seen_utc : timestamp_utc;
}

}  // namespace tz
