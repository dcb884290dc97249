// The finding table and the evidence inspector.
#include "app/ui/widgets/widgets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

// Markup that a rich-text widget would take for an image. The tests expect it back as literal
// characters in cells, tooltips, the window title and the provenance lines.
const QString HOSTILE = QStringLiteral("<img src=file:///etc/passwd>");

// The fixed timestamp lets tests compare whole tooltips and provenance lines, which show it as
// "2026-01-02 03:04:05 UTC". Confidence, limitations and raw data keep their defaults; a test that
// needs them sets them on the result.
Finding finding(const std::string& target, const std::string& category, const std::string& title,
                const std::string& summary = "", const std::string& provider = "system",
                std::optional<std::string> source_url = std::nullopt) {
    Finding f;
    f.target_value = target;
    f.category = category;
    f.title = title;
    f.summary_value = summary;
    f.provider = provider;
    f.source_url = std::move(source_url);
    f.timestamp_utc = "2026-01-02T03:04:05+00:00";
    return f;
}

// Reads through the view's own model, so the texts come in the order shown, after filter and sort,
// and not in the order of the list given to set_findings().
QStringList column(const FindingTableWidget& table, int column) {
    QStringList texts;
    auto* model = table.table()->model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, column).data().toString();
    return texts;
}

QStringList choices(const FindingTableWidget& table) {
    QStringList texts;
    for (int i = 0; i < table.category_choice()->count(); ++i) texts << table.category_choice()->itemText(i);
    return texts;
}

// The visible text of a rich-text label.
QString rendered(const QLabel* label) {
    // Parsing the label as HTML and reading it back as plain text turns "&lt;img" into "<img", so
    // an escaped value equals its source. A value put in unescaped would lose its tags here and
    // fail the comparison.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

class FindingTableTest : public ::testing::Test {
protected:
    // Declared before table_, which is built from its seams: members are constructed in this order
    // and destroyed in reverse, so the fake desktop is there for the table's whole life.
    test::FakeDesktop desktop_;
    FindingTableWidget table_{nullptr, desktop_.seams()};

    // Sorting through the view also moves the header's indicator, which later filter changes are
    // expected to follow.
    void sort_by(int section, Qt::SortOrder order) { table_.table()->sortByColumn(section, order); }

    // Emits the view's request signal directly, with the centre of the row's first cell, and picks
    // the menu up as a child of the table. findChild() returns one match, so a test has to delete
    // the previous menu before it asks for another.
    QMenu* context_menu_at(int row) {
        const QRect cell = table_.table()->visualRect(table_.table()->model()->index(row, 0));
        emit table_.table()->customContextMenuRequested(cell.center());
        return table_.findChild<QMenu*>();
    }

    // Wide enough that the third header section can be clicked, and with room below a short list
    // for a click on empty space.
    void SetUp() override { table_.resize(1000, 600); }
};

TEST_F(FindingTableTest, StartsEmptyWithItsColumns) {
    EXPECT_EQ(table_.count_label()->text(), "0 observations");
    EXPECT_EQ(choices(table_), QStringList{"All Categories"});
    EXPECT_EQ(table_.keyword_field()->placeholderText(),
              "Filter observations by keyword, target, provider, or summary...");
    QStringList headers;
    auto* model = table_.table()->model();
    for (int c = 0; c < model->columnCount(); ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Target", "Category", "Observation Title", "Summary Value & Details",
                                    "Source Provider", "Confidence"}));
    QHeaderView* header = table_.table()->horizontalHeader();
    // The four fixed columns take 140 + 140 + 180 + 150 = 610 pixels; the summary column stretches
    // over what the content-sized confidence column leaves.
    EXPECT_EQ(header->sectionSize(0), 140);
    EXPECT_EQ(header->sectionSize(1), 140);
    EXPECT_EQ(header->sectionSize(2), 180);
    EXPECT_EQ(header->sectionSize(4), 150);
    EXPECT_EQ(header->sectionResizeMode(3), QHeaderView::Stretch);
    EXPECT_EQ(header->sectionResizeMode(5), QHeaderView::ResizeToContents);
    EXPECT_TRUE(table_.table()->isSortingEnabled());
    EXPECT_FALSE(table_.table()->verticalHeader()->isVisible());
}

