#pragma once
// An IP address's classification, reverse name and coarse location, then its
// network allocation over RDAP; a provider that fails adds no rows and no
// message. Both providers get the target type "ipv4", IPv6 addresses too
// (each takes the value as an IP address of either version).
#include "app/ui/pages/tool_page.h"

namespace tz {

class IPIntelPage : public ToolPage {
    Q_OBJECT
public:
    // IPProvider, then RDAPProvider, in production form.
    static ToolProviders default_providers();

    explicit IPIntelPage(QWidget* parent = nullptr, UiSeams seams = {},
                         const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_ip(const QString& ip);
    // The button's and Return's action.
    void run_lookup();
};

}  // namespace tz
