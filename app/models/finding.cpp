#include "app/models/finding.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "app/models/record_json.h"

namespace tz {

// ---- The second vocabulary's block ------------------------------------------
//
// One allocation: this header, then the texts of the present values back to
// back. `target`, `key_name` and `finding_type` are always texts; `value` is a
// text when it is a JSON string, and `context_data` is a JSON text to parse
// when read (a stored payload); any other value of those two is held as JSON
// in `held`. Blocks are never changed once built; copies share them.

namespace {

enum Slot : std::size_t { TARGET, KEY_NAME, FINDING_TYPE, VALUE, CONTEXT, SLOTS };

// A value to put into a slot: absent, a text, or JSON.
struct SlotValue {
    bool present = false;
    std::string_view text{};
    const json* value = nullptr;  // JSON to hold instead of a text

    static SlotValue none() { return {}; }
    static SlotValue of_text(std::string_view t) { return {true, t, nullptr}; }
    static SlotValue of_json(const json& v) { return {true, {}, &v}; }
    static SlotValue of_optional(const std::optional<std::string>& t) { return t ? of_text(*t) : none(); }
};

}  // namespace

struct SecondVocabulary::Block {
    std::atomic<std::uint32_t> refs{1};
    std::uint8_t present = 0;  // bit per slot
    std::uint32_t ends[SLOTS]{};
    std::unique_ptr<std::array<std::optional<json>, 2>> held;  // VALUE and CONTEXT held as JSON

    const char* texts() const { return reinterpret_cast<const char*>(this + 1); }
    bool has(std::size_t slot) const { return (present >> slot) & 1u; }
    std::string_view text(std::size_t slot) const {
        const std::uint32_t begin = slot == 0 ? 0 : ends[slot - 1];
        return {texts() + begin, ends[slot] - begin};
    }
    const std::optional<json>* held_json(std::size_t slot) const {
        if (!held) return nullptr;
        const std::optional<json>& v = (*held)[slot == VALUE ? 0 : 1];
        return v ? &v : nullptr;
    }
};

struct SecondVocabularyAccess {
    using Block = SecondVocabulary::Block;

    // A block for the five values; nullptr when all are absent.
    static SecondVocabulary make(const std::array<SlotValue, SLOTS>& values) {
        std::size_t size = 0;
        bool any = false;
        for (const SlotValue& v : values) {
            size += v.text.size();
            any = any || v.present;
        }
        if (!any) return {};
        void* memory = ::operator new(sizeof(Block) + size);
        // Owned by the result from here on, so that a failed copy of held
        // JSON frees it.
        SecondVocabulary result(new (memory) Block);
        Block* block = result.block_;
        char* out = reinterpret_cast<char*>(block + 1);
        std::uint32_t end = 0;
        for (std::size_t slot = 0; slot < SLOTS; ++slot) {
            const SlotValue& v = values[slot];
            if (v.present) block->present |= static_cast<std::uint8_t>(1u << slot);
            if (v.value) {
                if (!block->held) block->held = std::make_unique<std::array<std::optional<json>, 2>>();
                (*block->held)[slot == VALUE ? 0 : 1] = *v.value;
            } else if (!v.text.empty()) {
                std::memcpy(out + end, v.text.data(), v.text.size());
                end += static_cast<std::uint32_t>(v.text.size());
            }
            block->ends[slot] = end;
        }
        return result;
    }

    static const Block* block(const SecondVocabulary& s) { return s.block_; }

    // What `s` holds in `slot`, as a value to put into a new block.
    static SlotValue slot(const SecondVocabulary& s, std::size_t slot) {
        const Block* b = s.block_;
        if (!b || !b->has(slot)) return SlotValue::none();
        if (const std::optional<json>* held =
                (slot == VALUE || slot == CONTEXT) ? b->held_json(slot) : nullptr)
            return SlotValue::of_json(**held);
        return SlotValue::of_text(b->text(slot));
    }

    static void release(Block* block) {
        if (block && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block->~Block();
            ::operator delete(block);
        }
    }

