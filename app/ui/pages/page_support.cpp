#include "app/ui/pages/page_support.h"

#include "app/ui/widgets/notifier.h"

namespace tz {

void report_read_failure(QWidget* page, Notifier& notifier, const std::exception& error) {
    notifier.critical(
        page, QStringLiteral("Database Error"),
        QStringLiteral("Could not read the case database:\n") + QString::fromUtf8(error.what()));
}

}  // namespace tz
