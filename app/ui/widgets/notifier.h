#pragma once
// Modal messages to the analyst. Widgets and pages report through a Notifier
// given to them, so tests pass a recording fake and nothing blocks.
// Every text is shown as plain text.
#include <QString>

class QWidget;

namespace tz {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // A Yes/No question; true when the analyst answers Yes. `default_yes`
    // chooses the default button.
    virtual bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) = 0;
};

// The production form: modal QMessageBox dialogs with plain-text contents.
class MessageBoxNotifier final : public Notifier {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) override;
};

// The process-wide production notifier.
Notifier& system_notifier();

}  // namespace tz
