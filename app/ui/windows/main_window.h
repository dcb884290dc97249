#pragma once
// The one window of the application: the sidebar, the header bar and the
// stack of the 23 pages, in NAV_ITEMS order, all built with the window. It
// routes every navigation request, fans the active case out to the pages that
// follow it, replays saved searches and guards its close while an
// investigation runs.
#include <QMainWindow>
#include <array>
#include <functional>
#include <vector>

#include "app/models/relationship.h"
#include "app/providers/net/network_context.h"
#include "app/ui/pages/new_investigation_page.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/widgets/ui_seams.h"

class QStackedWidget;

namespace tz {

class AdvancedSearchPage;
class DashboardPage;
class GitHubIntelPage;
class HeaderBar;
class IdentityIntelligencePage;
class InvestigationGraphPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `seams` and `runner_factory` are handed to the new-investigation page;
    // the close guard asks through the notifier. `network` is what the GitHub
    // and identity pages' and the keyword sweeps' requests go out through
    // (tests keep it on loopback).
    explicit MainWindow(QWidget* parent = nullptr, UiSeams seams = {},
                        NewInvestigationPage::RunnerFactory runner_factory = {},
                        std::shared_ptr<const NetworkContext> network = NetworkContext::production());

    Sidebar* sidebar() const { return sidebar_; }
    HeaderBar* header_bar() const { return header_bar_; }
    QStackedWidget* page_stack() const { return stack_; }
    NewInvestigationPage* new_investigation_page() const { return new_investigation_; }

    // How long the close guard waits for a cancelled investigation.
    static constexpr int CLOSE_WAIT_MS = 2000;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename Page>
    Page* add_page(Page* page);
    void build_pages(UiSeams seams, NewInvestigationPage::RunnerFactory runner_factory,
                     std::shared_ptr<const NetworkContext> network);

    void on_navigate_page(int index);
    void on_header_analyze(const QString& target);
    void on_case_activated(const QString& case_id, const QString& case_title);
    void on_investigation_finished(const InvestigationSummary& summary);
    void on_run_saved_search(const QString& mode, const QString& query, const QString& filters_json);

    UiSeams seams_;
    Sidebar* sidebar_ = nullptr;
    HeaderBar* header_bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    // Per stack index: the page's refresh, or empty when it has none.
    std::vector<std::function<void()>> refreshers_;

    DashboardPage* dashboard_ = nullptr;
    NewInvestigationPage* new_investigation_ = nullptr;
    IdentityIntelligencePage* identity_ = nullptr;
    AdvancedSearchPage* advanced_search_ = nullptr;
    GitHubIntelPage* github_ = nullptr;
    InvestigationGraphPage* graph_ = nullptr;
};

}  // namespace tz
