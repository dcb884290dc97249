// The advanced search page, headless: its first state, the translation
// preview, validation, scope choice, console collapse, a streamed sweep
// (table, inspector, cards, terminal, counts), cancellation, row filters, the
// three open actions, attaching results to cases, saving templates (exact
// filters JSON), the CSV and JSON exports, and one sweep of the nine real
// sources against the loopback fixture whose remote texts stay plain text.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <condition_variable>
#include <mutex>

#include "app/ui/pages/advanced_search_page.h"
#include "app/ui/widgets/page_header.h"
#include "tests/providers/search/scripted_source.h"
#include "tests/providers/search/search_fixture.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

using test::scripted_result;
using test::ScriptedSource;
using RowAction = SearchResultTable::RowAction;

// Converts to UTF-8 bytes, so QString values compare with the plain string literals in the
// expectations, which hold accents and an emoji, and failures print them readably.
std::string text(const QString& s) { return s.toStdString(); }

// Holds every source that passes it until released (or 20 s went by).
struct SweepGate {
    // Guards open. The counter entered is atomic instead, because source threads raise it before
    // they take the lock while the test thread polls it.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
    // Counts the arrival before blocking, so a test that sees entered reach 1 knows that a source
    // is inside its hook and has not delivered anything yet.
    void pass() {
        ++entered;
        std::unique_lock lock(m);
        // The predicate covers two cases: a spurious wake-up goes back to waiting, and a source
        // that arrives after release() finds open already set and passes at once. The time limit
        // lets the sweep go on even if a failing test never opens the gate.
        cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    // Opens the gate for good. Nothing closes it again, so a second call is harmless and a test
    // that needs two separate phases needs two gates.
    void release() {
        {
            // The flag changes under the lock so that a source which has just found open false,
            // but does not sleep yet, cannot miss the notification that follows. The lock is
            // dropped before notifying, so woken sources need not wait for it.
            std::lock_guard lock(m);
            open = true;
        }
        // Wakes all waiting sources, since several can be held by one gate, as the two behind
        // "later" in the streamed sweep are.
        cv.notify_all();
    }
};

SearchResult result(std::string title, std::string link, double score = 0.9,
                    std::string snippet = "snippet") {
    SearchResult r = scripted_result(std::move(title), std::move(link), std::move(snippet));
    r.confidence_score = score;
    r.result_type = "code_repository";
    r.timestamp_utc = "2024-01-01T00:00:00Z";
    return r;
}

// Gives each test pages wired to the fake desktop, the recording file chooser and the temporary
// case database, plus scripted sources that can be held at gate_. A typical test builds sources,
// passes them to make_page, runs a sweep and reads widgets; a gated test starts the sweep itself,
// looks at the page midway, releases the gate and then calls wait_idle.
class AdvancedSearchPageTest : public test::PageTest {
protected:
    // A test that ends early on an ASSERT may not have reached its own release(). Opening the gate
    // here, before the members are destroyed, frees a source that still waits in it.
    ~AdvancedSearchPageTest() override { gate_.release(); }

    // Derives the display name and category from the id: "a" becomes "Engine a" and "Category a",
    // the texts that the card, table and terminal checks expect. Tests keep the returned pointer
    // when they want to read its call count later.
    std::shared_ptr<ScriptedSource> source(const std::string& id, std::vector<SearchResult> results,
                                           bool gated = false,
                                           std::vector<SearchScope> scopes = {SearchScope::ALL}) {
        // Stays empty for an ungated source. The gated hook captures the fixture and ignores its
        // cancellation token, so a held source reacts to a halt only after gate_ is released or
        // times out.
        ScriptedSource::Hook hook;
        if (gated)
            hook = [this](const SearchQuery&, const HttpClient&, const CancellationTokenPtr&) {
                gate_.pass();
            };
        return std::make_shared<ScriptedSource>(id, "Engine " + id, std::move(results), "Category " + id,
                                                hook, std::move(scopes));
    }

    // Builds a page that sweeps exactly the given sources. Their order becomes the order of the
    // checkboxes, so a test that unticks provider_checkboxes()[3] means the fourth source it
    // passed in. Without a context the page gets one from the test network.
    std::unique_ptr<AdvancedSearchPage> make_page(std::vector<SearchSourcePtr> sources,
                                                  std::shared_ptr<const NetworkContext> context = nullptr) {
        AdvancedSearchPage::SweepSetup setup{
            std::make_shared<const SearchProviderRegistry>(std::move(sources)),
            context ? context : test::TestNetwork().context()};
        auto page = std::make_unique<AdvancedSearchPage>(nullptr, &db_, desktop_.seams(), chooser_, setup);
        // A fixed size and a shown window are needed by the checks: isVisible() is false for every
        // child of a window that was not shown, and the simulated clicks need cells that are laid
        // out.
        page->resize(1600, 1000);
        page->show();
        return page;
    }
    // The page on the production registry (nothing is swept with it).
    std::unique_ptr<AdvancedSearchPage> make_production_page() {
        auto page = std::make_unique<AdvancedSearchPage>(nullptr, &db_, desktop_.seams(), chooser_);
        page->resize(1600, 1000);
        page->show();
        return page;
    }

