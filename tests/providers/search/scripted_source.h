#pragma once
// A keyword source without network: it returns the results it was given
// (stamped with its own id and name), optionally after running a hook or
// throwing, and counts its calls.
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/providers/search/base_provider.h"

namespace tz::test {

// A result with a title and a link (other fields keep their defaults).
inline SearchResult scripted_result(std::string title, std::string link, std::string snippet = "") {
    SearchResult r;
    r.title = std::move(title);
    r.source_url = std::move(link);
    r.snippet = std::move(snippet);
    return r;
}

class ScriptedSource final : public BaseSearchProvider {
public:
    using Hook = std::function<void(const SearchQuery&, const HttpClient&, const CancellationTokenPtr&)>;

    ScriptedSource(std::string id, std::string name, std::vector<SearchResult> results,
                   std::string category = "Test", Hook hook = {},
                   std::vector<SearchScope> scopes = {SearchScope::ALL})
        : BaseSearchProvider({std::move(id), std::move(name), std::move(category), "A scripted test source.",
                              std::move(scopes)}),
          results_(std::move(results)),
          hook_(std::move(hook)) {}

    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& token) const override {
        ++calls;
        if (hook_) hook_(query, client, token);
        std::vector<SearchResult> out = results_;
        for (auto& r : out) {
            r.id = new_uuid4();
            r.provider_id = provider_id;
            r.provider_name = name;
            r.matched_keywords = {query.full_query_text()};
        }
        return out;
    }

    mutable std::atomic<int> calls{0};

private:
    std::vector<SearchResult> results_;
    Hook hook_;
};

}  // namespace tz::test
