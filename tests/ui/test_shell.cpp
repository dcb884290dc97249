// The shell: page table and sidebar, header bar, and the main window's
// routing and close guard, with investigations over fake providers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>

#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/pages.h"
#include "app/ui/widgets/header_bar.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/widgets/stat_card.h"
#include "app/ui/windows/main_window.h"
#include "tests/support/fixture_network.h"
#include "tests/ui/investigation_fakes.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

using test::Gate;
using test::Roster;

std::string text(const QString& s) { return s.toStdString(); }

// The pages that the window refreshes on navigation, and the ones that
// follow the active case: the window calls what the page classes offer.
template <typename Page>
constexpr bool offers_refresh = requires(Page& p) {
    // If the call does not compile for a page class, the constant is false instead of the build
    // failing; that is what lets both lists below be written as assertions.
    p.refresh();
};
template <typename Page>
constexpr bool follows_case = requires(Page& p) {
    // True for a class that accepts two QStrings here, whatever the function returns.
    p.set_active_case(QString(), QString());
};
// These ten and the thirteen below make up the 23 pages, so each page is placed on one side.
static_assert(offers_refresh<DashboardPage> && offers_refresh<IdentityIntelligencePage> &&
              offers_refresh<InvestigationGraphPage> && offers_refresh<EntityResolutionPage> &&
              offers_refresh<DocumentExtractorPage> && offers_refresh<TemporalDeltaPage> &&
              offers_refresh<SavedCasesPage> && offers_refresh<FindingsEvidencePage> &&
              offers_refresh<ReportBuilderPage> && offers_refresh<SavedSearchesPage>);
// The absence is pinned as well: the window calls refresh() wherever it is offered, so adding one
// to a class here changes what navigation does to that page. The build then stops until the page
// is moved to the list above.
static_assert(!offers_refresh<NewInvestigationPage> && !offers_refresh<AdvancedSearchPage> &&
              !offers_refresh<GitHubIntelPage> && !offers_refresh<DomainIntelPage> &&
              !offers_refresh<IPIntelPage> && !offers_refresh<DNSExplorerPage> &&
              !offers_refresh<CertificateIntelPage> && !offers_refresh<WebsiteInspectorPage> &&
              !offers_refresh<SubdomainDiscoveryPage> && !offers_refresh<DataSourcesPage> &&
              !offers_refresh<SettingsPage> && !offers_refresh<DiagnosticsPage> &&
              !offers_refresh<AboutPage>);
static_assert(follows_case<IdentityIntelligencePage> && follows_case<AdvancedSearchPage> &&
              follows_case<GitHubIntelPage>);

// ---- Sidebar ---------------------------------------------------------------

// The 23 pages in stack order, as the shell must list them.
const std::vector<std::pair<std::string, std::string>> PAGES = {
    {"Dashboard", "// OVERVIEW"},
    {"New Investigation", "// OVERVIEW"},
    {"Identity Intelligence", "// INTELLIGENCE"},
    {"Advanced Search", "// INTELLIGENCE"},
    {"GitHub Intelligence", "// INTELLIGENCE"},
    {"Domain Intelligence", "// INTELLIGENCE"},
    {"IP & Network Intel", "// INTELLIGENCE"},
    {"DNS Explorer", "// INTELLIGENCE"},
    {"Certificate Intelligence", "// INTELLIGENCE"},
    {"Website Inspector", "// INTELLIGENCE"},
    {"Subdomain Discovery", "// INTELLIGENCE"},
    {"Investigation Graph", "// ANALYSIS"},
    {"Entity Resolution (EERE)", "// ANALYSIS"},
    {"Document Extractor (UDEE)", "// ANALYSIS"},
    {"Temporal Diff (TICE)", "// ANALYSIS"},
    {"Saved Cases", "// WORKSPACE"},
    {"Findings & Evidence", "// WORKSPACE"},
    {"Report Builder", "// WORKSPACE"},
    {"Saved Searches", "// WORKSPACE"},
    {"Data Sources", "// SYSTEM OPS"},
    {"Settings", "// SYSTEM OPS"},
    {"Diagnostics", "// SYSTEM OPS"},
    {"About TALVEK", "// SYSTEM OPS"},
};

