#pragma once
// What network surroundings a run or check works in: the host resolver and
// address policy of the destination guard, the trusted CA file for HTTPS, the
// DNS servers and the service endpoints. Production uses the default context
// (system resolver, empty policy, system CAs, nameservers of /etc/resolv.conf,
// built-in endpoints). Only test code builds a context with overrides, to
// point the system at servers of its own on loopback; no setting, environment
// variable or argument of the product reaches them.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/security/ssrf_guard.h"

namespace tz {

struct DnsServerAddress {
    std::string host;  // an IPv4 or IPv6 address text
    int port = 53;
    std::string to_string() const;  // "127.0.0.1:53", "[::1]:53"
};

// Overrides a test passes to NetworkContext; every field left empty keeps the
// production value.
struct NetworkOverrides {
    std::shared_ptr<const HostResolver> resolver;  // null: the system resolver
    AddressPolicy policy;                          // addresses the guard lets through
    std::string ca_file;                           // PEM bundle; empty: system CAs
    std::vector<DnsServerAddress> dns_servers;     // empty: /etc/resolv.conf
    // Service base URLs by role name (e.g. "rdap" -> "https://rdap.test:8443");
    // a role that is not listed keeps its production URL.
    std::map<std::string, std::string> endpoints;
};

class NetworkContext {
public:
    // Production.
    NetworkContext();
    // Test seam.
    explicit NetworkContext(NetworkOverrides overrides);

    // The process-wide production context (built on first use).
    static std::shared_ptr<const NetworkContext> production();

    const DestinationGuard& guard() const { return guard_; }
    const std::string& ca_file() const { return ca_file_; }
    // The DNS servers in force: the overrides, else those of /etc/resolv.conf
    // (read at each call, so a changed configuration applies to the next run).
    std::vector<DnsServerAddress> dns_servers() const;
    // The base URL of a service: the override for `role`, else `production_url`.
    std::string endpoint(std::string_view role, std::string_view production_url) const;

private:
    DestinationGuard guard_;
    std::string ca_file_;
    std::vector<DnsServerAddress> dns_servers_;
    std::map<std::string, std::string, std::less<>> endpoints_;
};

// "nameserver" entries of a resolv.conf file, port 53, in file order; when the
// file names none, 127.0.0.1 (the C library's default).
std::vector<DnsServerAddress> read_resolv_conf(const std::string& path = "/etc/resolv.conf");

}  // namespace tz
