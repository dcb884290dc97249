/*
 * Puts Qt's clipboard and modal dialog execution behind small interfaces, each handed out as one
 * shared object created on first use and kept until the program exits.
 */
#include "app/ui/widgets/ui_seams.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>

namespace tz {

namespace {

class SystemClipboard final : public Clipboard {
public:
    void set_text(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
};

class ExecDialogRunner final : public DialogRunner {
public:
    int run(QDialog& dialog) override { return dialog.exec(); }
};

}  // namespace

Clipboard& system_clipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

DialogRunner& system_dialog_runner() {
    static ExecDialogRunner runner;
    return runner;
}

}  // namespace tz
