#pragma once
// Exact-match web searches for one e-mail address, opened in the system
// browser by the e-mail pages (never fetched by the program).
#include <QString>
#include <string>
#include <vector>

namespace tz {

struct SearchLink {
    QString engine;
    QString url;
};

// The link table of the identity page's e-mail tab, for the address as typed:
// Google, DuckDuckGo, Bing, GitHub code search and Pastebin mentions for the
// quoted address (every byte but letters, digits, "-", ".", "_", "~" and "/"
// percent-encoded), and the Wayback Machine for the domain after the last "@"
// (one encoded path segment; empty without "@").
std::vector<SearchLink> email_tab_search_links(const std::string& address);

// The launchers of the e-mail footprint page: Google, DuckDuckGo, Bing,
// GitHub code search and a Pastebin search for the address, encoded with
// only letters, digits, "-", ".", "_" and "~" left, between %22 and %22.
std::vector<SearchLink> footprint_launcher_links(const std::string& address);

}  // namespace tz