TEST_F(FindingTableTest, KeywordMatchesFiveFieldsInAnyCase) {
    Finding in_raw = finding("example.org", "Web Headers & Metadata", "Server", "nginx", "Website Inspector",
                             "https://dns.example/");
    in_raw.raw_data = json{{"note", "dns"}};
    // The first five findings carry "dns" in one field each: target, category, title, summary and
    // provider. The sixth must stay hidden, which gives 5 rows out of 6.
    table_.set_findings({
        finding("DNS.example", "general", "A", "1.2.3.4"),
        finding("example.com", "DNS Infrastructure", "MX", "mail"),
        finding("example.com", "general", "dnssec status", "off"),
        finding("example.com", "general", "TXT", "v=spf1 include:DnS"),
        finding("example.com", "general", "NS", "ns1", "DNS Provider"),
        in_raw,  // dns only in the source URL and the raw data
    });
    // The outer spaces and the mixed case must both be dropped before matching.
    table_.keyword_field()->setText("  dNs ");
    EXPECT_EQ(table_.shown_count(), 5);
    EXPECT_EQ(table_.count_label()->text(), "5 observations");
    // The choices still list the categories of all findings.
    EXPECT_EQ(choices(table_),
              (QStringList{"All Categories", "DNS Infrastructure", "Web Headers & Metadata", "general"}));

    table_.keyword_field()->setText("SPF1");
    // The label keeps its plural for a single row, so the exact text is "1 observations".
    EXPECT_EQ(table_.count_label()->text(), "1 observations");
    table_.keyword_field()->setText("");
    EXPECT_EQ(table_.shown_count(), 6);
}

TEST_F(FindingTableTest, KeywordLowerCasesBeyondAscii) {
    table_.set_findings({finding("ÉCOLE.fr", "general", "A"), finding("ecole.fr", "general", "A"),
                         finding("straße.de", "general", "A")});
    // Case is folded but accents are not: "École" has to find "ÉCOLE.fr" and leave "ecole.fr" out.
    table_.keyword_field()->setText("École");
    EXPECT_EQ(column(table_, 0), QStringList{"ÉCOLE.fr"});
    // The capital sharp s (U+1E9E) lower-cases to "ß", one character to one. Folding it to "ss"
    // would miss the row.
    table_.keyword_field()->setText("STRAẞE");
    EXPECT_EQ(column(table_, 0), QStringList{"straße.de"});
}

// The keyword matches exactly where Qt's lower-casing of the whole field
// contains the lower-cased keyword, also for the two characters that
// lower-case into ASCII (U+0130 and the Kelvin sign) and for keywords that
// mix ASCII and other characters.
TEST_F(FindingTableTest, KeywordMatchesAsQtLowerCasingDoes) {
    // The first literal is split after \xAA because a hex escape takes in all hex digits that
    // follow, and the "e" of "elvin" is one.
    const std::vector<std::string> targets = {
        "\xE2\x84\xAA"
        "elvin.test",            // Kelvin sign
        "\xC4\xB0stanbul.test",  // capital I with dot above
        "r\xC3\xA9sum\xC3\xA9 of record 9",
        "R\xC3\x89SUM\xC3\x89 OF RECORD 90",
        "resume of record 9",
        "\xC3\xA9t\xC3\xA9 \xE2\x84\xAA",
        "plain.test",
    };
    std::vector<Finding> list;
    for (const std::string& target : targets) list.push_back(finding(target, "general", "t"));
    table_.set_findings(list);
    // The keywords mix hits, near misses and misses. "of record 9" finds three rows, since "OF
    // RECORD 90" contains it in lower case; "Résumé of record 9" finds the two accented ones;
    // "ésumé x" finds none.
    const QStringList keywords = {"kelvin",        "k",
                                  "istanbul",      "i\u0307stanbul",
                                  "\u0130STANBUL", "R\u00c9sum\u00e9 of record 9",
                                  "of record 9",   "\u00e9t\u00e9 k",
                                  "\u00e9",        "\u00e9sum\u00e9 x",
                                  "PLAIN",         "lain.t"};
    for (const QString& keyword : keywords) {
        QStringList expected;
        for (const std::string& target : targets) {
            // The expected rows come from Qt's own lower-casing of the whole text, so the table is
            // held to that rule and not to a list written by hand.
            if (QString::fromStdString(target).toLower().contains(keyword.trimmed().toLower()))
                expected << QString::fromStdString(target);
        }
        table_.keyword_field()->setText(keyword);
        QStringList shown = column(table_, 0);
        // Rows appear in the header's sort order while the expected list follows `targets`. Both
        // are sorted because only the set of matches matters here.
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << keyword.toStdString();
    }
}

