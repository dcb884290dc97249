#pragma once
// The keyword-search sources in registry order, one instance of each.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/providers/search/base_provider.h"
#include "app/providers/search/providers.h"

namespace tz {

using SearchSourcePtr = std::shared_ptr<const BaseSearchProvider>;

class SearchProviderRegistry {
public:
    // The process-wide registry of the nine production sources, built on
    // first use (on the GUI thread, by the advanced search page) and only
    // read afterwards.
    static const std::shared_ptr<const SearchProviderRegistry>& instance();

    // The nine sources on the given service endpoints, in registry order;
    // the GitHub source reads its token from `github_token`.
    explicit SearchProviderRegistry(const SearchEndpoints& endpoints,
                                    GitHubTokenSource github_token = stored_github_token);
    // Exactly these sources, in this order (tests and tools).
    explicit SearchProviderRegistry(std::vector<SearchSourcePtr> sources);

    // Every source in registry order.
    const std::vector<SearchSourcePtr>& list_all() const { return sources_; }
    const std::vector<SearchSourcePtr>& get_all_providers() const { return sources_; }
    // The source with that identifier, or null.
    SearchSourcePtr get_provider(const std::string& provider_id) const;
    // The sources that support the scope, in registry order.
    std::vector<SearchSourcePtr> filter_by_scope(SearchScope scope) const;
    // The distinct category labels, sorted.
    std::vector<std::string> get_categories() const;

private:
    std::vector<SearchSourcePtr> sources_;
};

}  // namespace tz
