/*
 * Supplies the texts, normaliser, target type and result rule of a passive subdomain look-up to
 * ToolPage, which builds the widgets, runs the provider and shows the outcome; the public methods
 * here only forward to it.
 */
#include "app/ui/pages/subdomain_discovery_page.h"

#include "app/core/normalizer.h"
#include "app/providers/subdomain_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    config.texts = {
        .title = QStringLiteral("Passive Subdomain Discovery"),
        .description =
            QStringLiteral(
                "Discovers public candidate subdomains recorded in Certificate Transparency logs (") +
            QString::fromLatin1(CRTSH_HOST) + QStringLiteral(") without intrusive brute-force scanning."),
        .badge = QStringLiteral("CT LOGS"),
        .placeholder = QStringLiteral("Enter root domain (e.g., example.com, example.org)..."),
        .button = QStringLiteral("Discover Subdomains"),
        .notice_html = {},
        .warning_title = QStringLiteral("Discovery Error"),
        .fallback_error = QStringLiteral("Subdomain discovery failed."),
    };
    // Called on the GUI thread before a run starts: if it throws, the page shows the exception's
    // text as a warning and no thread is started.
    config.normalizer = normalize_domain;
    config.target_type = "domain";
    // Under this rule only the first provider in the list is run, so a factory that returns two
    // would have its second one ignored.
    config.rule = ToolResultRule::SuccessCheck;
    return config;
}

}  // namespace

ToolProviders SubdomainDiscoveryPage::default_providers() {
    return {std::make_shared<SubdomainProvider>(true)};
}

SubdomainDiscoveryPage::SubdomainDiscoveryPage(QWidget* parent, UiSeams seams,
                                               const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void SubdomainDiscoveryPage::set_domain(const QString& domain) { set_target(domain); }

void SubdomainDiscoveryPage::run_discovery() { start_run(); }

}  // namespace tz