TEST_F(FindingTableTest, CategoryChoicesAreSortedByCodePointAndKeptOrReset) {
    table_.set_findings({finding("a", "general", "t"), finding("b", "DNS Infrastructure", "t"),
                         finding("c", "", "t"), finding("d", "Zeta", "t"),
                         finding("e", "DNS Infrastructure", "t")});
    // Five findings give three categories: the duplicate appears once and the empty one gets no
    // entry. By code point "Zeta" comes before "general", as upper-case letters precede lower-case
    // ones; a locale-aware sort would swap them.
    EXPECT_EQ(choices(table_), (QStringList{"All Categories", "DNS Infrastructure", "Zeta", "general"}));
    EXPECT_EQ(table_.shown_count(), 5);  // the finding without a category is shown under All Categories

    table_.category_choice()->setCurrentText("DNS Infrastructure");
    EXPECT_EQ(table_.shown_count(), 2);
    EXPECT_EQ(table_.count_label()->text(), "2 observations");

    // Still present: the choice stays and filters the new list.
    table_.set_findings({finding("x", "DNS Infrastructure", "t"), finding("y", "other", "t")});
    // The new list no longer has "general" or "Zeta", but the chosen category survives, so the
    // rebuilt choices must not reset the selection and the filter must run on the new findings.
    EXPECT_EQ(table_.category_choice()->currentText(), "DNS Infrastructure");
    EXPECT_EQ(column(table_, 0), QStringList{"x"});

    // Gone: back to All Categories.
    table_.set_findings({finding("z", "other", "t"), finding("w", "more", "t")});
    EXPECT_EQ(table_.category_choice()->currentText(), "All Categories");
    EXPECT_EQ(table_.shown_count(), 2);

    table_.set_findings({});
    EXPECT_EQ(table_.shown_count(), 0);
    EXPECT_EQ(table_.count_label()->text(), "0 observations");
    EXPECT_EQ(choices(table_), QStringList{"All Categories"});
}

TEST_F(FindingTableTest, AddFindingGoesToTheFrontAndAddsItsCategory) {
    table_.set_findings({finding("old", "general", "t")});
    table_.add_finding(finding("new", "Historical Web Archives", "t"));
    ASSERT_EQ(table_.findings().size(), 2u);
    EXPECT_EQ(table_.findings().front().target_value, "new");
    // The new category is sorted in among the choices and not appended: "H" precedes "g" by code
    // point.
    EXPECT_EQ(choices(table_), (QStringList{"All Categories", "Historical Web Archives", "general"}));
    EXPECT_EQ(table_.count_label()->text(), "2 observations");
}

