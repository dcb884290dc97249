// The username search tab, headless, over the real identity worker running
// scripted platform checks: the live table and its colours, the category
// choice, status filters and their counts, opening profiles (web links only),
// saving into the active case (and a save the store refuses), CSV and JSON
// exports, cancellation and failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <set>

#include "app/core/json_text.h"
#include "app/services/identity_service.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/identity_username_tab.h"
#include "tests/ui/identity_scripted.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

using test::CheckGate;
using test::scripted;
using test::scripted_spec;
using test::ScriptedAnswer;
using test::ScriptedSearches;

// Runs searches in the username tab against scripted platforms and checks what the table, the
// buttons, the notices and the written files show. A test first sets the adapters, then starts a
// search through the input or `set_username()`, waits until the tab is idle and reads rows through
// the view's model. Checks may finish in any order, so rows are found by platform name or compared
// as sorted lists. A gate holds one platform back where a test needs to look at a search under
// way. The export tests share a finished search, made in their fixture, and read back the file
// that the tab wrote.
std::string text(const QString& s) { return s.toStdString(); }

// Owns what the tab works with: service, scripted searches and file chooser. The tab gets the
// chooser by address and the others by share or factory, so it has to be destroyed before the
// fixture.
class UsernameTabTest : public test::PageTest {
protected:
    // The tab is shown at a fixed size because visibility checks, cell rectangles and the grabbed
    // picture need a laid-out widget on screen.
    std::unique_ptr<IdentityUsernameTab> make_tab() {
        auto tab = std::make_unique<IdentityUsernameTab>(identity_, nullptr, desktop_.seams(), &chooser_,
                                                         searches_.factory());
        tab->resize(1100, 700);
        tab->show();
        return tab;
    }
    // The event loop runs inside the wait, and the tab needs it to take in results from the worker
    // thread. On a timeout only this helper returns, and the test goes on.
    static void wait_idle(IdentityUsernameTab& tab) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.is_searching(); }, 20000));
    }
    // Starts by the button and returns once the tab is idle again. Blank text starts nothing, and
    // the wait then ends at once.
    static void search(IdentityUsernameTab& tab, const QString& handle) {
        tab.input_field()->setText(handle);
        tab.search_button()->click();
        wait_idle(tab);
    }
    static QStringList filter_texts(const IdentityUsernameTab& tab) {
        QStringList out;
        for (QPushButton* b : tab.filter_buttons()) out << b->text();
        return out;
    }
    // Lists only the rows that pass the active filter. Sorting takes out the order in which the
    // checks happened to finish.
    static QStringList platforms(const IdentityUsernameTab& tab) {
        QStringList out;
        for (int r = 0; r < tab.shown_count(); ++r) out << QString::fromStdString(tab.shown_result(r).platform_name);
        out.sort();
        return out;
    }
    // Searches the shown rows only, so a platform hidden by the filter gives -1 like one that was
    // never checked. Take the row afresh after a filter change or a new search.
    static int row_of(const IdentityUsernameTab& tab, const std::string& platform) {
        for (int r = 0; r < tab.shown_count(); ++r) {
            if (tab.shown_result(r).platform_name == platform) return r;
        }
        return -1;
    }
    // Asks the view's model, so `row` counts shown rows, the same numbering as in `row_of()`.
    static QVariant cell(const IdentityUsernameTab& tab, int row, int column, int role = Qt::DisplayRole) {
        return tab.results_table()->model()->index(row, column).data(role);
    }
    // Clicks the middle of the Action cell, column 5, with a real mouse event on the viewport,
    // whose coordinates `visualRect()` uses. The row must be valid and in view, as otherwise the
    // rectangle is empty or outside.
    static void click_open(IdentityUsernameTab& tab, int row) {
        QTableView* view = tab.results_table();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 5)).center());
    }
    // Five platforms of five outcomes; a sixth of status ERROR.
    void five_outcomes() {
        // Replaces the whole list, so tests add further platforms after this call. Only Alpha has
        // evidence, and only Alpha and Gamma have a latency, which leaves Beta to show the
        // fallbacks for both. Delta and Eps share a category, for the test of the category choice.
        searches_.adapters = {
            scripted(scripted_spec("alpha", "Alpha"),
                     {.status = CheckStatus::FOUND, .evidence = "Confirmed account 'x'.", .latency_ms = 120}),
            scripted(scripted_spec("beta", "Beta", PlatformCategory::PACKAGES), {.status = CheckStatus::NOT_FOUND}),
            scripted(scripted_spec("gamma", "Gamma", PlatformCategory::SOCIAL, OperationalTier::MANUAL_LINK_ONLY),
                     {.status = CheckStatus::AUTH_REQUIRED, .latency_ms = 7}),
            scripted(scripted_spec("delta", "Delta", PlatformCategory::MEDIA), {.status = CheckStatus::RATE_LIMITED}),
            scripted(scripted_spec("eps", "Eps", PlatformCategory::MEDIA), {.status = CheckStatus::ERROR}),
        };
    }
    // Needs at least one message, as `back()` on an empty list is undefined.
    const test::RecordingNotifier::Message& last_message() const { return desktop_.notifier.messages.back(); }

    std::shared_ptr<IdentityService> identity_ = std::make_shared<IdentityService>(&db_);
    ScriptedSearches searches_;
    test::RecordingFileChooser chooser_;
};

