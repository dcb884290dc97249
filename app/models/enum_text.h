#pragma once
// Text forms of the string enumerations of the records. Every enumeration has
// a value text (what is stored and exported) and a member name (what tables
// and printed reports show). A second name of a member is declared in the
// enum as an alias of the first (`PENDING_REVIEW = CANDIDATE`); it has no
// entry of its own, so it prints, parses and lists as the first name.
//
// An enumeration takes part by specialising EnumText<E> next to its
// declaration:
//   template <> struct EnumText<ConfidenceLevel> {
//       static constexpr std::string_view type_name = "ConfidenceLevel";
//       static const std::vector<EnumEntry<ConfidenceLevel>>& entries();
//   };
// with the entries in declaration order.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/errors.h"

namespace tz {

template <typename E>
struct EnumEntry {
    E member{};
    std::string name{};   // member name, e.g. "LISTED_IN_CERTIFICATE"
    std::string value{};  // stored value text, e.g. "listed_in_cert"
};

template <typename E>
struct EnumText;

template <typename E>
concept TextEnum = requires {
    { EnumText<E>::type_name } -> std::convertible_to<std::string_view>;
    EnumText<E>::entries();
};

namespace enum_text_detail {
template <TextEnum E>
const EnumEntry<E>& entry_of(E member) {
    for (const auto& entry : EnumText<E>::entries()) {
        if (entry.member == member) return entry;
    }
    throw ValueError("not a member of " + std::string(EnumText<E>::type_name));
}
}  // namespace enum_text_detail

// The stored value text of a member.
template <TextEnum E>
const std::string& to_value(E member) {
    return enum_text_detail::entry_of(member).value;
}

// The member's (first) name, e.g. "HIGH"; `PivotStatus::COMPLETED` gives "EXECUTED".
template <TextEnum E>
const std::string& member_name(E member) {
    return enum_text_detail::entry_of(member).name;
}

// The member whose value text is exactly `value` (case-sensitive), or nothing.
template <TextEnum E>
std::optional<E> try_parse_enum(std::string_view value) {
    for (const auto& entry : EnumText<E>::entries()) {
        if (entry.value == value) return entry.member;
    }
    return std::nullopt;
}

// The member whose value text is exactly `value`; any other text throws
// ValidationError "'<text>' is not a valid <TypeName>".
template <TextEnum E>
E parse_enum(std::string_view value) {
    if (auto member = try_parse_enum<E>(value)) return *member;
    throw ValidationError("'" + std::string(value) + "' is not a valid " +
                          std::string(EnumText<E>::type_name));
}

// The distinct members in declaration order (second names not repeated).
template <TextEnum E>
std::vector<E> enum_values() {
    std::vector<E> members;
    for (const auto& entry : EnumText<E>::entries()) members.push_back(entry.member);
    return members;
}

}  // namespace tz
