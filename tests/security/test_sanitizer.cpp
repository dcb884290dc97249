/*
 * Checks CSV guarding, HTML escaping, secret masking and truncation by comparing whole output
 * strings, so text around a changed part must survive exactly. The CSV and masking rules run as
 * tables, with each row becoming its own test. Separate tests cover null and non-text values,
 * bytes that are not UTF-8, concurrent callers and length limits.
 */
#include "app/security/sanitizer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tz {
namespace {

// One row for either table. GoogleTest appends the name to the test's name, so it must be unique
// within its table and hold only letters, digits and underscores.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

class CsvValue : public ::testing::TestWithParam<TextCase> {};

// The same text goes in once as an optional string and once as a JSON string, so both input forms
// must give the same cell.
TEST_P(CsvValue, GuardsFormulasAndStrips) {
    EXPECT_EQ(sanitize_csv_value(std::optional<std::string>(GetParam().input)), GetParam().expected);
    EXPECT_EQ(sanitize_csv_value(json(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sanitizer, CsvValue,
    ::testing::Values(
        TextCase{"formula", "=1+1", "'=1+1"},
        TextCase{"plus", "+CMD()", "'+CMD()"},
        TextCase{"at", "@SUM(A1)", "'@SUM(A1)"},
        TextCase{"percent", "%0A", "'%0A"},
        // The dangerous character after blanks still counts; the text is kept unstripped.
        TextCase{"minus_after_blanks", "  -5", "'  -5"},
        // Tab and carriage return are dangerous themselves, before any stripping.
        TextCase{"tab", "\tdata", "'\tdata"},
        TextCase{"carriage_return", "\rdata", "'\rdata"},
        // Unicode white space is stripped too (ideographic space, U+001F).
        TextCase{"unicode_blank_then_formula", "\u3000=HYPERLINK()", "'\u3000=HYPERLINK()"},
        TextCase{"unit_separator_stripped", "\x1f" "plain\x1f", "plain"},
        TextCase{"plain_is_stripped", "  hello  ", "hello"},
        TextCase{"only_blanks", "   ", ""},
        TextCase{"empty", "", ""},
        TextCase{"dash_inside", "a-b=c", "a-b=c"}),
    [](const auto& info) { return std::string(info.param.name); });

// Null gives an empty cell in both forms. Other JSON values become text first and are then
// guarded, so 42 passes unchanged. The object keeps a space after its colon and comma; a compact
// dump such as {"a":[1,2]} would fail.
TEST(Sanitizer, CsvValueOfNullAndNonTextValues) {
    EXPECT_EQ(sanitize_csv_value(std::optional<std::string>()), "");
    EXPECT_EQ(sanitize_csv_value(json(nullptr)), "");
    EXPECT_EQ(sanitize_csv_value(json(42)), "42");
    EXPECT_EQ(sanitize_csv_value(json(-5)), "'-5");  // a negative number is guarded like its text
    EXPECT_EQ(sanitize_csv_value(json(true)), "true");
    EXPECT_EQ(sanitize_csv_value(json::parse(R"({"a": [1, 2]})")), R"({"a": [1, 2]})");
}

// If the ampersand were replaced last, the entities just made would be escaped again: < would
// become &lt; and then &amp;lt;.
TEST(Sanitizer, HtmlTextEscapesAmpersandFirst) {
    EXPECT_EQ(sanitize_html_text(std::string(R"(<a href="x">Tom & 'Jerry'</a>)")),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#x27;Jerry&#x27;&lt;/a&gt;");
    // Text that already looks like an entity gets no special treatment, so escaping a value twice
    // changes it twice.
    EXPECT_EQ(sanitize_html_text(std::string("&lt;")), "&amp;lt;");
    EXPECT_EQ(sanitize_html_text(std::string("Ünïcode stays")), "Ünïcode stays");
    EXPECT_EQ(sanitize_html_text(std::nullopt), "");
}

class Redact : public ::testing::TestWithParam<TextCase> {};

TEST_P(Redact, ReplacesSecretValues) {
    EXPECT_EQ(redact_secrets(GetParam().input), GetParam().expected);
}

// Several rows sit at the length limits: an api_key value of seven characters stays and one of
// eight is masked, a bearer value of eleven stays, and a password of three stays while four are
// masked. Label, separator, blanks and opening quote come back as written, and labels match in
// either case.
INSTANTIATE_TEST_SUITE_P(
    Sanitizer, Redact,
    ::testing::Values(
        TextCase{"api_key_twelve", "api_key=abc123def456", "api_key=[REDACTED]"},
        TextCase{"api_key_seven_stays", "api_key=abc1234", "api_key=abc1234"},
        TextCase{"apikey_spaced_quoted_upper", "APIKEY : 'Secret-Value_99' end", "APIKEY : '[REDACTED]' end"},
        TextCase{"api_dash_key", "api-key:abcdefgh", "api-key:[REDACTED]"},
        TextCase{"token_double_quotes", "token: \"abcdef123456\"", "token: \"[REDACTED]\""},
        TextCase{"github_token_label", "github_token=ghp_AbCdEf123456", "github_token=[REDACTED]"},
        TextCase{"bearer_twelve", "Authorization: Bearer abc.def-ghi_j", "Authorization: Bearer [REDACTED]"},
        TextCase{"bearer_eleven_stays", "Authorization: Bearer abcdefghijk", "Authorization: Bearer abcdefghijk"},
        TextCase{"password", "password=hunter2", "password=[REDACTED]"},
        TextCase{"password_three_stays", "password=abc", "password=abc"},
        // The value stops at white space or a quote; no closing quote follows it here.
        TextCase{"password_stops_at_blank", "Password: 'p@ss word'", "Password: '[REDACTED] word'"},
        // \w covers letters of every script, \s every Unicode blank (U+3000, U+001C).
        TextCase{"unicode_letters", "apikey=ключзначение", "apikey=[REDACTED]"},
        TextCase{"unicode_blank", "token:\u3000abcdefgh1", "token:\u3000[REDACTED]"},
        TextCase{"separator_blank", "password\x1c=secret", "password\x1c=[REDACTED]"},
        TextCase{"several", "api_key=aaaaaaaaaa token=bbbbbbbbbb password=cccc",
                 "api_key=[REDACTED] token=[REDACTED] password=[REDACTED]"},
        TextCase{"no_label", "nothing secret here 1234567890", "nothing secret here 1234567890"},
        TextCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes ff and fe cannot occur in valid UTF-8. With nothing to mask, they must come back as
// they are, not as replacement characters.
TEST(Sanitizer, RedactKeepsBytesOfLinesWithoutSecrets) {
    const std::string odd = "bad \xff\xfe bytes";
    EXPECT_EQ(redact_secrets(odd), odd);
}

TEST(Sanitizer, RedactFromManyThreads) {
    const std::string line = "GET /x?api_key=abcdef123456 token=zzzzzzzzzz";
    const std::string expected = "GET /x?api_key=[REDACTED] token=[REDACTED]";
    std::vector<std::thread> threads;
    // One mismatch counter per thread. Distinct elements of a vector of int can be written at the
    // same time without a lock, which would not hold for a vector of bool.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index is captured by copy because the loop goes on changing t while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) wrong[t] += redact_secrets(line) != expected;
        });
    }
    // The counters may be read only after all eight threads are joined; by then 2400 calls have
    // been compared.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(Sanitizer, TruncateCountsCodePoints) {
    const std::string s121(121, 'x');
    // The default limit is 120 including the suffix: 121 characters become 117 plus three dots,
    // while exactly 120 stay whole.
    EXPECT_EQ(truncate_string(s121), std::string(117, 'x') + "...");
    EXPECT_EQ(truncate_string(std::string(120, 'x')), std::string(120, 'x'));
    EXPECT_EQ(truncate_string(""), "");
    // Two-byte and four-byte characters are never split.
    EXPECT_EQ(truncate_string("ééééééé", 5), "éé...");
    // The suffix is counted in code points too. The one-character ellipsis leaves 3 - 1 = 2 emoji,
    // although it takes three bytes.
    EXPECT_EQ(truncate_string("😀😀😀😀", 3, "…"), "😀😀…");
    EXPECT_EQ(truncate_string("ééé", 3), "ééé");
    // A maximum below the suffix's length still bounds the result.
    EXPECT_EQ(truncate_string("abcdef", 3), "...");
    // With a limit of 2 no text fits, and the suffix itself is cut to two dots.
    EXPECT_EQ(truncate_string("abcdef", 2), "..");
}

}  // namespace
}  // namespace tz
