/*
 * Turns a URL text into a VettedUrl in steps: scheme, host shape and port are tested on the text
 * first, and only then is the host looked up and its addresses judged. An address is matched
 * against two tables, the labelled address classes and then the flat list of restricted subnets,
 * and a match in either refuses it unless the guard's policy lists that address. Both tables are
 * parsed from CIDR texts on first use and only read afterwards. The free validating functions
 * forward to one shared guard on the system resolver; a guard built with another resolver or
 * policy runs the same steps.
 */
#include "app/security/ssrf_guard.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/core/text_utils.h"

namespace tz {

// Compared for equality with a host already stripped and lower-cased, so a new entry must be lower
// case to match. The array sizes here are repeated in the header's extern declarations and have to
// change together.
const char* const BLOCKED_HOSTNAMES[5] = {
    "metadata", "localhost", TZ_METADATA_HOST_SINGLE, "169.254.169.254", TZ_METADATA_HOST_SHORT,
};

const char* const BLOCKED_NETWORKS[21] = {
    "127.0.0.0/8",    "0.0.0.0/8",      "10.0.0.0/8",         "172.16.0.0/12",   "192.168.0.0/16",
    "169.254.0.0/16", "100.64.0.0/10",  "192.0.0.0/24",       "192.0.2.0/24",    "198.51.100.0/24",
    "203.0.113.0/24", "198.18.0.0/15",  "224.0.0.0/4",        "240.0.0.0/4",     "255.255.255.255/32",
    "::/128",         "::1/128",        "fc00::/7",           "fe80::/10",       "2001:db8::/32",
    "ff00::/8",
};

const int PERMITTED_PORTS[8] = {80, 443, 3000, 5000, 8000, 8080, 8443, 8888};

namespace {

struct Network {
    std::string text;  // as listed
    IpAddress address;
    int prefix_len = 0;

    // The version test comes first, so an IPv4 address is never measured against an IPv6 prefix or
    // the reverse.
    bool contains(const IpAddress& ip) const {
        return ip.version == address.version && ip.in_network(address, prefix_len);
    }
};

Network network(std::string_view cidr) {
    const auto slash = cidr.find('/');
    Network n;
    n.text = std::string(cidr);
    n.address = *parse_ip(cidr.substr(0, slash));
    n.prefix_len = std::stoi(std::string(cidr.substr(slash + 1)));
    return n;
}

std::vector<Network> networks(std::initializer_list<std::string_view> cidrs) {
    std::vector<Network> out;
    for (auto c : cidrs) out.push_back(network(c));
    return out;
}

bool in_any(const std::vector<Network>& nets, const IpAddress& ip) {
    return std::any_of(nets.begin(), nets.end(), [&](const Network& n) { return n.contains(ip); });
}

// One class of special-purpose addresses (both versions together).
struct AddressClass {
    const char* label;
    std::vector<Network> members;
    std::vector<Network> exceptions;

