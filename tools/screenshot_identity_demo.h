#pragma once
// The identity part of the screenshot tool: an identity page whose username
// searches run scripted platform checks and whose e-mail checks go out through
// the tool's offline network, in place of the window's own page, on a case of
// its own (identities that share a key, an avatar and a handle) with one
// search of each kind done, the correlations scanned and two of them
// reviewed; and the e-mail footprint page, which the main window does not
// place, shown on its own.
#include <QString>
#include <memory>

namespace tz {

class MainWindow;
class NetworkContext;

void stage_identity_demo(MainWindow& window, std::shared_ptr<const NetworkContext> network);

// Pictures of the staged identity page on each of its five tabs and of the
// e-mail footprint page, written into `dir`; false when one cannot be written.
bool shoot_identity_demo(MainWindow& window, std::shared_ptr<const NetworkContext> network, const QString& dir);

}  // namespace tz
