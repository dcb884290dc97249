#pragma once
// DNS records of a domain (A, AAAA, CNAME, MX, NS, TXT, CAA, SOA) read through
// the stub resolver, one finding per answered type, plus whether the zone
// publishes a DNSKEY set. Address, name-server and mail-exchanger edges come
// from the answers. No HTTP request is made.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/net/dns_resolver.h"

namespace tz {

// How long one DNS query may take: each try, and the whole query.
struct DnsQueryTimings {
    double per_try = 5.0;
    double lifetime = 10.0;
};

// The host an MX record text points at: its last blank-separated word (the
// whole text when it has none) without trailing dots, lower-cased.
std::string mx_exchange_host(const std::string& record_text);

class DNSProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    // Queried in this order; DNSKEY follows in a step of its own.
    static const std::vector<std::string> RECORD_TYPES;

    // The resolver uses the context's name servers (the system's in
    // production), or only `custom_nameserver` when one is given.
    explicit DNSProvider(std::optional<DnsServerAddress> custom_nameserver = std::nullopt,
                         std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                         DnsQueryTimings timings = {});

    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    DnsResolver resolver_;
    DnsQueryTimings timings_;
};

}  // namespace tz
