// parse_json reads the program's own texts with a quick reader and hands
// everything else to nlohmann's parser; either way the value (types included)
// and the error message must be exactly the full parser's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/core/errors.h"
#include "app/core/json_text.h"
#include "tests/support/json_identical.h"

namespace tz {
namespace {

using test::identical;

// What parse_json gives for the text: its value, or the kind and message of
// its error.
struct Outcome {
    json value;
    std::string error;
};

template <typename Parse>
Outcome outcome_of(Parse parse) {
    try {
        return {parse(), ""};
    } catch (const ValueError& e) {
        return {nullptr, std::string("ValueError: ") + e.what()};
    } catch (const json::exception& e) {
        return {nullptr, std::string("json::exception: ") + e.what()};
    }
}

void expect_same_as_full_parser(const std::string& text) {
    SCOPED_TRACE(testing::Message() << "text: " << text);
    // The full parser as parse_json reports it: syntax errors become
    // ValueError, without the part that quotes the input.
    const Outcome expected = outcome_of([&] {
        try {
            return json::parse(text.begin(), text.end());
        } catch (const json::parse_error& e) {
            const std::string message = e.what();
            throw ValueError(message.substr(0, message.find("; last read: ")));
        }
    });
    const Outcome got = outcome_of([&] { return parse_json(text); });
    EXPECT_EQ(got.error, expected.error);
    EXPECT_TRUE(identical(got.value, expected.value))
        << dump_json(got.value) << " vs " << dump_json(expected.value);
}

TEST(ParseJson, AgreesWithFullParser) {
    const std::string cases[] = {
        // Shapes the program writes, and whitespace around them.
        "{}",
        "[]",
        " { } ",
        "\n\r\t[ ]\n",
        R"({"record_type": "A", "ttl": 300, "address": "192.0.2.1"})",
        R"({"a": {"b": [1, 2.5, "x", true, false, null, {}, []]}, "c": []})",
        R"( {"a" : [ 1 , 2 ] } )",
        "\"top\"",
        "true",
        "null",
        "7",
        // Brackets, commas and escaped quotes inside strings (the size hint
        // must not be fooled; the value must not change).
        R"({"a,]}": "x\",}", "b": [1, {"c": 2}, 3], "d": "\\"})",
        // Duplicate keys: first place, last value.
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": {"x": 1}, "a": [2]})",
        // Integers: unsigned unless negative; past 18 digits the full parser.
        "0",
        "-0",
        "123456789012345678",
        "-123456789012345678",
        "1234567890123456789",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        // Reals.
        "1.5",
        "-0.0",
        "0.1",
        "1e2",
        "1E+2",
        "1e-2",
        "3.141592653589793",
        "1.7976931348623157e308",
        "2.5e-308",
        "4.9e-324",
        "1e-400",
        "1e400",
        "-1e400",
        "123456789012345678901234567890",
        // Strings: escapes, surrogates, raw UTF-8 and its malformed forms.
        R"("\"\\\/\b\f\n\r\t")",
        R"("\u00e9\u00E9")",
        R"("\ud83d\ude00")",
        R"("\ude00")",
        R"("\ud83d")",
        R"("\ud83dx")",
        R"("\ud83d\u0041")",
        R"("\u0000")",
        R"("\u12")",
        R"("\x")",
        "\"\xc3\xa9\"",
        "\"\xf0\x9f\x98\x80\"",
        "\"\xe2\x82\xac\"",
        "\"\x7f\"",
        "\"\xc0\x80\"",
        "\"\xc1\xbf\"",
        "\"\xed\xa0\x80\"",
        "\"\xe0\x80\x80\"",
        "\"\xf0\x80\x80\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\"",
        "\"\xe2\x82\"",
        "\"\x80\"",
        "\"\x01\"",
        "\"a\tb\"",
        "\"open",
        // Bad or unusual syntax.
        "",
        " ",
        "{",
        "[",
        "[1,]",
        "[,1]",
        R"({"a": 1,})",
        R"({"a" 1})",
        R"({a: 1})",
        "{'a': 1}",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "tru",
        "nul",
        "truex",
        "[1] x",
        "[1]]",
        "{}{}",
        "\xef\xbb\xbf{}",
        "NaN",
        "Infinity",
        std::string("{}\0x", 4),
        std::string("[\0]", 3),
        // Nesting past the quick reader's depth, and containers past the size hint.
        std::string(100, '[') + std::string(100, ']'),
        std::string(100, '[') + std::string(99, ']'),
    };
    for (const auto& text : cases) expect_same_as_full_parser(text);

    std::string wide = "{", list = "[";
    for (int i = 0; i < 200; ++i) {
        wide += (i ? ", \"k" : "\"k") + std::to_string(i % 150) + "\": " + std::to_string(i);
        list += (i ? ", " : "") + std::to_string(i);
    }
    expect_same_as_full_parser(wide + "}");
    expect_same_as_full_parser(list + "]");
}

}  // namespace
}  // namespace tz