    // An exception wins over a member. With no exceptions listed the second test is always false
    // and membership alone decides.
    bool contains(const IpAddress& ip) const { return in_any(members, ip) && !in_any(exceptions, ip); }
};

const std::vector<AddressClass>& address_classes() {
    static const std::vector<AddressClass> classes = {
        {"Loopback address", networks({"127.0.0.0/8", "::1/128"}), {}},
        {"Private network address",
         networks({"0.0.0.0/8", "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                   "192.0.0.0/24", "192.0.0.170/31", "192.0.2.0/24", "192.168.0.0/16",
                   "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "240.0.0.0/4",
                   "255.255.255.255/32", "::1/128", "::/128", "::ffff:0:0/96", "64:ff9b:1::/48",
                   "100::/64", "2001::/23", "2001:db8::/32", "2002::/16", "3fff::/20", "fc00::/7",
                   "fe80::/10"}),
         networks({"192.0.0.9/32", "192.0.0.10/32", "2001:1::1/128", "2001:1::2/128", "2001:3::/32",
                   "2001:4:112::/48", "2001:20::/28", "2001:30::/28"})},
        {"Link-local address", networks({"169.254.0.0/16", "fe80::/10"}), {}},
        {"Multicast address", networks({"224.0.0.0/4", "ff00::/8"}), {}},
        {"Reserved address",
         networks({"240.0.0.0/4", "::/8", "100::/8", "200::/7", "400::/6", "800::/5", "1000::/4",
                   "4000::/3", "6000::/3", "8000::/3", "a000::/3", "c000::/3", "e000::/4",
                   "f000::/5", "f800::/6", "fe00::/9"}),
         {}},
        {"Unspecified address", networks({"0.0.0.0/32", "::/128"}), {}},
    };
    return classes;
}

const std::vector<Network>& blocked_networks() {
    static const std::vector<Network> nets = [] {
        std::vector<Network> out;
        for (const char* c : BLOCKED_NETWORKS) out.push_back(network(c));
        return out;
    }();
    return nets;
}

// Builds the list for the error message, "[80, 443, 3000, 5000, 8000, 8080, 8443, 8888]", from the
// array itself, so the message follows any change of the ports.
std::string permitted_ports_text() {
    std::string out = "[";
    for (std::size_t i = 0; i < std::size(PERMITTED_PORTS); ++i) {
        if (i) out += ", ";
        out += std::to_string(PERMITTED_PORTS[i]);
    }
    return out + "]";
}

const DestinationGuard& production_guard() {
    static const DestinationGuard guard;
    return guard;
}

}  // namespace

IpClassFlags classify_ip(const IpAddress& ip) {
    const std::optional<IpAddress> mapped = ip.ipv4_mapped();
    // The reference may point into `mapped`, which therefore has to stay alive as long as
    // `subject` is used.
    const IpAddress& subject = mapped ? *mapped : ip;
    // The indexes 0 to 5 below are tied to the rows of address_classes(); inserting or moving a
    // row there silently changes what each flag means.
    const std::vector<AddressClass>& c = address_classes();  // in table order
    return {.is_loopback = c[0].contains(subject),
            .is_private = c[1].contains(subject),
            .is_link_local = c[2].contains(subject),
            .is_multicast = c[3].contains(subject),
            .is_reserved = c[4].contains(subject),
            .is_unspecified = c[5].contains(subject)};
}

std::pair<bool, std::string> is_ip_blocked(const IpAddress& ip) {
    // The messages quote the address as it was given, not the embedded IPv4 address that is
    // actually tested.
    const std::string text = ip.to_string();
    // An IPv4-mapped address reaches its embedded IPv4 address, so it is
    // classified as that address; this includes the listed networks, which
    // would otherwise let ::ffff:100.64.0.1 through.
    const std::optional<IpAddress> mapped = ip.ipv4_mapped();
    const IpAddress& subject = mapped ? *mapped : ip;
    for (const AddressClass& c : address_classes()) {
        if (c.contains(subject)) return {true, std::string(c.label) + " (" + text + ") is not permitted."};
    }
    for (const Network& n : blocked_networks()) {
        if (n.contains(subject)) {
            return {true, "Address (" + text + ") belongs to restricted subnet (" + n.text + ")."};
        }
    }
    return {false, ""};
}

// Walks the name once, keeping the length of the current label and the previous character. A dot
// closes a label, so "a..b" fails on an empty label and "a-.b" on the hyphen before the dot.
bool is_ldh_host_name(std::string_view host) {
    // Only one root dot is dropped, and before the length test, so it does not count towards the
    // 253. "a.." still ends in a dot afterwards and fails the last check with an empty label.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || host.size() > 253) return false;
    std::size_t label = 0;  // length of the label so far
    char previous = '.';
    for (const char c : host) {
        if (c == '.') {
            if (label == 0 || previous == '-') return false;
            label = 0;
        } else {
            const bool letter_or_digit =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            // A hyphen passes only when the label already has a character, which rules out a
            // leading one.
            if (!letter_or_digit && (c != '-' || label == 0)) return false;
            if (++label > 63) return false;
        }
        previous = c;
    }
    return label > 0 && previous != '-';
}

IpAddress validate_ip_destination(const std::string& ip_str) {
    return production_guard().validate_ip_destination(ip_str);
}

std::vector<std::string> resolve_and_validate_host(const std::string& hostname) {
    return production_guard().resolve_and_validate_host(hostname);
}

VettedUrl validate_url_for_inspection(const std::string& url) {
    return production_guard().validate_url_for_inspection(url);
}

std::vector<std::string> SystemResolver::resolve(const std::string& host) const {
    // getaddrinfo would stop at an embedded NUL and resolve a different name.
    if (host.find('\0') != std::string::npos) throw ResolveError(gai_strerror(EAI_NONAME));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    if (rc != 0) {
        // For EAI_SYSTEM the real cause is in errno, which is copied before a later call can
        // overwrite it.
        const int err = errno;
        throw ResolveError(rc == EAI_SYSTEM ? std::strerror(err) : gai_strerror(rc));
    }
    // Owns the list from here on, so it is freed even if building the strings throws.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, &freeaddrinfo);
    std::vector<std::string> out;
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        char buf[NI_MAXHOST];
        // NI_NUMERICHOST gives the address as text without a reverse lookup. An entry that cannot
        // be formatted is left out.
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST) == 0) {
            out.emplace_back(buf);
        }
    }
    return out;
}

