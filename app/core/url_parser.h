#pragma once
// The URL splitter: the generic-syntax split that every module uses
// ("scheme://netloc/path;params?query#fragment").
//  - scheme: lower-cased when it is a valid scheme followed by ":";
//  - netloc: what follows "//" up to the next "/", "?" or "#";
//  - params: after the first ";" of the last path segment (url_parse only,
//    for the schemes that use params: http, https, ftp, sip, ... and none);
//  - username/password/hostname/port are taken from the netloc; hostname is
//    lower-cased and a bracketed IPv6 host comes without its brackets;
//  - port(): nothing when absent or empty; throws ValueError ("Port could not
//    be cast to integer value as '...'" or "Port out of range 0-65535") when
//    the text is not a whole number from 0 to 65535;
//  - leading blanks and C0 controls are dropped, tabs and line ends removed;
//  - url_split/url_parse throw ValueError: "Invalid IPv6 URL" when the netloc
//    holds an unbalanced bracket or a bracketed host that is not an IPv6
//    address (or "v<hex>.<text>"); "netloc '...' contains invalid characters
//    under NFKC normalization" when a non-ASCII netloc turns into URL
//    delimiters under NFKC.
#include <optional>
#include <string>
#include <string_view>

namespace tz {

struct SplitUrl {
    std::string scheme;
    std::string netloc;
    std::string path;
    std::string params;
    std::string query;
    std::string fragment;

    std::optional<std::string> username() const;
    std::optional<std::string> password() const;
    std::optional<std::string> hostname() const;  // nothing when empty
    std::optional<int> port() const;              // may throw ValueError
    std::string geturl() const;                   // reassembled text
};

// Without params (";" stays in the path).
SplitUrl url_split(std::string_view url);
// With params split from the last path segment.
SplitUrl url_parse(std::string_view url);

}  // namespace tz
