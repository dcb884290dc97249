// The GitHub intelligence page, headless, against a loopback HTTPS "GitHub
// API" answering with recorded GitHub answers: quota strip, modes, filters,
// result tables, paging, saving to the active case, exports, the token
// question, and the main window's replay of a saved GitHub search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <thread>

#include "app/ui/pages/github_intel_page.h"
#include "app/ui/pages/saved_searches_page.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/windows/main_window.h"
#include "tests/services/github_fixture.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

using test::FixtureResponse;
using test::github_answer;
using test::github_fixture;
using test::query_value;
using test::quota_headers;
using test::RecordedRequest;

using M = GitHubSearchMode;

// Turns a QString into a std::string, so that gtest prints a failed comparison as readable text.
std::string text(const QString& s) { return s.toStdString(); }

// A recorded search answer with its total and hits replaced.
std::string answer_with(const std::string& fixture, std::optional<int> total, std::optional<std::size_t> keep = {}) {
    // The total and the items are changed independently, so an answer can claim more hits than it
    // carries: a total of 200 with the recorded 30 items makes the page offer further pages.
    json body = parse_json(github_fixture(fixture));
    if (total) body["total_count"] = *total;
    if (keep) {
        json items = json::array();
        // The second condition caps `keep` at the number of recorded items, so asking for too many
        // gives them all instead of reading past the end.
        for (std::size_t i = 0; i < *keep && i < body["items"].size(); ++i) items.push_back(body["items"][i]);
        body["items"] = items;
    }
    return dump_json(body);
}

// Joins the page fixture with the loopback API fixture. The constructor sets up answers for the
// quota and for repository searches. A test that needs another answer routes the same path again,
// and the later route takes the place of the earlier one.
class GitHubPageTest : public test::PageTest, public test::GitHubApiFixture {
protected:
    // The routes must be in place before make_page(), because the page asks for its quota while it
    // is being built.
    GitHubPageTest() {
        // A reset time of 0 lies far in the past, so the strip shows "resets in 00m 00s" whatever
        // the clock says, and the tests can compare the whole label.
        server_.route("GET", "/rate_limit",
                      github_answer(R"({"resources": {"search": {"limit": 30, "remaining": 28, "reset": 0, "used": 2}}})"));
        server_.route("GET", "/search/repositories",
                      github_answer(github_fixture("github-search-repositories-2014.json")));
    }

    // Builds a page on the given service, or on the fixture's own when none is given. The page
    // receives bare pointers to the fixture's database and file chooser, so it has to be destroyed
    // before the fixture; a local unique_ptr in the test body sees to that. `this->` is needed
    // because the parameter hides the method of the same name.
    std::unique_ptr<GitHubIntelPage> make_page(std::shared_ptr<GitHubService> service = nullptr) {
        return std::make_unique<GitHubIntelPage>(nullptr, &db_, desktop_.seams(), &chooser_,
                                                 service ? std::move(service) : this->service());
    }

    // Clicks the mode button, types the query and searches; waits for the end.
    static void search(GitHubIntelPage& page, M mode, const QString& query) {
        // The enum's value is the button's position. The click also sets the page number back to
        // 1, even when the mode is already selected, so a test that wants to keep its page must
        // click the search button itself instead of calling this helper.
        page.mode_buttons()[static_cast<std::size_t>(mode)]->click();
        page.query_input()->setText(query);
        page.search_button()->click();
        wait(page);
    }
    // Runs the event loop until the page reports that no search is running, for at most 20
    // seconds. It returns at once when nothing is running. The ASSERT leaves only this function:
    // after a timeout the calling test is marked as failed but carries on.
    static void wait(GitHubIntelPage& page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.is_searching(); }, 20000));
    }
    // Shows page 1 of a repository search of 200 hits, then asks for page 2,
    // whose answer waits at `latch`.
    void hold_page_two(GitHubIntelPage& page, test::Latch& latch) {
        // The handler holds a reference to `latch`, so the latch must outlive the requests. The
        // tests declare it before the page, which means that it is destroyed after the page.
        server_.route("GET", "/search/repositories", test::FixtureHandler([&latch](const RecordedRequest& r) {
                          // Only page 2 is held. Page 1 has to pass, since the tests need shown
                          // results and an enabled next button before the search that they
                          // interrupt.
                          if (query_value(r.query, "page") == "2") latch.hold();
                          return github_answer(answer_with("github-search-repositories-2014.json", 200));
                      }));
        // With 200 hits and 30 to a page, page 1 leaves more to fetch, so the click below is not
        // lost on a disabled button.
        search(page, M::REPOSITORIES, "tetris");
        page.next_button()->click();
        // Waits until the request has reached the server. From here until the latch is released
        // the search is certain to be under way, so what the caller checks does not depend on
        // timing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
    }
    // The recorded search requests of one mode in order of arrival, so back() is the latest. A
    // request still waiting at a latch is counted too, which the replay test relies on.
    std::vector<RecordedRequest> searches(M mode) const { return requests_for("/search/" + to_value(mode)); }

    // Reads the column titles. Each column needs a header item; a table without columns gives an
    // empty list.
    static QStringList headers(QTableWidget* table) {
        QStringList out;
        for (int c = 0; c < table->columnCount(); ++c) out << table->horizontalHeaderItem(c)->text();
        return out;
    }
    // The text of one row without its last column, which holds the action buttons as a cell widget
    // instead of a text item.
    static QStringList row(QTableWidget* table, int r) {
        QStringList out;
        for (int c = 0; c + 1 < table->columnCount(); ++c) out << table->item(r, c)->text();
        return out;
    }
    // Finds a row's action button by its exact label, or gives null when the row has no such
    // button. The row itself must exist, since its cell widget is used without a check.
    static QPushButton* action(QTableWidget* table, int r, const QString& label) {
        for (auto* b : table->cellWidget(r, table->columnCount() - 1)->findChildren<QPushButton*>()) {
            if (b->text() == label) return b;
        }
        return nullptr;
    }
    // Needs at least one recorded message, because back() on an empty list is undefined.
    const test::RecordingNotifier::Message& last_message() const { return desktop_.notifier.messages.back(); }

    // Plays the save dialog: it records each request and hands out the queued `answers` in order.
    // With no answer queued the dialog counts as cancelled.
    test::RecordingFileChooser chooser_;
};

// ---- Layout and quota ----------------------------------------------------------

