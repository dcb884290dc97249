#include "app/ui/pages/advanced_search_page.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

AdvancedSearchPage::AdvancedSearchPage(QWidget* parent, DatabaseManager*) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->addWidget(new PageHeader(QStringLiteral("Advanced Search"), {}, {}, {}, {}, this));
    all_terms_input_ = new QLineEdit(this);
    layout->addWidget(all_terms_input_);
    layout->addWidget(new EmptyStateWidget(QStringLiteral("Not built yet"),
                                           QStringLiteral("This page is not built yet."), {}, {}, this),
                      1);
}

void AdvancedSearchPage::set_active_case(const QString&, const QString&) {}

void AdvancedSearchPage::start_search() {}

}  // namespace tz
