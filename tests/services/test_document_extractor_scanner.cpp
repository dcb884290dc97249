// The indicator scanner against Python's `re`: the reference table written by
// tools/extractor_differential.py holds thousands of random edge-heavy lines
// and the hand-picked ones, with the spans that `re.finditer` gives for each
// of the nine patterns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/text_utils.h"
#include "app/services/entity_scanner.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

std::string spans_text(const std::vector<TextSpan>& spans) {
    std::string out;
    for (const TextSpan& s : spans) out += "[" + std::to_string(s.begin) + "," + std::to_string(s.end) + ")";
    return out;
}

TEST(IndicatorScanner, MatchesPythonReOnTheDifferentialTable) {
    std::istringstream lines(test::read_file(test::test_fixture("extractor/differential.jsonl")));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));

    // The table was made with the scanner's own patterns and flags.
    const json header = json::parse(line);
    ASSERT_EQ(header["patterns"].size(), INDICATOR_PATTERNS.size());
    for (std::size_t i = 0; i < INDICATOR_PATTERNS.size(); ++i) {
        const PatternInfo& info = pattern_info(INDICATOR_PATTERNS[i]);
        const json& entry = header["patterns"][i];
        EXPECT_EQ(entry["name"].get<std::string>(), info.name);
        EXPECT_EQ(entry["expression"].get<std::string>(), info.expression);
        EXPECT_EQ(entry["ignore_case"].get<bool>(), info.ignore_case);
    }

    int cases = 0, mismatches = 0;
    while (std::getline(lines, line)) {
        const json row = json::parse(line);
        const std::string text = row["text"].get<std::string>();
        const std::u32string wide = to_u32(text);
        ++cases;
        for (IndicatorPattern pattern : INDICATOR_PATTERNS) {
            const std::string name(pattern_info(pattern).name);
            std::vector<TextSpan> expected;
            if (row["matches"].contains(name)) {
                for (const json& span : row["matches"][name])
                    expected.push_back({span[0].get<std::size_t>(), span[1].get<std::size_t>()});
            }
            const std::vector<TextSpan> got = find_indicator_spans(pattern, wide);
            if (got != expected && ++mismatches <= 20) {
                ADD_FAILURE() << name << " on " << text.substr(0, 300) << "\n  expected " << spans_text(expected)
                              << "\n  got      " << spans_text(got);
            }
        }
    }
    EXPECT_GT(cases, 5000);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tz