DestinationGuard::DestinationGuard() : DestinationGuard(std::make_shared<SystemResolver>(), {}) {}

DestinationGuard::DestinationGuard(std::shared_ptr<const HostResolver> resolver, AddressPolicy policy)
    : resolver_(std::move(resolver)), policy_(std::move(policy)) {
    // Tests the member, because the parameter has already been moved from.
    if (!resolver_) throw std::invalid_argument("DestinationGuard needs a resolver");
}

IpAddress DestinationGuard::validate_ip_destination(const std::string& ip_str) const {
    const std::optional<IpAddress> ip = parse_ip(strip(ip_str));
    if (!ip) throw SSRFSecurityError("Invalid IP address format: " + ip_str);
    // The policy is asked with the canonical text, so the spelling of the input does not matter. A
    // listed address skips only the block tables, not the parsing.
    if (!policy_.allows(ip->to_string())) {
        auto [blocked, reason] = is_ip_blocked(*ip);
        if (blocked) throw SSRFSecurityError("Security block: " + reason);
    }
    return *ip;
}

std::vector<std::string> DestinationGuard::resolve_and_validate_host(const std::string& hostname) const {
    const std::string host = to_lower(strip(hostname));
    // Runs before the policy is consulted, so a name or address in this list is refused even when
    // the policy allows it.
    for (const char* name : BLOCKED_HOSTNAMES) {
        if (host == name) throw SSRFSecurityError("Security block: Target host '" + host + "' is a forbidden endpoint.");
    }
    // An address literal needs no lookup; the result is its single canonical text.
    if (parse_ip(host)) return {validate_ip_destination(host).to_string()};

    std::vector<std::string> resolved;
    try {
        resolved = resolver_->resolve(host);
    } catch (const ResolveError& e) {
        throw SSRFSecurityError("DNS resolution failed for '" + host + "': " + e.what());
    }
    std::vector<std::string> result;
    for (const std::string& text : resolved) {
        const std::optional<IpAddress> ip = parse_ip(text);
        // Text that does not parse as an address is dropped; if nothing else remains, the empty
        // result is refused below.
        if (!ip) continue;
        if (!policy_.allows(ip->to_string())) {
            auto [blocked, reason] = is_ip_blocked(*ip);
            // One restricted address refuses the whole host, even if the others are public;
            // returning just the public ones would accept a name that also points inside.
            if (blocked) {
                throw SSRFSecurityError("Security block: Host '" + host + "' resolves to restricted IP " + text +
                                        " (" + reason + ")");
            }
        }
        // Drops repeated texts but keeps the resolver's order, so the first address returned is
        // the resolver's first usable one.
        if (std::find(result.begin(), result.end(), text) == result.end()) result.push_back(text);
    }
    if (result.empty()) throw SSRFSecurityError("Host '" + host + "' yielded no valid routable IP addresses.");
    return result;
}

VettedUrl DestinationGuard::validate_url_for_inspection(const std::string& url) const {
    if (url.empty()) throw SSRFSecurityError("URL cannot be empty.");
    VettedUrl v;
    v.url = strip(url);
    if (v.url.find("://") == std::string::npos) v.url = "https://" + v.url;
    v.parts = url_parse(v.url);

    const std::string scheme = to_lower(v.parts.scheme);
    if (scheme != "http" && scheme != "https") {
        throw SSRFSecurityError("Scheme '" + scheme + "' is prohibited. Only HTTP and HTTPS are permitted.");
    }
    const std::optional<std::string> host = v.parts.hostname();
    if (!host || (!parse_ip(*host) && !is_ldh_host_name(*host)))
        throw SSRFSecurityError("URL does not contain a valid host component.");
    v.hostname = *host;

    const std::optional<int> port = v.parts.port();  // a malformed port throws ValueError
    // Asks whether a port is present, not whether it is non-zero, so only a missing port gets the
    // scheme's default. Both defaults are in the permitted list.
    v.port = port ? *port : (scheme == "https" ? 443 : 80);
    if (std::find(std::begin(PERMITTED_PORTS), std::end(PERMITTED_PORTS), v.port) == std::end(PERMITTED_PORTS)) {
        throw SSRFSecurityError("Port " + std::to_string(v.port) +
                                " is not in the permitted public HTTP inspection list: " + permitted_ports_text());
    }
    // Comes last because it may query DNS; a URL refused by an earlier check causes no lookup.
    v.addresses = resolve_and_validate_host(v.hostname);
    return v;
}

}  // namespace tz
