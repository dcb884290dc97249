#pragma once
// The nine indicator patterns of the document extractor and a scanner that
// finds their matches in time linear in the text.
//
// Each pattern is given by its regular expression below, read the way
// Python's `re` reads a str pattern: `\b` is a Unicode word boundary (a word
// character is a letter, a number or "_"), `\d` a Unicode decimal digit, `\s`
// Unicode white space, and a pattern that ignores case lets a letter of a
// class or literal match every character that case-folds onto it (which puts
// U+0130, U+0131, U+017F and U+212A beside the ASCII letters). Matches of one
// pattern are the leftmost ones, taken left to right without overlap, each
// the text the expression's backtracking order picks first.
//
// The scanner does not run the expressions: each pattern has a matcher of its
// own that decides the same spans without backtracking, so a long dotted run
// or a long run of local-part characters costs time in proportion to its
// length. tests/fixtures/extractor/differential.jsonl (written by
// tools/extractor_differential.py with Python's `re`) holds the reference
// answers that the tests hold the matchers to.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tz {

inline constexpr std::string_view REGEX_URL = R"(https?://[A-Za-z0-9.-]+(?::\d+)?(?:/[^\s\"'<>]*)?)";
inline constexpr std::string_view REGEX_EMAIL = R"(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)";
inline constexpr std::string_view REGEX_IPV4 =
    R"(\b(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b)";
inline constexpr std::string_view REGEX_DOMAIN =
    R"(\b(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\.)+(?:com|org|net|edu|gov|mil|io|ai|pk|co|uk|de|nl|ru|cn|in|xyz|info|biz|me|online|tech|site|security)\b)";
inline constexpr std::string_view REGEX_CVE = R"(\bCVE-(?:1999|20[0-9]{2})-\d{4,7}\b)";
inline constexpr std::string_view REGEX_ASN = R"(\bAS\d{1,10}\b)";
inline constexpr std::string_view REGEX_SHA256 = R"(\b[a-fA-F0-9]{64}\b)";
inline constexpr std::string_view REGEX_SHA1 = R"(\b[a-fA-F0-9]{40}\b)";
inline constexpr std::string_view REGEX_MD5 = R"(\b[a-fA-F0-9]{32}\b)";

// In the order in which the extractor applies them to a line.
enum class IndicatorPattern { URL, EMAIL, IPV4, DOMAIN, CVE, ASN, SHA256, SHA1, MD5 };

inline constexpr std::array<IndicatorPattern, 9> INDICATOR_PATTERNS{
    IndicatorPattern::URL,    IndicatorPattern::EMAIL,  IndicatorPattern::IPV4,
    IndicatorPattern::DOMAIN, IndicatorPattern::CVE,    IndicatorPattern::ASN,
    IndicatorPattern::SHA256, IndicatorPattern::SHA1,   IndicatorPattern::MD5,
};

struct PatternInfo {
    std::string_view name;         // "url", "email", ... (the extracted entity type value)
    std::string_view expression;   // REGEX_URL, ...
    bool ignore_case = false;
};
const PatternInfo& pattern_info(IndicatorPattern pattern);

// A match as code-point offsets into the scanned text: [begin, end).
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Runs the matchers over one text at a time, reusing its buffers.
class IndicatorScanner {
public:
    using MatchSink = std::function<void(IndicatorPattern pattern, TextSpan span)>;

    // Hands every match to `on_match`: pattern by pattern in the order of
    // INDICATOR_PATTERNS, each pattern's matches left to right.
    void scan(std::u32string_view text, const MatchSink& on_match);
    // The same for one pattern.
    void scan(std::u32string_view text, IndicatorPattern pattern, const MatchSink& on_match);

private:
    void prepare(std::u32string_view text);

    std::vector<std::uint8_t> classes_;   // per character: the classes the patterns test
    std::vector<std::uint32_t> starts_;   // positions where a run of word characters starts
};

// Every match of `pattern` in `text`, leftmost first, without overlap.
std::vector<TextSpan> find_indicator_spans(IndicatorPattern pattern, std::u32string_view text);

// The matched texts of `pattern` in the UTF-8 `text`, in order.
std::vector<std::string> find_indicators(IndicatorPattern pattern, std::string_view text);

}  // namespace tz