    // qWaitFor runs the event loop while it polls, which lets what the worker sends reach the
    // page. On a timeout the ASSERT leaves just this helper, and the calling test goes on.
    static void wait_idle(AdvancedSearchPage& page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.is_running(); }, 20000));
    }
    // Relies on start_search() making the page busy before it returns. If the page refuses the
    // query, for example with no source ticked, wait_idle() finds it idle and returns at once.
    static void sweep(AdvancedSearchPage& page, const QString& keywords) {
        page.all_terms_input()->setText(keywords);
        page.start_search();
        wait_idle(page);
    }
    // Reads the cell from the model rather than from the screen, so a text that the column is too
    // narrow to show still compares in full. Another role can be asked for in place of the display
    // text.
    static QString cell(AdvancedSearchPage& page, int row, int column, int role = Qt::DisplayRole) {
        return page.results_table()->model()->index(row, column).data(role).toString();
    }
    // A cell that sets no foreground yields an invalid QColor rather than black, which lets a test
    // tell "no colour of its own" from a chosen one.
    static QColor colour(AdvancedSearchPage& page, int row, int column) {
        return page.results_table()->model()->index(row, column).data(Qt::ForegroundRole).value<QColor>();
    }
    // The click goes to the viewport, because an item view takes its mouse events there and the
    // rectangle is in viewport coordinates. A null rectangle means that the row does not offer the
    // action, and clicking its centre would hit an unrelated spot.
    static void click_row_action(AdvancedSearchPage& page, int row, RowAction action) {
        const QRect rect = page.results_table()->action_rect(row, action);
        ASSERT_FALSE(rect.isNull());
        QTest::mouseClick(page.results_table()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Flattens each notification to "kind|title|text", so one comparison checks all three parts.
    // The list covers the whole test so far in order, hence the many checks on back() for the
    // latest.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : desktop_.notifier.messages)
            out.push_back(text(m.kind + "|" + m.title + "|" + m.text));
        return out;
    }
    // Answers the next dialog (an input dialog) with `value`, or cancels it.
    void answer_input(std::optional<QString> value, QString* prefill = nullptr,
                      QStringList* items = nullptr) {
        // The lambda holds bare pointers to the caller's prefill and items, so those variables
        // must still exist when the dialog runs.
        desktop_.dialogs.on_run = [value, prefill, items](QDialog& dialog) {
            auto* input = qobject_cast<QInputDialog*>(&dialog);
            // EXPECT with an explicit return stands here because ASSERT macros work only in
            // functions that return void, and this one has to return a dialog code.
            EXPECT_NE(input, nullptr);
            if (!input) return int(QDialog::Rejected);
            // Reads the suggested text before setTextValue() replaces it, and before the cancel
            // branch, so a test can inspect what was offered even when it cancels.
            if (prefill) *prefill = input->textValue();
            if (items) *items = input->comboBoxItems();
            if (!value) return int(QDialog::Rejected);
            input->setTextValue(*value);
            return int(QDialog::Accepted);
        };
    }
    // Saved searches come back newest first; tests that save more than one rely on this and take
    // front().
    std::vector<json> templates() { return service_.list_saved_searches(); }

    // Queue a path in answers before triggering an export. With the queue empty the chooser
    // returns an empty text, which the page takes as cancelled.
    test::RecordingFileChooser chooser_;
    SweepGate gate_;
};

// ---------------------------------------------------------------- first state

TEST_F(AdvancedSearchPageTest, StartsExpandedWithEveryRealSourceTickedAndOneReadyLine) {
    auto page = make_production_page();
    EXPECT_EQ(
        text(page->preview_label()->text()),
        "Query Translation Preview: Enter keywords above to preview syntax translation across engines.");
    EXPECT_TRUE(page->is_query_expanded());
    EXPECT_TRUE(page->query_form()->isVisible());
    EXPECT_FALSE(page->compact_strip()->isVisible());
    EXPECT_EQ(text(page->summary_label()->text()), "READY TO SCAN // TARGET: [NONE]");
    EXPECT_FALSE(page->halt_button()->isEnabled());
    EXPECT_FALSE(page->export_csv_button()->isEnabled());
    EXPECT_FALSE(page->export_json_button()->isEnabled());
    EXPECT_FALSE(page->progress_bar()->isVisible());
    EXPECT_EQ(text(page->count_label()->text()), "0 FINDINGS RECORDED");
    EXPECT_EQ(text(page->header()->badge_label()->text()), "SIGINT ZUZAV");

    // Tests cast SearchScope values to positions in this list, so the entries must stay in the
    // order of the enum: ALL is 0 and DOMAIN is 4.
    ASSERT_EQ(page->scope_selector()->count(), 8);
    EXPECT_EQ(page->scope_selector()->currentIndex(), 0);
    EXPECT_EQ(text(page->scope_selector()->itemText(0)), "Scope: ALL");
    EXPECT_EQ(text(page->scope_selector()->itemText(7)), "Scope: INDICATOR");

    // Nine boxes, three rows of three, in registry order; the box stays 84 px high.
    ASSERT_EQ(page->provider_checkboxes().size(), 9u);
    // The provider box scrolls: its checkboxes sit in the grid of an inner widget, which is why
    // the box can keep a small fixed height whatever the number of rows.
    auto* grid = qobject_cast<QGridLayout*>(page->provider_box()->widget()->layout());
    ASSERT_NE(grid, nullptr);
    for (std::size_t i = 0; i < 9; ++i) {
        QCheckBox* box = page->provider_checkboxes()[i].second;
        EXPECT_TRUE(box->isChecked());
        // Starts from -1, which is no grid position, so a checkbox that is not in the grid cannot
        // pass as one in row 0. For index 6 the expected place is row 6 / 3 = 2, column 6 % 3 = 0.
        int row = -1, column = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rs, &cs);
        EXPECT_EQ(row, static_cast<int>(i / 3));
        EXPECT_EQ(column, static_cast<int>(i % 3));
    }
    EXPECT_EQ(page->provider_box()->height(), 84);
    EXPECT_EQ(page->provider_checkboxes()[0].first, "github_search");
    EXPECT_EQ(text(page->provider_checkboxes()[6].second->text()), "Certificate Transparency (crt.sh)");
    EXPECT_EQ(
        text(page->provider_checkboxes()[0].second->toolTip()),
        "<b>GitHub Public Repositories</b> [Open Source Code]<br>Searches public GitHub repositories, "
        "descriptions, and open-source projects via GitHub REST API.<br>Scopes: ALL, KEYWORD, REPOSITORY, "
        "ORGANIZATION, USERNAME");

    ASSERT_EQ(page->engine_cards().size(), 9u);
    for (const auto& [id, card] : page->engine_cards()) {
        EXPECT_EQ(text(card.status_pill->text()), "IDLE") << id;
        EXPECT_EQ(text(card.telemetry->text()), "Results: 0 | Latency: 0ms") << id;
    }
    EXPECT_EQ(page->tabs()->count(), 3);
    EXPECT_EQ(text(page->tabs()->tabText(0)), "🎯 Findings && Deep Inspector");  // shown with one "&"

    // Splitting gives one element even for an empty terminal, so the size check alone proves
    // little; the pattern below shows that the line is the ready message. It is a pattern because
    // the clock time in front differs on each run.
    const QStringList lines = page->terminal()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[READY\\] SIGINT reconnaissance "
                                          "console online\\.$"))
            .match(lines[0])
            .hasMatch())
        << text(lines[0]);
}

// ---------------------------------------------------------------- preview and validation

