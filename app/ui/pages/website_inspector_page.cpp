/*
 * Sets up a tool page for inspecting one web address and leaves the run itself to ToolPage. The
 * constructor passes on the settings from config() and a provider factory, and the two public
 * methods only forward to the base class.
 */
#include "app/ui/pages/website_inspector_page.h"

#include "app/core/normalizer.h"
#include "app/providers/website_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    config.texts = {
        .title = QStringLiteral("Website & Security Header Inspector"),
        .description = QStringLiteral(
            "Safe public HTTP inspection: response headers, OWASP security scorecard, and robots.txt."),
        .badge = QStringLiteral("HTTP / OWASP"),
        .placeholder = QStringLiteral("Enter URL or domain (e.g., https://example.com, example.org)..."),
        .button = QStringLiteral("Inspect Website"),
        .notice_html = {},
        .warning_title = QStringLiteral("Inspection Error"),
        .fallback_error = QStringLiteral("Website inspection failed."),
    };
    config.normalizer = normalize_url;
    config.target_type = "url";
    config.rule = ToolResultRule::SuccessCheck;
    return config;
}

}  // namespace

// Makes a new provider at each call, so pages built with the default factory do not share one.
ToolProviders WebsiteInspectorPage::default_providers() { return {std::make_shared<WebsiteProvider>()}; }

// Hands over the factory itself rather than its result, so a caller can supply other providers
// without changing this class.
WebsiteInspectorPage::WebsiteInspectorPage(QWidget* parent, UiSeams seams,
                                           const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void WebsiteInspectorPage::set_url(const QString& url) { set_target(url); }

void WebsiteInspectorPage::run_inspect() { start_run(); }

}  // namespace tz
