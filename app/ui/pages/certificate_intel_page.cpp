/*
 * Configures the shared ToolPage for checking a domain's TLS certificate: config() fixes the
 * texts, input normalizer, target type and result rule, default_providers() supplies one
 * TLSProvider, and the two public methods forward to set_target() and start_run() of the base.
 */
#include "app/ui/pages/certificate_intel_page.h"

#include "app/core/normalizer.h"
#include "app/providers/tls_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    config.texts = {
        .title = QStringLiteral("TLS & Certificate Intelligence"),
        .description = QStringLiteral("Direct cryptographic handshake on port 443: Subject, Issuer CA, SANs, "
                                      "and SHA-256 fingerprints."),
        .badge = QStringLiteral("X.509 TLS"),
        .placeholder = QStringLiteral("Enter domain or hostname (e.g., example.com, www.example.org)..."),
        .button = QStringLiteral("Inspect TLS"),
        .notice_html = {},
        .warning_title = QStringLiteral("TLS Error"),
        .fallback_error = QStringLiteral("TLS inspection failed."),
    };
    config.normalizer = normalize_domain;
    config.target_type = "domain";
    config.rule = ToolResultRule::SuccessCheck;
    return config;
}

}  // namespace

// Each call makes a new TLSProvider, so pages built with this default factory do not share one.
ToolProviders CertificateIntelPage::default_providers() { return {std::make_shared<TLSProvider>()}; }

// The page keeps no state of its own; everything specific to it goes to the base through config().
CertificateIntelPage::CertificateIntelPage(QWidget* parent, UiSeams seams,
                                           const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void CertificateIntelPage::set_domain(const QString& domain) { set_target(domain); }

void CertificateIntelPage::run_inspect() { start_run(); }

}  // namespace tz
