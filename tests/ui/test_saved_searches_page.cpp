// The saved searches page: its listing and both filters, the empty state,
// replay requests, delete with its question, the JSON and CSV exports of the
// listed rows, and a replay through the main window that reaches the real
// advanced search and GitHub pages.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/ui/pages/advanced_search_page.h"
#include "app/ui/pages/saved_searches_page.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/windows/main_window.h"
#include "tests/support/fixture_network.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

std::string text(const QString& s) { return s.toStdString(); }

// The fixture puts rows into the database through service_ and raw SQL, and the page under test
// reads the same db_. Those two, desktop_ and dir_ are not declared here, so they come from
// PageTest.
class SavedSearchesPageTest : public test::PageTest {
protected:
    // A stored template with fixed time stamps.
    void stored(const std::string& id, const std::string& title, const std::string& mode,
                const std::string& query, int count, const std::string& created,
                const std::string& filters = "{}") {
        // A failed ASSERT leaves just this helper, not the test that called it; the test body goes
        // on with the row missing.
        ASSERT_TRUE(service_.save_search(id, title, mode, query, std::nullopt, filters,
                                         R"(["github_search"])", count));
        // save_search() takes no time argument, so both stamps are overwritten afterwards. The
        // values are pasted between single quotes, so an id or a time given here must not contain
        // one.
        exec("UPDATE saved_searches SET created_at = '" + created + "', updated_at = '" + created +
             "' WHERE id = '" + id + "';");
    }
    void exec(const std::string& sql) {
        char* err = nullptr;
        // sqlite3_exec() fills err on failure, and the text is streamed only then; after a success
        // it stays null.
        ASSERT_EQ(sqlite3_exec(db_.get_connection(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    }
    // The three rows are a day apart, so newest first gives s3, s2, s1. Each brings its own
    // special case: s1 has microseconds and stored filters, s2 is the one GitHub search, and s3
    // has a leading equals sign, a non-ASCII letter, and a comma with quotes in its query.
    void seed() {
        stored("s1", "Breach watch", "ADVANCED_SEARCH", "acme breach", 12, "2026-03-01T10:00:00.123456+00:00",
               R"({"exact_phrases": [], "exclude_terms": [], "scope": "ALL"})");
        stored("s2", "Org leaks", "GITHUB_INTELLIGENCE", "org:acme password", 3, "2026-03-02T11:30:00+00:00");
        stored("s3", "=Formula é", "ADVANCED_SEARCH", "Widget, \"quoted\"", 0, "2026-03-03T09:15:45+00:00");
    }
    // The rows must be stored before this call if a test expects them in the first listing. The
    // page is really shown, because a child of a hidden page would report itself as not visible
    // whatever its own setting.
    std::unique_ptr<SavedSearchesPage> make_page() {
        auto page = std::make_unique<SavedSearchesPage>(nullptr, &db_, desktop_.seams(), chooser_);
        page->resize(1400, 800);
        page->show();
        return page;
    }
    // Reads the title column from top to bottom, so a comparison with a vector checks the
    // filtering and the order at once.
    static std::vector<std::string> titles(const SavedSearchesPage& page) {
        std::vector<std::string> out;
        for (int r = 0; r < page.table()->rowCount(); ++r)
            out.push_back(text(page.table()->item(r, 0)->text()));
        return out;
    }
    // Joins kind, title and text with bars so that one comparison covers a whole notice. Calling
    // it before a notice was recorded would read the back of an empty list.
    std::string last_message() const {
        const auto& m = desktop_.notifier.messages.back();
        return text(m.kind + "|" + m.title + "|" + m.text);
    }
    static std::string read(const QString& path) {
        // EXPECT is used because ASSERT cannot return from a function with a result; a file that
        // does not open gives an empty string. It is opened without text mode, so the CRLF line
        // ends of the CSV export reach the comparison unchanged.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << text(path);
        return file.readAll().toStdString();
    }

    // A test queues a path in answers before it triggers an export, and afterwards finds in
    // requests what the page asked for.
    test::RecordingFileChooser chooser_;
};

TEST_F(SavedSearchesPageTest, ListsTemplatesNewestFirstWithTheirColumns) {
    seed();
    auto page = make_page();
    EXPECT_EQ(text(page->header()->title_label()->text()), "Saved Searches & Intelligence Templates");
    EXPECT_EQ(text(page->header()->badge_label()->text()), "WORKSPACE");
    // Each row has equal created and updated stamps, so this fixes the order of the rows but not
    // which of the two columns decides it.
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"=Formula é", "Org leaks", "Breach watch"}));
    QTableWidget* table = page->table();
    EXPECT_EQ(text(table->item(1, SavedSearchesPage::MODE)->text()), "GITHUB_INTELLIGENCE");
    EXPECT_EQ(table->item(1, SavedSearchesPage::MODE)->foreground().color(), QColor(Qt::cyan));
    EXPECT_EQ(text(table->item(1, SavedSearchesPage::QUERY_STRING)->text()), "org:acme password");
    EXPECT_EQ(text(table->item(1, SavedSearchesPage::RECORDED_RESULTS)->text()), "3");
    EXPECT_EQ(table->item(1, SavedSearchesPage::RECORDED_RESULTS)->textAlignment(), int(Qt::AlignCenter));
    // The stored 2026-03-01T10:00:00.123456+00:00 is shown without its fraction and offset, and
    // with a space in place of the T.
    EXPECT_EQ(text(table->item(2, SavedSearchesPage::SAVED_AT)->text()), "2026-03-01 10:00:00");
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    ASSERT_NE(page->row_button(0, "Execute"), nullptr);
    // The class property may hold several names separated by blanks, so it is split and searched
    // for the whole name.
    EXPECT_TRUE(page->row_button(0, "Delete")->property("class").toString().split(' ').contains("dangerBtn"));
    EXPECT_TRUE(page->empty_state()->isHidden());
}