// Every cell and tooltip, the category choices, a filter and the selected
// finding are the same whether the table holds stored rows packed (as the
// findings page gives them) or the same findings as records.
TEST_F(FindingTableTest, PackedRowsShowAsTheirRecords) {
    // Nine rows that vary on different cycles: targets repeat every 4, categories every 3 with one
    // of them empty, and odd rows have a source and another confidence. Summaries count down from
    // "Value 9" to "Value 1", so sorting by them reverses the list, and row 4 has a timestamp that
    // is no date.
    FindingList::Builder builder;
    const char* const categories[] = {"DNS Infrastructure", "Web Headers & Metadata", ""};
    for (int i = 0; i < 9; ++i) {
        const std::string id = "f" + std::to_string(i),
                          target = "h\xc3\xb4te" + std::to_string(i % 4) + ".test",
                          summary = "Value " + std::to_string(9 - i), source = "https://s.test/" + id;
        // Value-initialized for each row, so a field not assigned below, such as the source URL of
        // an even row, carries nothing over from the row before.
        FindingList::StoredTexts texts{};
        texts[FindingList::ID] = id;
        texts[FindingList::TARGET_VALUE] = target;
        texts[FindingList::CATEGORY] = categories[i % 3];
        texts[FindingList::TITLE] = "T";
        texts[FindingList::SUMMARY_VALUE] = summary;
        texts[FindingList::RAW_DATA] = "{\"n\": 1}";
        texts[FindingList::PROVIDER] = "P";
        if (i % 2) texts[FindingList::SOURCE_URL] = source;
        texts[FindingList::TIMESTAMP_UTC] = i == 4 ? "not a date" : "2026-01-02T03:04:05+00:00";
        builder.add(texts, i % 2 ? ConfidenceLevel::MEDIUM : ConfidenceLevel::CONFIRMED,
                    VerificationStatus::VERIFIED);
    }
    const FindingList packed = builder.finish();
    FindingTableWidget records(nullptr, desktop_.seams());
    table_.set_findings(packed);
    records.set_findings(packed.to_vector());
    // Without this check the test could pass for nothing: had the table unpacked its rows, both
    // widgets would hold records and agree trivially.
    ASSERT_FALSE(table_.findings().holds_records());

    // Collects display text and tooltip of each cell, row by row as shown, so a difference in sort
    // order fails the comparison just as a wrong text does.
    const auto everything = [](const FindingTableWidget& t) {
        QStringList out;
        auto* model = t.table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int c = 0; c < model->columnCount(); ++c) {
                out << model->index(row, c).data().toString()
                    << model->index(row, c).data(Qt::ToolTipRole).toString();
            }
        }
        return out;
    };
    // The empty keyword shows all nine rows. "HÔTE2" matches rows 2 and 6 (i % 4 == 2) and needs
    // case folding beyond ASCII; "value 3" matches row 6 alone, as 9 - 6 = 3.
    for (const QString& keyword : {QString(), QStringLiteral("H\u00d4TE2"), QStringLiteral("value 3")}) {
        table_.keyword_field()->setText(keyword);
        records.keyword_field()->setText(keyword);
        // Targets and confidence levels contain ties and summaries do not, so both the comparison
        // and the order of equal cells must agree between the two forms.
        for (int section : {0, 3, 5}) {
            table_.table()->sortByColumn(section, Qt::AscendingOrder);
            records.table()->sortByColumn(section, Qt::AscendingOrder);
            EXPECT_EQ(everything(table_), everything(records)) << keyword.toStdString() << " " << section;
        }
        EXPECT_EQ(table_.count_label()->text(), records.count_label()->text());
    }
    EXPECT_EQ(choices(table_),
              (QStringList{"All Categories", "DNS Infrastructure", "Web Headers & Metadata"}));
    EXPECT_EQ(choices(table_), choices(records));

    // The last keyword left one row, so the filter has to go before row 1 can be selected.
    table_.keyword_field()->clear();
    QSignalSpy selected(&table_, &FindingTableWidget::finding_selected);
    table_.table()->selectRow(1);
    ASSERT_EQ(selected.count(), 1);
    const Finding shown = table_.shown_finding(1);
    // The signal must carry the finding of the row as displayed, after filter and sort, and not
    // the one at index 1 of the list.
    EXPECT_EQ(selected.at(0).at(0).value<Finding>(), shown);
    // The raw data went in as the text {"n": 1} and must come out as a parsed JSON object.
    EXPECT_EQ(shown.raw_data, json({{"n", 1}}));

    // A finding added in front of packed rows keeps all of them behind it.
    table_.add_finding(finding("first.test", "general", "t"));
    ASSERT_EQ(table_.findings().size(), 10u);
    EXPECT_EQ(table_.findings().front().target_value, "first.test");
    // One record in front of nine packed rows makes ten, with the former index 0 now at 1 and the
    // last row still last.
    EXPECT_EQ(table_.findings()[1], packed[0]);
    EXPECT_EQ(table_.findings().back(), packed.back());
}

