/*
 * Assembles the main window and routes what passes between its pages. The constructor builds the
 * sidebar, header bar and page stack, then build_pages fills the stack; a page's stack position,
 * its entry in refreshers_ and its sidebar button share one index. Page changes requested by the
 * sidebar, the header or a page meet in on_navigate_page, which shows the page, marks its button
 * and refreshes it. The other handlers hand a target, case, investigation result or saved search
 * to the pages concerned, and closeEvent deals with an investigation that is still running.
 */
#include "app/ui/windows/main_window.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/config/constants.h"
#include "app/config/paths.h"
#include "app/ui/pages/pages.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/header_bar.h"
#include "app/workers/investigation_worker.h"

namespace tz {

namespace {

// Stack positions, which must agree with the order of the add_page calls in build_pages and with
// the rows of NAV_ITEMS: the graph page is the twelfth one added, hence 11.
constexpr int DASHBOARD = 0;
constexpr int NEW_INVESTIGATION = 1;
constexpr int ADVANCED_SEARCH = 3;
constexpr int GITHUB = 4;
constexpr int GRAPH = 11;
constexpr int SAVED_CASES = 15;
constexpr int REPORT_BUILDER = 17;

// icon.ico when it exists, else icon.png, else none.
QIcon window_icon() {
    const QString assets = QString::fromStdString(get_assets_dir());
    // The order of the names is the order of preference; the leading slash joins each to the
    // assets directory.
    for (const char* name : {"/icon.ico", "/icon.png"}) {
        const QString path = assets + QLatin1String(name);
        if (QFileInfo::exists(path)) return QIcon(path);
    }
    return {};
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, UiSeams seams, NewInvestigationPage::RunnerFactory runner_factory,
                       std::shared_ptr<const NetworkContext> network)
    : QMainWindow(parent), seams_(seams) {
    setWindowTitle(QStringLiteral("%1 v%2 — Cyber Intelligence Suite")
                       .arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(APP_VERSION)));
    resize(1280, 800);
    setMinimumSize(1024, 680);
    setWindowIcon(window_icon());
    // A style sheet on the window also reaches its descendants, including the pages built further
    // down.
    setStyleSheet(CYBER_DARK_STYLESHEET);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(central);
    row->addWidget(sidebar_);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_bar_ = new HeaderBar(central);
    stack_ = new QStackedWidget(central);
    column->addWidget(header_bar_);
    column->addWidget(stack_, 1);
    row->addLayout(column, 1);
    setCentralWidget(central);

    connect(sidebar_, &Sidebar::page_selected, this, &MainWindow::on_navigate_page);
    connect(header_bar_, &HeaderBar::analyze_requested, this, &MainWindow::on_header_analyze);