TEST_F(SavedSearchesPageTest, BothFiltersApplyTogetherAndANoMatchShowsTheEmptyState) {
    seed();
    auto page = make_page();
    page->filter_field()->setText(QStringLiteral("  ACME "));  // title or query, any case
    // Neither title contains "acme"; both rows match through their query, "org:acme password" and
    // "acme breach".
    EXPECT_EQ(titles(*page), (std::vector<std::string>{"Org leaks", "Breach watch"}));
    page->mode_selector()->setCurrentText(QStringLiteral("ADVANCED_SEARCH"));
    EXPECT_EQ(titles(*page), std::vector<std::string>{"Breach watch"});
    // saved_searches() holds the filtered rows, not the whole table, and its index is the row
    // number on screen.
    ASSERT_EQ(page->saved_searches().size(), 1u);
    EXPECT_EQ(page->saved_searches()[0]["id"], "s1");

    page->filter_field()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(page->saved_searches().empty());
    EXPECT_TRUE(page->table()->isHidden());
    EXPECT_FALSE(page->empty_state()->isHidden());
    EXPECT_EQ(text(page->empty_state()->title_label()->text()), "No Saved Searches Recorded");
    // With nothing listed the export stops at a notice; the chooser must not have been asked for a
    // path.
    page->export_button()->click();
    EXPECT_EQ(last_message(), "information|No Items|There are no saved searches to export.");
    EXPECT_TRUE(chooser_.requests.empty());

    // Both filters have to be lifted to get the three rows back, since either one alone still
    // narrows the list.
    page->filter_field()->clear();
    page->mode_selector()->setCurrentText(QStringLiteral("All Search Modes"));
    EXPECT_EQ(titles(*page).size(), 3u);
    EXPECT_FALSE(page->table()->isHidden());
}

TEST_F(SavedSearchesPageTest, ExecuteAsksForAReplayWithDefaultsForMissingColumns) {
    seed();
    // The row is inserted directly to get NULL in the mode, query and filter columns. The result
    // count is not named, so the schema decides it. The April date makes this the newest row,
    // which moves "Breach watch" from row 2 to row 3.
    exec(
        "INSERT INTO saved_searches (id, title, search_mode, query_string, filters_json, created_at, "
        "updated_at) "
        "VALUES ('bare', 'Bare row', NULL, NULL, NULL, '2026-04-01T00:00:00+00:00', "
        "'2026-04-01T00:00:00+00:00');");
    auto page = make_page();
    // The spy records from its construction on, so it has to exist before the first click.
    QSignalSpy replay(page.get(), &SavedSearchesPage::run_search_requested);
    ASSERT_EQ(titles(*page).front(), "Bare row");
    EXPECT_EQ(text(page->table()->item(0, SavedSearchesPage::RECORDED_RESULTS)->text()), "0");
    page->row_button(0, "Execute")->click();
    page->row_button(3, "Execute")->click();
    ASSERT_EQ(replay.count(), 2);
    // The NULL columns arrive as usable values: the advanced mode, an empty query and an empty
    // JSON object.
    EXPECT_EQ(replay[0], (QVariantList{"ADVANCED_SEARCH", "", "{}"}));
    // The filters travel as the stored text, character for character, and are not parsed and
    // written again.
    EXPECT_EQ(replay[1], (QVariantList{"ADVANCED_SEARCH", "acme breach",
                                       R"({"exact_phrases": [], "exclude_terms": [], "scope": "ALL"})"}));

    // The empty state's button only opens the advanced search page.
    page->filter_field()->setText(QStringLiteral("no such template"));
    page->empty_state()->action_button()->click();
    ASSERT_EQ(replay.count(), 3);
    EXPECT_EQ(replay[2], (QVariantList{"ADVANCED_SEARCH", "", "{}"}));
}

