#pragma once
// The public footprint of one e-mail address through six independent
// sub-checks, each of which can be switched off: exact-match search links (no
// request), the domain's mail routing and anti-spoofing policy over DNS, a
// Gravatar profile, an OpenPGP key, a breach lookup with the analyst's own key,
// and possible accounts under a handle made from the local part. Direct
// evidence (profile and key bound to the address) is kept apart from possible
// matches (the handle probes).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/net/dns_resolver.h"
#include "app/providers/net/network_context.h"

namespace tz {

// Base URLs (scheme, host, optional port) of the services the sub-checks ask.
struct EmailFootprintEndpoints {
    std::string gravatar_api = "https://en.gravatar.com";    // profile JSON: "/{md5}.json"
    std::string gravatar_site = "https://gravatar.com";      // profile pages
    std::string openpgp = "https://keys.openpgp.org";        // verifying key service and search page
    std::string breach_api = "https://haveibeenpwned.com";   // "/api/v3/breachedaccount/..."
    std::string breach_site = "https://haveibeenpwned.com";  // the source URL of breach findings
    std::string github = "https://github.com";
    std::string gitlab = "https://gitlab.com";
    std::string hackernews = "https://news.ycombinator.com";
    std::string reddit = "https://www.reddit.com";
};

// Seconds; an HTTP value bounds connecting and each wait for data.
struct EmailFootprintTimeouts {
    double dns_per_try = 5.0;
    double dns_lifetime = DnsResolver::DEFAULT_LIFETIME;
    double gravatar = 8.0;
    double openpgp = 8.0;
    double breach = 10.0;
    double profiles = 5.0;
};

// Sub-check key -> on/off. Absent or empty: all on; a missing key: on.
using EnabledSubchecks = std::map<std::string, bool>;
// The analyst's breach-service key, read at each run; nothing when none is stored.
using BreachKeySource = std::function<std::optional<std::string>()>;

class EmailFootprintProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    // The sub-check keys in the order the sub-checks run.
    static const std::vector<std::string> SUBCHECK_KEYS;
    // The "hibp" entry of the settings' API keys.
    static std::optional<std::string> stored_hibp_key();

    explicit EmailFootprintProvider(
        std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
        EmailFootprintEndpoints endpoints = {}, BreachKeySource hibp_key = stored_hibp_key,
        EmailFootprintTimeouts timeouts = {});

    bool is_target_supported(const std::string& target_type) const override;
    // Every sub-check on.
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id, CancellationTokenPtr token,
                       const std::optional<EnabledSubchecks>& enabled_subchecks) const;

private:
    struct Subject {
        std::string email;
        std::string local_part;
        std::string domain;
        std::optional<std::string> case_id;
        CancellationTokenPtr token;
    };
    struct Gathered {
        std::vector<Finding> findings;
        std::vector<Relationship> relationships;
    };

    void _generate_search_dorks(const Subject& subject, Gathered& out) const;
    void _check_domain_infrastructure(const Subject& subject, Gathered& out) const;
    void _check_gravatar_profile(const Subject& subject, Gathered& out) const;
    void _check_openpgp_keyserver(const Subject& subject, Gathered& out) const;
    void _check_haveibeenpwned(const Subject& subject, Gathered& out) const;
    void _check_heuristic_usernames(const Subject& subject, Gathered& out) const;

    std::shared_ptr<const NetworkContext> context_;
    EmailFootprintEndpoints endpoints_;
    BreachKeySource hibp_key_;
    EmailFootprintTimeouts timeouts_;
};

}  // namespace tz