TEST_F(UsernameTabTest, StartsIdleWithTheCategoriesAndEmptyCounts) {
    const auto tab = make_tab();
    EXPECT_EQ(text(tab->input_field()->placeholderText()), "Enter handle to search (e.g., jdoe, octocat, defcon)...");
    QStringList categories;
    for (int i = 0; i < tab->category_combo()->count(); ++i) categories << tab->category_combo()->itemText(i);
    EXPECT_EQ(categories, QStringList({"All Categories", "Developer Ecosystem", "Package Registries",
                                       "AI & Data Science", "Tech & Community", "Media & Publishing",
                                       "Professional Networks", "Social Networks", "Public Messaging"}));
    EXPECT_TRUE(tab->search_button()->isEnabled());
    EXPECT_FALSE(tab->cancel_button()->isEnabled());
    EXPECT_FALSE(tab->save_button()->isEnabled());
    EXPECT_FALSE(tab->export_button()->isEnabled());
    EXPECT_FALSE(tab->progress_bar()->isVisible());
    EXPECT_EQ(text(tab->status_label()->text()), "Ready for investigation. Enter a username above.");
    // There are four filters for more than four statuses: rate-limited and failed checks have no
    // button and count under "All" only.
    EXPECT_EQ(filter_texts(*tab), QStringList({"All (0)", "Found (0)", "Not Found (0)", "Auth Required (0)"}));
    QStringList headers;
    for (int c = 0; c < tab->results_table()->model()->columnCount(); ++c) {
        headers << tab->results_table()->model()->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers, QStringList({"Platform", "Category", "Status", "Verified Profile URL", "Latency", "Action"}));
}

