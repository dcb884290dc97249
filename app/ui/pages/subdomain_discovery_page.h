#pragma once
// Candidate subdomains from certificate-transparency logs, verified over DNS
// (SubdomainProvider).
#include "app/ui/pages/tool_page.h"

namespace tz {

class SubdomainDiscoveryPage : public ToolPage {
    Q_OBJECT
public:
    // SubdomainProvider with DNS verification, in production form.
    static ToolProviders default_providers();

    explicit SubdomainDiscoveryPage(QWidget* parent = nullptr, UiSeams seams = {},
                                    const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_domain(const QString& domain);
    // The button's and Return's action.
    void run_discovery();
};

}  // namespace tz