    // Runs after the sidebar, header bar and stack exist: the pages take stack_ as their parent,
    // and their signals lead to handlers that use all three.
    build_pages(seams, std::move(runner_factory), std::move(network));
    // Set directly, not through on_navigate_page, so no refresh runs here; the sidebar has already
    // checked its first button.
    stack_->setCurrentIndex(DASHBOARD);
}

// Appends to the stack and to refreshers_ in one step, which keeps their indexes equal. Returns
// the page under its own type, so the caller can connect its signals.
template <typename Page>
Page* MainWindow::add_page(Page* page) {
    stack_->addWidget(page);
    // Decided at compile time for each page type. A page without refresh() still adds an empty
    // function; skipping it would shift the entries of all later pages.
    if constexpr (requires { page->refresh(); }) {
        refreshers_.emplace_back([page] { page->refresh(); });
    } else {
        refreshers_.emplace_back();
    }
    return page;
}

// The order of the add_page calls fixes the page indexes. Adding or moving a page also means
// changing NAV_ITEMS, NAV_PAGE_COUNT when the number differs, and the constants above.
void MainWindow::build_pages(UiSeams seams, NewInvestigationPage::RunnerFactory runner_factory,
                             std::shared_ptr<const NetworkContext> network) {
    // Makes a slot without parameters that opens a fixed page; Qt lets such a slot serve a signal
    // with arguments and drops them. The index is captured by value because it must outlive the
    // call that made the slot.
    auto navigate_to = [this](int index) { return [this, index] { on_navigate_page(index); }; };

    dashboard_ = add_page(new DashboardPage(stack_, nullptr, seams));
    connect(dashboard_, &DashboardPage::navigate_to_page, this, &MainWindow::on_navigate_page);
    // The case is not passed on: the saved cases page is only shown.
    connect(dashboard_, &DashboardPage::open_case_requested, this, navigate_to(SAVED_CASES));

    new_investigation_ = add_page(new NewInvestigationPage(stack_, seams, std::move(runner_factory)));
    connect(new_investigation_, &NewInvestigationPage::investigation_finished, this,
            &MainWindow::on_investigation_finished);
    connect(new_investigation_, &NewInvestigationPage::navigate_to_graph, this, navigate_to(GRAPH));
    connect(new_investigation_, &NewInvestigationPage::navigate_to_export, this, navigate_to(REPORT_BUILDER));

    identity_ = add_page(new IdentityIntelligencePage(stack_, {.seams = seams, .network = network}));
    connect(identity_, &IdentityIntelligencePage::navigate_to_graph, this, navigate_to(GRAPH));
    connect(identity_, &IdentityIntelligencePage::navigate_to_export, this, navigate_to(REPORT_BUILDER));

    advanced_search_ =
        add_page(new AdvancedSearchPage(stack_, nullptr, seams, system_file_chooser(), {nullptr, network}));
    connect(advanced_search_, &AdvancedSearchPage::navigate_to_cases, this, navigate_to(SAVED_CASES));

    // The last use of `network`, so it is moved here; moving it into an earlier page would leave
    // the later ones with a null pointer.
    github_ = add_page(new GitHubIntelPage(stack_, nullptr, seams, nullptr,
                                           std::make_shared<GitHubService>(nullptr, std::nullopt, std::move(network))));
    connect(github_, &GitHubIntelPage::navigate_to_settings, this, &MainWindow::on_navigate_page);

    add_page(new DomainIntelPage(stack_, seams));
    add_page(new IPIntelPage(stack_, seams));
    add_page(new DNSExplorerPage(stack_, seams));
    add_page(new CertificateIntelPage(stack_, seams));
    add_page(new WebsiteInspectorPage(stack_, seams));
    add_page(new SubdomainDiscoveryPage(stack_, seams));
    graph_ = add_page(new InvestigationGraphPage(stack_));
    add_page(new EntityResolutionPage(stack_));
    add_page(new DocumentExtractorPage(stack_, nullptr, seams));
    add_page(new TemporalDeltaPage(stack_, nullptr, seams));

    // A local is enough where a page is needed only to connect its signal; the pages that the
    // handlers address later are kept as members.
    auto* saved_cases = add_page(new SavedCasesPage(stack_, nullptr, seams));
    connect(saved_cases, &SavedCasesPage::case_activated, this, &MainWindow::on_case_activated);

    add_page(new FindingsEvidencePage(stack_, nullptr, seams));
    add_page(new ReportBuilderPage(stack_, nullptr, seams));

    auto* saved_searches = add_page(new SavedSearchesPage(stack_, nullptr, seams));
    connect(saved_searches, &SavedSearchesPage::run_search_requested, this, &MainWindow::on_run_saved_search);

    add_page(new DataSourcesPage(stack_));
    add_page(new SettingsPage(stack_, nullptr, seams));
    add_page(new DiagnosticsPage(stack_));
    add_page(new AboutPage(stack_, seams));
}

void MainWindow::on_navigate_page(int index) {
    // Keeps both the stack and the refreshers_ lookup below in range, as the index may also come
    // from a page's own signal.
    if (index < 0 || index >= NAV_PAGE_COUNT) return;
    stack_->setCurrentIndex(index);
    sidebar_->set_active_page(index);
    // Runs even when the page is already the current one, so clicking its button again reloads it.
    // An empty function tests false and is skipped.
    if (const auto& refresh = refreshers_[static_cast<std::size_t>(index)]) refresh();
}

void MainWindow::on_header_analyze(const QString& target) {
    on_navigate_page(NEW_INVESTIGATION);
    // While a run is in progress the request only shows the page.
    if (new_investigation_->is_running()) return;
    // start_investigation takes no argument, so the target has to be in the page before the call.
    new_investigation_->set_target(target);
    new_investigation_->start_investigation();
}

// Gives the case to the three pages that keep an active one, while the header bar gets only the
// title. The page on show does not change.
void MainWindow::on_case_activated(const QString& case_id, const QString& case_title) {
    header_bar_->set_active_case(case_title);
    identity_->set_active_case(case_id, case_title);
    advanced_search_->set_active_case(case_id, case_title);
    github_->set_active_case(case_id, case_title);
    dashboard_->refresh();
}

void MainWindow::on_investigation_finished(const InvestigationSummary& summary) {
    dashboard_->refresh();
    // A result without relationships leaves the graph as it was instead of passing it an empty
    // list.
    if (!summary.relationships.empty()) graph_->load_relationships(summary.relationships);
}

// Only the exact mode "GITHUB_INTELLIGENCE" leads to the GitHub page; every other mode, an unknown
// or empty one included, goes to the advanced search. An empty query still opens the page but
// starts nothing and leaves its input alone.
void MainWindow::on_run_saved_search(const QString& mode, const QString& query, const QString&) {
    // The saved filters are not applied: the page's other fields stay.
    if (mode == QLatin1String("GITHUB_INTELLIGENCE")) {
        on_navigate_page(GITHUB);
        if (query.isEmpty()) return;
        github_->query_input()->setText(query);
        github_->start_search();
    } else {
        on_navigate_page(ADVANCED_SEARCH);
        if (query.isEmpty()) return;
        advanced_search_->all_terms_input()->setText(query);
        advanced_search_->start_search();
    }
}

// Asks only while a worker exists and is running; otherwise the window closes at once. Refusing
// ignores the event, which keeps the window open and the run untouched.
void MainWindow::closeEvent(QCloseEvent* event) {
    InvestigationTaskRunner* worker = new_investigation_->current_worker();
    if (worker && worker->isRunning()) {
        const bool leave = seams_.notifier->question(
            this, QStringLiteral("Investigation in Progress"),
            QStringLiteral(
                "An investigation task is actively executing. Are you sure you want to cancel and exit?"),
            false);
        if (!leave) {
            event->ignore();
            return;
        }
        // Cancelling comes first, so that the wait below is for a worker already told to stop;
        // CLOSE_WAIT_MS bounds how long closing can block the window.
        worker->cancel();
        // A worker that outlasts the wait is awaited when the page is
        // destroyed with the window, before the process ends.
        worker->wait(QDeadlineTimer(CLOSE_WAIT_MS));
    }
    event->accept();
}

}  // namespace tz
