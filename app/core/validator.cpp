/*
 * Sorts raw text into one of the target kinds and decides whether it is acceptable as a target.
 * validate_target strips the input, checks its length, and passes it to detect_target_type, which
 * tries the kinds in a fixed order and returns the first that fits. An expected kind is compared
 * only after detection has succeeded. The compiled patterns are the only lasting state besides the
 * enum table, and each thread has its own set.
 */
#include "app/core/validator.h"

#include <QString>

#include "app/core/ip_address.h"
#include "app/core/text_utils.h"

namespace tz {

namespace {

// The limit is inclusive: a cp_length of 256 passes and 257 is rejected.
constexpr std::size_t MAX_TARGET_LENGTH = 256;

// The size is passed explicitly because a string_view need not end in a null character. optimize()
// compiles the pattern now instead of leaving that to later matches.
QRegularExpression compile(std::string_view pattern) {
    QRegularExpression re(QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())));
    re.optimize();
    return re;
}

}  // namespace

const std::vector<EnumEntry<TargetType>>& EnumText<TargetType>::entries() {
    static const std::vector<EnumEntry<TargetType>> entries = {
        {TargetType::DOMAIN, "DOMAIN", "domain"},
        {TargetType::IPV4, "IPV4", "ipv4"},
        {TargetType::IPV6, "IPV6", "ipv6"},
        {TargetType::URL, "URL", "url"},
        {TargetType::USERNAME, "USERNAME", "username"},
        {TargetType::EMAIL, "EMAIL", "email"},
        {TargetType::UNKNOWN, "UNKNOWN", "unknown"},
    };
    return entries;
}

const QRegularExpression& domain_regex() {
    // Built on a thread's first call and reused for the rest of that thread's life, so the
    // returned reference must not be kept beyond it.
    thread_local const QRegularExpression re = compile(DOMAIN_REGEX);
    return re;
}

const QRegularExpression& email_regex() {
    thread_local const QRegularExpression re = compile(EMAIL_REGEX);
    return re;
}

const QRegularExpression& username_regex() {
    thread_local const QRegularExpression re = compile(USERNAME_REGEX);
    return re;
}

// hasMatch() also accepts a match inside a longer text. Whole-text matching comes from the ^ and $
// in the shared patterns, so a pattern without them would accept fragments.
bool regex_matches(const QRegularExpression& pattern, std::string_view text) {
    return pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).hasMatch();
}

TargetType detect_target_type(std::string_view raw_value) {
    const std::string value = strip(raw_value);
    if (value.empty()) return TargetType::UNKNOWN;
    if (starts_with(value, "http://") || starts_with(value, "https://")) return TargetType::URL;
    // Looking for "@" first spares other input the regex. Text with an "@" that is no email ends
    // as UNKNOWN, since neither the domain nor the username pattern admits that character.
    if (value.find('@') != std::string::npos && regex_matches(email_regex(), value))
        return TargetType::EMAIL;
    if (const auto ip = parse_ip(value)) return ip->is_v4() ? TargetType::IPV4 : TargetType::IPV6;
    if (regex_matches(domain_regex(), value)) return TargetType::DOMAIN;
    // The username pattern admits neither "/" nor "\".
    if (regex_matches(username_regex(), value)) return TargetType::USERNAME;
    return TargetType::UNKNOWN;
}

TargetValidation validate_target(std::string_view raw_value, std::optional<TargetType> expected_type) {
    const std::string value = strip(raw_value);
    if (value.empty()) return {false, "Target input cannot be empty.", TargetType::UNKNOWN};
    if (cp_length(value) > MAX_TARGET_LENGTH)
        return {false, "Target input exceeds maximum allowed length (256 characters).", TargetType::UNKNOWN};

    const TargetType detected = detect_target_type(value);
    if (detected == TargetType::UNKNOWN)
        return {false, "Could not determine target format for '" + value + "'.", TargetType::UNKNOWN};

    if (expected_type && *expected_type != detected) {
        // URL and DOMAIN stand in for each other, and the result is URL in both directions:
        // "example.com" checked against URL is reported as URL although it has no scheme.
        const bool url_or_domain = (*expected_type == TargetType::URL && detected == TargetType::DOMAIN) ||
                                   (*expected_type == TargetType::DOMAIN && detected == TargetType::URL);
        if (url_or_domain) return {true, "Target is valid.", TargetType::URL};
        // The detected kind is returned even on failure, so a caller can tell a mismatch from
        // input that could not be classified, which carries UNKNOWN.
        return {false,
                "Target '" + value + "' detected as " + to_value(detected) + ", but " +
                    to_value(*expected_type) + " was requested.",
                detected};
    }
    return {true, "Target is valid.", detected};
}

}  // namespace tz