TEST_F(AdvancedSearchPageTest, PreviewShowsTheFirstThreeTickedTranslationsAndCountsTheRest) {
    auto page = make_production_page();
    // The spaces around the keyword are trimmed. Nine sources are ticked and three are shown,
    // which leaves the "+6 more".
    page->all_terms_input()->setText(QStringLiteral("  acme "));
    EXPECT_EQ(
        text(page->preview_label()->text()),
        "Query Translation Preview: [GitHub Public Repositories]: acme | [Wikipedia Intelligence]: acme | "
        "[Hacker News Discussions]: acme (+6 more)");
    // Phrases are split at commas, trimmed and dropped when blank, so this input gives two
    // phrases, "remote code" and "rce". Excluded words are split at whitespace instead, and each
    // gets its own minus sign.
    page->exact_phrase_input()->setText(QStringLiteral("remote code, , rce "));
    page->exclude_input()->setText(QStringLiteral(" test   beta "));
    // Unticking the first source moves the others up: npm takes the third place, and the rest is 8
    // - 3 = 5.
    page->provider_checkboxes()[0].second->setChecked(false);
    EXPECT_EQ(
        text(page->preview_label()->text()),
        "Query Translation Preview: [Wikipedia Intelligence]: acme \"remote code\" \"rce\" -test -beta | "
        "[Hacker News Discussions]: acme \"remote code\" \"rce\" -test -beta | [npm Registry Search]: acme "
        "\"remote code\" \"rce\" -test -beta (+5 more)");
    page->clear_all_button()->click();
    EXPECT_EQ(text(page->preview_label()->text()), "Query Translation Preview: [No providers selected]");
    // With a single ticked source the preview has no "more" suffix. This source puts its whole
    // translated query between percent signs, phrases and exclusions included.
    page->provider_checkboxes()[6].second->setChecked(true);
    EXPECT_EQ(text(page->preview_label()->text()),
              "Query Translation Preview: [Certificate Transparency (crt.sh)]: %acme \"remote code\" \"rce\" "
              "-test -beta%");
    // The exclude field still holds its words here. Exclusions alone do not count as a query, so
    // the preview falls back to its opening hint.
    page->all_terms_input()->clear();
    page->exact_phrase_input()->clear();
    EXPECT_EQ(
        text(page->preview_label()->text()),
        "Query Translation Preview: Enter keywords above to preview syntax translation across engines.");
}

// Tries three ways to start: the button, the Return key and the direct call. The first two fail
// for want of keywords; the third has a keyword but no ticked source, and so gets the other
// message. A refused start must leave no worker and keep the form open.
TEST_F(AdvancedSearchPageTest, RefusesAQueryWithoutKeywordsOrWithoutSourcesAndStartsNoWorker) {
    auto a = source("a", {result("A1", "https://a.test/")});
    auto page = make_page({a});
    page->exclude_input()->setText(QStringLiteral("only excluded"));
    page->execute_button()->click();
    QTest::keyClick(page->all_terms_input(), Qt::Key_Return);
    page->all_terms_input()->setText(QStringLiteral("acme"));
    page->clear_all_button()->click();
    page->start_search();
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "warning|Search Validation|Please enter at least one keyword or exact phrase to search.",
                  "warning|Search Validation|Please enter at least one keyword or exact phrase to search.",
                  "warning|Search Validation|Please select at least one search engine or registry."}));
    EXPECT_EQ(page->current_worker(), nullptr);
    EXPECT_EQ(a->calls, 0);
    EXPECT_TRUE(page->is_query_expanded());
}

// Choosing a scope sets every checkbox anew: a source is ticked if it lists that scope or lists
// ALL, and the others are unticked.
TEST_F(AdvancedSearchPageTest, AScopeTicksTheSourcesThatServeIt) {
    auto page = make_page({source("all", {}), source("mail", {}, false, {SearchScope::EMAIL}),
                           source("web", {}, false, {SearchScope::DOMAIN, SearchScope::INDICATOR})});
    // One digit per source in the order all, mail, web, so "101" means that mail is unticked.
    auto ticked = [&] {
        std::string out;
        for (const auto& [id, box] : page->provider_checkboxes()) out += box->isChecked() ? "1" : "0";
        return out;
    };
    // Unticked by hand first, to show that the next scope change overrides the analyst's own
    // choice and ticks this source again.
    page->provider_checkboxes()[0].second->setChecked(false);
    page->scope_selector()->setCurrentIndex(static_cast<int>(SearchScope::DOMAIN));
    EXPECT_EQ(ticked(), "101");
    page->scope_selector()->setCurrentIndex(static_cast<int>(SearchScope::EMAIL));
    EXPECT_EQ(ticked(), "110");
    // Here ALL works as "every source": mail and web are ticked although neither lists ALL among
    // its scopes.
    page->scope_selector()->setCurrentIndex(static_cast<int>(SearchScope::ALL));
    EXPECT_EQ(ticked(), "111");

    // The real sources all serve ALL: any scope leaves the nine ticked, unticked ones again too.
    auto real = make_production_page();
    real->clear_all_button()->click();
    real->scope_selector()->setCurrentIndex(static_cast<int>(SearchScope::REPOSITORY));
    for (const auto& [id, box] : real->provider_checkboxes()) EXPECT_TRUE(box->isChecked()) << id;
}

TEST_F(AdvancedSearchPageTest, CollapsingShowsTheSummaryAndExpandingTheForm) {
    auto page = make_production_page();
    page->compact_button()->click();
    EXPECT_FALSE(page->is_query_expanded());
    EXPECT_FALSE(page->query_form()->isVisible());
    EXPECT_TRUE(page->compact_strip()->isVisible());
    // The word scope appears twice because the summary inserts the selector's item text, which
    // already begins with "Scope: ". An empty query shows a placeholder inside the quotes.
    EXPECT_EQ(text(page->summary_label()->text()),
              "TARGET: \"[NO QUERY]\" | SCOPE: Scope: ALL | FINDINGS: 0 RECORDED");
    page->expand_button()->click();
    // Typed tags must come back letter for letter in the summary. The plain text format checked
    // below is what keeps the label from rendering them as bold.
    page->all_terms_input()->setText(QStringLiteral(" <b>acme</b> "));
    page->scope_selector()->setCurrentIndex(4);
    page->compact_button()->click();
    EXPECT_EQ(text(page->summary_label()->text()),
              "TARGET: \"<b>acme</b>\" | SCOPE: Scope: DOMAIN | FINDINGS: 0 RECORDED");
    EXPECT_EQ(page->summary_label()->textFormat(), Qt::PlainText);
    page->expand_button()->click();
    EXPECT_TRUE(page->query_form()->isVisible());
}

