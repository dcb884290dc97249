#pragma once
// An e-mail address's syntax, its domain's mail exchangers and SPF / DMARC
// policies over DNS, and, with the analyst's HaveIBeenPwned key, the breaches
// that list the address. The mail exchangers themselves are never contacted.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/dns_provider.h"
#include "app/providers/net/network_context.h"

namespace tz {

struct EmailEndpoints {
    std::string breach_api = "https://haveibeenpwned.com";   // base of /api/v3/...
    std::string breach_site = "https://haveibeenpwned.com";  // the source URL of breach findings
};

// The analyst's breach-service key, read at each run; nothing when none is stored.
using ApiKeySource = std::function<std::optional<std::string>()>;
// The "hibp" entry of the settings' API keys.
std::optional<std::string> stored_hibp_key();

// Byte cap of a breach-service answer (a list of breach objects, a few KiB
// each); a longer one fails the lookup.
inline constexpr std::size_t BREACH_ANSWER_CAP = 8u << 20;

// The `Name` of each breach object of a breach-service answer (a 200's body),
// in answer order, "Unknown" when missing; an answer of another shape throws
// ValueError "unexpected breach answer: ...".
std::vector<std::string> breach_names(const std::string& body);

struct EmailTimings {
    DnsQueryTimings dns{.per_try = 5.0, .lifetime = 10.0};
    double breach_timeout = 10.0;  // connecting and each wait for data
};

class EmailProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;

    explicit EmailProvider(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                           EmailEndpoints endpoints = {}, ApiKeySource hibp_key = stored_hibp_key,
                           EmailTimings timings = {});

    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    std::shared_ptr<const NetworkContext> context_;
    EmailEndpoints endpoints_;
    ApiKeySource hibp_key_;
    EmailTimings timings_;
};

}  // namespace tz