TEST_F(GitHubPageTest, ConstructionBuildsTheIdlePageAndFetchesTheQuota) {
    // Nothing is waited for between building the page and reading the quota label, so the fetch
    // has to be finished when the constructor returns.
    const auto page = make_page();
    // isVisible() is true only when the parents are shown as well, so without this call the
    // visibility checks below would fail for every widget.
    page->show();
    EXPECT_EQ(text(page->header()->title_label()->text()), "GitHub Intelligence");
    EXPECT_EQ(text(page->header()->badge_label()->text()), "GLOBAL INVESTIGATION");
    EXPECT_EQ(text(page->quota_label()->text()),
              "GitHub API Quota: 28/30 remaining (resets in 00m 00s) [Authenticated]");
    EXPECT_EQ(text(page->quota_icon()->text()), "🔑");
    EXPECT_EQ(page->rate_strip()->objectName(), "rateStrip");
    // The selector names the strip itself. A bare "QFrame" rule would also reach the labels inside
    // it, because QLabel derives from QFrame, and each would get its own border.
    EXPECT_TRUE(page->rate_strip()->styleSheet().startsWith("QFrame#rateStrip {"));
    EXPECT_TRUE(page->rate_strip()->styleSheet().contains(QStringLiteral("border-left: 4px solid %1").arg(tokens::COLOR_SUCCESS)));
    ASSERT_EQ(requests_for("/rate_limit").size(), 1u);

    // In a Qt button text "&&" stands for one visible ampersand; a single "&" would mark a
    // shortcut key and disappear from the label.
    const QStringList labels = {"📦 Repositories", "💻 Source Code (PAT)", "🐛 Issues && PRs",
                                "📜 Commits",       "👤 Users && Orgs",     "🔍 Repo Explorer"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(page->mode_buttons()[i]->text(), labels[static_cast<int>(i)]);
        EXPECT_EQ(page->mode_buttons()[i]->isChecked(), i == 0);
    }
    EXPECT_EQ(page->current_mode(), M::REPOSITORIES);
    EXPECT_EQ(page->current_page(), 1);
    // This opening text differs from the one that the repositories mode sets when its button is
    // clicked, which ModesSetPlaceholdersAndFiltersTheyTake checks.
    EXPECT_EQ(text(page->query_input()->placeholderText()),
              "Search GitHub repositories by keyword, title, topic, or owner...");
    EXPECT_TRUE(page->stars_input()->isVisible());
    EXPECT_TRUE(page->scope_combo()->isVisible());
    EXPECT_EQ(page->scope_combo()->currentText(), "All Fields");
    EXPECT_TRUE(page->search_button()->isEnabled());
    // Nothing has been searched yet, so there is nothing to cancel, page through, export or save.
    for (QPushButton* b : {page->cancel_button(), page->prev_button(), page->next_button(), page->export_csv_button(),
                           page->export_json_button(), page->save_button()}) {
        EXPECT_FALSE(b->isEnabled()) << text(b->text());
    }
    EXPECT_FALSE(page->progress_bar()->isVisible());
    EXPECT_EQ(text(page->status_label()->text()), "Ready. Select a search mode and enter search terms.");
    // The status line repeats text sent by the server, so it must show markup as typed and not
    // render it.
    EXPECT_EQ(page->status_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->results_table()->columnCount(), 0);
    EXPECT_EQ(text(page->page_label()->text()), "Page 1");

    // The spy records only what is emitted after it is connected, so it comes before the click.
    QSignalSpy settings(page.get(), &GitHubIntelPage::navigate_to_settings);
    page->configure_token_button()->click();
    ASSERT_EQ(settings.count(), 1);
    EXPECT_EQ(settings.at(0).at(0).toInt(), 20);
}

// Covers the three looks of the strip. The authenticated look wins over a low quota: 2 of 30 left
// still shows the key and the success colour. Without it the count decides: 9 left gives the
// warning look and 10 left does not, so the warning begins below 10.
TEST_F(GitHubPageTest, QuotaStripShowsTokenLowQuotaAndPlainStates) {
    struct Case {
        std::optional<std::string> token;
        int remaining;
        std::string icon;
        const char* colour;
        std::string label;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 2, "🔑", tokens::COLOR_SUCCESS, "2/30 remaining (resets in 00m 00s) [Authenticated]"},
        {"", 9, "⚠️", tokens::COLOR_WARNING, "9/30 remaining (resets in 00m 00s) [Unauthenticated (60/hr limit)]"},
        {"", 10, "⚡", tokens::COLOR_SUCCESS, "10/30 remaining (resets in 00m 00s) [Unauthenticated (60/hr limit)]"},
    };
    for (const auto& c : cases) {
        // The page is built before the route below changes, so it starts with the previous
        // figures. The label can match the case only if the refresh button really fetched again.
        const auto probe = make_page(service(c.token));
        // This answer has no reset time at all, and the label still has to read 00m 00s, just as
        // it does for a reset of 0.
        server_.route("GET", "/rate_limit",
                      github_answer(dump_json(json{{"resources", {{"search", {{"limit", 30}, {"remaining", c.remaining}}}}}})));
        // The label is read straight after the click, so the refresh has to be complete when
        // click() returns.
        probe->refresh_quota_button()->click();
        EXPECT_EQ(text(probe->quota_label()->text()), "GitHub API Quota: " + c.label);
        EXPECT_EQ(text(probe->quota_icon()->text()), c.icon);
        EXPECT_TRUE(probe->rate_strip()->styleSheet().contains(QStringLiteral("border-left: 4px solid %1").arg(c.colour)));
    }

    // Without network access the page still builds and shows the default
    // record, whose tag tells whether a token is configured.
    test::TestNetwork offline;
    // The 60/60 in the label comes from no server, as this network context leads nowhere; only the
    // tag in brackets differs between the two runs.
    for (const bool with_token : {true, false}) {
        const auto cut_off = make_page(std::make_shared<GitHubService>(
            &settings_, with_token ? std::nullopt : std::optional<std::string>(""), offline.context()));
        EXPECT_EQ(text(cut_off->quota_label()->text()),
                  std::string("GitHub API Quota: 60/60 remaining (resets in 00m 00s) [") +
                      (with_token ? "Authenticated]" : "Unauthenticated (60/hr limit)]"));
    }
    EXPECT_TRUE(desktop_.notifier.messages.empty());  // quota failures are silent
}

// ---- Modes, filters and tables ----------------------------------------------------