TEST_F(AdvancedSearchPageTest, ActiveCaseSetsTheBadge) {
    auto page = make_production_page();
    page->set_active_case(QStringLiteral("c-1"), QStringLiteral("Op Nightfall"));
    EXPECT_EQ(text(page->header()->badge_label()->text()), "ACTIVE CASE: OP NIGHTFALL");
    EXPECT_EQ(page->active_case_id(), QStringLiteral("c-1"));
    // The badge goes by the title: with an empty one it shows the global text, even though a case
    // id is passed along.
    page->set_active_case(QStringLiteral("c-1"), QString());
    EXPECT_EQ(text(page->header()->badge_label()->text()), "GLOBAL ZUZAV");
}

// ---------------------------------------------------------------- a streamed sweep

TEST_F(AdvancedSearchPageTest, ASweepStreamsIntoTheTableCardsTerminalAndCounts) {
    // Longer than the 180 characters that the table's snippet cell shows, so the cut can be
    // checked further down.
    const std::string long_snippet(200, 's');
    // "a" goes first through gate_, the other two only after its results arrived.
    SweepGate later;
    // The gate is declared before the page, so it is destroyed after it and the hooks' reference
    // to it holds for as long as the page exists.
    const auto hold = [&later](const SearchQuery&, const HttpClient&, const CancellationTokenPtr&) {
        later.pass();
    };
    auto a = source("a",
                    {result("A strong", "https://www.example.test/page/", 0.95, long_snippet),
                     result("A no link", "", 0.8, "")},
                    true);
    auto b = std::make_shared<ScriptedSource>(
        "b", "Engine b",
        std::vector<SearchResult>{result("B copy", "https://EXAMPLE.test/page", 0.9),
                                  result("B middling", "https://b.test/", 0.79),
                                  result("B weak", "https://w.test/", 0.4)},
        "Category b", hold);
    // Throws after the gate, so the failure happens in a sweep that already holds results. It must
    // mark just this card as failed and leave the others' results in place.
    auto boom = std::make_shared<ScriptedSource>(
        "boom", "Engine boom", std::vector<SearchResult>{}, "Category boom",
        [&later](const SearchQuery&, const HttpClient&, const CancellationTokenPtr&) {
            later.pass();
            throw std::runtime_error("quota exhausted");
        });
    auto idle = source("idle", {result("never", "https://never.test/")});
    auto page = make_page({a, b, boom, idle});
    // The fourth source is registered but unticked, to show that it is not called and that the
    // progress maximum counts ticked sources: 3, not 4.
    page->provider_checkboxes()[3].second->setChecked(false);
    page->all_terms_input()->setText(QStringLiteral("acme"));
    page->start_search();

    // Running: one start at a time, the controls and cards set for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate_.entered == 1 && later.entered == 2; }, 10000));
    // Kept for comparison: if the Return key or the rerun button started a second sweep,
    // current_worker() would no longer be this one.
    GeneralSearchWorker* const worker = page->current_worker();
    QTest::keyClick(page->all_terms_input(), Qt::Key_Return);
    page->rerun_button()->click();
    EXPECT_EQ(page->current_worker(), worker);
    EXPECT_TRUE(page->is_running());
    EXPECT_FALSE(page->execute_button()->isEnabled());
    EXPECT_TRUE(page->halt_button()->isEnabled());
    EXPECT_FALSE(page->progress_bar()->isHidden());  // inside the collapsed form
    EXPECT_EQ(page->progress_bar()->maximum(), 3);
    EXPECT_EQ(text(page->status_label()->text()), "Querying 3 public intelligence sources...");
    EXPECT_EQ(text(page->count_label()->text()), "FINDINGS: SCANNING...");
    EXPECT_FALSE(page->is_query_expanded());
    for (const auto& [id, card] : page->engine_cards())
        EXPECT_EQ(text(card.status_pill->text()), "PENDING") << id;

    gate_.release();
    // The outcome is stored and asserted only after later.release(). An ASSERT at this point would
    // leave the test with two sources still held at the gate.
    const bool a_arrived = QTest::qWaitFor([&] { return page->current_results().size() == 2; }, 10000);
    later.release();
    ASSERT_TRUE(a_arrived);
    wait_idle(*page);
    EXPECT_TRUE(page->execute_button()->isEnabled());
    EXPECT_FALSE(page->halt_button()->isEnabled());
    EXPECT_TRUE(page->progress_bar()->isHidden());
    // Source a gives 2 results and b gives 3, of which one repeats a's link: 2 + 3 - 1 = 4.
    EXPECT_EQ(text(page->status_label()->text()),
              "Investigation complete. Discovered 4 deduplicated intelligence records.");
    EXPECT_EQ(text(page->count_label()->text()), "4 UNIQUE FINDINGS VERIFIED");
    EXPECT_TRUE(page->export_csv_button()->isEnabled());
    EXPECT_TRUE(page->export_json_button()->isEnabled());
    EXPECT_EQ(text(page->summary_label()->text()),
              "TARGET: \"acme\" | SCOPE: Scope: ALL | FINDINGS: 4 RECORDED");

    const auto& cards = page->engine_cards();
    EXPECT_EQ(text(cards.at("a").status_pill->text()), "DONE (2)");
    EXPECT_EQ(text(cards.at("b").status_pill->text()), "DONE (2)");  // its copy of A's link was dropped
    EXPECT_EQ(text(cards.at("boom").status_pill->text()), "FAILED");
    EXPECT_TRUE(cards.at("boom").status_pill->styleSheet().contains("#ff3860"));
    EXPECT_EQ(text(cards.at("idle").status_pill->text()), "PENDING");  // unticked
    // Latency is measured and differs from run to run, so only its form is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Results: 2 \\| Latency: \\d+ms$"))
                    .match(cards.at("a").telemetry->text())
                    .hasMatch());
    EXPECT_EQ(idle->calls, 0);

    const QString terminal = page->terminal()->toPlainText();
    EXPECT_TRUE(terminal.contains("[INIT] SIGINT reconnaissance task spawned for target: 'acme'"));
    EXPECT_TRUE(terminal.contains("[TARGET] Scope: all | Armed engines: 3 | Concurrency: 4"));
    EXPECT_TRUE(terminal.contains("[!] [Engine boom] Warning: quota exhausted ("));
    EXPECT_TRUE(terminal.endsWith("[COMPLETE] Recon sweep finished. Total unique findings: 4"));

    // Rows in arrival order; the first cell carries the result.
    SearchResultTable* table = page->results_table();
    ASSERT_EQ(table->row_total(), 4);
    // Rows are looked up by title, so the cell checks below do not depend on the row in which a
    // result landed.
    std::map<std::string, int> row_of;
    for (int r = 0; r < 4; ++r) row_of[table->shown_result(r)->title] = r;
    const int strong = row_of.at("A strong");
    EXPECT_EQ(text(cell(*page, strong, SearchResultTable::ENGINE)), "Engine a");
    EXPECT_EQ(text(cell(*page, strong, SearchResultTable::CATEGORY)), "code_repository");
    EXPECT_EQ(text(cell(*page, strong, SearchResultTable::CONF)), "95%");
    // The snippet of 200 characters is cut to 180 in the cell.
    EXPECT_EQ(text(cell(*page, strong, SearchResultTable::SNIPPET)), std::string(180, 's'));
    EXPECT_EQ(colour(*page, strong, SearchResultTable::ENGINE), QColor(Qt::cyan));
    EXPECT_EQ(colour(*page, strong, SearchResultTable::TITLE), QColor(Qt::white));
    EXPECT_EQ(colour(*page, strong, SearchResultTable::CONF), QColor(Qt::green));
    EXPECT_EQ(colour(*page, row_of.at("A no link"), SearchResultTable::CONF), QColor(Qt::green));    // 80%
    EXPECT_EQ(colour(*page, row_of.at("B middling"), SearchResultTable::CONF), QColor(Qt::yellow));  // 79%
    EXPECT_FALSE(colour(*page, row_of.at("B weak"), SearchResultTable::CONF).isValid());             // 40%
    EXPECT_EQ(page->current_results().size(), 4u);
    // The first result of the sweep went to the inspector by itself.
    ASSERT_TRUE(page->selected_result());
    EXPECT_EQ(page->selected_result(), page->current_results().front());
}

