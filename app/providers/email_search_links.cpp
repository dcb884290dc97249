/*
 * Builds web-search URLs for one e-mail address as plain strings. Both public functions encode and
 * quote the address first, then share one builder that pastes the text into every engine's URL
 * unchanged, so whatever is passed to it must already be encoded.
 */
#include "app/providers/email_search_links.h"

#include "app/providers/net/url_encoding.h"

namespace tz {

namespace {

constexpr char GOOGLE[] = "https://www.google.com";
constexpr char DUCKDUCKGO[] = "https://duckduckgo.com";
constexpr char BING[] = "https://www.bing.com";
constexpr char GITHUB[] = "https://github.com";
constexpr char PASTEBIN_HOST[] = "pastebin.com";
constexpr char WAYBACK[] = "https://web.archive.org";

// The four query engines and the Pastebin search for the encoded query `q`.
std::vector<SearchLink> query_links(const std::string& q, const char* github_name, const char* pastebin_name) {
    const std::string d = DUCKDUCKGO;
    return {
        {"Google Search", std::string(GOOGLE) + "/search?q=" + q},
        {"DuckDuckGo", d + "/?q=" + q},
        {"Bing Search", std::string(BING) + "/search?q=" + q},
        {github_name, std::string(GITHUB) + "/search?q=" + q + "&type=code"},
        {pastebin_name, d + "/?q=site:" + PASTEBIN_HOST + "+" + q},
    };
}

}  // namespace

std::vector<SearchLink> exact_match_search_links(std::string_view address, std::string_view domain) {
    std::vector<SearchLink> links = query_links(percent_encode("\"" + std::string(address) + "\"", "/"),
                                                "GitHub Code Search", "Pastebin Mentions");
    links.push_back({"Wayback Machine", std::string(WAYBACK) + "/web/*/" + percent_encode(domain)});
    return links;
}

std::vector<SearchLink> footprint_launcher_links(std::string_view address) {
    // The quotes are added here already encoded, and a "/" in the address becomes %2F, unlike in
    // the exact-match links.
    return query_links("%22" + percent_encode(address) + "%22", "GitHub Code", "Pastebin Dork");
}

}  // namespace tz
