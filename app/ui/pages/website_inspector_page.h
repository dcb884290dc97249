#pragma once
// A web site's landing page, security headers and robots.txt (WebsiteProvider).
// A bare domain is inspected as https://{domain}/.
#include "app/ui/pages/tool_page.h"

namespace tz {

class WebsiteInspectorPage : public ToolPage {
    Q_OBJECT
public:
    // WebsiteProvider, in production form.
    static ToolProviders default_providers();

    explicit WebsiteInspectorPage(QWidget* parent = nullptr, UiSeams seams = {},
                                  const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_url(const QString& url);
    // The button's and Return's action.
    void run_inspect();
};

}  // namespace tz