TEST_F(UsernameTabTest, RowsArriveLiveWithTheirColoursAndTheFinishReportsTheCounts) {
    // Declared before the tab so that it is destroyed after it: the scripted check holds a pointer
    // to the gate.
    CheckGate gate;
    five_outcomes();
    // The last platform waits, so the table is seen mid-search.
    searches_.adapters.push_back(scripted(scripted_spec("late", "Late"), {.status = CheckStatus::FOUND, .gate = &gate}));
    const auto tab = make_tab();
    tab->input_field()->setText("  @@jdoe ");
    QTest::keyClick(tab->input_field(), Qt::Key_Return);

    // Five of six platforms have answered and the gated one cannot, so this state holds until the
    // gate opens and the checks below do not race with the finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->shown_count() == 5; }, 20000));
    EXPECT_TRUE(tab->is_searching());
    EXPECT_FALSE(tab->search_button()->isEnabled());
    EXPECT_TRUE(tab->cancel_button()->isEnabled());
    EXPECT_TRUE(tab->progress_bar()->isVisible());
    EXPECT_EQ(tab->progress_bar()->maximum(), 6);
    EXPECT_EQ(tab->progress_bar()->value(), 5);
    EXPECT_TRUE(text(tab->status_label()->text()).starts_with("Checked "));
    // The named counts add up to 3 of 5, because Delta and Eps belong to none of them.
    EXPECT_EQ(filter_texts(*tab), QStringList({"All (5)", "Found (1)", "Not Found (1)", "Auth Required (1)"}));
    ASSERT_EQ(searches_.calls.size(), 1u);
    EXPECT_EQ(searches_.calls[0].handle, "jdoe");  // trimmed, leading at signs removed
    EXPECT_EQ(searches_.calls[0].category, std::nullopt);

    gate.open();
    wait_idle(*tab);
    // The two profiles are Alpha and the late one. Gamma, Delta and Eps count as checked but not
    // as found.
    EXPECT_EQ(text(tab->status_label()->text()), "Investigation finished: Checked 6 platforms | 2 verified active profile(s).");
    EXPECT_FALSE(tab->progress_bar()->isVisible());
    EXPECT_TRUE(tab->search_button()->isEnabled());
    EXPECT_FALSE(tab->cancel_button()->isEnabled());
    EXPECT_TRUE(tab->save_button()->isEnabled());
    EXPECT_TRUE(tab->export_button()->isEnabled());

    const int alpha = row_of(*tab, "Alpha");
    // Stops here if the row is missing, before -1 is used as a row in the lookups below.
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(cell(*tab, alpha, 0).toString(), "Alpha");
    EXPECT_EQ(cell(*tab, alpha, 0, Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(cell(*tab, alpha, 0, Qt::ToolTipRole).toString(), "Operational Tier: Documented Automated API");
    EXPECT_EQ(cell(*tab, alpha, 1).toString(), "Developer Ecosystem");
    EXPECT_EQ(cell(*tab, alpha, 3).toString(), "https://alpha.example/jdoe");
    EXPECT_EQ(cell(*tab, alpha, 3, Qt::ForegroundRole).value<QColor>(), QColor(Qt::cyan));
    EXPECT_EQ(cell(*tab, alpha, 3, Qt::ToolTipRole).toString(), "Confirmed account 'x'.");
    EXPECT_EQ(cell(*tab, alpha, 4).toString(), "120 ms");
    EXPECT_EQ(cell(*tab, alpha, 5).toString(), "Open ↗");
    EXPECT_EQ(cell(*tab, alpha, 5, Qt::ToolTipRole).toString(), "Open profile URL in system browser");
    const int beta = row_of(*tab, "Beta");
    EXPECT_EQ(cell(*tab, beta, 4).toString(), "-");  // no latency measured
    EXPECT_EQ(cell(*tab, beta, 3, Qt::ToolTipRole).toString(), "https://beta.example/jdoe");  // no evidence
    EXPECT_EQ(cell(*tab, row_of(*tab, "Gamma"), 0, Qt::ToolTipRole).toString(), "Operational Tier: Manual-Link-Only");

    struct Colour {
        const char* platform;
        const char* status;
        QColor text;
        QVariant background;
    };
    // Only a found status has a background. An empty `QVariant` stands for the others, so the
    // model must return nothing at all for that role and not a default colour.
    for (const Colour& c : {Colour{"Alpha", "FOUND", QColor(Qt::white), QColor(Qt::darkGreen)},
                            Colour{"Beta", "NOT_FOUND", QColor(Qt::gray), {}},
                            Colour{"Gamma", "AUTH_REQUIRED", QColor(Qt::yellow), {}},
                            Colour{"Delta", "RATE_LIMITED", QColor(Qt::magenta), {}},
                            Colour{"Eps", "ERROR", QColor(Qt::cyan), {}}}) {
        SCOPED_TRACE(c.platform);
        const int row = row_of(*tab, c.platform);
        EXPECT_EQ(cell(*tab, row, 2).toString(), c.status);
        EXPECT_EQ(cell(*tab, row, 2, Qt::ForegroundRole).value<QColor>(), c.text);
        EXPECT_EQ(cell(*tab, row, 2, Qt::BackgroundRole), c.background);
        EXPECT_EQ(cell(*tab, row, 2, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
    }
}

// The model's background role is checked elsewhere; here the painted pixels are, since a style
// sheet can override what the model asks for.
TEST_F(UsernameTabTest, FoundCellsStayDarkGreenUnderTheApplicationStyleSheet) {
    five_outcomes();
    const auto tab = make_tab();
    tab->setStyleSheet(CYBER_DARK_STYLESHEET);  // its item rule would paint over a model background
    search(*tab, "jdoe");
    QApplication::processEvents();
    QTableView* view = tab->results_table();
    // The picture has the viewport's coordinates, so the cell rectangles from `visualRect()` can
    // be used in it directly.
    const QImage picture = view->viewport()->grab().toImage();
    const auto colour_at = [&](const char* platform) {
        const QRect cell = view->visualRect(view->model()->index(row_of(*tab, platform), 2));
        // Three pixels in from the corner lies inside the cell's border and away from the centred
        // status text, so the background is what gets sampled.
        return picture.pixelColor(cell.left() + 3, cell.top() + 3);
    };
    EXPECT_EQ(colour_at("Alpha"), QColor(Qt::darkGreen));
    EXPECT_NE(colour_at("Beta"), QColor(Qt::darkGreen));
}

TEST_F(UsernameTabTest, FiltersShowTheirStatusAndStayForTheNextSearch) {
    five_outcomes();
    const auto tab = make_tab();
    search(*tab, "jdoe");
    ASSERT_EQ(tab->shown_count(), 5);

    struct Case {
        int button;
        std::optional<CheckStatus> filter;
        QStringList shown;
    };
    // The "All" button comes last, so it has to bring back rows that the filter before it had
    // hidden.
    for (const Case& c : {Case{1, CheckStatus::FOUND, {"Alpha"}}, Case{2, CheckStatus::NOT_FOUND, {"Beta"}},
                          Case{3, CheckStatus::AUTH_REQUIRED, {"Gamma"}},
                          Case{0, std::nullopt, {"Alpha", "Beta", "Delta", "Eps", "Gamma"}}}) {
        tab->filter_buttons()[static_cast<std::size_t>(c.button)]->click();
        EXPECT_EQ(tab->active_filter(), c.filter);
        EXPECT_EQ(platforms(*tab), c.shown);
    }

    // A new search under "Found": rows of that status only, counts of all.
    tab->filter_buttons()[1]->click();
    // Zeta makes six platforms, two of them found. Two rows are shown, while the counts and
    // `current_results()` still cover all six.
    searches_.adapters.push_back(scripted(scripted_spec("zeta", "Zeta"), {.status = CheckStatus::FOUND}));
    search(*tab, "other");
    EXPECT_EQ(tab->active_filter(), CheckStatus::FOUND);
    EXPECT_EQ(platforms(*tab), QStringList({"Alpha", "Zeta"}));
    EXPECT_EQ(filter_texts(*tab), QStringList({"All (6)", "Found (2)", "Not Found (1)", "Auth Required (1)"}));
    EXPECT_EQ(tab->current_results().size(), 6u);
    // The first search's rows are gone: what is shown carries the new handle, not "jdoe".
    EXPECT_EQ(tab->shown_result(0).target_identifier, "other");
}

TEST_F(UsernameTabTest, CategoryChoiceAndInputsThatStartOrDoNot) {
    five_outcomes();
    const auto tab = make_tab();
    tab->category_combo()->setCurrentText("Media & Publishing");
    search(*tab, "jdoe");
    ASSERT_EQ(searches_.calls.size(), 1u);
    EXPECT_EQ(searches_.calls[0].category, "Media & Publishing");
    // Delta and Eps are the two platforms scripted in the media category, so the choice reached
    // the checks and not just the recorded call.
    EXPECT_EQ(platforms(*tab), QStringList({"Delta", "Eps"}));
    // Neither of them found anything: nothing to save, something to export.
    EXPECT_FALSE(tab->save_button()->isEnabled());
    EXPECT_TRUE(tab->export_button()->isEnabled());

    // A category no platform has: the search ends at once with no rows.
    tab->category_combo()->setCurrentText("Public Messaging");
    // This is the second recorded call: a search with no platforms still creates a worker and
    // reports a finish, and it clears the rows of the search before.
    search(*tab, "jdoe");
    EXPECT_EQ(text(tab->status_label()->text()), "Investigation finished: Checked 0 platforms | 0 verified active profile(s).");
    EXPECT_EQ(tab->shown_count(), 0);
    EXPECT_FALSE(tab->save_button()->isEnabled());
    EXPECT_FALSE(tab->export_button()->isEnabled());

    // Blank input starts nothing; only at signs start with an empty handle.
    tab->category_combo()->setCurrentIndex(0);
    tab->input_field()->setText("   ");
    tab->search_button()->click();
    // Still the two calls from above, so the blank click never reached the factory.
    EXPECT_EQ(searches_.calls.size(), 2u);
    // Blankness is judged before the at signs are removed: " @@ " trims to "@@", which is not
    // blank, and the search then starts with "".
    search(*tab, " @@ ");
    ASSERT_EQ(searches_.calls.size(), 3u);
    EXPECT_EQ(searches_.calls[2].handle, "");
    EXPECT_EQ(searches_.calls[2].category, std::nullopt);
}

TEST_F(UsernameTabTest, OneSearchAtATimeAndCancelKeepsTheRowsShown) {
    // Nothing in this test opens the gate. The search can only end because cancelling gets the
    // slow check out of its wait; otherwise `wait_idle()` would time out.
    CheckGate gate;
    searches_.adapters = {scripted(scripted_spec("fast", "Fast"), {.status = CheckStatus::FOUND}),
                          scripted(scripted_spec("slow", "Slow"), {.status = CheckStatus::FOUND, .gate = &gate})};
    const auto tab = make_tab();
    // Set before the start, as the case id is handed to the factory when the worker is made.
    tab->set_active_case("case-1");
    tab->set_username("jdoe");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->shown_count() == 1; }, 20000));
    EXPECT_EQ(searches_.calls[0].case_id, "case-1");

    // Enter, the button and a routed start are all ignored while it runs.
    QTest::keyClick(tab->input_field(), Qt::Key_Return);
    // `set_username()` normally fills the input and starts a search, so the unchanged call count
    // shows that the start was refused.
    tab->set_username("other");
    EXPECT_EQ(searches_.calls.size(), 1u);

    tab->cancel_button()->click();
    // Read straight after the click, before the event loop runs again, so the worker's own ending
    // cannot have replaced the text yet.
    EXPECT_EQ(text(tab->status_label()->text()), "Cancelling investigation...");
    wait_idle(*tab);
    EXPECT_EQ(text(tab->status_label()->text()), "Investigation cancelled by analyst.");
    EXPECT_EQ(platforms(*tab), QStringList({"Fast"}));
    EXPECT_TRUE(tab->search_button()->isEnabled());
    EXPECT_FALSE(tab->cancel_button()->isEnabled());
    EXPECT_FALSE(tab->progress_bar()->isVisible());
    EXPECT_FALSE(tab->export_button()->isEnabled());  // only a finished search enables it
}

TEST_F(UsernameTabTest, AWorkerThatCannotStartEndsInSearchError) {
    const auto tab = std::make_unique<IdentityUsernameTab>(
        identity_, nullptr, desktop_.seams(), &chooser_,
        [](const std::string&, const std::optional<std::string>&,
           const std::optional<std::string>&) -> std::unique_ptr<IdentityInvestigationWorker> {
            // Thrown while the tab is asking for its worker, on the test's own thread. The error
            // is therefore handled before `set_username()` returns, and no waiting is needed.
            throw std::runtime_error("no thread left");
        });
    tab->set_username("jdoe");
    EXPECT_FALSE(tab->is_searching());
    EXPECT_EQ(text(tab->status_label()->text()), "Error: no thread left");
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Search Error");
    EXPECT_EQ(text(last_message().text), "no thread left");
    EXPECT_TRUE(tab->search_button()->isEnabled());
    EXPECT_FALSE(tab->cancel_button()->isEnabled());
}

TEST_F(UsernameTabTest, OpenHandsOnlyWebLinksToTheBrowser) {
    searches_.adapters = {
        scripted(scripted_spec("web", "Web"), {.status = CheckStatus::FOUND, .profile_url = "https://web.example/jdoe"}),
        scripted(scripted_spec("js", "Script"), {.status = CheckStatus::FOUND, .profile_url = "javascript:alert(1)"}),
        scripted(scripted_spec("file", "File"), {.status = CheckStatus::FOUND, .profile_url = "file:///etc/passwd"}),
        scripted(scripted_spec("nohost", "NoHost"), {.status = CheckStatus::FOUND, .profile_url = "https:///jdoe"}),
    };
    const auto tab = make_tab();
    search(*tab, "jdoe");
    QApplication::processEvents();
    // The three refused links are clicked first and the good one last. A single opened link equal
    // to the web one then shows that none of the others got through.
    for (const char* platform : {"Script", "File", "NoHost", "Web"}) click_open(*tab, row_of(*tab, platform));
    ASSERT_EQ(desktop_.links.opened.size(), 1);
    EXPECT_EQ(desktop_.links.opened[0], QUrl("https://web.example/jdoe"));

    // A double-click on a row opens its profile the same way.
    QTableView* view = tab->results_table();
    for (const char* platform : {"Script", "Web"}) {
        const QPoint at = view->visualRect(view->model()->index(row_of(*tab, platform), 0)).center();
        // A single click in column 0 must open nothing. If it did, the web row would add two links
        // here and the total would be 3, not 2.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);  // a double click's first press and release
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    ASSERT_EQ(desktop_.links.opened.size(), 2);
    EXPECT_EQ(desktop_.links.opened[1], QUrl("https://web.example/jdoe"));
}

TEST_F(UsernameTabTest, SavesTheFoundResultsIntoTheActiveCaseOrSaysWhyNot) {
    five_outcomes();
    searches_.adapters.push_back(scripted(scripted_spec("omega", "Omega"), {.status = CheckStatus::FOUND}));
    const auto tab = make_tab();
    // Connected before the first save, so the count of zero after the refused attempt covers it.
    QSignalSpy saved(tab.get(), &IdentityUsernameTab::findings_saved);
    search(*tab, "jdoe");

    // No active case: the notice, and nothing written anywhere.
    tab->save_button()->click();
    EXPECT_EQ(text(last_message().kind), "information");
    EXPECT_EQ(text(last_message().title), "No Active Case");
    EXPECT_EQ(text(last_message().text), "No active investigation case is currently selected. Please activate or "
                                         "create a case in 'Saved Cases' first.");
    EXPECT_EQ(db_.get_global_stats().findings, 0);
    EXPECT_EQ(saved.count(), 0);

    const Case c = stored_case("Handles", "2026-01-01T00:00:00+00:00");
    tab->set_active_case(QString::fromStdString(c.id));
    tab->save_button()->click();
    EXPECT_EQ(text(last_message().title), "Findings Saved");
    EXPECT_EQ(text(last_message().text), "Successfully saved 2 verified identity findings to the active case.");
    ASSERT_EQ(saved.count(), 1);
    // `takeFirst()` also empties the spy, which is why the failed save further down can expect a
    // count of zero.
    EXPECT_EQ(saved.takeFirst().at(0).toInt(), 2);
    // A set, as the findings may be stored in the order the checks finished.
    std::set<std::string> titles;
    for (const Finding& f : db_.get_findings_for_case(c.id)) titles.insert(f.title);
    EXPECT_EQ(titles, (std::set<std::string>{"Public Profile: Alpha", "Public Profile: Omega"}));
    // One relationship is stored along with each of the two findings.
    EXPECT_EQ(db_.get_relationships_for_case(c.id).size(), 2u);

    // The case went away meanwhile: the store refuses, and the tab says so.
    ASSERT_TRUE(db_.delete_case(c.id));
    tab->save_button()->click();
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Save Failed");
    // The 2 is what the tab tried to save, Alpha and Omega; the 0 shows that neither was kept in
    // part.
    EXPECT_EQ(text(last_message().text), "The case store refused identity findings: stored 0 of 2 findings and 0 of 2 "
                                         "relationships in case " + c.id + ".");
    EXPECT_EQ(saved.count(), 0);
}

TEST_F(UsernameTabTest, SavingDuringANewSearchStoresTheFoundResultsSoFar) {
    CheckGate gate;
    // The first search finds one profile and finishes, which is what enables the save button that
    // the second search then leaves alone.
    searches_.adapters = {scripted(scripted_spec("a", "A"), {.status = CheckStatus::FOUND})};
    const auto tab = make_tab();
    search(*tab, "jdoe");
    ASSERT_TRUE(tab->save_button()->isEnabled());

    searches_.adapters = {scripted(scripted_spec("b", "B"), {.status = CheckStatus::FOUND}),
                          scripted(scripted_spec("c", "C"), {.status = CheckStatus::NOT_FOUND}),
                          scripted(scripted_spec("d", "D"), {.status = CheckStatus::FOUND, .gate = &gate})};
    tab->input_field()->setText("second");
    tab->search_button()->click();
    // B and C have answered and D is held at the gate, so exactly one found result exists at the
    // time of the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->shown_count() == 2; }, 20000));
    EXPECT_TRUE(tab->save_button()->isEnabled());  // left as the last search set it

    const Case c = stored_case("Mid-search", "2026-01-01T00:00:00+00:00");
    tab->set_active_case(QString::fromStdString(c.id));
    tab->save_button()->click();
    // One, not two: A belongs to the search before and was dropped when the new one started, and D
    // has not answered.
    EXPECT_EQ(text(last_message().text), "Successfully saved 1 verified identity findings to the active case.");
    const auto findings = db_.get_findings_for_case(c.id);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].title, "Public Profile: B");
    EXPECT_EQ(findings[0].target_value, "second");
    // Lets D finish so that the search ends normally before the tab and the gate are destroyed.
    gate.open();
    wait_idle(*tab);
}