TEST_F(GitHubPageTest, ModesSetPlaceholdersAndFiltersTheyTake) {
    // The page is shown because the loop over the modes checks isVisible() on the repository-only
    // filters.
    const auto page = make_page();
    page->show();
    // The owner and the query carry stray spaces on purpose; the request checked below must
    // contain neither.
    page->owner_input()->setText(" jdoe ");
    page->language_input()->setText("Assembly");
    page->stars_input()->setText(">100");
    page->scope_combo()->setCurrentText("description");
    search(*page, M::REPOSITORIES, "  tetris ");
    ASSERT_EQ(searches(M::REPOSITORIES).size(), 1u);
    // The parts follow a fixed order: search text, scope, owner, language, stars. Here "  tetris "
    // becomes "tetris", the scope "description" becomes "in:description", " jdoe " becomes
    // "user:jdoe" and ">100" becomes "stars:>100".
    EXPECT_EQ(query_value(searches(M::REPOSITORIES)[0].query, "q"),
              "tetris in:description user:jdoe language:Assembly stars:>100");
    EXPECT_EQ(query_value(searches(M::REPOSITORIES)[0].query, "per_page"), "30");

    const std::vector<std::pair<M, std::string>> placeholders = {
        {M::CODE, "Search source code (e.g. 'BEGIN RSA PRIVATE KEY', 'password =')... (PAT Required)"},
        {M::ISSUES, "Search public issues & PRs (e.g. 'CVE-2024', 'vulnerability')..."},
        {M::COMMITS, "Search commit messages (e.g. 'removed secret', 'fix api key')..."},
        {M::USERS, "Search usernames or organizations (e.g. 'security-researcher')..."},
        {M::REPO_EXPLORER, "Enter repository in 'owner/repo' format (e.g. 'jdoe/linux')..."},
        {M::REPOSITORIES, "Search public repositories (e.g. 'c2 framework', 'malware analysis')..."},
    };
    // The repositories mode comes last in the list, so the loop sees the stars and scope filters
    // both disappear and come back.
    for (const auto& [mode, placeholder] : placeholders) {
        page->mode_buttons()[static_cast<std::size_t>(mode)]->click();
        EXPECT_EQ(page->current_mode(), mode);
        EXPECT_EQ(text(page->query_input()->placeholderText()), placeholder);
        EXPECT_EQ(page->stars_input()->isVisible(), mode == M::REPOSITORIES);
        EXPECT_EQ(page->scope_combo()->isVisible(), mode == M::REPOSITORIES);
        // The table and the last result stay.
        EXPECT_EQ(page->results_table()->rowCount(), 30);
    }

    // Stars and scope typed in repositories mode are not sent in issues mode.
    server_.route("GET", "/search/issues", github_answer(github_fixture("github-search-issues-2022.json")));
    search(*page, M::ISSUES, "sesame");
    // Owner and language apply to issues too and are sent; the two hidden filters are left out.
    EXPECT_EQ(query_value(searches(M::ISSUES)[0].query, "q"), "sesame user:jdoe language:Assembly");
    // The hidden filters keep their contents, so they apply again when the user returns to
    // repositories.
    EXPECT_EQ(text(page->stars_input()->text()), ">100");
    EXPECT_EQ(page->scope_combo()->currentText(), "description");
}

// Searches in five modes one after another on a single page, so each result must also clear away
// the columns and rows of the mode before it. The repository explorer fills no table and has a
// test of its own.
TEST_F(GitHubPageTest, EachModeFillsItsTable) {
    json users = parse_json(github_fixture("github-search-users-2014.json"));
    // The score is set to a whole number to check that the cell still shows a decimal place.
    users["items"][0]["score"] = 1;  // shown as 1.0
    json issues = parse_json(github_fixture("github-search-issues-2022.json"));
    // A title containing markup must reach the cell unchanged, tags included.
    issues["items"][0]["title"] = "<b>not bold</b>";
    server_.route("GET", "/search/code", github_answer(github_fixture("github-search-code-2014.json")));
    server_.route("GET", "/search/issues", github_answer(dump_json(issues)));
    server_.route("GET", "/search/commits", github_answer(github_fixture("github-search-commits-2018.json")));
    server_.route("GET", "/search/users", github_answer(dump_json(users)));
    struct Case {
        M mode;
        QStringList headers;
        int rows;
        QStringList first;
        QString status;
    };
    // Each case gives the full header row, the row count, the first row without its actions, and
    // the status line. The total and the displayed count are separate numbers: 77 repositories
    // were found but the answer carries 30. Hashes appear as eight characters and timestamps as
    // the day alone.
    const std::vector<Case> cases = {
        {M::REPOSITORIES,
         {"Repository", "Language", "Stars", "Forks", "Description", "License", "Updated", "Actions"},
         30,
         {"cjauvin/tetris-c64", "Assembly", "★ 7", "0", "A stripped down Tetris clone for the C64, in 6502 assembly",
          "None", "2013-09-12"},
         "Found 77 total result(s). Displaying 30 on page 1."},
        {M::CODE,
         {"File Name", "Repository", "Path", "SHA", "Actions"},
         6,
         {"rack-statsd.gemspec", "github/rack-statsd", "rack-statsd.gemspec", "e00da5fc"},
         "Found 6 total result(s). Displaying 6 on page 1."},
        {M::ISSUES,
         {"Title", "Repository", "State", "Author", "Comments", "Created", "Actions"},
         2,
         {"<b>not bold</b>", "tmp-scenario-search-issues-20220719044045959-jlcli", "OPEN", "octokit-fixture-user-b",
          "0", "2022-07-19"},
         "Found 2 total result(s). Displaying 2 on page 1."},
        {M::COMMITS,
         {"Commit SHA", "Repository", "Author", "Date", "Message", "Actions"},
         8,
         {"f7ae45bf", "octokit/octokit.rb", "Jason Rudolph", "2013-08-12",
          "Fix parameter name for search result sort order"},
         "Found 8 total result(s). Displaying 8 on page 1."},
        {M::USERS,
         {"Username", "Type", "Profile URL", "Score", "Actions"},
         30,
         {"Mikelandzhelo", "User", "https://github.com/Mikelandzhelo", "1.0"},
         "Found 386 total result(s). Displaying 30 on page 1."},
    };
    const auto page = make_page();
    for (const auto& c : cases) {
        SCOPED_TRACE(to_value(c.mode));
        // The query text does not matter here, since the server gives each path a fixed answer.
        search(*page, c.mode, "x");
        QTableWidget* table = page->results_table();
        EXPECT_EQ(headers(table), c.headers);
        ASSERT_EQ(table->rowCount(), c.rows);
        EXPECT_EQ(row(table, 0), c.first);
        EXPECT_EQ(page->status_label()->text(), c.status);
        EXPECT_EQ(text(page->page_label()->text()), "Page 1");
        // These stop the test when a button is missing, before the tooltip check uses the pointer.
        ASSERT_NE(action(table, 0, "Open ↗"), nullptr);
        ASSERT_NE(action(table, 0, "Copy"), nullptr);
        ASSERT_NE(action(table, 0, "+ Case"), nullptr);
        EXPECT_EQ(text(action(table, 0, "+ Case")->toolTip()), "Save finding into active case");
        for (QPushButton* b : {page->export_csv_button(), page->export_json_button(), page->save_button()}) {
            EXPECT_TRUE(b->isEnabled());
        }
    }
}

