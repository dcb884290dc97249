#pragma once
// The live TLS certificate of a host: a handshake on port 443 that judges no
// trust, to one of the addresses the destination guard vetted for the host,
// and the certificate's subject, issuer, validity, DNS names, SHA-256
// fingerprint, with the negotiated protocol and cipher suite. No HTTP request
// and no application data are sent.
#include <memory>
#include <optional>
#include <string>

#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

namespace tz {

struct TLSProviderOptions {
    int port = 443;
    double timeout_seconds = 8.0;  // connect and handshake together
};

class TLSProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;

    explicit TLSProvider(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                         TLSProviderOptions options = {});

    // "domain" and "url".
    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    std::shared_ptr<const NetworkContext> context_;
    TLSProviderOptions options_;
};

}  // namespace tz
