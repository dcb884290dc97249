#include "app/ui/pages/dns_explorer_page.h"

#include <QVBoxLayout>

#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

DNSExplorerPage::DNSExplorerPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PageHeader(QStringLiteral("DNS Explorer"), {}, {}, {}, {}, this));
    layout->addWidget(new EmptyStateWidget(QStringLiteral("Not built yet"),
                                           QStringLiteral("This page is not built yet."), {}, {}, this),
                      1);
}

}  // namespace tz