TEST_F(AdvancedSearchPageTest, TheInspectorShowsRemoteTextsAsPlainTextAndKeepsTheLastShownResult) {
    // Has markup for a title and neither link nor snippet, so one result exercises the escaping
    // and the inspector's placeholder texts together.
    SearchResult hostile = result("<img src=x onerror=alert(1)>", "", 0.8, "");
    hostile.raw_metadata = {{"note", "é<b>"}, {"stars", 3}};
    auto page =
        make_page({source("a", {hostile, result("<b>second</b>", "https://s.test/", 0.9, "<i>body</i>")})});
    sweep(*page, QStringLiteral("acme"));
    EXPECT_EQ(text(page->inspector_title()->text()), "<img src=x onerror=alert(1)>");
    EXPECT_EQ(page->inspector_title()->textFormat(), Qt::PlainText);
    // The line shows engine name and result type in upper case and the score as a percentage: 0.8
    // becomes 80%.
    EXPECT_EQ(text(page->inspector_provenance()->text()),
              "ENGINE: ENGINE A | CATEGORY: CODE_REPOSITORY | CONFIDENCE: 80%");
    EXPECT_EQ(text(page->inspector_snippet()->toPlainText()), "No textual snippet recorded.");
    EXPECT_EQ(text(page->inspector_link()->text()), "No URL");
    EXPECT_EQ(text(page->inspector_metadata()->toPlainText()),
              "{\n  \"note\": \"\\u00e9<b>\",\n  \"stars\": 3\n}");

    page->results_table()->selectRow(1);
    EXPECT_EQ(text(page->inspector_title()->text()), "<b>second</b>");
    EXPECT_EQ(text(page->inspector_snippet()->toPlainText()), "<i>body</i>");
    EXPECT_FALSE(page->inspector_snippet()->toHtml().contains("<i>body</i>"));  // escaped, not markup

    // A later sweep keeps the shown result until a row is selected.
    sweep(*page, QStringLiteral("acme again"));
    EXPECT_EQ(text(page->inspector_title()->text()), "<b>second</b>");
}

// Halting is cooperative: the click asks for a stop, and the sweep ends once the running source
// returns. The slow source waits in gate_ and does not look at its token, so the page stays in its
// "Cancelling" state until the test releases it.
TEST_F(AdvancedSearchPageTest, HaltCancelsTheSweepAndKeepsWhatArrived) {
    auto fast = source("fast", {result("F1", "https://f.test/1"), result("F2", "https://f.test/2")});
    auto slow = std::make_shared<ScriptedSource>(
        "slow", "Engine slow", std::vector<SearchResult>{result("S1", "https://s.test/")}, "Category slow",
        [this](const SearchQuery&, const HttpClient&, const CancellationTokenPtr&) { gate_.pass(); });
    auto page = make_page({fast, slow});
    page->all_terms_input()->setText(QStringLiteral("acme"));
    page->start_search();
    // Both conditions matter: the fast results must be in, so that there is something to keep, and
    // the slow source must be inside its hook, so that the halt meets a sweep still at work.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->current_results().size() == 2 && gate_.entered == 1; }, 10000));
    EXPECT_EQ(text(page->count_label()->text()), "2 FINDINGS DISCOVERED");
    page->halt_button()->click();
    EXPECT_EQ(text(page->status_label()->text()), "Cancelling intelligence query...");
    gate_.release();
    wait_idle(*page);
    EXPECT_EQ(text(page->status_label()->text()), "Search stopped by analyst.");
    // The count stays at 2 although the slow source gets past the gate after the halt: its result
    // is not added. The wording also stays "DISCOVERED", since "VERIFIED" belongs to a sweep that
    // ran to its end.
    EXPECT_EQ(text(page->count_label()->text()), "2 FINDINGS DISCOVERED");
    EXPECT_TRUE(page->execute_button()->isEnabled());
    EXPECT_FALSE(page->halt_button()->isEnabled());
    EXPECT_TRUE(page->progress_bar()->isHidden());
    EXPECT_FALSE(page->export_csv_button()->isEnabled());  // as before the sweep
    EXPECT_TRUE(page->terminal()->toPlainText().endsWith(
        "[HALT] Reconnaissance cooperative cancellation confirmed."));

    // An export still writes the partial results.
    const QString path = dir_.filePath("partial.json");
    // The path is queued first because the chooser answers during the export call. The method is
    // called directly, as the export buttons are still disabled after a halt.
    chooser_.answers << path;
    page->export_json();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(parse_json(file.readAll().toStdString()).size(), 2u);
}

