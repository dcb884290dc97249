#pragma once
// The outbound destination guard. Before anything is fetched, the scheme,
// port and host name are checked, the name is resolved and every address must
// be public. The guard hands back the addresses it vetted; the network layer
// connects to exactly those (no second resolution).
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/errors.h"
#include "app/core/ip_address.h"
#include "app/core/url_parser.h"

namespace tz {

class SSRFSecurityError : public ValueError {
public:
    using ValueError::ValueError;
};

// Raised by a resolver when a name cannot be resolved; what() is the
// resolver's own error text.
class ResolveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Name resolution for every address family. The production resolver is the
// operating system's (getaddrinfo); tests pass their own.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Address texts in resolver order (duplicates allowed); throws ResolveError.
    virtual std::vector<std::string> resolve(const std::string& host) const = 0;
};

class SystemResolver final : public HostResolver {
public:
    std::vector<std::string> resolve(const std::string& host) const override;
};

// Exact addresses that a test allows (where its fixtures listen on loopback).
// Every other rule of the guard still applies. Production uses the empty policy.
struct AddressPolicy {
    std::set<std::string> allowed_addresses;  // canonical texts, e.g. "127.0.0.2"
    bool allows(const std::string& canonical_ip) const {
        return allowed_addresses.count(canonical_ip) > 0;
    }
};

struct VettedUrl {
    std::string url;                     // the text that was vetted
    std::string hostname;                // lower case, IPv6 without brackets
    int port = 0;
    std::vector<std::string> addresses;  // the public addresses to connect to
    SplitUrl parts;                      // the one parse of `url`
};

extern const char* const BLOCKED_HOSTNAMES[5];
extern const char* const BLOCKED_NETWORKS[21];
extern const int PERMITTED_PORTS[8];

// Address classification: (blocked, reason). Stateless.
std::pair<bool, std::string> is_ip_blocked(const IpAddress& ip);

// Membership in each special-purpose class that is_ip_blocked tests (an
// IPv4-mapped address counts as its embedded IPv4 address). Stateless.
struct IpClassFlags {
    bool is_loopback = false;
    bool is_private = false;  // not globally reachable
    bool is_link_local = false;
    bool is_multicast = false;
    bool is_reserved = false;
    bool is_unspecified = false;
};
IpClassFlags classify_ip(const IpAddress& ip);
// Parses the stripped text; throws SSRFSecurityError.
IpAddress validate_ip_destination(const std::string& ip_str);

// Whether a host name follows the letter-digit-hyphen rule of DNS host names:
// dot-separated labels of 1 to 63 ASCII letters, digits and hyphens, none
// beginning or ending with a hyphen, at most 253 characters (one trailing dot
// for the root allowed). Address literals are not host names.
bool is_ldh_host_name(std::string_view host);

class DestinationGuard {
public:
    // Production: the system resolver, no exemptions.
    DestinationGuard();
    // Test seam: only test code passes these. A null resolver is refused
    // (std::invalid_argument).
    DestinationGuard(std::shared_ptr<const HostResolver> resolver, AddressPolicy policy);

    IpAddress validate_ip_destination(const std::string& ip_str) const;
    std::vector<std::string> resolve_and_validate_host(const std::string& hostname) const;
    // A host that is neither an address nor a letter-digit-hyphen name is
    // refused like a missing one: the network layer pins the vetted addresses
    // to the name, and a name of other characters (a leading hyphen, a colon,
    // a NUL) would be read differently there.
    VettedUrl validate_url_for_inspection(const std::string& url) const;

    const HostResolver& resolver() const { return *resolver_; }
    const AddressPolicy& policy() const { return policy_; }

private:
    std::shared_ptr<const HostResolver> resolver_;
    AddressPolicy policy_;
};

// Free forms over the production guard.
std::vector<std::string> resolve_and_validate_host(const std::string& hostname);
VettedUrl validate_url_for_inspection(const std::string& url);

}  // namespace tz
