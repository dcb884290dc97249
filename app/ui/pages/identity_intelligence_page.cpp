#include "app/ui/pages/identity_intelligence_page.h"

#include <QVBoxLayout>

#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

IdentityIntelligencePage::IdentityIntelligencePage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PageHeader(QStringLiteral("Identity Intelligence"), {}, {}, {}, {}, this));
    layout->addWidget(new EmptyStateWidget(QStringLiteral("Not built yet"),
                                           QStringLiteral("This page is not built yet."), {}, {}, this),
                      1);
}

void IdentityIntelligencePage::refresh() {}

void IdentityIntelligencePage::set_active_case(const QString&, const QString&) {}

}  // namespace tz
