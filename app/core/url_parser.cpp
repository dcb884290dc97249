/*
 * Splits URL text into its parts and joins them again. url_split cleans the input and cuts off
 * scheme, netloc, fragment and query in that order; url_parse then also separates the params. The
 * netloc is stored whole, and the accessors pick user, password, host and port out of it on each
 * call, so a bad port raises ValueError only in port(), while bad brackets fail during splitting.
 * An absent query or fragment is stored like an empty one, so geturl() does not restore a bare "?"
 * or "#".
 */
#include "app/core/url_parser.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <array>

#include "app/core/errors.h"
#include "app/core/ip_address.h"
#include "app/core/text_utils.h"

namespace tz {

namespace {

constexpr std::string_view INVALID_IPV6 = "Invalid IPv6 URL";

// Schemes whose URLs carry ";params" in the last path segment.
constexpr std::array<std::string_view, 16> USES_PARAMS = {
    "", "ftp", "hdl", "prospero", "http", "imap", "https", "shttp",
    "rtsp", "rtsps", "rtspu", "sip", "sips", "mms", "sftp", "tel"};

// Schemes written with "//" even when the authority is empty.
constexpr std::array<std::string_view, 26> USES_NETLOC = {
    "", "ftp", "http", "gopher", "nntp", "telnet", "imap", "wais", "file",
    "mms", "https", "shttp", "snews", "prospero", "rtsp", "rtsps", "rtspu",
    "rsync", "svn", "svn+ssh", "sftp", "nfs", "git", "git+ssh", "ws", "wss"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The outcome of one cut, held as views, so the text that was cut must outlive it.
struct Partition {
    std::string_view before;
    bool found = false;
    std::string_view after;
};

Partition partition(std::string_view s, char sep) {
    const std::size_t pos = s.find(sep);
    if (pos == std::string_view::npos) return {s, false, {}};
    return {s.substr(0, pos), true, s.substr(pos + 1)};
}

// Cuts at the last separator. Without one the whole text lands in after, the reverse of partition,
// which lets host_info and check_bracketed_netloc read a netloc without "@" through the same
// field.
Partition rpartition(std::string_view s, char sep) {
    const std::size_t pos = s.rfind(sep);
    if (pos == std::string_view::npos) return {{}, false, s};
    return {s.substr(0, pos), true, s.substr(pos + 1)};
}

// Characters that a quoted text shows as escapes: controls, format and
// unassigned characters, separators other than the blank.
bool is_printable(char32_t c) {
    // The blank belongs to Separator_Space, which is escaped below, so it has to be let through
    // first; U+00A0 is still escaped.
    if (c == U' ') return true;
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return true;
    }
}

// The quoted form of a text as error messages show it: single quotes unless
// the text holds a single quote and no double quote; backslash, the quote and
// unprintable characters escaped (\t, \n, \r, \xhh, \uhhhh, \Uhhhhhhhh).
std::string quoted(std::string_view s) {
    // A text such as it's is put in double quotes and needs no escape; with both kinds of quote
    // present, single quotes are used and the inner ones escaped.
    const bool use_double = s.find('\'') != std::string_view::npos &&
                            s.find('"') == std::string_view::npos;
    const char32_t q = use_double ? U'"' : U'\'';
    std::u32string out;
    out += q;
    auto hex = [&out](char32_t c, int digits) {
        static const char32_t d[] = U"0123456789abcdef";
        // Writes the highest digit first: U+00A0 with two digits shifts by 4 and then 0, giving
        // "a0".
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += d[(c >> shift) & 0xF];
    };
    for (const char32_t c : to_u32(s)) {
        if (c == U'\\' || c == q) {
            out += U'\\';
            out += c;
        } else if (c == U'\t') {
            out += U"\\t";
        } else if (c == U'\n') {
            out += U"\\n";
        } else if (c == U'\r') {
            out += U"\\r";
        } else if (is_printable(c)) {
            out += c;
        } else if (c < 0x100) {
            out += U"\\x";
            hex(c, 2);
        } else if (c < 0x10000) {
            out += U"\\u";
            hex(c, 4);
        } else {
            out += U"\\U";
            hex(c, 8);
        }
    }
    out += q;
    return to_utf8(out);
}

// Host and port text of a netloc (after the user information).
struct HostInfo {
    std::string_view host;
    std::string_view port;
};

// "u:p@[::1]:8080" gives "::1" and "8080". Brackets are looked for before the colon, since an IPv6
// address has colons of its own. Both views point into netloc, and a missing port is an empty
// text.
HostInfo host_info(std::string_view netloc) {
    // The last "@" ends the user information, so an "@" inside a password does not reach the host.
    const std::string_view hostinfo = rpartition(netloc, '@').after;
    const Partition br = partition(hostinfo, '[');
    if (br.found) {
        const Partition inner = partition(br.after, ']');
        return {inner.before, partition(inner.after, ':').after};
    }
    const Partition p = partition(hostinfo, ':');
    return {p.before, p.after};
}

// What may stand between brackets: an IPv6 address (zone allowed) or an
// IPvFuture literal "v<hex>.<anything>".
void check_bracketed_host(std::string_view host) {
    if (!host.empty() && host[0] == 'v') {
        // The anchors make the pattern cover the whole text: "v1.x" passes, while "v1." has
        // nothing after the dot and fails.
        static const QRegularExpression future(QStringLiteral("\\Av[a-fA-F0-9]+\\..+\\z"));
        const QString text = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
        if (!future.match(text).hasMatch()) throw ValueError(std::string(INVALID_IPV6));
        return;
    }
    if (!parse_ipv6(host)) throw ValueError(std::string(INVALID_IPV6));
}

// Nothing may stand between the user information and "[", and only a colon may follow "]", so
// "a[::1]" and "[::1]x" are refused.
void check_bracketed_netloc(std::string_view netloc) {
    const std::string_view hostinfo = rpartition(netloc, '@').after;
    const Partition br = partition(hostinfo, '[');
    if (br.found) {
        if (!br.before.empty()) throw ValueError(std::string(INVALID_IPV6));
        const Partition inner = partition(br.after, ']');
        if (!inner.after.empty() && inner.after[0] != ':')
            throw ValueError(std::string(INVALID_IPV6));
        check_bracketed_host(inner.before);
    } else {
        // The netloc has brackets, but no "[" in its host part. The text before the colon must
        // then pass the same test, so "[a]@example.com" is refused.
        check_bracketed_host(partition(hostinfo, ':').before);
    }
}

// Refuses a netloc whose characters turn into URL delimiters under NFKC
// (for example U+2100 becoming "a/c"), since host name encoders apply NFKC.
void check_netloc_nfkc(std::string_view netloc) {
    // NFKC leaves ASCII unchanged, so plain netlocs skip the conversion.
    if (std::all_of(netloc.begin(), netloc.end(), [](char c) { return (c & 0x80) == 0; }))
        return;
    QString n = QString::fromUtf8(netloc.data(), static_cast<qsizetype>(netloc.size()));
    // Delimiters that were typed as such are removed first, so a hit in the loop below comes from
    // normalisation. "/" needs no removal, because url_split ends the netloc there.
    for (const char* d : {"@", ":", "#", "?"}) n.remove(QLatin1String(d));
    const QString normalized = n.normalized(QString::NormalizationForm_KC);
    if (normalized == n) return;
    for (const char* d : {"/", "?", "#", "@", ":"}) {
        if (normalized.contains(QLatin1String(d)))
            throw ValueError("netloc '" + std::string(netloc) +
                             "' contains invalid characters under NFKC normalization");
    }
}

}  // namespace

SplitUrl url_split(std::string_view input) {
    // Leading C0 controls and blanks go; tabs and line ends go everywhere.
    std::size_t first = 0;
    while (first < input.size() && static_cast<unsigned char>(input[first]) <= 0x20) ++first;
    std::string url;
    url.reserve(input.size() - first);
    for (char c : input.substr(first))
        if (c != '\t' && c != '\r' && c != '\n') url += c;

    SplitUrl out;
    // A shrinking view into the local url; the parts are copied into out, so the result does not
    // refer to the local string.
    std::string_view rest = url;

    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 && is_ascii_alpha(rest[0]) &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
        out.scheme = ascii_lower(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }

    if (rest.substr(0, 2) == "//") {
        const std::size_t end = rest.find_first_of("/?#", 2);
        // The search began behind the two slashes, hence end - 2 as the length; npos as a length
        // takes all that is left.
        out.netloc = std::string(rest.substr(2, end == std::string_view::npos ? end : end - 2));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        const bool open = out.netloc.find('[') != std::string::npos;
        const bool close = out.netloc.find(']') != std::string::npos;
        if (open != close) throw ValueError(std::string(INVALID_IPV6));
        if (open) check_bracketed_netloc(out.netloc);
    }

    // The fragment goes before the query, because a "?" after "#" belongs to the fragment:
    // "/p#a?b" has fragment "a?b" and no query.
    const Partition frag = partition(rest, '#');
    if (frag.found) out.fragment = std::string(frag.after);
    const Partition query = partition(frag.before, '?');
    if (query.found) out.query = std::string(query.after);
    out.path = std::string(query.before);

    check_netloc_nfkc(out.netloc);
    return out;
}

SplitUrl url_parse(std::string_view url) {
    SplitUrl out = url_split(url);
    if (!contains(USES_PARAMS, out.scheme)) return out;
    // Only the last segment is searched for params: "/a;x/b;y" gives path "/a;x/b" and params "y".
    const std::size_t last_slash = out.path.rfind('/');
    const std::size_t semi =
        out.path.find(';', last_slash == std::string::npos ? 0 : last_slash);
    if (semi == std::string::npos) return out;
    // Must be copied before the resize below cuts it off the path.
    out.params = out.path.substr(semi + 1);
    out.path.resize(semi);
    return out;
}

std::optional<std::string> SplitUrl::username() const {
    const Partition at = rpartition(netloc, '@');
    // No "@" means no user name at all, whereas "@host" gives an empty one.
    if (!at.found) return std::nullopt;
    return std::string(partition(at.before, ':').before);
}

std::optional<std::string> SplitUrl::password() const {
    const Partition at = rpartition(netloc, '@');
    if (!at.found) return std::nullopt;
    // The first colon ends the user name and later ones stay in the password: "u:a:b@h" gives
    // "a:b".
    const Partition p = partition(at.before, ':');
    if (!p.found) return std::nullopt;
    return std::string(p.after);
}

std::optional<std::string> SplitUrl::hostname() const {
    const std::string_view host = host_info(netloc).host;
    if (host.empty()) return std::nullopt;
    // A zone id keeps its letter case.
    const Partition zone = partition(host, '%');
    // "FE80::A%Eth0" becomes "fe80::a%Eth0".
    std::string out = to_lower(zone.before);
    if (zone.found) {
        out += '%';
        out += zone.after;
    }
    return out;
}

std::optional<int> SplitUrl::port() const {
    const std::string_view text = host_info(netloc).port;
    if (text.empty()) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), is_ascii_digit))
        throw ValueError("Port could not be cast to integer value as " + quoted(text));
    // Leading zeros carry no weight: "00080" is port 80, and zeros alone are port 0.
    const std::size_t digits = text.find_first_not_of('0');
    if (digits == std::string_view::npos) return 0;
    // At most five digits reach the loop, so value cannot exceed 99999 and int does not overflow,
    // however long the text is.
    if (text.size() - digits > 5) throw ValueError("Port out of range 0-65535");
    int value = 0;
    for (char c : text.substr(digits)) value = value * 10 + (c - '0');
    if (value > 65535) throw ValueError("Port out of range 0-65535");
    return value;
}

std::string SplitUrl::geturl() const {
    std::string url = params.empty() ? path : path + ";" + params;
    if (!netloc.empty()) {
        // Without the slash, host and path would run together: netloc "h" and path "p" become
        // "//h/p".
        if (!url.empty() && url[0] != '/') url.insert(0, "/");
        url = "//" + netloc + url;
    } else if (url.substr(0, 2) == "//") {
        // A path starting with "//" would be read back as a netloc. The extra slashes stand for an
        // empty one, so "//a" becomes "////a".
        url = "//" + url;
    } else if (!scheme.empty() && contains(USES_NETLOC, scheme) && (url.empty() || url[0] == '/')) {
        url = "//" + url;
    }
    if (!scheme.empty()) url = scheme + ":" + url;
    if (!query.empty()) url += "?" + query;
    if (!fragment.empty()) url += "#" + fragment;
    return url;
}

}  // namespace tz
