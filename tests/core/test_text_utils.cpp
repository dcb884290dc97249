/*
 * Checks the helpers for UTF-8, white space, line splitting, case and plain strings against fixed
 * inputs and results. Text is held as UTF-8 bytes, mostly written as hex escapes, while the
 * cutting helpers count positions in code points. Malformed input is part of the contract:
 * decoding puts U+FFFD in place of bad bytes, whereas stripping leaves them as they are. The tests
 * share no state, so their order does not matter.
 */
#include "app/core/errors.h"
#include "app/core/text_utils.h"

#include <gtest/gtest.h>

namespace tz {
namespace {

using Lines = std::vector<std::string>;

TEST(Utf8, DecodingReplacesMalformedSequencesLikePython) {
    const struct {
        const char* bytes;
        std::u32string expected;
    } cases[] = {
        {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"a\u00e9\u20ac\U0001F600"},
        {"a\xe2\x82" "b", U"a\uFFFDb"},               // cut sequence: one replacement
        {"\xed\xa0\x80" "a", U"\uFFFD\uFFFD\uFFFDa"},  // encoded surrogate
        {"\xc0\xaf", U"\uFFFD\uFFFD"},                 // overlong form
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xf0\x9f\x98", U"\uFFFD"},                   // cut at the end
        {"\xff", U"\uFFFD"},
    };
    // The inputs are C strings, so a case with an embedded NUL would be cut short there.
    for (const auto& c : cases) EXPECT_EQ(to_u32(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(to_utf8(U"a\u00e9\U0001F600"), "a\xc3\xa9\xf0\x9f\x98\x80");
    // A surrogate and a value above U+10FFFF have no UTF-8 form; encoding writes U+FFFD (EF BF BD)
    // for each and does not fail.
    EXPECT_EQ(to_utf8(std::u32string{char32_t{0xD800}, char32_t{0x110000}}), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8, CutsCountCodePoints) {
    // Eight code points in twelve bytes: the accented letter takes two and the emoji four, so byte
    // indexing would give other cuts.
    const std::string s = "h\xc3\xa9llo \xf0\x9f\x98\x80!";  // "héllo 😀!"
    EXPECT_EQ(cp_length(s), 8u);
    EXPECT_EQ(cp_length(""), 0u);
    EXPECT_EQ(cp_left(s, 2), "h\xc3\xa9");
    EXPECT_EQ(cp_left(s, 100), s);
    // Index 6 is the emoji, which begins at byte 7.
    EXPECT_EQ(cp_mid(s, 6), "\xf0\x9f\x98\x80!");
    EXPECT_EQ(cp_mid(s, 1, 1), "\xc3\xa9");
    EXPECT_EQ(cp_mid(s, 20), "");
}

TEST(Whitespace, StripUsesUnicodeWhiteSpace) {
    const struct {
        const char* input;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {
        {"  a b \t", "a b", "a b \t", "  a b"},
        {"\xc2\xa0\xe3\x80\x80x\xe2\x80\xa8\x1f", "x", "x\xe2\x80\xa8\x1f", "\xc2\xa0\xe3\x80\x80x"},
        {"\xe2\x80\x8bx", "\xe2\x80\x8bx", "\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // U+200B is not white space
        {" \n\v\f\r ", "", "", ""},
        {"", "", "", ""},
        // Trailing ASCII blanks after a character that is not ASCII, and after a cut sequence.
        {" \xc3\xa9 \t", "\xc3\xa9", "\xc3\xa9 \t", " \xc3\xa9"},
        {"a\xe2\x80  ", "a\xe2\x80", "a\xe2\x80  ", "a\xe2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip(c.input), c.both) << c.input;
        EXPECT_EQ(lstrip(c.input), c.left) << c.input;
        EXPECT_EQ(rstrip(c.input), c.right) << c.input;
    }
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \xc2\x85\t"));
    EXPECT_FALSE(is_blank(" . "));
    for (char32_t c : {U'\t', U'\x1c', U'\x85', U'\u1680', U'\u200a', U'\u202f', U'\u205f', U'\u3000'})
        EXPECT_TRUE(is_space(c)) << static_cast<unsigned>(c);
    // These look blank or invisible but must survive stripping.
    for (char32_t c : {U'a', U'\x08', U'\u200b', U'\ufeff', U'\u180e'})
        EXPECT_FALSE(is_space(c)) << static_cast<unsigned>(c);
}

// In "a\r\n\rb\n" the pair \r\n is one line end and the next \r a second, which gives the empty
// line; the final \n closes "b" and adds no empty line after it.
TEST(SplitLines, BehavesLikeStrSplitlines) {
    const struct {
        const char* input;
        Lines expected;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n\rb\n", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\vb\fc\x1c" "d\xc2\x85" "e\xe2\x80\xa8" "f\xe2\x80\xa9g", {"a", "b", "c", "d", "e", "f", "g"}},
        {"a\x1f" "b", {"a\x1f" "b"}},  // \x1f is white space but no line end
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.input), c.expected) << c.input;
}

TEST(CaseMapping, SimpleUnicodeMapping) {
    EXPECT_EQ(to_lower("ABC \xc3\x89T\xc3\x89 \xce\xa3 \xd0\x96"), "abc \xc3\xa9t\xc3\xa9 \xcf\x83 \xd0\xb6");
    EXPECT_EQ(to_upper("abc \xc3\xa9t\xc3\xa9 \xc3\x9f"), "ABC \xc3\x89T\xc3\x89 \xc3\x9f");  // ß has no simple upper
    EXPECT_EQ(to_lower("\xf0\x90\x90\x80"), "\xf0\x90\x90\xa8");                            // U+10400 -> U+10428
    EXPECT_EQ(ascii_lower("AbC \xc3\x89"), "abc \xc3\x89");
}

TEST(Strings, SplitJoinReplace) {
    EXPECT_EQ(split("a,,b", ","), (Lines{"a", "", "b"}));
    EXPECT_EQ(split("", ","), (Lines{""}));
    EXPECT_EQ(split("a::b::", "::"), (Lines{"a", "b", ""}));
    // An empty separator is an error for split, while replace_all leaves the text unchanged for an
    // empty pattern.
    EXPECT_THROW(split("abc", ""), ValueError);
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(join({}, ","), "");
    // Inserted text is not scanned again: three letters become six, and a rescan would not end.
    EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replace_all("a.b.c", ".", ""), "abc");
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
    EXPECT_TRUE(starts_with("prefix-x", "prefix"));
    EXPECT_FALSE(ends_with("x", "xx"));
}

}  // namespace
}  // namespace tz