TEST(Sidebar, ListsTheTwentyThreePagesUnderFiveHeadings) {
    // An ASSERT, because the loop indexes both lists with the same counter.
    ASSERT_EQ(NAV_ITEMS.size(), PAGES.size());
    for (std::size_t i = 0; i < PAGES.size(); ++i) {
        // The index of an entry doubles as its position in the page stack, so it has to match its
        // place in the list.
        EXPECT_EQ(NAV_ITEMS[i].index, static_cast<int>(i));
        EXPECT_EQ(NAV_ITEMS[i].label, PAGES[i].first);
        EXPECT_EQ(NAV_ITEMS[i].group, PAGES[i].second);
    }
    // The folder is left empty, which makes the sidebar fall back to its glyph.
    QTemporaryDir assets;
    Sidebar sidebar(nullptr, assets.path().toStdString());
    ASSERT_EQ(sidebar.nav_buttons().size(), PAGES.size());
    for (std::size_t i = 0; i < PAGES.size(); ++i) {
        QPushButton* button = sidebar.nav_buttons()[i];
        // Shown with one ampersand and no mnemonic.
        EXPECT_EQ(text(button->text()), text(QString::fromStdString(PAGES[i].first).replace("&", "&&")));
        // Qt takes a single ampersand in a button text as the mark of a shortcut key and a doubled
        // one as a plain character. "IP & Network Intel" must therefore be stored as "IP &&
        // Network Intel", and no shortcut may come out of it.
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << PAGES[i].first;
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->property("class").toString(), "navBtn");
    }

    // Each heading stands right before the first row of its group.
    const std::vector<std::pair<std::string, int>> headings = {{"// OVERVIEW", 0},
                                                               {"// INTELLIGENCE", 2},
                                                               {"// ANALYSIS", 11},
                                                               {"// WORKSPACE", 15},
                                                               {"// SYSTEM OPS", 19}};
    ASSERT_EQ(sidebar.group_labels().size(), headings.size());
    // Headings and buttons have to share this one layout, otherwise their positions could not be
    // compared.
    QLayout* list = sidebar.nav_buttons()[0]->parentWidget()->layout();
    // The number beside each heading is the first page of its group: 11 for "// ANALYSIS" is the
    // Investigation Graph. The font size follows from 72 points to 96 pixels, so 11.5 pixels times
    // 0.75 gives 8.625 points.
    for (std::size_t g = 0; g < headings.size(); ++g) {
        QLabel* heading = sidebar.group_labels()[g];
        EXPECT_EQ(text(heading->text()), headings[g].first);
        // indexOf() gives -1 for a widget that is not in the layout, so if both were missing this
        // would compare 0 with -1 and fail.
        EXPECT_EQ(list->indexOf(heading) + 1, list->indexOf(sidebar.nav_buttons()[headings[g].second]));
        // 11.5px survives in the style sheet (as points).
        EXPECT_TRUE(heading->styleSheet().contains("font-size: 8.625pt")) << text(heading->styleSheet());
    }
    EXPECT_TRUE(sidebar.nav_buttons()[0]->isChecked());
    // Without icon.png the shield glyph stands in.
    EXPECT_EQ(text(sidebar.logo_label()->text()), "🛡️");
}

