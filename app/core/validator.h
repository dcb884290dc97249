#pragma once
// Target kinds, the shared target patterns, type detection and validation.
// Everything here is pure and may be called from any thread.
#include <QRegularExpression>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/enum_text.h"

namespace tz {

// The kind of a target; its value text ("domain", "ipv4", ...) is what is
// stored. `IP` is a second name of `IPV4`, not a member of its own.
enum class TargetType {
    DOMAIN,
    IPV4,
    IPV6,
    URL,
    USERNAME,
    EMAIL,
    UNKNOWN,
    IP = IPV4,
};

// Value texts, member names and parsing: to_value(TargetType::URL) == "url",
// try_parse_enum<TargetType>("ipv4"), enum_values<TargetType>() (seven members).
template <>
struct EnumText<TargetType> {
    static constexpr std::string_view type_name = "TargetType";
    static const std::vector<EnumEntry<TargetType>>& entries();
};

// The shared patterns, each matched against the whole text (ASCII classes).
inline constexpr std::string_view DOMAIN_REGEX =
    R"(^(?:[a-zA-Z0-9](?:[a-zA-Z0-9\-]{0,61}[a-zA-Z0-9])?\.)+[a-zA-Z]{2,63}$)";
inline constexpr std::string_view EMAIL_REGEX =
    R"(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*\.[a-zA-Z]{2,63}$)";
inline constexpr std::string_view USERNAME_REGEX = R"(^[a-zA-Z0-9_\-\.]{2,48}$)";

// The compiled patterns (one instance per thread).
const QRegularExpression& domain_regex();
const QRegularExpression& email_regex();
const QRegularExpression& username_regex();
// True when `pattern` matches the UTF-8 `text`.
bool regex_matches(const QRegularExpression& pattern, std::string_view text);

struct TargetValidation {
    bool is_valid = false;
    std::string message;
    TargetType detected_type = TargetType::UNKNOWN;
};

TargetType detect_target_type(std::string_view raw_value);
TargetValidation validate_target(std::string_view raw_value,
                                 std::optional<TargetType> expected_type = std::nullopt);

}  // namespace tz
