#pragma once
// The live TLS certificate of a host (TLSProvider).
#include "app/ui/pages/tool_page.h"

namespace tz {

class CertificateIntelPage : public ToolPage {
    Q_OBJECT
public:
    // TLSProvider, in production form.
    static ToolProviders default_providers();

    explicit CertificateIntelPage(QWidget* parent = nullptr, UiSeams seams = {},
                                  const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_domain(const QString& domain);
    // The button's and Return's action.
    void run_inspect();
};

}  // namespace tz
