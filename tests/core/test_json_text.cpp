#include "app/core/errors.h"
#include "app/core/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tz {
namespace {

// Expected texts are what Python's json.dumps writes for the same values.
TEST(FormatReal, MatchesShortestRoundTripRepr) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {10.0, "10.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {1.5e300, "1.5e+300"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-2.5e-7, "-2.5e-07"},
        {12345.678, "12345.678"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.text;
}

TEST(DumpJson, CompactAndIndentedForms) {
    const json value = json::parse(R"({"z": [1, 2.5, {}], "a": [], "m": {"k": null, "t": true, "f": false}})");
    const struct {
        int indent;
        const char* text;
    } cases[] = {
        {-1, R"({"z": [1, 2.5, {}], "a": [], "m": {"k": null, "t": true, "f": false}})"},
        {2, "{\n  \"z\": [\n    1,\n    2.5,\n    {}\n  ],\n  \"a\": [],\n  \"m\": {\n    \"k\": null,\n"
            "    \"t\": true,\n    \"f\": false\n  }\n}"},
        {0, "{\n\"z\": [\n1,\n2.5,\n{}\n],\n\"a\": [],\n\"m\": {\n\"k\": null,\n\"t\": true,\n\"f\": false\n}\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_json(value, c.indent), c.text) << "indent " << c.indent;
    EXPECT_EQ(dump_json(json::array()), "[]");
    EXPECT_EQ(dump_json(json::object(), 4), "{}");
    EXPECT_EQ(dump_json(json(42), 4), "42");
}

TEST(DumpJson, NumbersKeepTheirKind) {
    json v = json::array();
    v.push_back(std::numeric_limits<std::int64_t>::min());
    v.push_back(std::numeric_limits<std::uint64_t>::max());
    v.push_back(3.0);
    v.push_back(std::nan(""));
    EXPECT_EQ(dump_json(v), "[-9223372036854775808, 18446744073709551615, 3.0, NaN]");
}

TEST(DumpJson, StringEscapes) {
    const struct {
        const char* input;
        bool ensure_ascii;
        const char* text;
    } cases[] = {
        {"a\"b\\c/d", true, R"("a\"b\\c/d")"},
        {"\n\r\t\b\f", true, R"("\n\r\t\b\f")"},
        {"\x01\x1f", false, R"("\u0001\u001f")"},
        {"\x7f", true, R"("\u007f")"},
        {"\x7f", false, "\"\x7f\""},
        {"x\xc3\xa9", true, R"("x\u00e9")"},
        {"x\xc3\xa9", false, "\"x\xc3\xa9\""},
        {"\xe2\x82\xac", true, R"("\u20ac")"},
        {"\xf0\x9f\x98\x80", true, R"("\ud83d\ude00")"},
        {"\xf0\x9f\x98\x80", false, "\"\xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8 are written as U+FFFD, one per malformed sequence.
        {"a\xff" "b", true, R"("a\ufffdb")"},
        {"\xc3", false, "\"\xef\xbf\xbd\""},
        {"\xe2\x82!", true, R"("\ufffd!")"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_json(json(c.input), -1, c.ensure_ascii), c.text) << c.text;
}

TEST(DumpJson, KeysAreEscapedAndKeepInsertionOrder) {
    json v = json::object();
    v["\xc3\xa9"] = 1;
    v["b\n"] = 2;
    v["a"] = 3;
    EXPECT_EQ(dump_json(v), R"({"\u00e9": 1, "b\n": 2, "a": 3})");
    EXPECT_EQ(dump_json(v, -1, false), "{\"\xc3\xa9\": 1, \"b\\n\": 2, \"a\": 3}");
}

TEST(ParseJson, RoundTripsAndRejectsBadText) {
    const std::string text = R"({"b": [1, -2, 3.5, "\u00e9\ud83d\ude00"], "a": {"x": null}})";
    const json v = parse_json(text);
    EXPECT_EQ(v.begin().key(), "b");
    EXPECT_EQ(dump_json(v), text);
    EXPECT_EQ(v["b"][3].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80");
    for (const char* bad : {"", "{", "[1,]", "{'a': 1}", "nul", "[1] x"})
        EXPECT_THROW(parse_json(bad), ValueError) << bad;
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimit) {
    // Copying, comparing or writing a value recurses once per level, so a
    // deeply nested answer of a hostile server would exhaust the stack.
    const auto nested = [](int depth, const std::string& inner = "") {
        std::string text;
        for (int i = 0; i < depth; ++i) text += i % 2 ? "{\"k\": " : "[";
        text += inner;
        for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
        return text;
    };
    const json ok = parse_json(nested(MAX_JSON_DEPTH, "1"));
    EXPECT_EQ(dump_json(json(ok)), nested(MAX_JSON_DEPTH, "1"));
    for (const int depth : {MAX_JSON_DEPTH + 1, 200000}) {
        try {
            parse_json(nested(depth));
            ADD_FAILURE() << depth;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "JSON text nests deeper than 1000 levels");
        }
    }
    // Brackets inside strings are text, not nesting.
    const std::string brackets(5000, '[');
    EXPECT_EQ(parse_json("[\"\\\"" + brackets + "\"]")[0].get<std::string>(), "\"" + brackets);
}

}  // namespace
}  // namespace tz
