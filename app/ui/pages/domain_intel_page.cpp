/*
 * Sets up the shared ToolPage for domain lookups: config() supplies the texts, normalizer and
 * result rule, the constructor passes them to the base with the provider factory, and both public
 * actions forward to base methods.
 */
#include "app/ui/pages/domain_intel_page.h"

#include "app/core/normalizer.h"
#include "app/providers/dns_provider.h"
#include "app/providers/rdap_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    config.texts = {
        .title = QStringLiteral("Domain Intelligence & Registration"),
        .description = QStringLiteral(
            "Authoritative registrar, registration lifecycle, status codes, and DNS infrastructure records."),
        .badge = QStringLiteral("RDAP / DNS"),
        .placeholder = QStringLiteral("Enter domain name (e.g., example.com, example.org, example.net)..."),
        .button = QStringLiteral("Lookup Domain"),
        .notice_html = {},
        .warning_title = QStringLiteral("Lookup Error"),
        .fallback_error = {},
    };
    config.normalizer = normalize_domain;
    config.target_type = "domain";
    // Two providers answer for one domain, so rows from the one that succeeds are still shown when
    // the other fails. A failure adds no message here, which is why fallback_error above is left
    // empty.
    config.rule = ToolResultRule::JoinSuccessful;
    return config;
}

}  // namespace

ToolProviders DomainIntelPage::default_providers() {
    return {std::make_shared<DNSProvider>(), std::make_shared<RDAPProvider>()};
}

DomainIntelPage::DomainIntelPage(QWidget* parent, UiSeams seams, const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void DomainIntelPage::set_domain(const QString& domain) { set_target(domain); }

void DomainIntelPage::run_lookup() { start_run(); }

}  // namespace tz
