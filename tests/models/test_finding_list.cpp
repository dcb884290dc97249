// The shared list of findings: records as given, or stored rows packed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/models/finding_list.h"

namespace tz {
namespace {

// Checks that a list of findings gives the same answers whether it holds full records or packed
// rows. A helper makes rows of stored texts that differ only in id, summary and raw payload; the
// tests pass them to a builder with a confidence and a verification status, then read the finished
// list back by row and column. Further tests cover a row of over three megabytes among small ones,
// and the parsing of a stored payload.
FindingList::StoredTexts row_texts(const std::string& id, const std::string& summary, std::string_view raw) {
    // Columns not assigned below, such as SOURCE_URL, keep their initial value, which the list
    // reports as absent.
    FindingList::StoredTexts texts{};
    texts[FindingList::ID] = id;
    texts[FindingList::CASE_ID] = "case";
    texts[FindingList::TARGET_VALUE] = "shop.test";
    texts[FindingList::CATEGORY] = "DNS Infrastructure";
    texts[FindingList::TITLE] = "A Record";
    texts[FindingList::SUMMARY_VALUE] = summary;
    texts[FindingList::RAW_DATA] = raw;
    texts[FindingList::PROVIDER] = "DNS Resolver";
    texts[FindingList::TIMESTAMP_UTC] = "2026-01-02T03:04:05+00:00";
    texts[FindingList::LIMITATIONS] = "";
    return texts;
}

// The views a table reads agree with the records, whichever way the list
// holds them; a null text is told from an empty one.
TEST(FindingList, RecordsAndPackedRowsReadAlike) {
    const std::string raw = "{\"ttl\": 300}";
    FindingList::Builder builder;
    builder.add(row_texts("f1", "192.0.2.1", raw), ConfidenceLevel::MEDIUM, VerificationStatus::OBSERVED);
    builder.add(row_texts("f2", "", ""), ConfidenceLevel::HIGH, VerificationStatus::VERIFIED);
    const FindingList packed = builder.finish();
    EXPECT_EQ(builder.size(), 0u) << "the builder starts again";
    // The result of to_vector() converts implicitly to a list, which then holds records instead of
    // packed rows.
    const FindingList records = packed.to_vector();
    ASSERT_TRUE(records.holds_records());
    ASSERT_FALSE(packed.holds_records());

    for (const FindingList* list : {&packed, &records}) {
        SCOPED_TRACE(list->holds_records() ? "records" : "packed");
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ(list->text(0, FindingList::SUMMARY_VALUE), "192.0.2.1");
        EXPECT_EQ(list->text(1, FindingList::ID), "f2");
        EXPECT_EQ(list->confidence(0), ConfidenceLevel::MEDIUM);
        EXPECT_FALSE(list->has(0, FindingList::SOURCE_URL));
        EXPECT_TRUE(list->has(0, FindingList::LIMITATIONS));
        EXPECT_EQ(list->text(0, FindingList::LIMITATIONS), "");
        const Finding first = list->front();
        EXPECT_EQ(first.raw_data, json({{"ttl", 300}}));
        EXPECT_EQ(first.context_data(), json({{"ttl", 300}}));
        EXPECT_EQ(first.key_name(), "A Record");
        EXPECT_EQ(first.value(), json("192.0.2.1"));
        EXPECT_EQ(first.verification_status, VerificationStatus::OBSERVED);
        EXPECT_EQ(first.limitations, std::optional<std::string>(""));
        EXPECT_EQ(first.source_url, std::nullopt);
        // Row f2 was stored with an empty payload: raw_data falls back to an empty object, while
        // context_data() has no value at all.
        EXPECT_EQ(list->back().raw_data, json::object());
        EXPECT_EQ(list->back().context_data(), std::nullopt);
        std::vector<std::string> ids;
        for (const Finding& f : *list) ids.push_back(f.id);
        EXPECT_EQ(ids, (std::vector<std::string>{"f1", "f2"}));
        EXPECT_EQ(list->at(1).id, "f2");
        EXPECT_THROW(list->at(2), std::out_of_range);
    }
    EXPECT_EQ(packed.to_vector(), records.to_vector());
}

// Rows larger than a block, between small ones, keep every byte; a copy of
// the list shares it.
TEST(FindingList, LargeRowsGetBlocksOfTheirOwn) {
    const std::string big(3 * 1024 * 1024 + 17, 'x');
    FindingList::Builder builder;
    for (int i = 0; i < 2000; ++i) {
        // Lengths cycle from 0 to 299, so row 699 gets 99 bytes and row 701 gets 101, on either
        // side of the 3,145,745 bytes of row 700.
        const std::string summary = i == 700 ? big : std::string(static_cast<std::size_t>(i % 300), 'a');
        builder.add(row_texts("f" + std::to_string(i), summary, ""), ConfidenceLevel::HIGH,
                    VerificationStatus::VERIFIED);
    }
    const FindingList list = builder.finish();
    const FindingList copy = list;
    EXPECT_EQ(list.use_count(), 2);
    ASSERT_EQ(copy.size(), 2000u);
    // The summary string added for this row was local to the loop, so the list must hold its own
    // bytes by now.
    EXPECT_EQ(copy.text(700, FindingList::SUMMARY_VALUE), big);
    for (std::size_t i : {0u, 1u, 699u, 701u, 1999u}) {
        EXPECT_EQ(copy.text(i, FindingList::SUMMARY_VALUE).size(), i % 300) << i;
        EXPECT_EQ(copy.text(i, FindingList::ID), "f" + std::to_string(i));
    }
}

TEST(FindingList, StoredPayloadIsAMapOrEmpty) {
    EXPECT_EQ(stored_raw_data("{\"a\": [1]}"), json({{"a", {1}}}));
    // The first, second and last texts do not parse; the array and the string parse but are not
    // objects. Each gives an empty object, not an exception.
    for (const char* text : {"", "not json", "[1, 2]", "\"text\"", "{\"open\": "}) {
        EXPECT_EQ(stored_raw_data(text), json::object()) << text;
    }
}

}  // namespace
}  // namespace tz