TEST_F(GitHubPageTest, OpenAndCopyHandOverOnlyTheHitsAddress) {
    // Two hits are enough: the first keeps its recorded web address and the second gets one that
    // must not be opened.
    json repos = parse_json(answer_with("github-search-repositories-2014.json", 2, 2));
    repos["items"][1]["html_url"] = "javascript:alert(1)";
    server_.route("GET", "/search/repositories", github_answer(dump_json(repos)));
    const auto page = make_page();
    search(*page, M::REPOSITORIES, "tetris");
    QTableWidget* table = page->results_table();
    action(table, 0, "Open ↗")->click();
    action(table, 0, "Copy")->click();
    ASSERT_EQ(desktop_.links.opened.size(), 1);
    EXPECT_EQ(desktop_.links.opened[0], QUrl("https://github.com/cjauvin/tetris-c64"));
    EXPECT_EQ(desktop_.clipboard.texts, QStringList{"https://github.com/cjauvin/tetris-c64"});

    // An address that is not a web link leaves the button disabled, and a real mouse press on it
    // must not open anything either. The count of opened links stays at the one from row 0.
    EXPECT_FALSE(action(table, 1, "Open ↗")->isEnabled());
    QTest::mouseClick(action(table, 1, "Open ↗"), Qt::LeftButton);
    EXPECT_EQ(desktop_.links.opened.size(), 1);
    // Copying stays possible for such an address, because it only puts plain text on the
    // clipboard.
    action(table, 1, "Copy")->click();
    EXPECT_EQ(desktop_.clipboard.texts.last(), "javascript:alert(1)");
}

// ---- Paging -----------------------------------------------------------------------

TEST_F(GitHubPageTest, PagingFollowsTheTotalAndTheHitCount) {
    // 31 hits: a full first page, one hit on the second.
    server_.route("GET", "/search/repositories", test::FixtureHandler([](const RecordedRequest& r) {
                      // The total is 31 on both pages, while the number of items differs: 30 on
                      // page 1 and a single one on page 2.
                      return github_answer(query_value(r.query, "page") == "1"
                                               ? answer_with("github-search-repositories-2014.json", 31)
                                               : answer_with("github-search-repositories-perpage1-2015.json", 31));
                  }));
    const auto page = make_page();
    search(*page, M::REPOSITORIES, "tetris");
    // Page 1 covers 30 of the 31 hits, so there is a next page; there is none before it.
    EXPECT_TRUE(page->next_button()->isEnabled());
    EXPECT_FALSE(page->prev_button()->isEnabled());

    page->next_button()->click();
    wait(*page);
    EXPECT_EQ(page->current_page(), 2);
    EXPECT_EQ(query_value(searches(M::REPOSITORIES).back().query, "page"), "2");
    EXPECT_EQ(text(page->page_label()->text()), "Page 2");
    EXPECT_EQ(text(page->status_label()->text()), "Found 31 total result(s). Displaying 1 on page 2.");
    // Two pages have room for 60 hits, more than the 31 found, so paging ends here.
    EXPECT_FALSE(page->next_button()->isEnabled());
    EXPECT_TRUE(page->prev_button()->isEnabled());

    page->prev_button()->click();
    wait(*page);
    EXPECT_EQ(page->current_page(), 1);
    EXPECT_EQ(query_value(searches(M::REPOSITORIES).back().query, "page"), "1");

    // Exactly 30: no next page.
    server_.route("GET", "/search/repositories",
                  github_answer(answer_with("github-search-repositories-2014.json", 30)));
    // Uses the button and not search(), so the same query runs again on page 1 against the new
    // total.
    page->search_button()->click();
    wait(*page);
    // One page of 30 covers the total of 30 exactly. Offering a next page here would lead to an
    // empty one.
    EXPECT_FALSE(page->next_button()->isEnabled());
}

TEST_F(GitHubPageTest, AFreshSearchKeepsThePageAndAModeClickResetsIt) {
    // 200 hits at 30 to a page fill seven pages, so both clicks on next below find an enabled
    // button.
    server_.route("GET", "/search/repositories",
                  github_answer(answer_with("github-search-repositories-2014.json", 200)));
    const auto page = make_page();
    search(*page, M::REPOSITORIES, "tetris");
    for (int i = 0; i < 2; ++i) {
        page->next_button()->click();
        wait(*page);
    }
    ASSERT_EQ(page->current_page(), 3);
    page->query_input()->setText("snake");
    // Clicks the search button directly, because search() would click the mode button first and
    // set the page back to 1.
    page->search_button()->click();
    wait(*page);
    // A new query alone does not reset paging: "snake" is asked for from page 3, where "tetris"
    // had been left.
    EXPECT_EQ(query_value(searches(M::REPOSITORIES).back().query, "page"), "3");
    EXPECT_EQ(query_value(searches(M::REPOSITORIES).back().query, "q"), "snake");

    page->mode_buttons()[0]->click();  // the same mode again still resets
    EXPECT_EQ(page->current_page(), 1);
    page->search_button()->click();
    wait(*page);
    EXPECT_EQ(query_value(searches(M::REPOSITORIES).back().query, "page"), "1");
}

TEST_F(GitHubPageTest, RefusedQueriesNeitherSearchNorMoveThePage) {
    server_.route("GET", "/search/repositories",
                  github_answer(answer_with("github-search-repositories-2014.json", 200)));
    const auto page = make_page();
    search(*page, M::REPOSITORIES, "tetris");
    // Without an enabled next button the click below would do nothing, and the test would pass
    // without having tried the refusal.
    ASSERT_TRUE(page->next_button()->isEnabled());
    // A query of spaces alone counts as empty.
    page->query_input()->setText("   ");
    page->next_button()->click();
    // The page number must still be 1: had it moved before the query was checked, the label and
    // the next request would no longer fit the shown results.
    EXPECT_EQ(page->current_page(), 1);
    EXPECT_FALSE(page->is_searching());
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(text(last_message().title), "Empty Query");
    EXPECT_EQ(text(last_message().text), "Please enter a search query or repository target.");
    // Return in the query field is refused in the same way and adds the second message.
    QTest::keyClick(page->query_input(), Qt::Key_Return);
    EXPECT_EQ(desktop_.notifier.messages.size(), 2u);
    // The one request is the search for "tetris"; neither refusal reached the server.
    EXPECT_EQ(searches(M::REPOSITORIES).size(), 1u);
}

