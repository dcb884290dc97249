#pragma once
// Recording stand-ins for the desktop seams of widgets and pages.
#include <QDialog>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

#include "app/ui/widgets/ui_seams.h"

namespace tz::test {

class RecordingNotifier : public Notifier {
public:
    struct Message {
        QString kind;  // "information", "warning", "critical" or "question"
        QString title;
        QString text;
    };
    std::vector<Message> messages;
    bool answer = false;  // what question() returns

    void information(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"information", title, text});
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"warning", title, text});
    }
    void critical(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"critical", title, text});
    }
    bool question(QWidget*, const QString& title, const QString& text, bool) override {
        messages.push_back({"question", title, text});
        return answer;
    }
};

class RecordingClipboard : public Clipboard {
public:
    QStringList texts;
    void set_text(const QString& text) override { texts << text; }
};

class RecordingLinkOpener : public LinkOpener {
public:
    QList<QUrl> opened;
    void open(const QUrl& url) override { opened << url; }
};

// Hands each dialog to `on_run` (while it exists) instead of running it.
class RecordingDialogRunner : public DialogRunner {
public:
    std::function<int(QDialog&)> on_run;
    int runs = 0;
    int run(QDialog& dialog) override {
        ++runs;
        return on_run ? on_run(dialog) : QDialog::Rejected;
    }
};

// All four fakes and the seams bundle that points at them.
struct FakeDesktop {
    RecordingNotifier notifier;
    RecordingClipboard clipboard;
    RecordingLinkOpener links;
    RecordingDialogRunner dialogs;

    UiSeams seams() { return UiSeams{&notifier, &clipboard, &links, &dialogs}; }
};

}  // namespace tz::test