TEST_F(SavedSearchesPageTest, DeleteAsksFirstAndReloadsWithTheSameFilters) {
    seed();
    auto page = make_page();
    page->mode_selector()->setCurrentText(QStringLiteral("ADVANCED_SEARCH"));
    // With the mode filter on, row 1 is "Breach watch"; without it, row 1 would be "Org leaks". A
    // delete that looked up its row in the unfiltered list would therefore hit the wrong template.
    ASSERT_EQ(titles(*page), (std::vector<std::string>{"=Formula é", "Breach watch"}));
    // The answer must be set before the click, because the question is asked and answered while
    // the click is handled.
    desktop_.notifier.answer = false;
    page->row_button(1, "Delete")->click();
    EXPECT_EQ(last_message(),
              "question|Confirm Delete|Are you sure you want to delete the saved search 'Breach watch'?");
    EXPECT_EQ(titles(*page).size(), 2u);
    desktop_.notifier.answer = true;
    page->row_button(1, "Delete")->click();
    EXPECT_EQ(titles(*page), std::vector<std::string>{"=Formula é"});
    // Two templates are left in storage, s2 and s3, although one is listed: the delete removed a
    // single row and the mode filter still hides "Org leaks".
    EXPECT_EQ(service_.list_saved_searches().size(), 2u);
}

TEST_F(SavedSearchesPageTest, ExportsTheListedRowsAsJsonOrCsvByTheLowerCaseEnding) {
    seed();
    auto page = make_page();
    // Leaves two of the three rows listed, so an export that ignored the filter would be caught by
    // its count.
    page->mode_selector()->setCurrentText(QStringLiteral("ADVANCED_SEARCH"));

    const QString json_path = dir_.filePath("list.json");
    chooser_.answers << json_path;
    page->export_button()->click();
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(text(chooser_.requests[0].caption), "Export Saved Searches");
    EXPECT_EQ(text(chooser_.requests[0].start), "saved_searches.json");
    EXPECT_EQ(text(chooser_.requests[0].filter), "JSON Files (*.json);;CSV Files (*.csv)");
    EXPECT_EQ(last_message(),
              "information|Export Succeeded|Exported 2 saved search items to:\n" + text(json_path));
    const json listed = parse_json(read(json_path));
    ASSERT_EQ(listed.size(), 2u);
    std::vector<std::string> keys;
    for (auto it = listed[0].begin(); it != listed[0].end(); ++it) keys.push_back(it.key());
    // Comparing vectors checks the order of the keys too. "id" before "case_id" is not
    // alphabetical, so the parsed json type must keep the order of the file.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "case_id", "title", "search_mode", "query_string",
                                              "filters_json", "selected_providers", "results_count",
                                              "created_at", "updated_at"}));
    // The filters are exported as a string that contains JSON, not as a nested object.
    EXPECT_EQ(listed[1]["filters_json"], R"({"exact_phrases": [], "exclude_terms": [], "scope": "ALL"})");
    EXPECT_EQ(listed[1]["results_count"], 12);
    const std::string written = read(json_path);
    // Non-ASCII letters are written as escapes: the file holds a backslash followed by u00e9, not
    // the UTF-8 bytes of the letter.
    EXPECT_NE(written.find("\"title\": \"=Formula \\u00e9\""), std::string::npos);
    // The eight characters are the bracket, a line break, two blanks, the brace, a line break and
    // two more blanks, which shows the indented layout.
    EXPECT_EQ(written.substr(0, 8), "[\n  {\n  ");

    const QString csv_path = dir_.filePath("list.csv");
    chooser_.answers << csv_path;
    page->export_list();
    // The CSV has CRLF line ends and no byte order mark. A title starting with an equals sign gets
    // a leading apostrophe, so that a spreadsheet reads it as text and not as a formula. A field
    // with a comma or quotes is quoted and its inner quotes are doubled. The time keeps its full
    // stored form, unlike in the table.
    EXPECT_EQ(read(csv_path),
              "Title,Mode,Query,Results Count,Created At\r\n"
              "'=Formula é,ADVANCED_SEARCH,\"Widget, \"\"quoted\"\"\",0,2026-03-03T09:15:45+00:00\r\n"
              "Breach watch,ADVANCED_SEARCH,acme breach,12,2026-03-01T10:00:00.123456+00:00\r\n");

    const QString upper = dir_.filePath("LIST.CSV");
    chooser_.answers << upper;
    page->export_list();
    EXPECT_EQ(parse_json(read(upper)).size(), 2u);  // not ".csv": JSON

    // The folder "missing" does not exist and the export does not create it, so opening the file
    // fails.
    chooser_.answers << dir_.filePath("missing/list.json");
    page->export_list();
    EXPECT_EQ(desktop_.notifier.messages.back().kind, "critical");
    EXPECT_TRUE(desktop_.notifier.messages.back().text.startsWith("Failed to export: cannot open "));
}

