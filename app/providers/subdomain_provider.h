#pragma once
// Candidate subdomains of a domain from the certificates logged in public
// certificate-transparency logs (through the certificate-transparency search
// service), with a bounded sample of them resolved over DNS.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/providers/base.h"
#include "app/providers/net/dns_resolver.h"
#include "app/providers/net/network_context.h"

namespace tz {

struct SubdomainEndpoints {
    std::string ct_search = std::string("https://") + CRTSH_HOST;  // base of "/?q=..."
};

// Seconds.
struct SubdomainTimeouts {
    double ct_connect = 15.0;
    double ct_read = 25.0;
    double dns_per_try = DnsResolver::DEFAULT_PER_TRY_TIMEOUT;
    double dns_lifetime = DnsResolver::DEFAULT_LIFETIME;
};

class SubdomainProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    static constexpr std::size_t SUMMARY_SAMPLE = 8;  // candidates named in the summary
    static constexpr std::size_t EDGE_LIMIT = 15;     // candidates that get an edge
    // Byte cap of the search answer: for a large domain it runs to tens of
    // MiB; a longer one fails the search.
    static constexpr std::size_t CT_ANSWER_CAP = 64u << 20;

    // `verify_dns` chooses whether candidates are resolved, `max_verify` bounds
    // how many (the first ones in sorted order).
    explicit SubdomainProvider(bool verify_dns = true, std::size_t max_verify = 25,
                               std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                               SubdomainEndpoints endpoints = {}, SubdomainTimeouts timeouts = {});

    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

    bool verify_dns() const { return verify_dns_; }
    std::size_t max_verify() const { return max_verify_; }

private:
    bool verify_dns_;
    std::size_t max_verify_;
    std::shared_ptr<const NetworkContext> context_;
    SubdomainEndpoints endpoints_;
    SubdomainTimeouts timeouts_;
};

}  // namespace tz