// ---- One search at a time, cancelling, mode changes under way ------------------------------

TEST_F(GitHubPageTest, ASearchUnderWayIgnoresStartsAndPaging) {
    test::Latch latch;
    const auto page = make_page();
    // Declared after the page and so destroyed before it. If an ASSERT ends the test early, the
    // latch opens first and the held search can finish. In the opposite order the page's
    // destructor would wait for a search that is itself still waiting at the latch.
    test::ReleaseOnExit release{latch};
    hold_page_two(*page, latch);
    EXPECT_TRUE(page->is_searching());
    EXPECT_FALSE(page->search_button()->isEnabled());
    EXPECT_TRUE(page->cancel_button()->isEnabled());
    // Asks isHidden() and not isVisible(), because this page is never shown and isVisible() would
    // be false either way.
    EXPECT_FALSE(page->progress_bar()->isHidden());
    EXPECT_EQ(text(page->status_label()->text()), "Querying GitHub API (repositories)...");

    GitHubSearchWorker* const worker = page->current_worker();
    // Calls the methods directly. Qt drops a click on a disabled button, so clicking search would
    // not show whether the page itself refuses a second start.
    page->start_search();
    page->next_page();
    page->prev_page();
    QTest::keyClick(page->query_input(), Qt::Key_Return);
    // The same worker pointer and the unchanged page number show that none of the four attempts
    // started or moved anything.
    EXPECT_EQ(page->current_worker(), worker);
    EXPECT_EQ(page->current_page(), 2);
    latch.release();
    wait(*page);
    // One request for page 1 and one for page 2.
    EXPECT_EQ(searches(M::REPOSITORIES).size(), 2u);
    EXPECT_TRUE(page->search_button()->isEnabled());
    EXPECT_FALSE(page->cancel_button()->isEnabled());
    EXPECT_TRUE(page->progress_bar()->isHidden());
}

