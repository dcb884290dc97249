/*
 * Settles whether an override or the production value applies: the resolver is chosen once, at
 * construction, while DNS servers and endpoints are decided at each call.
 */
#include "app/providers/net/network_context.h"

#include <fstream>
#include <sstream>

namespace tz {

std::string DnsServerAddress::to_string() const {
    // A colon occurs only in IPv6 text, where brackets keep the last group apart from the port.
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

NetworkContext::NetworkContext() = default;

// The endpoints are copied as a range because the member map has another comparator type, which
// lets endpoint() search by string_view without building a string.
NetworkContext::NetworkContext(NetworkOverrides overrides)
    : guard_(overrides.resolver ? overrides.resolver : std::make_shared<const SystemResolver>(),
             std::move(overrides.policy)),
      ca_file_(std::move(overrides.ca_file)),
      dns_servers_(std::move(overrides.dns_servers)),
      endpoints_(overrides.endpoints.begin(), overrides.endpoints.end()) {}

std::shared_ptr<const NetworkContext> NetworkContext::production() {
    static const std::shared_ptr<const NetworkContext> context = std::make_shared<const NetworkContext>();
    return context;
}

std::vector<DnsServerAddress> NetworkContext::dns_servers() const {
    if (!dns_servers_.empty()) return dns_servers_;
    return read_resolv_conf();
}

std::string NetworkContext::endpoint(std::string_view role, std::string_view production_url) const {
    auto it = endpoints_.find(role);
    return it != endpoints_.end() ? it->second : std::string(production_url);
}

std::vector<DnsServerAddress> read_resolv_conf(const std::string& path) {
    std::vector<DnsServerAddress> servers;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        // Blank lines, other keywords and a nameserver without an address are skipped; words after
        // the address are ignored.
        if (!(words >> keyword) || keyword != "nameserver" || !(words >> address)) continue;
        // A link-local IPv6 server may carry a zone ("fe80::1%eth0"); keep it.
        if (parse_ip(address)) servers.push_back({address, 53});
    }
    // An unreadable file also ends here, so the result is never empty.
    if (servers.empty()) servers.push_back({"127.0.0.1", 53});
    return servers;
}

}  // namespace tz
