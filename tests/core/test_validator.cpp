/*
 * Checks how a target text is classified as a domain, address, URL, e-mail or username, and how
 * validation reports on it. Detection tries its rules in a fixed order and the first match
 * decides, so many rows of the table exist to fix that order. Validation builds on it: it strips
 * the text, checks for emptiness and length, detects the type and then compares it with the type
 * the caller expected. The message is part of the result and is compared word for word.
 */
#include "app/core/validator.h"

#include <gtest/gtest.h>

namespace tz {
namespace {

// Works on bytes, so a multi-byte character counts once per repetition however long its encoding
// is. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TargetTypeText, SevenMembersAndTheIpAlias) {
    // The alias is not listed apart: it has the same value as IPV4, so an eighth entry here would
    // be a duplicate.
    const std::vector<TargetType> members = enum_values<TargetType>();
    ASSERT_EQ(members.size(), 7u);
    std::vector<std::string> values;
    for (TargetType t : members) values.push_back(to_value(t));
    EXPECT_EQ(values, (std::vector<std::string>{"domain", "ipv4", "ipv6", "url", "username", "email",
                                                "unknown"}));

    EXPECT_EQ(TargetType::IP, TargetType::IPV4);
    EXPECT_EQ(to_value(TargetType::IP), "ipv4");
    EXPECT_EQ(member_name(TargetType::IP), "IPV4");
    EXPECT_EQ(try_parse_enum<TargetType>("ipv6"), TargetType::IPV6);
    // The alias exists in code but not as text; "ipv4" is the spelling that parses.
    EXPECT_EQ(try_parse_enum<TargetType>("ip"), std::nullopt);
    EXPECT_EQ(try_parse_enum<TargetType>("DOMAIN"), std::nullopt);  // values only, case-sensitive
}

struct DetectCase {
    std::string text;
    TargetType type;
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

// Compares the text values and not the enumerators, so a failure shows readable names.
TEST_P(Detection, ClassifiesByFirstMatchingRule) {
    EXPECT_EQ(to_value(detect_target_type(GetParam().text)), to_value(GetParam().type))
        << "'" << GetParam().text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Detection,
    ::testing::Values(
        DetectCase{"", TargetType::UNKNOWN},
        DetectCase{" \t\n", TargetType::UNKNOWN},
        // URLs: exactly the lower-case prefixes.
        DetectCase{"https://shop.test/a", TargetType::URL},
        DetectCase{"http://", TargetType::URL},
        DetectCase{"  http://alice@shop.test  ", TargetType::URL},
        DetectCase{"HTTP://shop.test", TargetType::UNKNOWN},
        DetectCase{"ftp://shop.test", TargetType::UNKNOWN},
        // E-mail addresses.
        DetectCase{"alice@shop.test", TargetType::EMAIL},
        DetectCase{"first.last+tag@mail.sub.shop.test", TargetType::EMAIL},
        DetectCase{"alice@localhost", TargetType::UNKNOWN},
        DetectCase{"alice@shop.t", TargetType::UNKNOWN},
        DetectCase{"@handle", TargetType::UNKNOWN},
        // Addresses, parsed strictly.
        DetectCase{"1.2.3.4", TargetType::IPV4},
        DetectCase{"::ffff:1.2.3.4", TargetType::IPV6},
        DetectCase{"2001:db8::1", TargetType::IPV6},
        DetectCase{"fe80::1%eth0", TargetType::IPV6},
        // Not addresses; digits and dots then fall through to the username rule.
        DetectCase{"1.2.3", TargetType::USERNAME},
        DetectCase{"192.168.001.1", TargetType::USERNAME},
        DetectCase{"::1::2", TargetType::UNKNOWN},
        // Domains.
        DetectCase{"john.doe", TargetType::DOMAIN},
        DetectCase{"Sub.Shop.TEST", TargetType::DOMAIN},
        DetectCase{"xn--bcher-kva.test", TargetType::DOMAIN},
        DetectCase{"\xc2\xa0shop.test\xe3\x80\x80", TargetType::DOMAIN},  // Unicode blanks around
        DetectCase{"b\xc3\xbc" "cher.test", TargetType::UNKNOWN},
        DetectCase{"shop.test/path", TargetType::UNKNOWN},
        DetectCase{repeat("a", 64) + ".test", TargetType::UNKNOWN},
        DetectCase{repeat("a", 63) + ".test", TargetType::DOMAIN},
        // Usernames: 2 to 48 of letters, digits, "_", "-", ".".
        DetectCase{"john_doe", TargetType::USERNAME},
        DetectCase{"shop.t3st", TargetType::USERNAME},
        DetectCase{"-shop.test", TargetType::USERNAME},
        DetectCase{"a", TargetType::UNKNOWN},
        DetectCase{"ab", TargetType::USERNAME},
        DetectCase{repeat("a", 48), TargetType::USERNAME},
        DetectCase{repeat("a", 49), TargetType::UNKNOWN},
        DetectCase{"a/b", TargetType::UNKNOWN},
        DetectCase{"a\\b", TargetType::UNKNOWN},
        DetectCase{"john doe", TargetType::UNKNOWN}));

// These tests use the shared patterns directly, without the stripping and the rule order of
// detection, so surrounding text must make a pattern fail.
TEST(SharedPatterns, MatchWholeTextsWithAsciiClasses) {
    // No limit on the total length of a domain.
    std::string long_domain;
    // Ten labels of 61 characters with their dots, plus "test", make 614 characters. The limit on
    // length belongs to validate_target and not to the pattern.
    for (int i = 0; i < 10; ++i) long_domain += repeat("d", 60) + ".";
    long_domain += "test";
    EXPECT_TRUE(regex_matches(domain_regex(), long_domain));
    EXPECT_FALSE(regex_matches(domain_regex(), "shop.test extra"));
    EXPECT_FALSE(regex_matches(domain_regex(), "-shop.test"));
    EXPECT_FALSE(regex_matches(domain_regex(), "shop-.test"));

    EXPECT_TRUE(regex_matches(email_regex(), "a_b.c+d-e@x-y.shop.test"));
    // The domain part of an address obeys the same limit of 63 characters per label.
    EXPECT_FALSE(regex_matches(email_regex(), "a@" + repeat("x", 64) + ".test"));
    EXPECT_FALSE(regex_matches(email_regex(), "\xc3\xa9@shop.test"));
    EXPECT_FALSE(regex_matches(email_regex(), "x a@shop.test"));

    EXPECT_TRUE(regex_matches(username_regex(), "a.b-c_d"));
    // Four bytes would satisfy the minimum length of two, so the refusal shows that the character
    // class is limited to ASCII.
    EXPECT_FALSE(regex_matches(username_regex(), "\xc3\xa9\xc3\xa9"));  // two code points, not ASCII
}

// One call of validate_target and its whole result. An empty expected type means that the caller
// accepts whatever type is detected.
struct ValidateCase {
    std::string text;
    std::optional<TargetType> expected;
    bool is_valid;
    std::string message;
    TargetType detected;
};

class Validation : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(Validation, ReportsThroughItsMessage) {
    const ValidateCase& c = GetParam();
    const TargetValidation v = validate_target(c.text, c.expected);
    EXPECT_EQ(v.is_valid, c.is_valid);
    EXPECT_EQ(v.message, c.message);
    // The detected type is checked for failures too: a mismatch still reports what was found,
    // while empty, over-long and unrecognized input reports UNKNOWN.
    EXPECT_EQ(to_value(v.detected_type), to_value(c.detected));
}

// A domain of exactly `n` code points (198 <= n <= 260).
std::string domain_of_length(int n) {
    // The three full labels with their dots take 192 characters and ".test" takes 5, which makes
    // 197. The label of "d" fills the rest and must itself stay within 1 to 63, hence the range of
    // n. For 256 it has 59 letters.
    return repeat(repeat("a", 63) + ".", 3) + repeat("d", n - 197) + ".test";
}

// Unlike the other failure messages, this one does not repeat the input.
const std::string kTooLong = "Target input exceeds maximum allowed length (256 characters).";

// The rows follow the order of the checks. Blank input is reported as empty even when a type is
// expected, and "what?" as undetermined even when a domain was asked for. 256 accented letters
// take 512 bytes but pass the length check and fail in detection; one more letter fails on length
// before detection runs. Messages quote the stripped text, so " ::1 " appears as '::1'. Asking for
// the IP alias accepts an IPv4 address, but an IPv6 address does not satisfy a request for IPV4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(
        ValidateCase{"", std::nullopt, false, "Target input cannot be empty.", TargetType::UNKNOWN},
        ValidateCase{" \t ", TargetType::DOMAIN, false, "Target input cannot be empty.",
                     TargetType::UNKNOWN},
        ValidateCase{" shop.test ", std::nullopt, true, "Target is valid.", TargetType::DOMAIN},
        ValidateCase{"  what?  ", std::nullopt, false, "Could not determine target format for 'what?'.",
                     TargetType::UNKNOWN},
        ValidateCase{"what?", TargetType::DOMAIN, false, "Could not determine target format for 'what?'.",
                     TargetType::UNKNOWN},
        // Length counts code points of the stripped value.
        ValidateCase{domain_of_length(256), std::nullopt, true, "Target is valid.", TargetType::DOMAIN},
        ValidateCase{"   " + domain_of_length(256) + "\t\n", std::nullopt, true, "Target is valid.",
                     TargetType::DOMAIN},
        ValidateCase{domain_of_length(257), std::nullopt, false, kTooLong, TargetType::UNKNOWN},
        ValidateCase{repeat("\xc3\xa9", 256), std::nullopt, false,
                     "Could not determine target format for '" + repeat("\xc3\xa9", 256) + "'.",
                     TargetType::UNKNOWN},
        ValidateCase{repeat("\xc3\xa9", 257), std::nullopt, false, kTooLong, TargetType::UNKNOWN},
        // Expected types: URL and domain stand in for each other, reported as URL.
        ValidateCase{"shop.test", TargetType::URL, true, "Target is valid.", TargetType::URL},
        ValidateCase{"https://shop.test", TargetType::DOMAIN, true, "Target is valid.", TargetType::URL},
        ValidateCase{"https://shop.test", TargetType::URL, true, "Target is valid.", TargetType::URL},
        ValidateCase{"alice@shop.test", TargetType::DOMAIN, false,
                     "Target 'alice@shop.test' detected as email, but domain was requested.",
                     TargetType::EMAIL},
        ValidateCase{"alice@shop.test", TargetType::URL, false,
                     "Target 'alice@shop.test' detected as email, but url was requested.",
                     TargetType::EMAIL},
        ValidateCase{"1.2.3.4", TargetType::IP, true, "Target is valid.", TargetType::IPV4},
        ValidateCase{" ::1 ", TargetType::IPV4, false, "Target '::1' detected as ipv6, but ipv4 was requested.",
                     TargetType::IPV6},
        ValidateCase{"john_doe", TargetType::EMAIL, false,
                     "Target 'john_doe' detected as username, but email was requested.",
                     TargetType::USERNAME}));

}  // namespace
}  // namespace tz