TEST_F(GitHubPageTest, CancellingKeepsThePreviousResults) {
    test::Latch latch;
    const auto page = make_page();
    test::ReleaseOnExit release{latch};
    // These are the results that must survive the cancelled search. The second search uses another
    // mode, so a wrongly replaced table would show in its columns as well as in its rows.
    search(*page, M::REPOSITORIES, "tetris");
    ASSERT_EQ(page->results_table()->rowCount(), 30);
    server_.route("GET", "/search/users", test::FixtureHandler([&latch](const RecordedRequest&) {
                      latch.hold();
                      return github_answer(github_fixture("github-search-users-2014.json"));
                  }));
    page->mode_buttons()[static_cast<std::size_t>(M::USERS)]->click();
    page->search_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
    page->cancel_button()->click();
    EXPECT_EQ(text(page->status_label()->text()), "Cancelling GitHub search...");
    // Cancelling only sets the token. The worker still exists at this point, as its answer is
    // held, and the page keeps the interim status text until the search has really ended.
    EXPECT_TRUE(page->current_worker()->cancellation_token()->is_cancelled());
    latch.release();
    wait(*page);
    EXPECT_EQ(text(page->status_label()->text()), "Search cancelled by analyst.");
    // The stored result, the table and the save button must still agree with each other: all three
    // belong to the repository search.
    EXPECT_EQ(page->current_results()->mode, M::REPOSITORIES);
    EXPECT_EQ(page->results_table()->rowCount(), 30);
    EXPECT_EQ(headers(page->results_table()).first(), "Repository");
    EXPECT_TRUE(page->save_button()->isEnabled());
    EXPECT_TRUE(page->search_button()->isEnabled());
    // Cancelling is the user's own choice and not an error, so no message box appears.
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

TEST_F(GitHubPageTest, ACancelledNextLeavesThePageOnTheShownResults) {
    test::Latch latch;
    const auto page = make_page();
    test::ReleaseOnExit release{latch};
    hold_page_two(*page, latch);
    // The page number went to 2 when the search started. Cancelling has to take it back to 1,
    // because the table still shows page 1.
    page->cancel_button()->click();
    latch.release();
    wait(*page);
    EXPECT_EQ(text(page->page_label()->text()), "Page 1");
    EXPECT_EQ(page->current_page(), 1);
    EXPECT_TRUE(page->next_button()->isEnabled());
    page->next_button()->click();  // page 2 again, not page 3
    // The latch stays open once released, so this second request for page 2 is answered without a
    // wait.
    wait(*page);
    EXPECT_EQ(query_value(searches(M::REPOSITORIES).back().query, "page"), "2");
    EXPECT_EQ(text(page->page_label()->text()), "Page 2");
}

TEST_F(GitHubPageTest, AModeChangeUnderWayDoesNotRelabelTheRunningSearch) {
    test::Latch latch;
    const auto page = make_page();
    test::ReleaseOnExit release{latch};
    hold_page_two(*page, latch);
    // Changes the mode while page 2 of the repository search is still held, so the answer arrives
    // when the form already stands at issues.
    page->mode_buttons()[static_cast<std::size_t>(M::ISSUES)]->click();
    latch.release();
    wait(*page);
    // Repository hits under repository columns, on the page they were asked for.
    EXPECT_EQ(headers(page->results_table()).first(), "Repository");
    // The label describes the results on show, while current_page() below is the page that the
    // next search will ask for. After a mode change under way the two differ: 2 and 1.
    EXPECT_EQ(text(page->page_label()->text()), "Page 2");
    EXPECT_EQ(text(page->status_label()->text()), "Found 200 total result(s). Displaying 30 on page 2.");
    // Paging starts afresh in the new mode.
    EXPECT_EQ(page->current_mode(), M::ISSUES);
    EXPECT_EQ(page->current_page(), 1);
    // The 200 hits would allow a next page, but they belong to the repository search, and paging
    // now would send the query to the issues search instead.
    EXPECT_FALSE(page->next_button()->isEnabled());
    EXPECT_FALSE(page->prev_button()->isEnabled());
}

// ---- Errors and the token question ------------------------------------------------------------

TEST_F(GitHubPageTest, CodeSearchWithoutATokenAsksToOpenTheSettings) {
    // Runs once for each answer to the question. The recorder is shared by both rounds, so it is
    // cleared first, and its answer is set before the search that raises the question.
    for (const bool yes : {true, false}) {
        desktop_.notifier.messages.clear();
        desktop_.notifier.answer = yes;
        const auto page = make_page(service(""));
        QSignalSpy settings(page.get(), &GitHubIntelPage::navigate_to_settings);
        search(*page, M::CODE, "BEGIN RSA PRIVATE KEY");
        // The search is refused before any request is sent.
        EXPECT_TRUE(searches(M::CODE).empty());
        // These figures are not the 28/30 that the quota route gives, so the strip must have been
        // updated from the refused search and not from the server.
        EXPECT_EQ(text(page->quota_label()->text()),
                  "GitHub API Quota: 0/10 remaining (resets in 00m 00s) [Unauthenticated (60/hr limit)]");
        EXPECT_EQ(text(page->quota_icon()->text()), "⚠️");
        // The refusal arrives as an empty result of the code mode, which is why the table has the
        // code columns but no rows.
        EXPECT_EQ(headers(page->results_table()),
                  (QStringList{"File Name", "Repository", "Path", "SHA", "Actions"}));
        EXPECT_EQ(page->results_table()->rowCount(), 0);
        const std::string message =
            "GitHub Code Search requires authentication. Please configure a GitHub Personal Access Token (PAT) in "
            "Settings.";
        EXPECT_EQ(text(page->status_label()->text()), "Error: " + message);
        // The question takes the place of the usual error box, so exactly one message is expected.
        ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
        EXPECT_EQ(last_message().kind, "question");
        EXPECT_EQ(text(last_message().title), "GitHub Token Required");
        EXPECT_EQ(text(last_message().text),
                  message + "\n\nWould you like to open Settings to configure your GitHub Personal Access Token now?");
        // Only a yes leads to the settings; after a no the signal must not be emitted.
        ASSERT_EQ(settings.count(), yes ? 1 : 0);
        if (yes) {
            EXPECT_EQ(settings.at(0).at(0).toInt(), 20);
        }
    }
}

TEST_F(GitHubPageTest, ErrorRepliesEmptyTheTableAndTransportFailuresKeepIt) {
    const auto page = make_page();
    search(*page, M::REPOSITORIES, "tetris");
    ASSERT_EQ(page->results_table()->rowCount(), 30);

    // A failure that reaches the page only as an error text.
    server_.route("GET", "/search/repositories", github_answer("<html>", 200));
    // The body is not JSON although the status is 200, so no result can be built from it. The page
    // has nothing to put in place of the old rows, which therefore stay and can still be saved.
    page->search_button()->click();
    wait(*page);
    EXPECT_EQ(page->results_table()->rowCount(), 30);
    EXPECT_TRUE(page->save_button()->isEnabled());
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(text(last_message().title), "GitHub Search Error");
    // Only the beginning is compared, since the rest is the wording of the underlying failure.
    EXPECT_TRUE(last_message().text.startsWith("GitHub search failed: ")) << text(last_message().text);

    // An error reply arrives as an empty result first.
    server_.route("GET", "/search/repositories",
                  github_answer(R"({"message": "<img src=x> blocked"})", 403, quota_headers(60, 50)));
    page->search_button()->click();
    wait(*page);
    // In contrast to the failure above, a well-formed error reply does carry a result, and its
    // empty list replaces the 30 rows.
    EXPECT_EQ(page->results_table()->rowCount(), 0);
    for (QPushButton* b : {page->save_button(), page->export_csv_button(), page->export_json_button(),
                           page->next_button()}) {
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_EQ(text(last_message().text), "GitHub API access forbidden: <img src=x> blocked");
    EXPECT_EQ(text(page->status_label()->text()), "Error: GitHub API access forbidden: <img src=x> blocked");
    // The server's message contains a tag, which must appear as text and not be rendered.
    EXPECT_EQ(page->status_label()->textFormat(), Qt::PlainText);
    // The stored result keeps the HTTP status, so the refusal can still be told apart from a
    // search without hits.
    EXPECT_EQ(page->current_results()->status_code, 403);
}

// ---- Saving to the active case --------------------------------------------------------------

TEST_F(GitHubPageTest, SavingHitsStoresFindingsInTheActiveCase) {
    server_.route("GET", "/search/issues", github_answer(github_fixture("github-search-issues-2022.json")));
    const auto page = make_page();
    search(*page, M::REPOSITORIES, "tetris");
    // The pointer stays good for the whole test: later searches refill this same table widget.
    QTableWidget* table = page->results_table();

    // No active case yet.
    action(table, 0, "+ Case")->click();
    EXPECT_EQ(text(last_message().title), "No Active Case");
    EXPECT_EQ(text(last_message().text), "No active case is currently selected. Activate a case in 'Investigations' "
                                         "to save findings directly.");
    // Saving all hits has its own wording for the missing case, different from that of the button
    // in a row.
    page->save_button()->click();
    EXPECT_EQ(text(last_message().text),
              "Please activate an investigation case in 'Investigations' before saving findings.");

    const Case c = service_.create_case("Operation Nightfall");
    // The id decides where findings are stored. The title is only for display, and the badge shows
    // it in capitals.
    page->set_active_case(QString::fromStdString(c.id), "Operation Nightfall");
    EXPECT_EQ(text(page->header()->badge_label()->text()), "ACTIVE CASE: OPERATION NIGHTFALL");
    action(table, 0, "+ Case")->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(text(last_message().title), "Finding Saved");
    EXPECT_EQ(text(last_message().text), "Saved 'GitHub Repository: cjauvin/tetris-c64' into case.");
    ASSERT_EQ(db_.get_findings_for_case(c.id).size(), 1u);
    EXPECT_EQ(db_.get_findings_for_case(c.id)[0].category, "code_repository");

    // Saves all 30 hits of the page, including the one already saved from row 0.
    page->save_button()->click();
    EXPECT_EQ(text(last_message().title), "Findings Saved");
    EXPECT_EQ(text(last_message().text),
              "Successfully saved 30 GitHub finding(s) into active case: Operation Nightfall");
    // 1 + 30 = 31: a hit saved twice is stored twice, so nothing here filters out duplicates.
    EXPECT_EQ(db_.get_findings_for_case(c.id).size(), 31u);

    // Issues give no finding; without a title the case id names the case.
    page->set_active_case(QString::fromStdString(c.id), QString());
    // The badge depends on the title alone, so it falls back to the global text although a case is
    // still active.
    EXPECT_EQ(text(page->header()->badge_label()->text()), "GLOBAL INVESTIGATION");
    search(*page, M::ISSUES, "sesame");
    // An issue cannot be turned into a finding, so the button in the row reports an error, while
    // saving all hits reports a count of 0 for the same two issues.
    action(table, 0, "+ Case")->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(text(last_message().title), "Save Error");
    EXPECT_EQ(text(last_message().text), "Failed to save finding into database.");
    page->save_button()->click();
    EXPECT_EQ(text(last_message().text),
              "Successfully saved 0 GitHub finding(s) into active case: " + c.id);

    // The count is what the store took: a case that does not exist takes none.
    search(*page, M::REPOSITORIES, "tetris");
    // The hits are repositories again and would give findings, so a count of 0 can only come from
    // the store refusing the unknown case.
    page->set_active_case("no-such-case", "Gone");
    action(table, 0, "+ Case")->click();
    EXPECT_EQ(text(last_message().title), "Save Error");
    page->save_button()->click();
    EXPECT_EQ(text(last_message().text), "Successfully saved 0 GitHub finding(s) into active case: Gone");
    // Still 31: neither the issues nor the unknown case added anything to the real one.
    EXPECT_EQ(db_.get_findings_for_case(c.id).size(), 31u);
}

// ---- Exports -----------------------------------------------------------------------------------

TEST_F(GitHubPageTest, CsvExportWritesOneGuardedRowPerHit) {
    json issues = parse_json(github_fixture("github-search-issues-2022.json"));
    // A cell that begins with "=" is run as a formula by spreadsheet programs. The title also
    // contains quotes and a comma, so the same field tests the CSV quoting.
    issues["items"][0]["title"] = "=HYPERLINK(\"http://x.test\",\"click\")";
    server_.route("GET", "/search/issues", github_answer(dump_json(issues)));
    const auto page = make_page();
    search(*page, M::ISSUES, "sesame");

    page->export_csv_button()->click();  // cancelled dialog: nothing
    // The dialog was opened once and returned nothing, so neither a file nor a message may follow.
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(text(chooser_.requests[0].caption), "Export GitHub Results to CSV");
    EXPECT_EQ(text(chooser_.requests[0].start), "github_intelligence.csv");
    EXPECT_EQ(text(chooser_.requests[0].filter), "CSV Files (*.csv)");
    EXPECT_TRUE(desktop_.notifier.messages.empty());

    const QString path = dir_.filePath("issues.csv");
    chooser_.answers << path;
    page->export_csv_button()->click();
    EXPECT_EQ(text(last_message().title), "Export Complete");
    EXPECT_EQ(last_message().text, "Saved 2 results to:\n" + path);
    const std::string repo = "tmp-scenario-search-issues-20220719044045959-jlcli";
    // Compares the file byte for byte. The title gets a leading apostrophe, which makes it plain
    // text in a spreadsheet. A field with a comma or a quote is put in quotes and its inner quotes
    // are doubled; other fields stay bare. Every line ends in CR LF, the last one too.
    EXPECT_EQ(test::read_file(path.toStdString()),
              "Title/Name,Type,HTML URL,Details\r\n"
              "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"click\"\")\",Issue/PR,https://github.com/octokit-fixture-org/" +
                  repo + "/issues/2,\"State: open, Author: octokit-fixture-user-b\"\r\n" +
                  "The doors don’t open,Issue/PR,https://github.com/octokit-fixture-org/" + repo +
                  "/issues/1,\"State: open, Author: octokit-fixture-user-a\"\r\n");

    // A file that cannot be written.
    chooser_.answers << dir_.filePath("missing/dir/issues.csv");
    // The directory does not exist and is not created for the export, so writing fails and an
    // error is shown.
    page->export_csv_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(text(last_message().title), "Export Error");
    EXPECT_TRUE(last_message().text.startsWith("Failed to export CSV: ")) << text(last_message().text);
}

TEST_F(GitHubPageTest, JsonExportWritesEveryFieldOfEachHit) {
    server_.route("GET", "/search/issues", github_answer(github_fixture("github-search-issues-2022.json")));
    const auto page = make_page();
    search(*page, M::ISSUES, "sesame");
    const QString path = dir_.filePath("issues.json");
    chooser_.answers << path;
    page->export_json_button()->click();
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(text(chooser_.requests[0].caption), "Export GitHub Results to JSON");
    EXPECT_EQ(text(chooser_.requests[0].start), "github_intelligence.json");
    EXPECT_EQ(text(chooser_.requests[0].filter), "JSON Files (*.json)");
    EXPECT_EQ(last_message().text, "Saved results to:\n" + path);

    const std::string written = test::read_file(path.toStdString());
    EXPECT_NE(written.find("I\\u2019ve waited"), std::string::npos);  // ASCII only
    EXPECT_NE(written.find("\n  \"mode\": \"issues\""), std::string::npos);
    const json document = parse_json(written);
    EXPECT_EQ(document["query"], "sesame");
    ASSERT_EQ(document["items"].size(), 2u);
    std::vector<std::string> keys;
    // Collects the keys in stored order. The expected list is not alphabetical, so the comparison
    // holds only if both writing and parsing keep the order in which the fields were added.
    for (const auto& [key, value] : document["items"][0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "number", "title", "state", "html_url", "author", "created_at",
                                              "updated_at", "comments", "is_pull_request", "body_snippet",
                                              "repository_name"}));
    EXPECT_EQ(document["items"][0]["id"], 1308970076);
    // Compared with a JSON false, so a text or a number in its place would fail.
    EXPECT_EQ(document["items"][0]["is_pull_request"], false);
}

TEST_F(GitHubPageTest, RepositoryExplorationIsCountedExportedButNotShown) {
    const std::string repo = "/repos/octokit-fixture-org/hello-world";
    // One exploration draws on three requests: the repository itself, its languages and its top
    // directory.
    server_.route("GET", repo, github_answer(github_fixture("github-repos-get-2022.json")));
    server_.route("GET", repo + "/languages", github_answer(github_fixture("github-repos-languages-2013.json")));
    server_.route("GET", repo + "/contents", github_answer(github_fixture("github-repos-contents-dir-2022.json")));
    const auto page = make_page();
    // The owner filter must have no effect, because the target already names its owner.
    page->owner_input()->setText("ignored");
    search(*page, M::REPO_EXPLORER, "https://github.com/octokit-fixture-org/hello-world");
    EXPECT_EQ(text(page->status_label()->text()), "Found 1 total result(s). Displaying 1 on page 1.");
    // The table had no columns before this search, and an exploration adds none.
    EXPECT_EQ(page->results_table()->columnCount(), 0);
    EXPECT_EQ(page->results_table()->rowCount(), 0);
    EXPECT_TRUE(page->export_json_button()->isEnabled());

    const QString json_path = dir_.filePath("explore.json");
    const QString csv_path = dir_.filePath("explore.csv");
    // The answers are used in order, so the JSON export has to come first.
    chooser_.answers << json_path << csv_path;
    page->export_json_button()->click();
    const json document = parse_json(test::read_file(json_path.toStdString()));
    EXPECT_EQ(document["mode"], "repo_explorer");
    // The full address typed above is reduced to owner and name before it is stored as the query.
    EXPECT_EQ(document["query"], "octokit-fixture-org/hello-world");
    ASSERT_EQ(document["items"].size(), 1u);
    // An exploration is exported as a string that itself holds JSON, so it has to be parsed a
    // second time to reach its fields.
    ASSERT_TRUE(document["items"][0].is_string());
    const json exploration = parse_json(document["items"][0].get<std::string>());
    EXPECT_EQ(exploration["type"], "repo_exploration");
    EXPECT_EQ(exploration["languages"], parse_json(github_fixture("github-repos-languages-2013.json")));
    EXPECT_EQ(exploration["metadata"]["full_name"], "octokit-fixture-org/hello-world");

    // No CSV row stands for an exploration, and the message says so.
    page->export_csv_button()->click();
    EXPECT_EQ(last_message().text, "Saved 0 results to:\n" + csv_path);
    EXPECT_EQ(test::read_file(csv_path.toStdString()), "Title/Name,Type,HTML URL,Details\r\n");
}

// ---- Lifetime -----------------------------------------------------------------------------------

TEST_F(GitHubPageTest, ClosingThePageCancelsAndJoinsItsSearch) {
    test::Latch latch;
    server_.route("GET", "/search/repositories", test::FixtureHandler([&latch](const RecordedRequest&) {
                      latch.hold();
                      return github_answer(github_fixture("github-search-repositories-2014.json"));
                  }));
    auto page = make_page();
    test::ReleaseOnExit release{latch};
    page->query_input()->setText("tetris");
    page->start_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
    // Keeps its own hold on the token, because the worker it came from is gone once the page has
    // been destroyed, and the token is still read afterwards.
    const CancellationTokenPtr token = page->current_worker()->cancellation_token();
    // The answer is let go once the page has cancelled the search.
    std::thread releaser([&] {
        while (!token->is_cancelled()) std::this_thread::yield();
        latch.release();
    });
    // Destroying the page cancels the search and then blocks this thread until the worker has
    // ended. The worker is waiting for the held answer, so another thread must open the latch. It
    // does so only after seeing the cancellation; if the page joined without cancelling, this line
    // would never return.
    page.reset();
    releaser.join();
    EXPECT_TRUE(token->is_cancelled());
}

// ---- The main window's replay -------------------------------------------------------------------

class GitHubReplayTest : public GitHubPageTest {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory lasts beyond the suite: the database opened in it belongs to
        // the whole process and not to one test.
        static QTemporaryDir data;
        // Opens the process-wide database at a temporary path before any main window of this suite
        // is built, so the window's pages work on an empty database.
        DatabaseManager::instance(data.filePath("cases.db").toStdString());
    }
};