TEST_F(AdvancedSearchPageTest, ASweepThatFindsNothingLeavesTheExportsDisabled) {
    auto page = make_page({source("a", {})});
    sweep(*page, QStringLiteral("nothing"));
    EXPECT_EQ(text(page->count_label()->text()), "0 UNIQUE FINDINGS VERIFIED");
    EXPECT_FALSE(page->export_csv_button()->isEnabled());
    EXPECT_FALSE(page->export_json_button()->isEnabled());
    // Direct calls get past the disabled buttons and show that the export methods check for
    // results themselves: with none they return before asking for a file name.
    page->export_csv();
    page->export_json();
    EXPECT_TRUE(chooser_.requests.empty());
}

// ---------------------------------------------------------------- filters and links

TEST_F(AdvancedSearchPageTest, RowFiltersHideRowsByTextOrSourceAndLaterRowsAreShown) {
    auto first = source("first", {result("Alpha tool", "https://a.test/1", 0.95),
                                  result("Beta tool", "https://a.test/2", 0.5)});
    // Held back so that its row arrives while a text filter is in force.
    auto later = std::make_shared<ScriptedSource>(
        "later", "Engine later", std::vector<SearchResult>{result("Gamma", "https://g.test/")},
        "Category later",
        [this](const SearchQuery&, const HttpClient&, const CancellationTokenPtr&) { gate_.pass(); });
    auto page = make_page({first, later});
    page->all_terms_input()->setText(QStringLiteral("acme"));
    page->start_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->current_results().size() == 2; }, 10000));
    SearchResultTable* table = page->results_table();
    // The filter text is trimmed and matched without regard to case.
    page->table_filter()->setText(QStringLiteral("  ALPHA "));
    EXPECT_EQ(table->shown_count(), 1);
    page->table_filter()->setText(QStringLiteral("95%"));  // the CONF cell
    EXPECT_EQ(table->shown_count(), 1);
    EXPECT_EQ(table->shown_result(0)->title, "Alpha tool");
    gate_.release();
    wait_idle(*page);
    // A filter hides rows when it is applied and is not run again for rows that arrive later.
    // "Alpha tool" still matches, "Beta tool" stays hidden, and "Gamma" is added visibly: two
    // rows.
    EXPECT_EQ(table->shown_count(), 2);  // "Gamma" arrived after the filter applied
    EXPECT_EQ(table->shown_result(1)->title, "Gamma");

    // Leaves the findings tab first, so the check below proves that the card's button switches
    // back to it.
    page->tabs()->setCurrentIndex(1);
    // The engine filter replaces the text filter rather than narrowing it: "Beta tool" reappears,
    // though it does not contain "95%", and "Gamma" is hidden.
    page->engine_cards().at("first").view_findings->click();
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    EXPECT_EQ(table->shown_count(), 2);
    EXPECT_EQ(table->shown_result(0)->provider_id, "first");
    EXPECT_EQ(table->shown_result(1)->provider_id, "first");
    // The text filter in turn looks at all rows again, not just those the engine filter left, and
    // finds "Gamma" by its engine cell.
    page->table_filter()->setText(QStringLiteral("engine later"));
    EXPECT_EQ(table->shown_count(), 1);
    page->table_filter()->clear();  // an empty filter undoes the engine filter too
    EXPECT_EQ(table->shown_count(), 3);
    // Filters act on the table alone; the page's own list of results stays complete.
    EXPECT_EQ(page->current_results().size(), 3u);
}

TEST_F(AdvancedSearchPageTest, OnlyHttpAndHttpsLinksReachTheBrowserFromAnyOfTheThreeOpenActions) {
    auto page =
        make_page({source("a", {result("Web", "https://pkg.test/home"), result("Local", "/usr/local/lib/pkg"),
                                result("Script", "javascript:alert(1)"), result("None", "")})});
    sweep(*page, QStringLiteral("pkg"));
    SearchResultTable* table = page->results_table();
    std::map<std::string, int> row_of;
    for (int r = 0; r < 4; ++r) row_of[table->shown_result(r)->title] = r;
    // A row without a link does not offer the Open action, which is why the loop below leaves
    // "None" out.
    EXPECT_TRUE(table->action_rect(row_of.at("None"), RowAction::Open).isNull());
    for (const char* title : {"Web", "Local", "Script"}) {
        const int row = row_of.at(title);
        click_row_action(*page, row, RowAction::Open);
        // The title cell serves as the target of the double click because it is outside the row's
        // action buttons.
        const QPoint title_cell =
            table->visualRect(table->model()->index(row, SearchResultTable::TITLE)).center();
        // A double click as the system delivers it: press, release, then the double-click event.
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, title_cell);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, title_cell);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, title_cell);
        // The inspector's button acts on the result shown there, so the row has to be selected
        // before the click.
        table->selectRow(row);
        page->inspector_open_button()->click();
    }
    // Three rows times three ways of opening make nine attempts. The three on "Web" get through;
    // the file path and the script link are refused each time.
    ASSERT_EQ(desktop_.links.opened.size(), 3);
    for (const QUrl& url : desktop_.links.opened)
        EXPECT_EQ(url, QUrl(QStringLiteral("https://pkg.test/home")));
}

// ---------------------------------------------------------------- attaching

TEST_F(AdvancedSearchPageTest, AttachesToTheActiveCaseOrAskedCaseAndReportsEachOutcome) {
    // The title of 50 characters is longer than the 40 that the confirmation message shows, so
    // shortening in the message can be told apart from shortening in the store.
    auto page = make_page({source("a", {result(std::string(50, 'T'), "https://a.test/", 0.9)})});
    // Nothing has been swept yet, so nothing is selected. After the sweep the first result is
    // selected by itself, and the same click gets as far as looking for a case.
    page->attach_button()->click();
    EXPECT_EQ(messages().back(), "warning|No Selection|Please select a finding from the table to save.");
    sweep(*page, QStringLiteral("acme"));

    // No active case and no case at all.
    page->attach_button()->click();
    EXPECT_EQ(messages().back(), "warning|No Cases|Please create a case first in the Cases workspace.");

    // No active case: the analyst picks one of the listed cases.
    const Case first = stored_case("First", "2026-01-01T00:00:00+00:00");
    const Case second = stored_case("Second", "2026-02-01T00:00:00+00:00");
    QStringList items;
    // Cases are offered as title plus the first eight characters of the id, the latest update on
    // top. The test picks the second entry, so a page that simply took the top one would store the
    // finding in the wrong case.
    answer_input(QString::fromStdString("First (" + first.id.substr(0, 8) + ")"), nullptr, &items);
    click_row_action(*page, 0, RowAction::AttachToCase);
    EXPECT_EQ(items, (QStringList{QString::fromStdString("Second (" + second.id.substr(0, 8) + ")"),
                                  QString::fromStdString("First (" + first.id.substr(0, 8) + ")")}));
    EXPECT_EQ(messages().back(),
              "information|Finding Saved|Finding '" + std::string(40, 'T') + "' attached to case dossier.");
    answer_input(std::nullopt);
    page->attach_button()->click();  // cancelled: nothing stored
    ASSERT_EQ(service_.get_findings_for_case(first.id).size(), 1u);
    const Finding stored = service_.get_findings_for_case(first.id)[0];
    // Stored in full, although the message named just the first 40 characters.
    EXPECT_EQ(stored.title, std::string(50, 'T'));
    EXPECT_EQ(stored.provider, "a");
    EXPECT_EQ(stored.category, "code_repository");

    // The active case needs no question; the same result twice is two findings.
    const int runs = desktop_.dialogs.runs;
    page->set_active_case(QString::fromStdString(second.id), QStringLiteral("Second"));
    page->attach_button()->click();
    page->attach_button()->click();
    EXPECT_EQ(desktop_.dialogs.runs, runs);
    const auto in_second = service_.get_findings_for_case(second.id);
    ASSERT_EQ(in_second.size(), 2u);
    EXPECT_NE(in_second[0].id, in_second[1].id);

    // A case that is gone: the store refuses the finding.
    page->set_active_case(QStringLiteral("no-such-case"), QStringLiteral("Gone"));
    page->attach_button()->click();
    EXPECT_EQ(messages().back(), "critical|Error|Failed to save finding.");
}

