/*
 * Sets up the shared ToolPage for DNS lookups: config() supplies the texts, the domain normalizer
 * and the result rule, and the public methods forward to the base class.
 */
#include "app/ui/pages/dns_explorer_page.h"

#include "app/core/normalizer.h"
#include "app/providers/dns_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    // Designated initialisers have to follow the order in which the struct declares its fields.
    config.texts = {
        .title = QStringLiteral("DNS Explorer"),
        .description = QStringLiteral(
            "Deep authoritative zone inspection: A, AAAA, CNAME, MX, NS, TXT, CAA, SOA, and DNSSEC."),
        .badge = QStringLiteral("ZONE ANALYSIS"),
        .placeholder = QStringLiteral("Enter domain name (e.g., example.com, example.org, example.net)..."),
        .button = QStringLiteral("Query Records"),
        .notice_html = {},
        .warning_title = QStringLiteral("DNS Query Error"),
        .fallback_error = {},
    };
    config.normalizer = normalize_domain;
    config.target_type = "domain";
    // A domain without records arrives as a failure, so a rule that accepted successes alone would
    // not let its empty table be shown.
    config.rule = ToolResultRule::AnyOutcome;
    return config;
}

}  // namespace

ToolProviders DNSExplorerPage::default_providers() { return {std::make_shared<DNSProvider>()}; }

// The factory is handed on and not called here, so a caller can supply other providers in place of
// the default.
DNSExplorerPage::DNSExplorerPage(QWidget* parent, UiSeams seams, const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void DNSExplorerPage::set_domain(const QString& domain) { set_target(domain); }

void DNSExplorerPage::run_query() { start_run(); }

}  // namespace tz
