#pragma once
// Whether a handle has public profiles on developer and community platforms
// (UsernameProvider). The main window does not place this page.
#include "app/ui/pages/tool_page.h"

namespace tz {

class UsernameSearchPage : public ToolPage {
    Q_OBJECT
public:
    // UsernameProvider, in production form.
    static ToolProviders default_providers();

    explicit UsernameSearchPage(QWidget* parent = nullptr, UiSeams seams = {},
                                const ToolProviderFactory& make_providers = default_providers);

    // Puts the text into the input field and starts a run as the button does.
    void set_username(const QString& username);
    // The button's and Return's action.
    void run_search();
};

}  // namespace tz