TEST_F(FindingTableTest, CellsAndTooltipsShowTheFinding) {
    Finding f =
        finding("example.com", "DNS Infrastructure", HOSTILE.toStdString(), "93.184.216.34", "DNS Resolver");
    f.confidence = ConfidenceLevel::ESTIMATED;
    Finding with_source = finding("example.net", "general", "t", "s", "Web", "https://example.net/");
    table_.set_findings({f, with_source});
    table_.keyword_field()->setText("example.com");
    auto* model = table_.table()->model();
    // Row 0 is looked up when the lambda is called, so after the filter changes below it reads the
    // example.net row.
    auto cell = [&](int c, int role = Qt::DisplayRole) { return model->index(0, c).data(role).toString(); };
    EXPECT_EQ(cell(0), "example.com");
    EXPECT_EQ(cell(2), HOSTILE);  // item views draw display text as plain text
    EXPECT_EQ(cell(5), "ESTIMATED");
    EXPECT_EQ(cell(0, Qt::ToolTipRole), "Target: example.com");
    EXPECT_EQ(cell(1, Qt::ToolTipRole), "DNS Infrastructure");
    // The tooltip shows the stored "2026-01-02T03:04:05+00:00" in readable form, and the title's
    // markup unchanged.
    EXPECT_EQ(cell(2, Qt::ToolTipRole), HOSTILE + "\nTimestamp: 2026-01-02 03:04:05 UTC");
    EXPECT_EQ(cell(3, Qt::ToolTipRole), "93.184.216.34\n\nDouble-click to inspect raw payload.");
    // A finding without a source URL is labelled "Direct Observation"; the second finding, checked
    // below, shows its URL in that place.
    EXPECT_EQ(cell(4, Qt::ToolTipRole), "Provider: DNS Resolver\nSource: Direct Observation");
    EXPECT_EQ(cell(5, Qt::ToolTipRole), "");

    table_.keyword_field()->setText("example.net");
    EXPECT_EQ(cell(4, Qt::ToolTipRole), "Provider: Web\nSource: https://example.net/");
}

TEST_F(FindingTableTest, TooltipsAreShownLiterally) {
    table_.set_findings({finding("<b>x</b>", "general", "t")});
    table_.show();
    // The tooltip needs a window on screen, and the cell's rectangle is taken after the layout has
    // settled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table_));
    QWidget* viewport = table_.table()->viewport();
    const QPoint pos = table_.table()->visualRect(table_.table()->model()->index(0, 0)).center();
    QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
    // Sending the help event straight to the viewport avoids depending on the hover delay and on
    // where the real pointer is.
    QApplication::sendEvent(viewport, &event);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument document;
    // Reading the tooltip as HTML yields what a user would see. If the target went in unescaped,
    // <b> would turn into formatting and the literal tags would be missing from the plain text.
    document.setHtml(QToolTip::text());
    EXPECT_EQ(document.toPlainText(), "Target: <b>x</b>");
    // The tooltip belongs to the application and not to this table, so it would otherwise outlast
    // the test.
    QToolTip::hideText();
}

