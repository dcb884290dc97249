#pragma once
// The desktop services a widget or page reaches through seams: message boxes,
// the clipboard, the system browser and modal dialogs. Each defaults to the
// production form; tests pass recording fakes so nothing blocks or leaves the
// process.
#include <QString>

#include "app/ui/widgets/notifier.h"
#include "app/ui/widgets/ui_safety.h"

class QDialog;

namespace tz {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(const QString& text) = 0;
};

// The system clipboard.
Clipboard& system_clipboard();

// Runs a modal dialog and returns its result code (production: exec()).
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    virtual int run(QDialog& dialog) = 0;
};

DialogRunner& system_dialog_runner();

// The bundle that widgets and pages take as a constructor argument and hand
// on to the widgets they build. The objects must outlive their users.
struct UiSeams {
    Notifier* notifier = &system_notifier();
    Clipboard* clipboard = &system_clipboard();
    LinkOpener* links = &system_link_opener();
    DialogRunner* dialogs = &system_dialog_runner();
};

}  // namespace tz