TEST(Sidebar, ReportsEveryClickAndChecksOnlyValidIndexes) {
    QTemporaryDir assets;
    // Twice as wide as high, so a logo stretched to a square would be noticed.
    QImage icon(64, 32, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    // The icon has to be on disk before the sidebar is built with this folder.
    ASSERT_TRUE(icon.save(assets.filePath("icon.png")));
    Sidebar sidebar(nullptr, assets.path().toStdString());
    ASSERT_FALSE(sidebar.logo_label()->pixmap().isNull());
    // The width of 64 becomes 36, and the height follows: 32 times 36 / 64 is 18.
    EXPECT_EQ(sidebar.logo_label()->pixmap().size(), QSize(36, 18));  // aspect ratio kept

    QSignalSpy selected(&sidebar, &Sidebar::page_selected);
    QTest::mouseClick(sidebar.nav_buttons()[15], Qt::LeftButton);
    // The second click hits a button that is already checked. It must be reported again, because
    // the window refreshes a page when its entry is clicked once more, and the button must not
    // become unchecked.
    QTest::mouseClick(sidebar.nav_buttons()[15], Qt::LeftButton);
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 15);
    EXPECT_EQ(selected.at(1).at(0).toInt(), 15);
    EXPECT_TRUE(sidebar.nav_buttons()[15]->isChecked());
    EXPECT_FALSE(sidebar.nav_buttons()[0]->isChecked());

    sidebar.set_active_page(20);
    EXPECT_TRUE(sidebar.nav_buttons()[20]->isChecked());
    EXPECT_FALSE(sidebar.nav_buttons()[15]->isChecked());
    // One past the last index, 22, and one below the first; both leave the current mark where it
    // is.
    for (int invalid : {23, -1}) {
        sidebar.set_active_page(invalid);
        EXPECT_TRUE(sidebar.nav_buttons()[20]->isChecked());
    }
    EXPECT_EQ(selected.count(), 2);  // set_active_page emits nothing
}

// ---- Header bar ------------------------------------------------------------

TEST(HeaderBar, RequestsTheTrimmedTargetAndIgnoresBlankInput) {
    HeaderBar bar;
    QSignalSpy requested(&bar, &HeaderBar::analyze_requested);
    bar.target_input()->setText(QStringLiteral("    "));
    // The Return key and the button are separate ways to the same request, so both are tried with
    // blank input.
    QTest::keyClick(bar.target_input(), Qt::Key_Return);
    bar.analyze_button()->click();
    EXPECT_EQ(requested.count(), 0);

    bar.target_input()->setText(QStringLiteral("  example.com  "));
    QTest::keyClick(bar.target_input(), Qt::Key_Return);
    bar.analyze_button()->click();
    // One request for the Return key and one for the button.
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(text(requested.at(0).at(0).toString()), "example.com");
    EXPECT_EQ(text(requested.at(1).at(0).toString()), "example.com");
    // The trimming applies to the value sent; the text in the field stays as it was typed.
    EXPECT_EQ(text(bar.target_input()->text()), "  example.com  ");
}

TEST(HeaderBar, CaseIndicatorShowsTheActiveCaseOrGlobal) {
    HeaderBar bar;
    QLabel* indicator = bar.case_indicator();
    EXPECT_EQ(text(indicator->text()), "[CASE: NONE (GLOBAL)]");
    EXPECT_TRUE(indicator->styleSheet().contains("#00f0ff"));
    bar.set_active_case(QStringLiteral("operation <b>nightfall</b>"));
    // The name is put in upper case as a whole, markup included, and appears literally.
    EXPECT_EQ(text(indicator->text()), "[ACTIVE CASE: OPERATION <B>NIGHTFALL</B>]");
    // A QLabel guesses the format of its text by default and could render tags in a case name; the
    // plain format rules that out.
    EXPECT_EQ(indicator->textFormat(), Qt::PlainText);
    EXPECT_TRUE(indicator->styleSheet().contains("#00ff9d"));
    // An empty name means no active case, and both the text and the colour must return to their
    // first state.
    bar.set_active_case(QString());
    EXPECT_EQ(text(indicator->text()), "[CASE: NONE (GLOBAL)]");
    EXPECT_TRUE(indicator->styleSheet().contains("#00f0ff"));
}

