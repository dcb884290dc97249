/*
 * Supplies the texts, normaliser, target type and result rule of a username look-up to ToolPage,
 * which does the rest: it reads the input, runs the provider in the background and shows the
 * findings or a warning.
 */
#include "app/ui/pages/username_search_page.h"

#include "app/core/normalizer.h"
#include "app/providers/username_provider.h"

namespace tz {

namespace {

ToolPageConfig config() {
    ToolPageConfig config;
    // The notice text is not empty, so ToolPage adds the notice frame and notice_label() is
    // non-null on this page.
    config.texts = {
        .title = QStringLiteral("Public Username & Profile Search"),
        .description = QStringLiteral(
            "Checks account presence across open developer networks, repositories, and public platforms."),
        .badge = QStringLiteral("HANDLES"),
        .placeholder = QStringLiteral("Enter handle or username (e.g., octocat, torvalds, alice)..."),
        .button = QStringLiteral("Search Platforms"),
        .notice_html = QStringLiteral("<b>Ethical Standard:</b> The presence of a matching username on "
                                      "multiple services does NOT confirm that the accounts belong to the "
                                      "same person. Separate verifiable observations from assumptions."),
        .warning_title = QStringLiteral("Search Error"),
        .fallback_error = QStringLiteral("Username search failed."),
    };
    config.normalizer = normalize_username;
    config.target_type = "username";
    // When the provider reports failure, the page shows its message, or fallback_error if it gave
    // none, and any findings in that result are dropped.
    config.rule = ToolResultRule::SuccessCheck;
    return config;
}

}  // namespace

ToolProviders UsernameSearchPage::default_providers() { return {std::make_shared<UsernameProvider>()}; }

UsernameSearchPage::UsernameSearchPage(QWidget* parent, UiSeams seams,
                                       const ToolProviderFactory& make_providers)
    : ToolPage(config(), make_providers, seams, parent) {}

void UsernameSearchPage::set_username(const QString& username) { set_target(username); }

void UsernameSearchPage::run_search() { start_run(); }

}  // namespace tz