TEST_F(GitHubReplayTest, ASavedGitHubSearchRunsOnTheRealPageUnlessOneRuns) {
    // The test destroys its only window while the program has to go on running, and Qt would
    // otherwise take that as the signal to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    test::Latch latch;
    server_.route("GET", "/search/repositories", test::FixtureHandler([&latch](const RecordedRequest& r) {
                      // Only the query "held" waits at the latch, so the replay of "tetris" runs
                      // through to its end first.
                      if (query_value(r.query, "q") == "held") latch.hold();
                      return github_answer(github_fixture("github-search-repositories-2014.json"));
                  }));
    // The window receives the fixture's network context, so its real pages talk to the loopback
    // server.
    auto window = std::make_unique<MainWindow>(nullptr, desktop_.seams(), NewInvestigationPage::RunnerFactory{},
                                               net_.context());
    test::ReleaseOnExit release{latch};
    // Fetches the pages by their position in the stack. The cast gives null when another kind of
    // page is there, so a changed order stops the test at once.
    auto* github = qobject_cast<GitHubIntelPage*>(window->page_stack()->widget(4));
    ASSERT_NE(github, nullptr);
    auto* saved = qobject_cast<SavedSearchesPage*>(window->page_stack()->widget(18));
    ASSERT_NE(saved, nullptr);

    // Emits the page's signal directly, which tests the window's handling of a replay without a
    // stored search to click on.
    emit saved->run_search_requested("GITHUB_INTELLIGENCE", "tetris", "{}");
    EXPECT_EQ(window->page_stack()->currentIndex(), 4);
    wait(*github);
    ASSERT_EQ(searches(M::REPOSITORIES).size(), 1u);
    EXPECT_EQ(query_value(searches(M::REPOSITORIES)[0].query, "q"), "tetris");
    EXPECT_EQ(github->results_table()->rowCount(), 30);

    github->query_input()->setText("held");
    github->start_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
    emit saved->run_search_requested("GITHUB_INTELLIGENCE", "other", "{}");
    // With a search running, the replay still fills in the query field but starts nothing: the two
    // requests are "tetris" and "held".
    EXPECT_EQ(text(github->query_input()->text()), "other");
    EXPECT_EQ(searches(M::REPOSITORIES).size(), 2u);

    // Closing the window with the search under way: it is cancelled and
    // joined with the page.
    const CancellationTokenPtr token = github->current_worker()->cancellation_token();
    // Works as in ClosingThePageCancelsAndJoinsItsSearch: destroying the window blocks this thread
    // until the search has ended, so the latch must be opened from another one.
    std::thread releaser([&] {
        while (!token->is_cancelled()) std::this_thread::yield();
        latch.release();
    });
    window.reset();
    releaser.join();
    // The query "other" was not kept for later either: no request for it went out once the running
    // search had ended.
    EXPECT_EQ(searches(M::REPOSITORIES).size(), 2u);
    // Restores Qt's default, since the setting belongs to the application and would carry over
    // into the tests that follow.
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
}  // namespace tz