    // The present values of `s`, with one slot replaced by `replacement`.
    static SecondVocabulary with(const SecondVocabulary& s, std::size_t replaced,
                                 const SlotValue& replacement) {
        std::array<SlotValue, SLOTS> values{};
        for (std::size_t i = 0; i < SLOTS; ++i) values[i] = i == replaced ? replacement : slot(s, i);
        return make(values);
    }
};

namespace {

using Access = SecondVocabularyAccess;

std::optional<std::string> text_of(const SecondVocabulary::Block* b, std::size_t slot) {
    if (!b || !b->has(slot)) return std::nullopt;
    return std::string(b->text(slot));
}

// The display text of a JSON value: a string as it is, anything else as
// compact JSON.
std::string text_form(const json& value) {
    return value.is_string() ? value.get<std::string>() : dump_json(value, -1, false);
}

SlotValue json_slot(const std::optional<json>& v, std::size_t slot) {
    if (!v) return SlotValue::none();
    // A string value is kept as its text; a context is always a map.
    if (slot == VALUE && v->is_string()) return SlotValue::of_text(v->get_ref<const std::string&>());
    return SlotValue::of_json(*v);
}

}  // namespace

SecondVocabulary::SecondVocabulary(const SecondVocabulary& other) noexcept : block_(other.block_) {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

SecondVocabulary& SecondVocabulary::operator=(const SecondVocabulary& other) noexcept {
    if (other.block_) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
    Access::release(block_);
    block_ = other.block_;
    return *this;
}

SecondVocabulary& SecondVocabulary::operator=(SecondVocabulary&& other) noexcept {
    if (this != &other) {
        Access::release(block_);
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

SecondVocabulary::~SecondVocabulary() { Access::release(block_); }

std::optional<std::string> SecondVocabulary::target() const { return text_of(block_, TARGET); }
std::optional<std::string> SecondVocabulary::key_name() const { return text_of(block_, KEY_NAME); }
std::optional<std::string> SecondVocabulary::finding_type() const { return text_of(block_, FINDING_TYPE); }

std::optional<json> SecondVocabulary::value() const {
    if (!block_ || !block_->has(VALUE)) return std::nullopt;
    if (const std::optional<json>* held = block_->held_json(VALUE)) return *held;
    return json(std::string(block_->text(VALUE)));
}

std::optional<json> SecondVocabulary::context_data() const {
    if (!block_ || !block_->has(CONTEXT)) return std::nullopt;
    if (const std::optional<json>* held = block_->held_json(CONTEXT)) return *held;
    // The text of a payload that parsed as a map when the finding was built.
    return parse_json(block_->text(CONTEXT));
}

void SecondVocabulary::set_target(std::optional<std::string> target) {
    *this = Access::with(*this, TARGET, SlotValue::of_optional(target));
}
void SecondVocabulary::set_key_name(std::optional<std::string> key_name) {
    *this = Access::with(*this, KEY_NAME, SlotValue::of_optional(key_name));
}
void SecondVocabulary::set_finding_type(std::optional<std::string> finding_type) {
    *this = Access::with(*this, FINDING_TYPE, SlotValue::of_optional(finding_type));
}
void SecondVocabulary::set_value(std::optional<json> value) {
    *this = Access::with(*this, VALUE, json_slot(value, VALUE));
}
void SecondVocabulary::set_context_data(std::optional<json> context_data) {
    *this = Access::with(*this, CONTEXT, json_slot(context_data, CONTEXT));
}

bool operator==(const SecondVocabulary& a, const SecondVocabulary& b) {
    if (a.block_ == b.block_) return true;
    return a.target() == b.target() && a.key_name() == b.key_name() && a.finding_type() == b.finding_type() &&
           a.value() == b.value() && a.context_data() == b.context_data();
}

// ---- Mirror steps -------------------------------------------------------------

namespace {

// The three text steps: `given` fills an empty (or default) `field`, or an
// empty `given` takes the field's text; otherwise both stay as they are.
SlotValue mirror_text(const SlotValue& given, std::string& field, std::string_view default_text) {
    const bool filled = given.present && !given.text.empty();
    if (filled && (field == default_text || field.empty())) {
        field = std::string(given.text);
        return SlotValue::of_text(field);
    }
    if (!field.empty() && !filled) return SlotValue::of_text(field);
    return given;
}

Finding mirrored(Finding f, const std::string_view* raw_data_text) {
    const SecondVocabulary given = std::move(f.second_vocabulary);
    std::array<SlotValue, SLOTS> out{};

    // 1, 2 and 4: target, key_name and finding_type.
    out[TARGET] = mirror_text(Access::slot(given, TARGET), f.target_value, "");
    out[KEY_NAME] = mirror_text(Access::slot(given, KEY_NAME), f.title, "observation");
    out[FINDING_TYPE] = mirror_text(Access::slot(given, FINDING_TYPE), f.category, "general");

    // 3. value and summary_value; a null value counts as none.
    SlotValue value = Access::slot(given, VALUE);
    if (value.value && value.value->is_null()) value = SlotValue::none();
    if (value.present && f.summary_value.empty()) {
        f.summary_value = value.value ? text_form(*value.value) : std::string(value.text);
        out[VALUE] = value;
    } else if (!f.summary_value.empty() && !value.present) {
        out[VALUE] = SlotValue::of_text(f.summary_value);
    } else {
        out[VALUE] = value;
    }

    // 5. context_data and raw_data.
    const SlotValue context = Access::slot(given, CONTEXT);
    std::optional<json> parsed_context;  // a given context held as text
    if (context.present && !context.value) parsed_context = parse_json(context.text);
    const json* context_json = context.value ? context.value : parsed_context ? &*parsed_context : nullptr;
    const bool context_filled = context_json && context_json->is_object() && !context_json->empty();
    if (context_filled && f.raw_data.empty()) {
        f.raw_data = *context_json;
        out[CONTEXT] = context;
    } else if (!f.raw_data.empty() && (!context_json || context_json->empty())) {
        out[CONTEXT] = raw_data_text ? SlotValue::of_text(*raw_data_text) : SlotValue::of_json(f.raw_data);
    } else {
        out[CONTEXT] = context;
    }

    f.second_vocabulary = Access::make(out);
    return f;
}

}  // namespace

Finding make_finding(Finding finding) { return mirrored(std::move(finding), nullptr); }

Finding make_finding(Finding finding, std::string_view raw_data_text) {
    return mirrored(std::move(finding), &raw_data_text);
}

// ---- JSON and display ---------------------------------------------------------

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
    std::optional<std::string> target, key_name, finding_type;
    std::optional<json> value, context_data;
    in.read("target", target);
    in.read("target_type", f.target_type);
    in.read("key_name", key_name);
    in.read_any("value", value);
    in.read("finding_type", finding_type);
    in.read("context_data", context_data);
    in.read("confidence_score", f.confidence_score);
    in.read("is_anomalous", f.is_anomalous);
    f.second_vocabulary = Access::make({SlotValue::of_optional(target), SlotValue::of_optional(key_name),
                                        SlotValue::of_optional(finding_type), json_slot(value, VALUE),
                                        json_slot(context_data, CONTEXT)});
    return make_finding(std::move(f));
}

json Finding::to_json() const {
    const std::optional<json> v = value();
    const std::optional<json> context = context_data();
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
        {"target", optional_json(target())},
        {"target_type", optional_json(target_type)},
        {"key_name", optional_json(key_name())},
        {"value", v ? *v : json(nullptr)},
        {"finding_type", optional_json(finding_type())},
        {"context_data", context ? *context : json(nullptr)},
        {"confidence_score", optional_json(confidence_score)},
        {"is_anomalous", is_anomalous},
    };
}

std::string Finding::display_time_of(std::string_view timestamp_utc) {
    if (auto wall = iso_wall_clock(std::string(timestamp_utc))) return *wall + " UTC";
    return std::string(timestamp_utc);
}

std::string Finding::get_first_seen() const {
    return has_text(first_seen_utc) ? *first_seen_utc : timestamp_utc;
}

std::string Finding::get_last_seen() const {
    return has_text(last_seen_utc) ? *last_seen_utc : timestamp_utc;
}

}  // namespace tz
