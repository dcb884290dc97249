#pragma once
// Registration data over RDAP: a domain's registrar, lifecycle events and
// status codes, or an address's network allocation, asked of the public RDAP
// redirector, which forwards the query to the authoritative registry.
// Redirects are followed hop by hop, each target through the destination guard.
#include <memory>
#include <optional>
#include <string>

#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

namespace tz {

struct RDAPEndpoints {
    // The RDAP bootstrap redirector (RFC 7484); queries go to
    // "{base}/domain/{domain}" and "{base}/ip/{address}".
    std::string redirector_url = "https://rdap.org";
};

class RDAPProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;

    explicit RDAPProvider(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                          RDAPEndpoints endpoints = {});

    // "domain", "url", "ipv4" and "ipv6".
    bool is_target_supported(const std::string& target_type) const override;
    // An address query for the types "ipv4" and "ipv6", else a domain query
    // (a URL's host).
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    std::shared_ptr<const NetworkContext> context_;
    RDAPEndpoints endpoints_;
};

}  // namespace tz
