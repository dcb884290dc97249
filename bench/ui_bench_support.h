#pragma once
// Pieces shared by the benches of pages: a notifier that shows nothing (a
// message box would wait for a click) and a timer of one step.
#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "app/ui/widgets/notifier.h"

namespace tz::bench {

// Counts the messages a page would show.
class SilentNotifier final : public Notifier {
public:
    int messages = 0;
    void information(QWidget*, const QString&, const QString&) override { ++messages; }
    void warning(QWidget*, const QString&, const QString&) override { ++messages; }
    void critical(QWidget*, const QString&, const QString&) override { ++messages; }
    bool question(QWidget*, const QString&, const QString&, bool) override { return false; }
};

// Milliseconds that `step` takes.
inline double elapsed_ms(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace tz::bench
