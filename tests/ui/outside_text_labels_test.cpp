// Every label that a page fills with outside text (typed targets, case titles
// and tags, collected data, servers' and the engine's error texts) shows that
// text as itself: a plain-text label, or rich text with the value escaped.
// Qt takes a label's text as rich text whenever it looks like markup, so a
// label left in its default format would render "<img src=...>".
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <memory>

#include "app/ui/pages/github_intel_page.h"
#include "app/ui/pages/new_investigation_page.h"
#include "app/ui/pages/report_builder_page.h"
#include "app/ui/pages/saved_cases_page.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/header_bar.h"
#include "tests/services/github_fixture.h"
#include "tests/ui/investigation_fakes.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

const QString MARKUP = QStringLiteral("<img src=file:///etc/passwd>");

// What a label shows: its text, or for rich text the text it renders.
QString shown_text(const QLabel* label) {
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// A provider whose check of the target type fails with `message`: the engine
// does not catch that, so the worker reports it as its error text.
class FailingSelection : public test::FakeProvider {
public:
    explicit FailingSelection(std::string message)
        : FakeProvider("id_failing", "Failing", {}, {}), message_(std::move(message)) {}
    bool is_target_supported(const std::string&) const override { throw std::runtime_error(message_); }

private:
    std::string message_;
};

class NoFolders : public FolderOpener {
public:
    bool open_folder(const QString&) override { return true; }
};

class OutsideTextLabelsTest : public test::PageTest {
protected:
    // A widget that is driven until some of its labels hold `shown`, the
    // outside text as it must appear (after the page's own changes, such as
    // upper case); `done` lets any work it started end.
    struct Shown {
        std::shared_ptr<QWidget> root;
        QString shown;
        std::function<void()> done = [] {};
    };

    std::unique_ptr<NewInvestigationPage> investigation_page(test::Roster roster) {
        return std::make_unique<NewInvestigationPage>(
            nullptr, desktop_.seams(), test::fake_runners(&db_, [roster] { return roster; }), &db_);
    }

    test::RecordingFileChooser chooser_;
    NoFolders folders_;
    test::Gate gate_;
    test::GitHubApiFixture github_;
};

TEST_F(OutsideTextLabelsTest, LabelsShowOutsideTextAsItself) {
    const struct Row {
        const char* label;
        std::function<Shown()> drive;
    } rows[] = {
        {"new investigation: the target while the run starts",
         [&] {
             std::shared_ptr<NewInvestigationPage> page =
                 investigation_page({test::gated_provider(gate_, true)});
             page->target_input()->setText("https://example.com/" + MARKUP);
             page->launch_button()->click();
             return Shown{page, "https://example.com/" + MARKUP, [this, page] {
                              page->cancel_investigation();
                              ASSERT_TRUE(QTest::qWaitFor([&] { return !page->is_running(); }, 10000));
                          }};
         }},
        {"new investigation: a provider's progress report",
         [&] {
             std::shared_ptr<NewInvestigationPage> page =
                 investigation_page({test::finding_provider(MARKUP.toStdString(), {"A record"}, false),
                                     test::gated_provider(gate_, true)});
             page->target_input()->setText(QStringLiteral("example.com"));
             page->launch_button()->click();
             EXPECT_TRUE(QTest::qWaitFor([&] { return page->progress_bar()->value() == 50; }, 10000));
             return Shown{page, "Finished " + MARKUP + " (1/2)", [page] {
                              page->cancel_investigation();
                              ASSERT_TRUE(QTest::qWaitFor([&] { return !page->is_running(); }, 10000));
                          }};
         }},
        {"new investigation: the worker's error text",
         [&] {
             std::shared_ptr<NewInvestigationPage> page = investigation_page(
                 {std::make_shared<FailingSelection>("no answer from " + MARKUP.toStdString())});
             page->target_input()->setText(QStringLiteral("example.com"));
             page->launch_button()->click();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !page->is_running(); }, 10000));
             return Shown{page, "Error: no answer from " + MARKUP};
         }},
        {"report builder: the case's tags",
         [&] {
             stored_case("Audit", "2026-01-01T00:00:00+00:00", 0, {MARKUP.toStdString()});
             return Shown{
                 std::make_shared<ReportBuilderPage>(nullptr, &db_, desktop_.seams(), chooser_, folders_),
                 "Tags: " + MARKUP};
         }},
        {"saved cases: the notes header's case title",
         [&] {
             stored_case(MARKUP.toStdString(), "2026-02-01T00:00:00+00:00");  // listed first
             return Shown{std::make_shared<SavedCasesPage>(nullptr, &db_, desktop_.seams(), chooser_),
                          "Case: " + MARKUP};
         }},
        {"header bar: the active case's title",
         [&] {
             auto bar = std::make_shared<HeaderBar>();
             bar->set_active_case(MARKUP);
             return Shown{bar, "[ACTIVE CASE: " + MARKUP.toUpper() + "]"};
         }},
        {"GitHub page: the API's error message",
         [&] {
             github_.server_.route(
                 "GET", "/search/repositories",
                 test::github_answer("{\"message\": \"" + MARKUP.toStdString() + "\"}", 403));
             auto page = std::make_shared<GitHubIntelPage>(nullptr, &db_, desktop_.seams(), &chooser_,
                                                           github_.service());
             page->query_input()->setText(QStringLiteral("tetris"));
             page->search_button()->click();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !page->is_searching(); }, 20000));
             return Shown{page, "Error: GitHub API access forbidden: " + MARKUP};
         }},
        {"evidence inspector: collected data",
         [&] {
             Finding f;
             f.title = MARKUP.toStdString();
             f.provider = MARKUP.toStdString();
             f.limitations = MARKUP.toStdString();
             return Shown{
                 std::make_shared<FindingDetailDialog>(make_finding(std::move(f)), nullptr, desktop_.seams()),
                 "Title: " + MARKUP};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        desktop_.notifier.messages.clear();
        const Shown shown = row.drive();
        int showing = 0;
        for (const QLabel* label : shown.root->findChildren<QLabel*>()) {
            if (label->text().contains(MARKUP, Qt::CaseInsensitive)) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
            if (shown_text(label).contains(shown.shown)) ++showing;
        }
        EXPECT_GE(showing, 1) << "no label shows " << shown.shown.toStdString();
        shown.done();
    }
}

}  // namespace
}  // namespace tz
