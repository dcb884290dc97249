/*
 * Sets up the shared ToolPage for checking one e-mail address: config() carries the texts,
 * normalizer and result rule, and set_email and run_checks hand over to the base class, which owns
 * the input field and the run.
 */
#include "app/ui/pages/email_checks_page.h"

#include "app/core/normalizer.h"
#include "app/providers/email_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    config.texts = {
        .title = QStringLiteral("Email Infrastructure & Exposure Checks"),
        .description = QStringLiteral("Evaluates RFC syntax, Mail Exchanger (MX) routing, SPF/DMARC "
                                      "protection, and authorized breach checks."),
        .badge = QStringLiteral("RFC / MX"),
        .placeholder = QStringLiteral("Enter email address (e.g., analyst@example.com)..."),
        .button = QStringLiteral("Check Email"),
        .notice_html = {},
        .warning_title = QStringLiteral("Check Error"),
        .fallback_error = QStringLiteral("Email checks failed."),
    };
    config.normalizer = normalize_email;
    config.target_type = "email";
    // EmailProvider is the sole source here, so there are no results of several providers to join.
    // Unlike the domain page, this one also supplies a fallback_error text.
    config.rule = ToolResultRule::SuccessCheck;
    return config;
}

}  // namespace

ToolProviders EmailChecksPage::default_providers() { return {std::make_shared<EmailProvider>()}; }

EmailChecksPage::EmailChecksPage(QWidget* parent, UiSeams seams, const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void EmailChecksPage::set_email(const QString& email) { set_target(email); }

void EmailChecksPage::run_checks() { start_run(); }

}  // namespace tz
