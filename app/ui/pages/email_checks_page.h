#pragma once
// An e-mail address's syntax, mail routing, SPF / DMARC policies and, with the
// analyst's key, breach exposure (EmailProvider). The main window does not
// place this page.
#include "app/ui/pages/tool_page.h"

namespace tz {

class EmailChecksPage : public ToolPage {
    Q_OBJECT
public:
    // EmailProvider, in production form.
    static ToolProviders default_providers();

    explicit EmailChecksPage(QWidget* parent = nullptr, UiSeams seams = {},
                             const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_email(const QString& email);
    // The button's and Return's action.
    void run_checks();
};

}  // namespace tz