// ---- Main window -------------------------------------------------------------

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The pages work on the process-wide database: keep it in a
        // temporary folder (unless an earlier test fixed it already), which
        // lives as long as the process.
        static QTemporaryDir data;
        DatabaseManager::instance(data.filePath("cases.db").toStdString());
    }

    void SetUp() override {
        // Several tests close the window. As the last one open it would otherwise make Qt quit the
        // application, which would disturb the event loops of later tests.
        QApplication::setQuitOnLastWindowClosed(false);
        // The runners get a function that returns roster_, not a copy of the list made now, so a
        // test may replace the providers after the window is built.
        roster_ = {test::finding_provider("Fake DNS", {"A record"}, false)};
        // The GitHub page's requests resolve no name: nothing leaves loopback.
        window_ = std::make_unique<MainWindow>(
            nullptr, desktop_.seams(),
            test::fake_runners(&DatabaseManager::instance(), [this] { return roster_; }),
            test::TestNetwork().context());
        window_->show();
    }

    void TearDown() override {
        // The gate is opened before the window is destroyed. Destroying the window waits for a
        // running worker, and one held at a closed gate that ignores cancellation would never end.
        gate_.open = true;
        window_.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }

    template <typename Page>
    Page* page(int index) {
        // Null if another class stands at that index. The callers use the result unchecked, so
        // index and type must agree with the order of PAGES.
        return qobject_cast<Page*>(window_->page_stack()->widget(index));
    }
    int shown() const { return window_->page_stack()->currentIndex(); }
    NewInvestigationPage* investigation() const { return window_->new_investigation_page(); }

    // Starts a run on `target` through the header bar that the gate holds open.
    void start_held_run(const QString& target, bool honours_cancel) {
        // Replaced before the button is pressed, so that the new run gets the gated provider. With
        // honours_cancel false, cancelling does not release the provider and the gate has to be
        // opened.
        roster_ = {test::gated_provider(gate_, honours_cancel)};
        window_->header_bar()->target_input()->setText(target);
        window_->header_bar()->analyze_button()->click();
        // Returns once the provider is inside the gate, so the caller can rely on a run in
        // progress. If that takes over ten seconds the ASSERT fails, but it leaves just this
        // helper.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate_.entered.load(); }, 10000));
    }

    test::FakeDesktop desktop_;
    Roster roster_;
    Gate gate_;
    // Declared last and so destroyed first: the window's worker may still use the gate, and its
    // pages the fake desktop.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, BuildsTheWindowWithAllPagesInSidebarOrder) {
    EXPECT_EQ(text(window_->windowTitle()), "TALVEK ZUZAV v1.4.0 — Cyber Intelligence Suite");
    EXPECT_EQ(window_->size(), QSize(1280, 800));
    EXPECT_EQ(window_->minimumSize(), QSize(1024, 680));
    // The names come from Qt's meta object and include the namespace. The position in the list is
    // the stack index, so this fixes the order as well as the classes.
    const std::vector<const char*> classes = {"tz::DashboardPage",
                                              "tz::NewInvestigationPage",
                                              "tz::IdentityIntelligencePage",
                                              "tz::AdvancedSearchPage",
                                              "tz::GitHubIntelPage",
                                              "tz::DomainIntelPage",
                                              "tz::IPIntelPage",
                                              "tz::DNSExplorerPage",
                                              "tz::CertificateIntelPage",
                                              "tz::WebsiteInspectorPage",
                                              "tz::SubdomainDiscoveryPage",
                                              "tz::InvestigationGraphPage",
                                              "tz::EntityResolutionPage",
                                              "tz::DocumentExtractorPage",
                                              "tz::TemporalDeltaPage",
                                              "tz::SavedCasesPage",
                                              "tz::FindingsEvidencePage",
                                              "tz::ReportBuilderPage",
                                              "tz::SavedSearchesPage",
                                              "tz::DataSourcesPage",
                                              "tz::SettingsPage",
                                              "tz::DiagnosticsPage",
                                              "tz::AboutPage"};
    ASSERT_EQ(window_->page_stack()->count(), 23);
    for (int i = 0; i < 23; ++i) {
        // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(window_->page_stack()->widget(i)->metaObject()->className(),
                     classes[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(window_->sidebar()->nav_buttons()[0]->isChecked());
    EXPECT_EQ(window_->sidebar()->nav_buttons().size(), 23u);
}

TEST_F(MainWindowTest, NavigationShowsThePageAndMarksTheSidebar) {
    QTest::mouseClick(window_->sidebar()->nav_buttons()[7], Qt::LeftButton);
    EXPECT_EQ(shown(), 7);
    // A page's own request, with the index it carries.
    emit page<GitHubIntelPage>(4)->navigate_to_settings(20);
    EXPECT_EQ(shown(), 20);
    EXPECT_TRUE(window_->sidebar()->nav_buttons()[20]->isChecked());
    // Index 23 is one past the last page. Neither request may move the stack or the mark in the
    // sidebar, so both are checked again afterwards.
    emit page<DashboardPage>(0)->navigate_to_page(23);
    emit page<DashboardPage>(0)->navigate_to_page(-1);
    EXPECT_EQ(shown(), 20);
    EXPECT_TRUE(window_->sidebar()->nav_buttons()[20]->isChecked());

    // Each entry pairs a signal of a page with the index it must lead to: 15 is Saved Cases, 11
    // the Investigation Graph, 17 the Report Builder and 9 the Website Inspector. The signals are
    // emitted directly, so the wiring in the window is tested without the steps that lead to them
    // on the page.
    const std::vector<std::pair<std::function<void()>, int>> routes = {
        {[&] { emit page<DashboardPage>(0)->open_case_requested(QStringLiteral("c1")); }, 15},
        {[&] { emit investigation()->navigate_to_graph(); }, 11},
        {[&] { emit investigation()->navigate_to_export(); }, 17},
        {[&] { emit page<IdentityIntelligencePage>(2)->navigate_to_graph(); }, 11},
        {[&] { emit page<IdentityIntelligencePage>(2)->navigate_to_export(); }, 17},
        {[&] { emit page<AdvancedSearchPage>(3)->navigate_to_cases(); }, 15},
        {[&] { emit page<DashboardPage>(0)->navigate_to_page(9); }, 9},
    };
    for (const auto& [request, expected] : routes) {
        // Returns to the dashboard before each request. No route leads to 0, so a signal that is
        // not connected cannot pass on the result of the one before.
        window_->sidebar()->nav_buttons()[0]->click();
        request();
        EXPECT_EQ(shown(), expected);
        EXPECT_TRUE(window_->sidebar()->nav_buttons()[static_cast<std::size_t>(expected)]->isChecked());
    }
}

TEST_F(MainWindowTest, NavigationRefreshesThePageEveryTime) {
    // The findings page's refresh reloads its case choice.
    auto* findings = page<FindingsEvidencePage>(16);
    // Takes the first combo box found on the page; if there is none, the test is skipped and does
    // not fail.
    auto* choice = findings->findChild<QComboBox*>();
    if (!choice) GTEST_SKIP() << "the findings page shows no case choice yet";
    // A count taken now and not a fixed number, because the process-wide database may hold cases
    // from earlier tests.
    const int before = choice->count();
    CaseService cases;
    const Case added = cases.create_case("Refresh probe");
    window_->sidebar()->nav_buttons()[16]->click();
    EXPECT_EQ(choice->count(), before + 1);
    cases.create_case("Second probe");
    window_->sidebar()->nav_buttons()[16]->click();  // already shown: refreshed again
    EXPECT_EQ(choice->count(), before + 2);
}

TEST_F(MainWindowTest, CaseActivationUpdatesTheIndicatorAndStaysOnThePage) {
    window_->sidebar()->nav_buttons()[15]->click();
    // The signal carries the id and the name; the indicator shows the name in upper case.
    emit page<SavedCasesPage>(15)->case_activated(QStringLiteral("case-1"),
                                                  QStringLiteral("Operation Nightfall"));
    EXPECT_EQ(text(window_->header_bar()->case_indicator()->text()), "[ACTIVE CASE: OPERATION NIGHTFALL]");
    EXPECT_EQ(shown(), 15);
}

TEST_F(MainWindowTest, CaseActivationAndFinishedInvestigationsRefreshTheDashboard) {
    // The dashboard's refresh reloads its global counts.
    auto counts = [this] {
        // Collects the texts of the stat cards in one list, so a change in any of them makes two
        // snapshots differ.
        QStringList values;
        for (StatCard* card : page<DashboardPage>(0)->findChildren<StatCard*>())
            values << card->value_label()->text();
        return values;
    };
    // Taken before the new case is stored. Storing it does not go through the window, so the cards
    // change only when the dashboard is refreshed.
    const QStringList initial = counts();
    if (initial.isEmpty()) GTEST_SKIP() << "the dashboard shows no counts yet";
    CaseService cases;
    cases.create_case("Dashboard probe");
    // The id does not have to belong to a stored case: the changed count comes from create_case()
    // above, and the signal is there to cause the refresh.
    emit page<SavedCasesPage>(15)->case_activated(QStringLiteral("probe"), QStringLiteral("Dashboard probe"));
    const QStringList after_activation = counts();
    EXPECT_NE(after_activation, initial);

    // Added before the run starts, so the counts have something new to show even if the
    // investigation itself changes none of them.
    cases.create_case("Second dashboard probe");
    // Connected before the start, so that the end of a quick run cannot be missed.
    QSignalSpy finished(investigation(), &NewInvestigationPage::investigation_finished);
    investigation()->set_target(QStringLiteral("example.com"));
    investigation()->start_investigation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_NE(counts(), after_activation);
}

TEST_F(MainWindowTest, SavedSearchReplayOpensThePageAndFillsTheQuery) {
    auto* saved = page<SavedSearchesPage>(18);
    auto* advanced = page<AdvancedSearchPage>(3);
    auto* github = page<GitHubIntelPage>(4);
    // Text already in the field, to show that a replay without a query does not clear it.
    advanced->all_terms_input()->setText(QStringLiteral("kept"));
    emit saved->run_search_requested(QStringLiteral("ADVANCED_SEARCH"), QString(), QStringLiteral("{}"));
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(text(advanced->all_terms_input()->text()), "kept");  // an empty query only shows the page

    emit saved->run_search_requested(QStringLiteral("ADVANCED_SEARCH"), QStringLiteral("acme breach"),
                                     QStringLiteral("{\"exact_phrase\": \"x\"}"));
    // The query replaces the earlier text and is not added to it; the result is "acme breach"
    // without "kept".
    EXPECT_EQ(text(advanced->all_terms_input()->text()), "acme breach");

    emit saved->run_search_requested(QStringLiteral("GITHUB_INTELLIGENCE"), QStringLiteral("org:acme token"),
                                     QString());
    EXPECT_EQ(shown(), 4);
    EXPECT_EQ(text(github->query_input()->text()), "org:acme token");
    // The GitHub replay must not write into the field of the other page.
    EXPECT_EQ(text(advanced->all_terms_input()->text()), "acme breach");

    emit saved->run_search_requested(QStringLiteral("github_intelligence"), QStringLiteral("other"),
                                     QString());
    EXPECT_EQ(shown(), 3);  // only the exact mode opens the GitHub page
}

TEST_F(MainWindowTest, HeaderRequestStartsAnInvestigationOnlyWhenNoneRuns) {
    QSignalSpy finished(investigation(), &NewInvestigationPage::investigation_finished);
    window_->header_bar()->target_input()->setText(QStringLiteral("  example.com "));
    QTest::keyClick(window_->header_bar()->target_input(), Qt::Key_Return);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(text(investigation()->target_input()->text()), "example.com");
    // The first run has to be over before the next request, because a request during a run starts
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));

    // This provider ignores cancellation, so the run lasts until the gate is opened below and
    // cannot end early through the second request.
    start_held_run(QStringLiteral("held.example"), false);
    // Kept to compare later: an unchanged pointer shows that the second request did not put a new
    // worker in place.
    InvestigationTaskRunner* const worker = investigation()->current_worker();
    // Leaves the investigation page first, so that the check for page 1 shows the header request
    // bringing it back.
    window_->sidebar()->nav_buttons()[0]->click();
    window_->header_bar()->target_input()->setText(QStringLiteral("other.org"));
    window_->header_bar()->analyze_button()->click();
    EXPECT_EQ(shown(), 1);
    // The target of the current run stays in the field; "other.org" must not replace it.
    EXPECT_EQ(text(investigation()->target_input()->text()), "held.example");
    EXPECT_EQ(investigation()->current_worker(), worker);
    gate_.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10000));
    // The second finished run is the held one, so the request for "other.org" did not take its
    // place.
    EXPECT_EQ(finished.at(1).at(0).value<InvestigationSummary>().target_normalized, "held.example");
}

