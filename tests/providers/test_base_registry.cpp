// The provider contract helpers and the static source catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/pakistan_registry.h"

namespace tz {
namespace {

// Checks the helpers that providers share (list summary, rounding, run timer, failed result,
// cancellation check) and then the fixed source catalogue with its corporate table. The catalogue
// tests read the same data in three ways: the whole list, a lookup by identifier and the national
// subset. The expected identifier lists are exact and ordered, so adding, dropping or moving a
// source means changing them here too. The corporate table is tied to the catalogue through the
// regulator's portal address.
TEST(ProviderHelpers, SummaryShowsFirstItemsThenCountOfTheRest) {
    struct Case {
        std::vector<std::string> items;
        std::size_t limit;
        std::string expected;
    };
    // Seven items with limit 5 leave 7 - 5 = 2 for the suffix, while three items with limit 3 get
    // none. With limit 0 the joined part is empty, yet the suffix keeps its leading space.
    const std::vector<Case> cases = {
        {{}, 5, ""},
        {{"a"}, 5, "a"},
        {{"a", "b", "c"}, 3, "a, b, c"},
        {{"a", "b", "c", "d", "e", "f", "g"}, 5, "a, b, c, d, e (+2 more)"},
        {{"a", "b"}, 0, " (+2 more)"},
    };
    for (const auto& c : cases) EXPECT_EQ(summarize_items(c.items, c.limit), c.expected) << c.expected;
}

TEST(ProviderHelpers, SecondsRoundToTwoDecimals) {
    EXPECT_DOUBLE_EQ(round_seconds(1.234), 1.23);
    EXPECT_DOUBLE_EQ(round_seconds(1.236), 1.24);
    EXPECT_DOUBLE_EQ(round_seconds(0.0), 0.0);
    // 0.125 is exact in binary, so this is a true tie; rounding half away from zero would give
    // 0.13.
    EXPECT_DOUBLE_EQ(round_seconds(0.125), 0.12);  // exact tie goes to even
}

TEST(ProviderHelpers, RunTimerCountsFromItsConstruction) {
    const RunTimer timer;
    // sleep_for blocks for at least the given time, so only a lower bound is checked; a busy
    // machine may sleep longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_GE(timer.elapsed(), 0.25);
    const ProviderResult failed = make_failed_result("dns_explorer", "example.com", "boom", timer);
    EXPECT_GE(failed.execution_time_seconds, 0.25);
}

TEST(ProviderHelpers, FailedResultCarriesMessageAndNothingElse) {
    const RunTimer timer;
    const ProviderResult failed = make_failed_result("dns_explorer", "example.com", "boom", timer);
    EXPECT_EQ(failed.provider_id, "dns_explorer");
    EXPECT_EQ(failed.target, "example.com");
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.findings.empty());
    EXPECT_TRUE(failed.relationships.empty());
    EXPECT_EQ(failed.error_message, "boom");
    // An absent message stays absent and does not turn into an empty string.
    EXPECT_FALSE(make_failed_result("x", "t", std::nullopt, timer).error_message.has_value());
}

TEST(ProviderHelpers, CheckCancellationRaisesOnlyForACancelledToken) {
    // A null token means that the run cannot be cancelled, so it passes like a live one.
    EXPECT_NO_THROW(BaseProvider::check_cancellation(nullptr));
    auto token = std::make_shared<CancellationToken>();
    EXPECT_NO_THROW(BaseProvider::check_cancellation(token));
    token->cancel();
    try {
        BaseProvider::check_cancellation(token);
        // Reached only when nothing was thrown; without it a missing exception would pass
        // unnoticed.
        FAIL() << "no exception";
    } catch (const OperationCancelledError& e) {
        EXPECT_STREQ(e.what(), "Investigation task was cancelled by user.");
    }
}

TEST(SourceRegistry, CatalogueHoldsSevenSourcesInOrder) {
    std::vector<std::string> ids;
    for (const auto& source : SourceRegistry::get_all_sources()) {
        ids.push_back(source.id);
        EXPECT_FALSE(source.requires_auth);
        EXPECT_FALSE(source.requires_api_key);
        EXPECT_EQ(source.status, "Operational");
        EXPECT_EQ(source.last_verified, "2026-10-12");
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(source.official_url.rfind("https://", 0), 0u) << source.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"pknic_cctld", "secp_public_registry", "pta_regulatory",
                                             "apnic_pk_allocations", "sbp_regulated_entities",
                                             "icann_rdap_bootstrap", "crtsh_transparency"}));
    // Equal addresses show that callers get a reference to one shared list and not a fresh copy.
    EXPECT_EQ(&SourceRegistry::get_all_sources(), &SourceRegistry::get_all_sources());
}

TEST(SourceRegistry, LooksUpByIdentifier) {
    const auto crtsh = SourceRegistry::get_source_by_id("crtsh_transparency");
    ASSERT_TRUE(crtsh.has_value());
    EXPECT_EQ(crtsh->name, "Sectigo crt.sh Certificate Transparency");
    EXPECT_EQ(crtsh->category, SourceCategory::CERTIFICATE);
    EXPECT_FALSE(SourceRegistry::get_source_by_id("no_such_source").has_value());
    EXPECT_TRUE(SourceRegistry::get_source_by_id("icann_rdap_bootstrap")->official_url.ends_with("/rdap/dns.json"));
    EXPECT_TRUE(SourceRegistry::get_source_by_id("secp_public_registry")->official_url.ends_with("/eServices/"));
}

TEST(SourceRegistry, NationalSourcesLeaveOutTheRegionalRegistry) {
    std::vector<std::string> ids;
    for (const auto& source : SourceRegistry::get_pakistan_sources()) ids.push_back(source.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"pknic_cctld", "secp_public_registry", "pta_regulatory",
                                             "sbp_regulated_entities"}));
}

TEST(SourceRegistry, CorporateTableHasFiveRecordsOnTheRegulatorPortal) {
    ASSERT_EQ(PAKISTAN_CORPORATE_REGISTRY.size(), 5u);
    const auto& sys = PAKISTAN_CORPORATE_REGISTRY.at("CUIN-0000042");
    EXPECT_EQ(sys.name, "Systems Limited");
    EXPECT_EQ(sys.symbol, "SYS");
    EXPECT_EQ(sys.sector, "Information Technology");
    EXPECT_EQ(sys.registration_date, "1977-01-01T00:00:00Z");
    // Every record must repeat the portal address of this catalogue entry, so the two tables have
    // to change together.
    const auto secp = SourceRegistry::get_source_by_id("secp_public_registry");
    for (const auto& [key, record] : PAKISTAN_CORPORATE_REGISTRY) {
        EXPECT_EQ(record.portal_url, secp->official_url) << key;
        EXPECT_EQ(record.status, "Active") << key;
    }
}

}  // namespace
}  // namespace tz
