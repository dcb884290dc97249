/*
 * Builds ready-made web search links for an e-mail address, without sending any request. Both
 * public functions encode the address as a quoted phrase and pass it to query_links, which inserts
 * it unchanged into each address.
 */
#include "app/ui/widgets/email_search_links.h"

#include "app/providers/net/url_encoding.h"

namespace tz {

namespace {

constexpr char GOOGLE[] = "https://www.google.com";
constexpr char DUCKDUCKGO[] = "https://duckduckgo.com";
constexpr char BING[] = "https://www.bing.com";
constexpr char GITHUB[] = "https://github.com";
constexpr char PASTEBIN_HOST[] = "pastebin.com";
constexpr char WAYBACK[] = "https://web.archive.org";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The four query engines and the Pastebin search for the encoded query `q`.
std::vector<SearchLink> query_links(const std::string& q, const char* github_name, const char* pastebin_name) {
    // Copied into strings because two char pointers cannot be joined with +.
    const std::string g = GOOGLE, d = DUCKDUCKGO, b = BING, h = GITHUB;
    return {
        {QStringLiteral("Google Search"), qs(g + "/search?q=" + q)},
        {QStringLiteral("DuckDuckGo"), qs(d + "/?q=" + q)},
        {QStringLiteral("Bing Search"), qs(b + "/search?q=" + q)},
        {QString::fromUtf8(github_name), qs(h + "/search?q=" + q + "&type=code")},
        {QString::fromUtf8(pastebin_name), qs(d + "/?q=site:" + PASTEBIN_HOST + "+" + q)},
    };
}

}  // namespace

std::vector<SearchLink> email_tab_search_links(const std::string& address) {
    std::vector<SearchLink> links =
        query_links(percent_encode("\"" + address + "\"", "/"), "GitHub Code Search", "Pastebin Mentions");
    // The last '@' counts, so a quoted local part containing one still gives the right domain.
    // Text without any '@' gives an empty domain.
    const auto at = address.rfind('@');
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    links.push_back({QStringLiteral("Wayback Machine"), qs(std::string(WAYBACK) + "/web/*/" + percent_encode(domain))});
    return links;
}

// The quotes are added already encoded as %22, so only the address goes through percent_encode.
std::vector<SearchLink> footprint_launcher_links(const std::string& address) {
    return query_links("%22" + percent_encode(address) + "%22", "GitHub Code", "Pastebin Dork");
}

}  // namespace tz