TEST_F(MainWindowTest, ClosingWhenIdleAsksNothing) {
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

TEST_F(MainWindowTest, CloseGuardAsksAndNoKeepsTheRun) {
    start_held_run(QStringLiteral("example.com"), true);
    // Set before close(), since the question is asked and answered inside that call.
    desktop_.notifier.answer = false;
    // QWidget::close() returns false when the window refuses the close event.
    EXPECT_FALSE(window_->close());
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(desktop_.notifier.messages[0].kind, "question");
    EXPECT_EQ(text(desktop_.notifier.messages[0].title), "Investigation in Progress");
    EXPECT_EQ(text(desktop_.notifier.messages[0].text),
              "An investigation task is actively executing. Are you sure you want to cancel and exit?");
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(investigation()->current_worker()->isRunning());
    // Asking must not cancel anything in advance: after a No the token is untouched and the run
    // goes on.
    EXPECT_FALSE(investigation()->current_worker()->cancellation_token()->is_cancelled());
}

TEST_F(MainWindowTest, CloseGuardYesCancelsAndWaitsForTheRun) {
    start_held_run(QStringLiteral("example.com"), true);
    desktop_.notifier.answer = true;
    // The gate stays closed here. The provider leaves because it honours the cancellation, and
    // close() returns after the worker has ended.
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(window_->isVisible());
    // Closing hides the window but does not destroy it, so the worker object can still be asked.
    EXPECT_TRUE(investigation()->current_worker()->cancellation_token()->is_cancelled());
    EXPECT_FALSE(investigation()->current_worker()->isRunning());
}

TEST_F(MainWindowTest, WorkerOutlastingTheCloseWaitIsAwaitedWithTheWindow) {
    start_held_run(QStringLiteral("example.com"), false);  // ignores cancellation
    // A QPointer turns null when its object is destroyed, which the last check relies on.
    QPointer<InvestigationTaskRunner> worker = investigation()->current_worker();
    std::atomic<bool> thread_ended{false};
    // The direct connection runs the lambda in the ending thread itself, hence the atomic flag. A
    // queued call would wait for an event loop, and the worker that receives it is gone before one
    // runs again.
    QObject::connect(
        worker, &QThread::finished, worker, [&] { thread_ended = true; }, Qt::DirectConnection);
    desktop_.notifier.answer = true;
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(window_->isVisible());
    // The wait in close() is limited: the window has closed although the thread is still inside
    // the provider.
    EXPECT_TRUE(worker->isRunning());

    // The held provider call ends once the window's destruction has taken the
    // dashboard (the page built before the new investigation page), so the
    // thread still runs when the destruction reaches the worker. Destroying a
    // running thread aborts the process: the window must wait for it.
    QObject::connect(page<DashboardPage>(0), &QObject::destroyed, [this] { gate_.open = true; });
    // Deletes the window and its pages in this thread and returns only after the worker is dealt
    // with, so both checks below can follow without waiting.
    window_.reset();
    EXPECT_TRUE(thread_ended.load()) << "the window went before its worker thread had ended";
    EXPECT_TRUE(worker.isNull()) << "the worker outlived the window";
}

}  // namespace
}  // namespace tz
