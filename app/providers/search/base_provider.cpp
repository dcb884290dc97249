/*
 * Common part of the search sources: the constructor takes over a source's descriptive constants,
 * which stay fixed afterwards, and the other methods supply its scope check, request headers and
 * default query text.
 */
#include "app/providers/search/base_provider.h"

#include <algorithm>

#include "app/config/constants.h"

namespace tz {

BaseSearchProvider::BaseSearchProvider(SearchSourceInfo info)
    : provider_id(std::move(info.provider_id)),
      name(std::move(info.name)),
      category(std::move(info.category)),
      description(std::move(info.description)),
      supported_scopes(std::move(info.supported_scopes)) {}

bool BaseSearchProvider::is_scope_supported(SearchScope scope) const {
    const auto listed = [this](SearchScope s) {
        return std::find(supported_scopes.begin(), supported_scopes.end(), s) != supported_scopes.end();
    };
    // ALL works as a wildcard only on the source's side: {ALL, EMAIL} accepts DOMAIN too, while
    // {EMAIL} alone refuses ALL.
    return listed(SearchScope::ALL) || listed(scope);
}

HttpHeaders BaseSearchProvider::get_default_headers() {
    return HttpHeaders{{"User-Agent", DEFAULT_USER_AGENT}, {"Accept", "application/json, text/plain, */*"}};
}

std::string BaseSearchProvider::translate_query(const SearchQuery& query) const {
    return query.full_query_text();
}

}  // namespace tz
