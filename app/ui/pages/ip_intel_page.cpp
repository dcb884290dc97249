/*
 * Turns the shared ToolPage into the IP lookup by handing it the fixed texts, the address
 * normalizer, the target type and the rule for combining results. The two providers come from a
 * factory that a caller can replace. The public methods only pass on to the base class, which
 * holds the run itself.
 */
#include "app/ui/pages/ip_intel_page.h"

#include "app/core/normalizer.h"
#include "app/providers/ip_provider.h"
#include "app/providers/rdap_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    config.texts = {
        .title = QStringLiteral("IP Address & Network Routing Intelligence"),
        .description = QStringLiteral("Reverse DNS PTR records, Autonomous System Numbers (ASN), BGP "
                                      "prefixes, and coarse geolocation."),
        .badge = QStringLiteral("BGP / ASN"),
        .placeholder = QStringLiteral("Enter IPv4 or IPv6 address (e.g., 1.1.1.1, 2606:4700:4700::1111)..."),
        .button = QStringLiteral("Analyze IP"),
        .notice_html = QStringLiteral(
            "<b>Heuristic Notice:</b> IP geolocation data provides regional approximations only. It does NOT "
            "pinpoint an exact building, street address, or identify an individual human operator."),
        .warning_title = QStringLiteral("IP Lookup Error"),
        .fallback_error = {},
    };
    config.normalizer = normalize_ip;
    config.target_type = "ipv4";
    config.rule = ToolResultRule::JoinSuccessful;
    return config;
}

}  // namespace

// Every call builds new provider objects, so two callers never share one.
ToolProviders IPIntelPage::default_providers() {
    return {std::make_shared<IPProvider>(), std::make_shared<RDAPProvider>()};
}

// The configuration is built before the base class is constructed, so config() can use nothing of
// the page.
IPIntelPage::IPIntelPage(QWidget* parent, UiSeams seams, const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void IPIntelPage::set_ip(const QString& ip) { set_target(ip); }

void IPIntelPage::run_lookup() { start_run(); }

}  // namespace tz