// ---------------------------------------------------------------- templates

TEST_F(AdvancedSearchPageTest, SavesTheTemplateWithItsExactFiltersJson) {
    auto page = make_page({source("a", {result("A1", "https://a.test/")}), source("b", {}), source("c", {})});
    page->save_template_button()->click();
    EXPECT_EQ(messages().back(), "warning|Validation|Cannot save an empty search query.");

    page->all_terms_input()->setText(QStringLiteral("  acme corporation breach disclosure 2024  "));
    // The blank part after the last comma is dropped, the spaces around each phrase go, and the
    // accent is there to show up escaped in the stored JSON.
    page->exact_phrase_input()->setText(QStringLiteral("remote code,  zero-day é ,"));
    page->exclude_input()->setText(QStringLiteral("test \t beta"));
    // The scope has to be set before the source is unticked. All three sources list ALL, so
    // choosing DOMAIN ticks every one of them and would undo the choice made on the next line.
    page->scope_selector()->setCurrentIndex(static_cast<int>(SearchScope::DOMAIN));
    page->provider_checkboxes()[1].second->setChecked(false);
    QString prefill;
    answer_input(QStringLiteral("  Breach watch  "), &prefill);
    page->save_template();
    // The suggested name is "Query: " followed by the first 30 characters of the trimmed query,
    // which ends here in the middle of "disclosure".
    EXPECT_EQ(text(prefill), "Query: acme corporation breach disclo");
    EXPECT_EQ(messages().back(),
              "information|Saved|Search template 'Breach watch' saved to local workspace.");
    const auto saved = templates();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["title"], "Breach watch");
    EXPECT_EQ(saved[0]["search_mode"], "ADVANCED_SEARCH");
    EXPECT_EQ(saved[0]["query_string"], "acme corporation breach disclosure 2024");
    EXPECT_TRUE(saved[0]["case_id"].is_null());
    // Compared as text, not as parsed JSON, so key order, spacing, the escaped accent and the
    // upper-case scope name are all part of the check.
    EXPECT_EQ(
        saved[0]["filters_json"],
        R"({"exact_phrases": ["remote code", "zero-day \u00e9"], "exclude_terms": ["test", "beta"], "scope": "DOMAIN"})");
    // Holds the ids of the ticked sources in checkbox order; "b" was unticked above.
    EXPECT_EQ(saved[0]["selected_providers"], R"(["a", "c"])");
    EXPECT_EQ(saved[0]["results_count"], 0);

    // Cancelled or blank names store nothing; with an active case and results the row records both.
    answer_input(std::nullopt);
    page->save_template();
    answer_input(QStringLiteral("   "));
    page->save_template();
    EXPECT_EQ(templates().size(), 1u);
    page->set_active_case(QStringLiteral("case-7"), QStringLiteral("Seven"));
    // Adds the one result of source a, so the template saved next has a count other than zero to
    // record.
    sweep(*page, QStringLiteral("acme"));
    answer_input(QStringLiteral("With results"));
    page->save_template();
    const auto latest = templates().front();
    EXPECT_EQ(latest["case_id"], "case-7");
    EXPECT_EQ(latest["results_count"], 1);
}

// The template records the number of results at the moment of saving. The slow source is still
// held then, so the count is 2, and it stays 2 after the third result has arrived.
TEST_F(AdvancedSearchPageTest, ATemplateSavedDuringASweepCountsTheResultsReceivedSoFar) {
    auto fast = source("fast", {result("F1", "https://f.test/1"), result("F2", "https://f.test/2")});
    auto page = make_page({fast, source("slow", {result("S1", "https://s.test/")}, true)});
    page->all_terms_input()->setText(QStringLiteral("acme"));
    page->start_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->current_results().size() == 2; }, 10000));
    answer_input(QStringLiteral("Mid-sweep"));
    page->save_template();
    gate_.release();
    wait_idle(*page);
    EXPECT_EQ(templates().front()["results_count"], 2);
}

// ---------------------------------------------------------------- exports

