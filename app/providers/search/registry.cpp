/*
 * Holds a fixed list of keyword-search sources and answers lookups on it by identifier, scope or
 * category. The list is set in a constructor and no method here changes it, so every lookup is a
 * plain pass over the same vector in the order it was built. Results share ownership of the
 * sources through their pointers instead of copying them.
 */
#include "app/providers/search/registry.h"

#include <algorithm>

namespace tz {

const std::shared_ptr<const SearchProviderRegistry>& SearchProviderRegistry::instance() {
    // A function-local static is initialised once even when several threads arrive together; later
    // calls return the same pointer.
    static const std::shared_ptr<const SearchProviderRegistry> registry =
        std::make_shared<const SearchProviderRegistry>(SearchEndpoints{});
    return registry;
}

SearchProviderRegistry::SearchProviderRegistry(const SearchEndpoints& endpoints,
                                               GitHubTokenSource github_token)
    : sources_{std::make_shared<GitHubSearchProvider>(endpoints, std::move(github_token)),
               std::make_shared<WikipediaSearchProvider>(endpoints),
               std::make_shared<HackerNewsSearchProvider>(endpoints),
               std::make_shared<NpmSearchProvider>(endpoints),
               std::make_shared<PyPISearchProvider>(endpoints),
               std::make_shared<OpenPGPSearchProvider>(endpoints),
               std::make_shared<CrtshSearchProvider>(endpoints),
               std::make_shared<ThreatIndicatorProvider>(endpoints),
               std::make_shared<PakistanCorporateProvider>(endpoints)} {}

SearchProviderRegistry::SearchProviderRegistry(std::vector<SearchSourcePtr> sources)
    : sources_(std::move(sources)) {}

SearchSourcePtr SearchProviderRegistry::get_provider(const std::string& provider_id) const {
    // The first match wins if two sources share an identifier. Each pointer is dereferenced
    // unchecked, so the list must hold no nulls.
    const auto it = std::find_if(sources_.begin(), sources_.end(),
                                 [&](const SearchSourcePtr& s) { return s->provider_id == provider_id; });
    return it == sources_.end() ? nullptr : *it;
}

std::vector<SearchSourcePtr> SearchProviderRegistry::filter_by_scope(SearchScope scope) const {
    std::vector<SearchSourcePtr> out;
    std::copy_if(sources_.begin(), sources_.end(), std::back_inserter(out),
                 [scope](const SearchSourcePtr& s) { return s->is_scope_supported(scope); });
    return out;
}

std::vector<std::string> SearchProviderRegistry::get_categories() const {
    std::vector<std::string> categories;
    for (const auto& s : sources_) categories.push_back(s->category);
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(categories.begin(), categories.end());
    categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
    return categories;
}

}  // namespace tz
