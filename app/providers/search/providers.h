#pragma once
// The nine keyword-search sources: eight ask a public web service over HTTPS
// through the sweep's shared client (one request each, redirects not
// followed), the ninth searches the offline corporate table.
//
// Query text that a source puts into a URL path segment or a query value is
// percent-encoded (only ASCII letters, digits, "-", ".", "_" and "~" stay as
// they are), so "+", "&", "=", "%" and "/" arrive as themselves and add no
// segment, key or fragment; a query that would be the path segment "." or
// ".." is refused with no request. The GitHub token travels only in the
// Authorization header of the GitHub source's own requests; nothing logs it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/search/base_provider.h"

namespace tz {

// Base URLs (scheme, host, optional port) of the services the sources ask
// and link to. Production uses the defaults; tests pass loopback fixtures.
struct SearchEndpoints {
    std::string github_api = "https://api.github.com";
    std::string wikipedia = "https://en.wikipedia.org";            // action API and page links
    std::string hackernews_api = "https://hn.algolia.com";         // search API
    std::string hackernews_site = "https://news.ycombinator.com";  // item links
    std::string npm_registry = "https://registry.npmjs.org";
    std::string npm_site = "https://www.npmjs.com";
    std::string pypi = "https://pypi.org";
    std::string openpgp = "https://keys.openpgp.org";
    std::string crtsh = "https://crt.sh";
    std::string urlhaus_api = "https://urlhaus-api.abuse.ch";
    std::string urlhaus_site = "https://urlhaus.abuse.ch";
    // The link of a corporate row that has none of its own.
    std::string secp_portal = "https://eservices.secp.gov.pk/eServices/";
};

// The stored GitHub token, read at request time; nothing (or an empty text)
// when none is stored.
using GitHubTokenSource = std::function<std::optional<std::string>()>;
// SettingsManager's get_github_token.
std::optional<std::string> stored_github_token();

class GitHubSearchProvider final : public BaseSearchProvider {
public:
    explicit GitHubSearchProvider(const SearchEndpoints& endpoints = {},
                                  GitHubTokenSource token = stored_github_token);
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string api_;
    GitHubTokenSource token_;
};

class WikipediaSearchProvider final : public BaseSearchProvider {
public:
    explicit WikipediaSearchProvider(const SearchEndpoints& endpoints = {});
    std::string translate_query(const SearchQuery& query) const override;
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string base_;
};

class HackerNewsSearchProvider final : public BaseSearchProvider {
public:
    explicit HackerNewsSearchProvider(const SearchEndpoints& endpoints = {});
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string api_;
    std::string site_;
};

class NpmSearchProvider final : public BaseSearchProvider {
public:
    explicit NpmSearchProvider(const SearchEndpoints& endpoints = {});
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string registry_;
    std::string site_;
};

class PyPISearchProvider final : public BaseSearchProvider {
public:
    explicit PyPISearchProvider(const SearchEndpoints& endpoints = {});
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string base_;
};

class OpenPGPSearchProvider final : public BaseSearchProvider {
public:
    explicit OpenPGPSearchProvider(const SearchEndpoints& endpoints = {});
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string base_;
};

class CrtshSearchProvider final : public BaseSearchProvider {
public:
    explicit CrtshSearchProvider(const SearchEndpoints& endpoints = {});
    // The trimmed full query text between two "%".
    std::string translate_query(const SearchQuery& query) const override;
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string base_;
    std::string host_;  // shown in the display name and the failure log line
};

class ThreatIndicatorProvider final : public BaseSearchProvider {
public:
    explicit ThreatIndicatorProvider(const SearchEndpoints& endpoints = {});
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string api_;
    std::string site_;
};

// Searches PAKISTAN_CORPORATE_REGISTRY; sends nothing.
class PakistanCorporateProvider final : public BaseSearchProvider {
public:
    explicit PakistanCorporateProvider(const SearchEndpoints& endpoints = {});
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient& client,
                                     const CancellationTokenPtr& cancellation_token) const override;

private:
    std::string portal_;
};

}  // namespace tz