TEST_F(AdvancedSearchPageTest, ExportsEveryHeldResultAsCsvAndJson) {
    // Packs the difficult CSV cases into one row: a leading equals sign, double quotes, a comma
    // and a line break inside a field.
    SearchResult formula =
        result("=HYPERLINK(\"http://x\")", "https://a.test/1", 0.85, "line one\nline, two");
    formula.timestamp_utc = "2024-05-01T10:00:00Z";
    SearchResult plain = result("Plain é", "https://a.test/2", 0.9, "plain");
    plain.raw_metadata = {{"stars", 5}, {"note", "ü"}};
    auto page = make_page({source("a", {formula, plain})});
    sweep(*page, QStringLiteral("acme"));
    page->table_filter()->setText(QStringLiteral("plain"));  // filters do not narrow exports

    const QString csv = dir_.filePath("out.csv");
    chooser_.answers << csv;
    page->export_csv_button()->click();
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(text(chooser_.requests[0].caption), "Export Findings to CSV");
    EXPECT_EQ(text(chooser_.requests[0].start), "advanced_search_results.csv");
    EXPECT_EQ(text(chooser_.requests[0].filter), "CSV Files (*.csv)");
    EXPECT_EQ(messages().back(),
              "information|Export Completed|Successfully exported 2 findings to:\n" + text(csv));
    QFile csv_file(csv);
    ASSERT_TRUE(csv_file.open(QIODevice::ReadOnly));
    const std::string written = csv_file.readAll().toStdString();
    // An apostrophe goes before the leading "=" so that a spreadsheet reads the title as text and
    // not as a formula. Fields with a quote, comma or line break are put in quotes, and inner
    // quotes are doubled. Rows end in CR LF, while the break inside the snippet stays a bare LF.
    // Confidence is written as the raw 0.85, not as 85%.
    const std::string expected =
        "Title,Engine,Category,Confidence,URL,Snippet,Timestamp\r\n"
        "\"'=HYPERLINK(\"\"http://x\"\")\",Engine a,code_repository,0.85,https://a.test/1,\"line one\nline, "
        "two\","
        "2024-05-01T10:00:00Z\r\n"
        "Plain é,Engine a,code_repository,0.9,https://a.test/2,plain,2024-01-01T00:00:00Z\r\n";
    EXPECT_EQ(written, expected);

    const QString json_path = dir_.filePath("out.json");
    chooser_.answers << json_path;
    page->export_json_button()->click();
    EXPECT_EQ(text(chooser_.requests[1].caption), "Export Findings to JSON");
    EXPECT_EQ(text(chooser_.requests[1].start), "advanced_search_results.json");
    EXPECT_EQ(text(chooser_.requests[1].filter), "JSON Files (*.json)");
    QFile json_file(json_path);
    ASSERT_TRUE(json_file.open(QIODevice::ReadOnly));
    const std::string exported = json_file.readAll().toStdString();
    // Rebuilds the expected file from the results the page holds, so ids made at run time need no
    // fixed value here. The three searches below pin the format itself: escaped accents, two-space
    // indentation and a score without rounding noise.
    json all = json::array();
    for (const auto& r : page->current_results()) all.push_back(r->to_json());
    EXPECT_EQ(exported, dump_json(all, 2, true));
    EXPECT_NE(exported.find("\"note\": \"\\u00fc\""), std::string::npos);
    EXPECT_NE(exported.find("\n  {\n    \"id\": "), std::string::npos);
    EXPECT_NE(exported.find("\"confidence_score\": 0.85,"), std::string::npos);

    // A cancelled dialog writes nothing; an unwritable path is reported.
    page->export_csv();
    chooser_.answers << dir_.filePath("missing/dir/out.csv");
    page->export_csv();
    EXPECT_EQ(desktop_.notifier.messages.back().kind, "critical");
    EXPECT_EQ(text(desktop_.notifier.messages.back().title), "Export Error");
    EXPECT_TRUE(desktop_.notifier.messages.back().text.startsWith("Failed to export CSV: cannot open "));
}

// ---------------------------------------------------------------- terminal

TEST_F(AdvancedSearchPageTest, CopyStreamCopiesEveryLineAndKeepsTheSelection) {
    auto page = make_page({source("a", {})});
    sweep(*page, QStringLiteral("acme"));
    page->copy_stream_button()->click();
    ASSERT_EQ(desktop_.clipboard.texts.size(), 1);
    EXPECT_EQ(desktop_.clipboard.texts[0], page->terminal()->toPlainText());
    // Four line breaks separate five lines. A source without results still writes its OK line, so
    // the count also shows that nothing extra was logged.
    EXPECT_EQ(desktop_.clipboard.texts[0].count('\n'), 4);  // READY, INIT, TARGET, OK, COMPLETE
    EXPECT_TRUE(page->terminal()->textCursor().hasSelection());
    page->clear_stream_button()->click();
    EXPECT_TRUE(page->terminal()->toPlainText().isEmpty());
}

// ---------------------------------------------------------------- the real sources

TEST_F(AdvancedSearchPageTest, TheNineSourcesOnTheFixtureFillThePageWithPlainText) {
    // Declared before the page, so the loopback server outlives the page whose sources ask it.
    test::SearchFixture fx;
    fx.server.route(
        "GET", test::WIKIPEDIA_PATH,
        test::FixtureResponse::json(test::search_fixture("wikipedia-query-search-snippets.json")));
    fx.server.route("GET", test::HN_PATH,
                    test::FixtureResponse::json(test::search_fixture("hackernews-search-hits.json")));
    // One source gets a server error on purpose, to show that it does not stop the sweep or reduce
    // what the others deliver.
    fx.server.route("GET", test::GITHUB_PATH, test::FixtureResponse::json("{}", 502));
    const SearchProviderRegistry registry(fx.endpoints, [] { return std::optional<std::string>(); });
    // Passes the fixture's own context, so the page's requests go to the loopback server; the
    // default context of make_page is not used here.
    auto page = make_page(registry.list_all(), fx.context);
    sweep(*page, QStringLiteral("acme"));

    EXPECT_EQ(page->current_results().size(), 6u);  // Wikipedia 2, Hacker News 4
    EXPECT_EQ(fx.server.request_count(), 7u);       // URLhaus asks nothing for a text without a dot
    const auto& cards = page->engine_cards();
    EXPECT_EQ(text(cards.at("wikipedia").status_pill->text()), "DONE (2)");
    EXPECT_EQ(text(cards.at("github_search").status_pill->text()),
              "DONE (0)");  // a failing source reads as done
    EXPECT_EQ(text(cards.at("urlhaus_search").status_pill->text()), "DONE (0)");

    SearchResultTable* table = page->results_table();
    // The word occurs in just one of the six results, so the filter isolates the row whose remote
    // snippet carries markup.
    page->table_filter()->setText(QStringLiteral("onerror"));
    ASSERT_EQ(table->shown_count(), 1);
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)> buys from Acme");
    EXPECT_EQ(cell(*page, 0, SearchResultTable::SNIPPET), hostile);
    table->selectRow(0);
    EXPECT_EQ(page->inspector_snippet()->toPlainText(), hostile);
    // The HTML behind the view would contain an image tag if the snippet had been inserted as
    // markup; as escaped text its "<" is written as an entity.
    EXPECT_FALSE(page->inspector_snippet()->toHtml().contains(QStringLiteral("<img")));
    EXPECT_EQ(text(page->inspector_title()->text()), "Wikipedia: Wile E. Coyote");
}

}  // namespace
}  // namespace tz
