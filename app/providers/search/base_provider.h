#pragma once
// The contract of a keyword-search source.
//
// What the sweep relies on from every `search`: it sends at most one request
// (through the sweep's shared client, redirects not followed) and returns
// once that request has been answered or has timed out; it returns an empty
// list, not an error, when the token is already cancelled, when the query
// text is empty, when the reply status is not 200 or when the request or the
// parsing fails; it checks the token before turning each reply item into a
// result and then stops with what it has. A source holds no mutable state, so
// one instance serves every sweep and `search` may run on several threads at
// once.
#include <string>
#include <vector>

#include "app/core/cancellation.h"
#include "app/providers/net/http_client.h"
#include "app/providers/search/models.h"

namespace tz {

// The descriptive constants of a source.
struct SearchSourceInfo {
    std::string provider_id;  // unique key; stored in findings and templates
    std::string name;         // display name
    std::string category;     // category label
    std::string description;  // one sentence for the tool tip
    std::vector<SearchScope> supported_scopes = {SearchScope::ALL};
};

class BaseSearchProvider {
public:
    virtual ~BaseSearchProvider() = default;
    BaseSearchProvider(const BaseSearchProvider&) = delete;
    BaseSearchProvider& operator=(const BaseSearchProvider&) = delete;

    const std::string provider_id;
    const std::string name;
    const std::string category;
    const std::string description;
    const std::vector<SearchScope> supported_scopes;

    // True when ALL is among the supported scopes, else whether `scope` is.
    bool is_scope_supported(SearchScope scope) const;
    // The same answer (the page's name for it).
    bool supports_scope(SearchScope scope) const { return is_scope_supported(scope); }

    // A new map on every call: User-Agent and Accept.
    static HttpHeaders get_default_headers();

    // The text this source would send for the query (full_query_text by default).
    virtual std::string translate_query(const SearchQuery& query) const;

    // The source's hits in its own order. `client` is the sweep's shared
    // client; `cancellation_token` may be null.
    virtual std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                             const CancellationTokenPtr& cancellation_token) const = 0;

protected:
    explicit BaseSearchProvider(SearchSourceInfo info);
};

}  // namespace tz
