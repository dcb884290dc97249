#pragma once
// The DNS records of a domain (DNSProvider). A domain without any record shows an
// empty table: the provider reports that as a failure without a message.
#include "app/ui/pages/tool_page.h"

namespace tz {

class DNSExplorerPage : public ToolPage {
    Q_OBJECT
public:
    // DNSProvider, in production form.
    static ToolProviders default_providers();

    explicit DNSExplorerPage(QWidget* parent = nullptr, UiSeams seams = {},
                             const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_domain(const QString& domain);
    // The button's and Return's action.
    void run_query();
};

}  // namespace tz
