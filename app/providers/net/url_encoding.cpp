/*
 * Escapes text byte by byte for use in URLs and joins fields into query strings, while libcurl's
 * URL parser resolves redirect references. append_query builds on form_encode, which builds on
 * form_component; percent_encode differs from that last one in writing a blank as "%20" and in
 * taking extra characters to leave alone.
 */
#include "app/providers/net/url_encoding.h"

#include <curl/curl.h>

#include <memory>

namespace tz {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Takes an unsigned char so that bytes from 0x80 up index the table correctly: 0xC3 gives "%C3".
void append_escaped(std::string& out, unsigned char c) {
    static const char* const HEX = "0123456789ABCDEF";
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
}

std::string form_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == ' ') {
            out += '+';
        } else if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::string percent_encode(std::string_view text, std::string_view safe) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The 0x80 test keeps bytes of multi-byte UTF-8 characters escaped even if `safe` contains
        // them. With "/" as `safe`, "a b/c" becomes "a%20b/c".
        if (is_unreserved(c) || (c < 0x80 && safe.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string form_encode(const FormFields& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        // Each field adds at least "=", so the text is non-empty after the first one, even for an
        // empty key and value.
        if (!out.empty()) out += '&';
        out += form_component(key);
        out += '=';
        out += form_component(value);
    }
    return out;
}

std::string append_query(const std::string& url, const FormFields& fields) {
    if (fields.empty()) return url;
    std::string base = url;
    std::string fragment;
    // The fragment comes off first, so a "?" inside it is not taken for a query: "/p#a?b" with k=v
    // becomes "/p?k=v#a?b".
    if (auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.erase(hash);
    }
    if (base.find('?') == std::string::npos) {
        base += '?';
    } else if (base.back() != '?' && base.back() != '&') {
        base += '&';
    }
    return base + form_encode(fields) + fragment;
}

std::string resolve_url_reference(const std::string& base, const std::string& reference) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return {};
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
    // Setting a URL on a handle that already holds one resolves it against that one, so the base
    // must be set first.
    if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) return {};
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace tz
