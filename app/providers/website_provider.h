#pragma once
// The landing page of a web site, fetched the way a careful client would:
// every hop of the redirect chain passes the destination guard, redirects are
// followed by hand and counted, and the body is read up to a fixed cap. Reports
// status, title, meta description and server banner, scores six security
// headers and summarises robots.txt. Makes no relationships.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/constants.h"
#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

namespace tz {

// Seconds; connecting and each wait for data.
struct WebsiteTimeouts {
    double page_connect = DEFAULT_CONNECT_TIMEOUT;
    double page_read = DEFAULT_READ_TIMEOUT;
    double robots_connect = 5.0;
    double robots_read = 5.0;
};

class WebsiteProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    // The scored headers and their descriptions, in scoring order.
    static const std::vector<std::pair<std::string, std::string>> SECURITY_HEADERS;
    // Characters of robots.txt that are analysed.
    static constexpr std::size_t ROBOTS_ANALYSED_CHARS = 4096;

    explicit WebsiteProvider(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                             WebsiteTimeouts timeouts = {});

    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    std::optional<Finding> robots_finding(const std::string& final_url,
                                          const std::optional<std::string>& case_id,
                                          const std::string& target, const CancellationTokenPtr& token) const;

    std::shared_ptr<const NetworkContext> context_;
    WebsiteTimeouts timeouts_;
};

}  // namespace tz
