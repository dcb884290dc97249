#pragma once
// Exact-match web searches for one e-mail address: the links that the
// footprint provider records and the e-mail pages open in the system browser
// (the program never fetches them).
#include <string>
#include <string_view>
#include <vector>

namespace tz {

struct SearchLink {
    std::string engine;
    std::string url;
};

// Google, DuckDuckGo, Bing, GitHub code search and Pastebin mentions for the
// quoted address (every byte but letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded), and the Wayback Machine for `domain` (one encoded path
// segment).
std::vector<SearchLink> exact_match_search_links(std::string_view address, std::string_view domain);

// The launchers of the e-mail footprint page: Google, DuckDuckGo, Bing,
// GitHub code search and a Pastebin search for the address, encoded with
// only letters, digits, "-", ".", "_" and "~" left, between %22 and %22.
std::vector<SearchLink> footprint_launcher_links(std::string_view address);

}  // namespace tz
