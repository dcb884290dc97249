#include "app/ui/pages/github_intel_page.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

GitHubIntelPage::GitHubIntelPage(QWidget* parent, DatabaseManager*) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PageHeader(QStringLiteral("GitHub Intelligence"), {}, {}, {}, {}, this));
    query_input_ = new QLineEdit(this);
    layout->addWidget(query_input_);
    layout->addWidget(new EmptyStateWidget(QStringLiteral("Not built yet"),
                                           QStringLiteral("This page is not built yet."), {}, {}, this),
                      1);
}

void GitHubIntelPage::set_active_case(const QString&, const QString&) {}

void GitHubIntelPage::start_search() {}

}  // namespace tz
