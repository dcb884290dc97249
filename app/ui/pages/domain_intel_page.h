#pragma once
// A domain's DNS records, then its registration over RDAP; a provider that
// fails adds no rows and no message.
#include "app/ui/pages/tool_page.h"

namespace tz {

class DomainIntelPage : public ToolPage {
    Q_OBJECT
public:
    // DNSProvider, then RDAPProvider, in production form.
    static ToolProviders default_providers();

    explicit DomainIntelPage(QWidget* parent = nullptr, UiSeams seams = {},
                             const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_domain(const QString& domain);
    // The button's and Return's action.
    void run_lookup();
};

}  // namespace tz
