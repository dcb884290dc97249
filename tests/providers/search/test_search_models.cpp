// The query and result records, the source contract's scope answers and
// default headers, and the registry of the nine sources.
#include <gtest/gtest.h>

#include <set>

#include "app/config/constants.h"
#include "app/providers/search/search.h"

namespace tz {
namespace {

// Checks the plain data types and the registry with no server behind them: how a query becomes one
// text, what a result exports, how a source answers for scopes and how the registry finds and
// orders its sources. A query's text feeds each source's translation, and a source's scope list
// feeds the registry's filter, so the later tests build on the rules pinned by the earlier ones.
// The process-wide registry is only read here; the cases that need other scopes build their own
// sources.
TEST(SearchQuery, FullQueryTextJoinsTheTrimmedRawTextPhrasesAndSignedTerms) {
    struct Case {
        SearchQuery query;
        std::string expected;
    };
    // The parts come out in a fixed order: raw text, quoted phrases, "+" terms, "-" terms. Only
    // parts that exist are joined by a space, so the lone exclusion gives "-only" with nothing in
    // front.
    const std::vector<Case> cases = {
        {{.raw_query = " \t "}, ""},
        {{.raw_query = "  acme corp  "}, "acme corp"},
        {{.raw_query = "", .exact_phrases = {"remote code"}}, "\"remote code\""},
        {{.raw_query = "acme corp", .exact_phrases = {"remote code"}, .exclude_terms = {"test"}},
         "acme corp \"remote code\" -test"},
        // Phrases are neither trimmed nor escaped.
        {{.raw_query = "", .exact_phrases = {" say \"hi\" "}}, "\" say \"hi\" \""},
        {{.raw_query = "x",
          .exact_phrases = {"a", "b"},
          .include_terms = {"must"},
          .exclude_terms = {"not", "nor"}},
         "x \"a\" \"b\" +must -not -nor"},
        {{.raw_query = "", .exclude_terms = {"only"}}, "-only"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.query.full_query_text(), c.expected) << c.expected;
}

TEST(SearchResult, EachRecordGetsItsOwnIdentifierAndAUtcCreationTime) {
    const SearchResult first;
    const SearchResult second;
    EXPECT_NE(first.id, second.id);
    // Only the length is pinned, which is that of a hyphenated UUID.
    EXPECT_EQ(first.id.size(), 36u);
    // The source tests look for this suffix to tell a default creation time from a date taken from
    // a service's answer.
    EXPECT_TRUE(first.timestamp_utc.ends_with("+00:00")) << first.timestamp_utc;
    // The export form: all thirteen fields in record order, numbers as numbers.
    const json exported = first.to_json();
    // Iteration must follow insertion order. A key-sorted JSON object would start with
    // "confidence_rationale" and fail here.
    std::vector<std::string> keys;
    for (auto it = exported.begin(); it != exported.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "provider_id", "provider_name", "title", "result_type",
                                              "matched_keywords", "snippet", "source_url", "timestamp_utc",
                                              "confidence_score", "confidence_rationale", "raw_metadata",
                                              "status"}));
    EXPECT_TRUE(exported["confidence_score"].is_number());
}

// A source whose scope list the test picks. Its search finds nothing, so only base class behaviour
// is exercised.
class ScopedSource final : public BaseSearchProvider {
public:
    explicit ScopedSource(std::vector<SearchScope> scopes)
        : BaseSearchProvider({"scoped", "Scoped", "Test", "A test source.", std::move(scopes)}) {}
    std::vector<SearchResult> search(const SearchQuery&, const HttpClient&,
                                     const CancellationTokenPtr&) const override {
        return {};
    }
};

TEST(BaseSearchProvider, AnswersForEveryScopeWhenItListsAllElseOnlyForItsOwn) {
    const ScopedSource all({SearchScope::ALL});
    const ScopedSource some({SearchScope::EMAIL, SearchScope::DOMAIN});
    for (SearchScope scope : enum_values<SearchScope>()) {
        EXPECT_TRUE(all.is_scope_supported(scope));
        const bool listed = scope == SearchScope::EMAIL || scope == SearchScope::DOMAIN;
        EXPECT_EQ(some.is_scope_supported(scope), listed) << to_value(scope);
        // The two scope questions must agree for every scope.
        EXPECT_EQ(some.supports_scope(scope), listed);
    }
    // A new map on every call, which the caller may change.
    HttpHeaders headers = BaseSearchProvider::get_default_headers();
    // The change stays in the caller's copy; a shared map would show "changed" in the next check.
    headers.set("Accept", "changed");
    EXPECT_EQ(BaseSearchProvider::get_default_headers().get("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(BaseSearchProvider::get_default_headers().get("User-Agent"), DEFAULT_USER_AGENT);
    EXPECT_EQ(all.translate_query({.raw_query = " a ", .exclude_terms = {"b"}}), "a -b");
}

TEST(SearchProviderRegistry, HoldsTheNineSourcesInRegistryOrderOnce) {
    const auto& registry = SearchProviderRegistry::instance();
    EXPECT_EQ(registry.get(), SearchProviderRegistry::instance().get());
    std::vector<std::string> ids;
    for (const auto& source : registry->list_all()) ids.push_back(source->provider_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"github_search", "wikipedia", "hackernews", "npm_search",
                                             "pypi_search", "openpgp_search", "crtsh_search",
                                             "urlhaus_search", "pakistan_corporate"}));
    EXPECT_EQ(registry->get_provider("crtsh_search")->name, "Certificate Transparency (crt.sh)");
    // An unknown id gives null, so a caller must check before using the pointer.
    EXPECT_EQ(registry->get_provider("nope"), nullptr);
    // Every source lists ALL, so every scope keeps all nine.
    for (SearchScope scope : enum_values<SearchScope>())
        EXPECT_EQ(registry->filter_by_scope(scope).size(), 9u) << to_value(scope);
    // Nine sources give eight names because two share a category; the list is sorted and free of
    // repeats.
    EXPECT_EQ(registry->get_categories(),
              (std::vector<std::string>{"Cryptographic Identity", "Developer Community",
                                        "Network & Infrastructure", "Official Registries", "Open Knowledge",
                                        "Open Source Code", "Package Ecosystems", "Threat Intelligence"}));

    // Only two sources translate the query their own way.
    const SearchQuery query{.raw_query = " acme corp ", .exact_phrases = {"x y"}};
    // The query is all lower case, so a source that folds case in its translation still yields
    // this text. For crt.sh the wildcards go around the trimmed, joined text, outside the quotes.
    for (const auto& source : registry->list_all()) {
        const std::string expected =
            source->provider_id == "crtsh_search" ? "%acme corp \"x y\"%" : "acme corp \"x y\"";
        EXPECT_EQ(source->translate_query(query), expected) << source->provider_id;
    }

    // The shared registry can't show a source being filtered out, since its sources all list ALL.
    // This one lists EMAIL alone, so DOMAIN must leave nothing.
    const SearchProviderRegistry own({std::make_shared<ScopedSource>(std::vector{SearchScope::EMAIL})});
    EXPECT_EQ(own.filter_by_scope(SearchScope::EMAIL).size(), 1u);
    EXPECT_TRUE(own.filter_by_scope(SearchScope::DOMAIN).empty());
}

}  // namespace
}  // namespace tz