// ---------------------------------------------------------------- through the main window

TEST(SavedSearchReplay, ExecuteOpensTheRealPagesAndStartsTheAdvancedSearch) {
    // The database manager is shared by the whole process, so its folder is static and outlives
    // this test.
    static QTemporaryDir data;
    DatabaseManager::instance(data.filePath("cases.db").toStdString());
    CaseService cases;
    // The database may already hold rows of other tests; fresh ids let row_of() find exactly these
    // two.
    const std::string advanced_id = new_uuid4(), github_id = new_uuid4();
    ASSERT_TRUE(cases.save_search(advanced_id, "Replay advanced", "ADVANCED_SEARCH", "replayed keywords"));
    ASSERT_TRUE(cases.save_search(github_id, "Replay github", "GITHUB_INTELLIGENCE", ""));

    test::FakeDesktop desktop;
    // Keeps Qt from ending the application when this test's window, the last one open, goes away.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window(nullptr, desktop.seams(), {}, test::TestNetwork().context());
    window.show();
    // The numbers are positions in the page stack. The cast gives null if a page of another class
    // stands there, which the two checks below turn into a clear failure.
    auto* saved = qobject_cast<SavedSearchesPage*>(window.page_stack()->widget(18));
    auto* advanced = qobject_cast<AdvancedSearchPage*>(window.page_stack()->widget(3));
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(advanced, nullptr);
    // The real page answers the routed start; with no source armed it sends nothing.
    advanced->clear_all_button()->click();
    // A marker in a field that the replay must leave alone.
    advanced->exact_phrase_input()->setText(QStringLiteral("kept phrase"));
    saved->refresh();
    // Gives the table row of a stored search, or -1 if it is not listed.
    const auto row_of = [&](const std::string& id) {
        for (std::size_t r = 0; r < saved->saved_searches().size(); ++r)
            if (saved->saved_searches()[r]["id"] == id) return static_cast<int>(r);
        return -1;
    };

    saved->row_button(row_of(advanced_id), "Execute")->click();
    EXPECT_EQ(window.page_stack()->currentIndex(), 3);
    EXPECT_EQ(text(advanced->all_terms_input()->text()), "replayed keywords");
    EXPECT_EQ(text(advanced->exact_phrase_input()->text()), "kept phrase");  // saved filters are not applied
    // The notice comes from the start of the search, so the replay did more than fill in the
    // field.
    ASSERT_FALSE(desktop.notifier.messages.empty());
    EXPECT_EQ(text(desktop.notifier.messages.back().text),
              "Please select at least one search engine or registry.");

    // Taken after the first replay, so that the second can be shown to add no notice of its own.
    const std::size_t before = desktop.notifier.messages.size();
    saved->row_button(row_of(github_id), "Execute")->click();
    EXPECT_EQ(window.page_stack()->currentIndex(), 4);  // an empty query only shows the page
    EXPECT_EQ(desktop.notifier.messages.size(), before);
    QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
}  // namespace tz
