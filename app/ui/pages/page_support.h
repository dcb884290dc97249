#pragma once
// Small pieces shared by the workspace pages that read the case database.
#include <QString>
#include <exception>

class QWidget;

namespace tz {

class Notifier;

// Reports a failed read of the case database; the page stays as it was.
void report_read_failure(QWidget* page, Notifier& notifier, const std::exception& error);

}  // namespace tz
