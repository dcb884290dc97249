#pragma once
// Hosts and URLs under a domain that the Wayback Machine has archived, from its
// CDX index. Unlike the other providers, a cancellation and an answer of an
// unexpected shape leave `run` as exceptions (OperationCancelledError,
// ValueError); callers accept both a failed result and a raised error.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/config/constants.h"
#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

namespace tz {

// The Wayback Machine's CDX search endpoint.
inline constexpr char CDX_ENDPOINT[] = "https://web.archive.org/cdx/search/cdx";

struct HistoricalEndpoints {
    std::string cdx = CDX_ENDPOINT;
};

// Seconds.
struct HistoricalTimeouts {
    double connect = DEFAULT_CONNECT_TIMEOUT;
    double read = DEFAULT_READ_TIMEOUT;
};

class HistoricalProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    static constexpr std::size_t URL_ENTRY_LIMIT = 30;  // rows reported as archived URLs

    // `max_results`: the number of rows asked for.
    explicit HistoricalProvider(int max_results = 150,
                                std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                                HistoricalEndpoints endpoints = {}, HistoricalTimeouts timeouts = {});

    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

    int max_results() const { return max_results_; }

private:
    int max_results_;
    std::shared_ptr<const NetworkContext> context_;
    HistoricalEndpoints endpoints_;
    HistoricalTimeouts timeouts_;
};

}  // namespace tz
