#pragma once
// Reading records from named JSON values (stored rows, imported dossiers).
// Each `read` fills its output only when the key is present; `require` also
// fails when it is absent. Keys that no field asks for are ignored. Every
// failure is a ValidationError "<Record>.<field>: <problem>".
//
// Accepted JSON per field type:
//   text               a string
//   text or null       a string or null
//   integer            an integer number, or a real without fraction, in range
//   real               any number;  real or null: any number or null
//   true/false         a boolean, or the integer 0 or 1
//   list of text       an array of strings
//   map                an object;   map or null: an object or null
//   any or null        any value (null gives nothing)
//   list of maps       an array of objects
//   enumeration        one of its value texts (case-sensitive)
//   list of records    an array of objects, each built by T::from_json
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/errors.h"
#include "app/core/json_text.h"
#include "app/models/enum_text.h"

namespace tz {

class RecordReader {
public:
    // Throws ValidationError "<record>: expected an object" for a non-object.
    RecordReader(const json& values, std::string_view record);

    void read(std::string_view key, std::string& out) const;
    void read(std::string_view key, std::optional<std::string>& out) const;
    void read(std::string_view key, int& out) const;
    void read(std::string_view key, std::int64_t& out) const;
    void read(std::string_view key, double& out) const;
    void read(std::string_view key, std::optional<double>& out) const;
    void read(std::string_view key, bool& out) const;
    void read(std::string_view key, std::vector<std::string>& out) const;
    void read(std::string_view key, json& out) const;                 // map
    void read(std::string_view key, std::optional<json>& out) const;  // map or null
    void read(std::string_view key, std::vector<json>& out) const;    // list of maps
    void read_any(std::string_view key, std::optional<json>& out) const;

    template <TextEnum E>
    void read(std::string_view key, E& out) const {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_string()) fail(key, "expected one of the " + std::string(EnumText<E>::type_name) + " values");
        try {
            out = parse_enum<E>(v->get_ref<const std::string&>());
        } catch (const ValidationError& e) {
            fail(key, e.what());
        }
    }

    template <typename T>
        requires requires(const json& j) { T::from_json(j); }
    void read(std::string_view key, std::vector<T>& out) const {
        const json* v = find(key);
        if (!v) return;
        if (!v->is_array()) fail(key, "expected a list");
        std::vector<T> items;
        for (std::size_t i = 0; i < v->size(); ++i) {
            try {
                items.push_back(T::from_json((*v)[i]));
            } catch (const ValidationError& e) {
                fail(std::string(key) + "[" + std::to_string(i) + "]", e.what());
            }
        }
        out = std::move(items);
    }

    // As read, but a missing key fails with "<Record>.<key>: field required".
    template <typename T>
    void require(std::string_view key, T& out) const {
        if (!find(key)) fail(key, "field required");
        read(key, out);
    }

private:
    const json* find(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

    const json& values_;
    std::string record_;
};

// True when the optional text is present and not empty.
inline bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// JSON of an optional text or real: the value, or null.
json optional_json(const std::optional<std::string>& value);
json optional_json(const std::optional<double>& value);

// JSON array of records, each written by its to_json.
template <typename T>
json records_json(const std::vector<T>& records) {
    json list = json::array();
    for (const auto& record : records) list.push_back(record.to_json());
    return list;
}

}  // namespace tz