TEST_F(FindingTableTest, SortsByTheHeaderIndicatorAndKeepsItAcrossFilters) {
    table_.set_findings(
        {finding("b.com", "general", "B"), finding("a.com", "zeta", "C"), finding("c.com", "alpha", "A")});
    // Rows follow the header's indicator from the start.
    QHeaderView* header = table_.table()->horizontalHeader();
    QStringList targets = column(table_, 0);
    QStringList ascending = targets;
    std::sort(ascending.begin(), ascending.end());
    // The test fixes the column the table starts sorted by but not the direction. Either is
    // accepted as long as the rows agree with the indicator.
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    if (header->sortIndicatorOrder() == Qt::AscendingOrder) {
        EXPECT_EQ(targets, ascending);
    } else {
        EXPECT_EQ(targets, (QStringList{"c.com", "b.com", "a.com"}));
    }

    table_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table_));
    // Twenty pixels into the section keeps the click off the border, where a press would start
    // resizing the column.
    const QPoint title_header(header->sectionViewportPosition(2) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title_header);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    // The direction after the first click is read and not assumed; the second click must then turn
    // it round, and the rows with it.
    const Qt::SortOrder first = header->sortIndicatorOrder();
    const QStringList by_title = column(table_, 2);
    EXPECT_EQ(by_title,
              first == Qt::AscendingOrder ? QStringList({"A", "B", "C"}) : QStringList({"C", "B", "A"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title_header);
    EXPECT_NE(header->sortIndicatorOrder(), first);
    QStringList reversed(by_title.rbegin(), by_title.rend());
    EXPECT_EQ(column(table_, 2), reversed);

    // A filter change rebuilds the rows under the same indicator.
    sort_by(1, Qt::AscendingOrder);
    // All three targets contain ".com", so the filter hides nothing and the check is purely about
    // the order of the rebuilt rows.
    table_.keyword_field()->setText(".com");
    EXPECT_EQ(column(table_, 1), (QStringList{"alpha", "general", "zeta"}));
    // The finding goes to the front of the list, yet its row must appear where the sort puts it:
    // "beta" between "alpha" and "general".
    table_.add_finding(finding("d.com", "beta", "D"));
    EXPECT_EQ(column(table_, 1), (QStringList{"alpha", "beta", "general", "zeta"}));
}

TEST_F(FindingTableTest, EqualCellsKeepTheirOrder) {
    table_.set_findings({finding("1", "same", "t"), finding("2", "same", "t"), finding("3", "same", "t")});
    sort_by(1, Qt::AscendingOrder);
    // Rebuilt rows start from the list order ...
    table_.keyword_field()->setText("same");
    EXPECT_EQ(column(table_, 0), (QStringList{"1", "2", "3"}));
    // ... and a header sort keeps the present order of equal cells.
    sort_by(1, Qt::DescendingOrder);
    // A descending sort has to keep ties in place as well. Sorting ascending and reversing the
    // result would give 3, 2, 1 here.
    EXPECT_EQ(column(table_, 0), (QStringList{"1", "2", "3"}));
    // First puts the rows in the order 3, 2, 1. The category sort that follows finds all cells
    // equal, so it must leave that order alone and not fall back to the list's.
    sort_by(0, Qt::DescendingOrder);
    sort_by(1, Qt::AscendingOrder);
    EXPECT_EQ(column(table_, 0), (QStringList{"3", "2", "1"}));
}

TEST_F(FindingTableTest, SelectionAndDoubleClickReachTheSortedRowsFinding) {
    // The list order b, c, a differs from both sorted orders, so taking a shown row for a list
    // index picks the wrong finding: shown row 2 is c.com, but list[2] is a.com.
    std::vector<Finding> list = {finding("b.com", "general", "B"), finding("c.com", "general", "C"),
                                 finding("a.com", "general", "A")};
    table_.set_findings(list);
    sort_by(0, Qt::AscendingOrder);  // a, b, c
    QSignalSpy selected(&table_, &FindingTableWidget::finding_selected);

    table_.table()->selectRow(2);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Finding>().id, list[1].id);  // c.com

    // Sorting again moves the selection with its finding.
    sort_by(0, Qt::DescendingOrder);  // c, b, a
    // c.com moves from row 2 to row 0 when the order turns, and the selection must go with it.
    EXPECT_EQ(table_.table()->selectionModel()->selectedRows().value(0).row(), 0);

    table_.table()->clearSelection();
    // The count also covers the second sort: moving the selected row must not report the finding
    // again.
    EXPECT_EQ(selected.count(), 1);  // an emptied selection reports nothing

    std::string inspected;
    QWidget* dialog_parent = nullptr;
    // The hook stands in for a user: it notes what the dialog shows and returns a result at once.
    // The reference cast throws if the dialog is of another type, and the id and parent are copied
    // out because the dialog itself may be gone when they are checked.
    desktop_.dialogs.on_run = [&](QDialog& dialog) {
        auto& inspector = dynamic_cast<FindingDetailDialog&>(dialog);
        inspected = inspector.finding().id;
        dialog_parent = inspector.parentWidget();
        return int(QDialog::Accepted);
    };
    table_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table_));
    const QRect cell = table_.table()->visualRect(table_.table()->model()->index(2, 3));  // a.com
    // An item view reports a double click only on the item that was pressed before it, so an
    // ordinary click on the same cell comes first.
    QTest::mouseClick(table_.table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table_.table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(table_.table()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(desktop_.dialogs.runs, 1);
    // Rows now read c, b, a, so row 2 is a.com, which is list[2].
    EXPECT_EQ(inspected, list[2].id);
    EXPECT_EQ(dialog_parent, &table_);
}

struct MenuCase {
    std::optional<std::string> source;
    bool offers_open;
};

TEST_F(FindingTableTest, ContextMenuOffersOpeningOnlyWebSources) {
    const MenuCase cases[] = {
        {"https://example.com/x", true},
        {"http://example.com", true},
        {std::nullopt, false},
        {"", false},
        {"ftp://example.com/file", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https://exa mple.com/", false},
        {"HTTPS://example.com/", false},
    };
    // The empty text is a separator. The indices used below follow from this layout: 0 to 2 copy,
    // 3 separates, and 4 is the browser entry when it is offered, otherwise the inspector entry.
    const QStringList copy_entries = {"Copy Summary Value", "Copy Target", "Copy Source URL", ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.value_or("(none)"));
        table_.set_findings({finding("example.com", "general", "t", "93.184.216.34", "p", c.source)});
        QMenu* menu = context_menu_at(0);
        ASSERT_NE(menu, nullptr);
        QStringList entries;
        for (QAction* action : menu->actions()) entries << action->text();
        QStringList expected = copy_entries;
        if (c.offers_open)
            expected << "Open Source URL in Browser"
                     << "";
        expected << "Inspect Full Evidence Details...";
        EXPECT_EQ(entries, expected);

        desktop_.clipboard.texts.clear();
        menu->actions().at(2)->trigger();
        // Without a source the copy entry is still there and puts an empty string on the
        // clipboard, so one empty text is expected and not an empty list.
        EXPECT_EQ(desktop_.clipboard.texts, QStringList{QString::fromStdString(c.source.value_or(""))});
        if (c.offers_open) {
            menu->actions().at(4)->trigger();
            EXPECT_EQ(desktop_.links.opened.value(0), QUrl(QString::fromStdString(*c.source)));
            desktop_.links.opened.clear();
        }
        menu->close();
        // Deleted at once, so that the next round's findChild() cannot return this menu.
        delete menu;
    }
    EXPECT_TRUE(desktop_.links.opened.isEmpty());
}

TEST_F(FindingTableTest, ContextMenuCopiesAndInspects) {
    table_.set_findings({finding("example.com", "general", "t", "93.184.216.34")});
    QMenu* menu = context_menu_at(0);
    ASSERT_NE(menu, nullptr);
    menu->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    // The fake clipboard keeps its texts in order, so one comparison checks both copy entries.
    EXPECT_EQ(desktop_.clipboard.texts, (QStringList{"93.184.216.34", "example.com"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(desktop_.dialogs.runs, 1);
    // The old menu has to be gone before the check below, which takes any menu under the table as
    // a sign that the click on empty space opened one.
    delete menu;

    // Empty table space opens nothing.
    emit table_.table()->customContextMenuRequested(QPoint(5, 500));
    EXPECT_EQ(table_.findChild<QMenu*>(), nullptr);
}

class InspectorTest : public ::testing::Test {
protected:
    test::FakeDesktop desktop_;

    // The lines come in the order of the box's child labels and not by their position on screen,
    // and the tests below compare them in that order.
    QStringList lines(const FindingDetailDialog& dialog) {
        QStringList texts;
        for (auto* label : dialog.provenance_box()->findChildren<QLabel*>()) texts << rendered(label);
        return texts;
    }
};

TEST_F(InspectorTest, ProvenanceLinesAreEscapedRichText) {
    // Markup or an ampersand in title, target, provider, source and limitations, so a single field
    // left unescaped changes the rendered lines.
    Finding f = finding("<b>example.com</b>", "DNS Infrastructure", HOSTILE.toStdString(), "v", "DNS & Co",
                        "https://example.com/?a=1&b=<2>");
    f.confidence = ConfidenceLevel::HIGH;
    f.limitations = "Resolver view <i>only</i>";
    FindingDetailDialog dialog(f, nullptr, desktop_.seams());
    EXPECT_EQ(dialog.windowTitle(), "Evidence Inspector — " + HOSTILE);
    EXPECT_EQ(dialog.size(), QSize(680, 520));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.provenance_box()->property("class").toString(), "subtleCard");
    EXPECT_EQ(lines(dialog), (QStringList{
                                 "Title: " + HOSTILE,
                                 "Target: <b>example.com</b> (DNS Infrastructure)",
                                 "Provider / Source: DNS & Co",
                                 "Source URL: https://example.com/?a=1&b=<2>",
                                 "Collection Time: 2026-01-02 03:04:05 UTC",
                                 "Confidence Level: HIGH",
                                 "Known Limitations: Resolver view <i>only</i>",
                             }));
    const auto labels = dialog.provenance_box()->findChildren<QLabel*>();
    // Looks at the label's raw text: the caption uses real bold tags while the value behind it is
    // escaped. The rendered lines above cannot show that the caption is bold.
    EXPECT_TRUE(labels.first()->text().startsWith("<b>Title:</b> &lt;img"));
    EXPECT_TRUE(labels.last()->wordWrap());
    // Style sheet colours reach a widget's palette when it is polished, which normally happens on
    // showing. This dialog is not shown, so the test asks for it.
    labels.last()->ensurePolished();
    EXPECT_EQ(labels.last()->palette().color(QPalette::WindowText), QColor("#d29922"));
}

TEST_F(InspectorTest, OptionalLinesAndButtonsFollowTheFinding) {
    Finding f = finding("example.com", "general", "t", "v", "p", "ftp://example.com/");
    f.confidence = ConfidenceLevel::UNVERIFIED;
    f.limitations = "";
    FindingDetailDialog with_ftp(f, nullptr, desktop_.seams());
    // Title, target, provider, source URL, time and confidence make six. The ftp source still gets
    // its line but no button to open it, and empty limitations count as none.
    EXPECT_EQ(lines(with_ftp).size(), 6);  // no limitations line
    EXPECT_EQ(lines(with_ftp).last(), "Confidence Level: UNVERIFIED");
    EXPECT_EQ(with_ftp.open_button(), nullptr);

    f.source_url.reset();
    FindingDetailDialog without_source(f, nullptr, desktop_.seams());
    EXPECT_FALSE(lines(without_source).join('\n').contains("Source URL:"));
    EXPECT_EQ(without_source.open_button(), nullptr);

    f.source_url = "https://example.com/page";
    FindingDetailDialog with_web(f, nullptr, desktop_.seams());
    ASSERT_NE(with_web.open_button(), nullptr);
    QTest::mouseClick(with_web.open_button(), Qt::LeftButton);
    EXPECT_EQ(desktop_.links.opened, QList<QUrl>{QUrl("https://example.com/page")});
    EXPECT_EQ(with_web.close_button()->property("class").toString(), "primaryBtn");
    QTest::mouseClick(with_web.close_button(), Qt::LeftButton);
    // Closing through the button must end the dialog as accepted, not rejected.
    EXPECT_EQ(with_web.result(), QDialog::Accepted);
}

TEST_F(InspectorTest, RawDataAsIndentedAsciiJsonInStoredOrder) {
    Finding f = finding("example.com", "general", "t");
    f.raw_data = json::object();
    f.raw_data["zone"] = "münchen.de";
    f.raw_data["answers"] = json::array({"1.2.3.4", 5});
    f.raw_data["empty"] = json::object();
    FindingDetailDialog dialog(f, nullptr, desktop_.seams());
    const QString expected =
        "{\n  \"zone\": \"m\\u00fcnchen.de\",\n  \"answers\": [\n    \"1.2.3.4\",\n    5\n  ],\n  \"empty\": "
        "{}\n}";
    EXPECT_EQ(dialog.raw_data_view()->toPlainText(), expected);
    EXPECT_TRUE(dialog.raw_data_view()->isReadOnly());
    QTest::mouseClick(dialog.copy_button(), Qt::LeftButton);
    // The copy must equal the displayed text, indentation and escapes included, and not a compact
    // dump of the same data.
    EXPECT_EQ(desktop_.clipboard.texts, QStringList{expected});
}

TEST_F(InspectorTest, EmptyRawDataSaysSoAndCopiesThatText) {
    // finding() leaves raw_data at its default, which must count as no data and not be printed as
    // JSON.
    FindingDetailDialog dialog(finding("example.com", "general", "t"), nullptr, desktop_.seams());
    EXPECT_EQ(dialog.raw_data_view()->toPlainText(), "(No structured raw data)");
    QTest::mouseClick(dialog.copy_button(), Qt::LeftButton);
    EXPECT_EQ(desktop_.clipboard.texts, QStringList{"(No structured raw data)"});
}

}  // namespace
}  // namespace tz