// Gives each export test a finished search of two rows whose names and evidence are hard to write:
// a comma, quotes, a letter outside ASCII, a leading equals sign and a line break.
class UsernameExportTest : public UsernameTabTest {
protected:
    void SetUp() override {
        searches_.adapters = {
            scripted(scripted_spec("gh", "Git, Hub"),
                     {.status = CheckStatus::FOUND, .evidence = "=HYPERLINK(\"http://evil.example\")", .latency_ms = 42}),
            scripted(scripted_spec("zz", "Zürich \"Z\""), {.status = CheckStatus::NOT_FOUND, .evidence = "line\nbreak"}),
        };
        tab_ = make_tab();
        search(*tab_, "jdoe");
        // A fatal failure in `SetUp()` keeps the test body from running, so the tests may rely on
        // two results.
        ASSERT_EQ(tab_->current_results().size(), 2u);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The marker for a file that cannot be opened keeps it apart from an empty one and shows up in
    // the failure output.
    static std::string read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    // Replaces the chooser's answers with this one path, then clicks. An empty path plays the part
    // of a cancelled dialog.
    void export_to(const QString& file) {
        chooser_.answers = {file};
        tab_->export_button()->click();
    }

    // A member of the derived fixture, so it is destroyed before the chooser and the searches in
    // the base, which it uses.
    std::unique_ptr<IdentityUsernameTab> tab_;
};

TEST_F(UsernameExportTest, CsvCellsAreGuardedQuotedAndEndedByCrLf) {
    export_to(path("out.csv"));
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(text(chooser_.requests[0].caption), "Export Identity Results");
    EXPECT_EQ(text(chooser_.requests[0].start), "identity_results.csv");
    EXPECT_EQ(text(chooser_.requests[0].filter), "CSV Files (*.csv);;JSON Files (*.json)");
    EXPECT_EQ(text(last_message().title), "Export Successful");
    EXPECT_EQ(text(last_message().text), "2 results successfully exported to:\n" + text(path("out.csv")));

    const std::string csv = read(path("out.csv"));
    std::string expected = "Platform,Category,Tier,Status,Identifier,Profile URL,Latency (ms),Evidence\r\n";
    // The file follows the order of `current_results()`, which depends on which check finished
    // first, so the expected text is built in that order too.
    for (const IdentityResult& r : tab_->current_results()) {
        if (r.platform_id == "gh") {
            // Evidence starting with "=" gets an apostrophe in front so that a spreadsheet takes
            // it as text. Its inner quotes are then doubled and the whole cell quoted, while "Git,
            // Hub" is quoted for its comma alone.
            expected += "\"Git, Hub\",Developer Ecosystem,Documented Automated API,FOUND,jdoe,https://gh.example/jdoe,"
                        "42,\"'=HYPERLINK(\"\"http://evil.example\"\")\"\r\n";
        } else {
            // A check without a latency is written as 0 here, where the table shows "-". The line
            // break inside the evidence stays a bare "\n" in its quotes; only the end of the
            // record is CR LF.
            expected += "\"Zürich \"\"Z\"\"\",Developer Ecosystem,Documented Automated API,NOT_FOUND,jdoe,"
                        "https://zz.example/jdoe,0,\"line\nbreak\"\r\n";
        }
    }
    EXPECT_EQ(csv, expected);
    // The file begins directly with the header, with no UTF-8 byte order mark.
    EXPECT_NE(csv.substr(0, 3), "\xEF\xBB\xBF");

    // A JSON extension in capitals is not JSON.
    export_to(path("OUT.JSON"));
    EXPECT_EQ(read(path("OUT.JSON")).substr(0, 9), "Platform,");
}

TEST_F(UsernameExportTest, JsonHasTheFourteenKeysInOrderWithAsciiEscapes) {
    export_to(path("out.json"));
    const std::string body = read(path("out.json"));
    EXPECT_NE(body.find("\\u00fc"), std::string::npos) << body;  // "ü" escaped
    EXPECT_EQ(body.find("ü"), std::string::npos);
    const json rows = parse_json(body);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : rows[i].items()) keys.push_back(key);
        // Comparing vectors pins the order of the keys as well as their names, so the reader must
        // keep the order of the file.
        EXPECT_EQ(keys, (std::vector<std::string>{"platform_id", "platform_name", "category", "tier", "status",
                                                  "target_identifier", "identifier_type", "profile_url", "http_status",
                                                  "response_time_ms", "evidence_text", "raw_metadata",
                                                  "uncertainty_reason", "checked_at"}));
        // Row i must match result i, so the export keeps the results' order and writes the same
        // fields as `to_dict()`.
        EXPECT_EQ(dump_json(rows[i]), dump_json(tab_->current_results()[i].to_dict()));
    }
    // The first bytes show an indent of two spaces for each level.
    EXPECT_EQ(body.substr(0, 6), "[\n  {\n");
}

TEST_F(UsernameExportTest, AFailedOrCancelledExportSaysSoOrNothing) {
    // The parent directories do not exist and the export does not create them, so opening the file
    // fails.
    export_to(path("no/such/dir/out.csv"));
    EXPECT_EQ(text(last_message().kind), "critical");
    EXPECT_EQ(text(last_message().title), "Export Failed");
    EXPECT_TRUE(text(last_message().text).starts_with("Failed to export results: ")) << text(last_message().text);
    EXPECT_FALSE(QFile::exists(path("no/such/dir/out.csv")));

    // The failure above has already left a message, so the count is compared before and after
    // instead of with zero.
    const std::size_t before = desktop_.notifier.messages.size();
    export_to(QString());  // the dialog was cancelled
    EXPECT_EQ(desktop_.notifier.messages.size(), before);
}

}  // namespace
}  // namespace tz
