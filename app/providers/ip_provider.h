#pragma once
// IP address intelligence: the address's classification, its reverse DNS
// name and, for public addresses only, coarse location, ISP and autonomous
// system from a public geolocation and routing service. That service's free
// interface is plain HTTP: what travels in clear text is the address, the
// field list and the user agent (no credentials), and its findings are graded
// as estimates. A private, loopback, link-local, multicast or reserved address
// is classified and never sent anywhere.
#include <memory>
#include <optional>
#include <string>

#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

namespace tz {

struct IPEndpoints {
    // The geolocation service; queries go to "{base}/json/{address}?fields=...".
    std::string geolocation_url = "http://ip-api.com";
};

class IPProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    // The `provider` of the geolocation finding and provenance of its edge.
    static constexpr char GEOLOCATION_SOURCE[] = "IP-API Public Intelligence Service";

    explicit IPProvider(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                        IPEndpoints endpoints = {});

    // "ipv4" and "ipv6".
    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    std::shared_ptr<const NetworkContext> context_;
    IPEndpoints endpoints_;
};

}  // namespace tz
