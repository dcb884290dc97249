// PDF dossier, read back with poppler's command-line tools.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "app/config/constants.h"
#include "app/core/text_utils.h"
#include "app/reporting/pdf_report.h"
#include "tests/reporting/report_samples.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::sample_case;
using test::stored_finding;
using test::temp_path;

// Standard output of a poppler tool; fails the test when it cannot run.
std::string run_tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A tool that cannot start is recorded as a failure and yields empty text, so the caller
    // carries on and its own checks fail as well.
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " could not be started (poppler-utils must be installed)";
        return {};
    }
    // QProcess gathers the output while waiting, so it can be read in one piece afterwards.
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

// Text with every run of white space removed, so that wrapped lines compare.
std::string squash(const std::string& text) {
    std::string out;
    for (char c : text) {
        // std::isspace is undefined for negative values other than EOF, and bytes of UTF-8
        // sequences are negative where char is signed, hence the cast.
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

class PdfReportTest : public ::testing::Test {
protected:
    // Writes the dossier and reads its page count.
    void write(const Case& c, const std::vector<Finding>& findings) {
        path = temp_path(dir, "dossier.pdf");
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on with pages still at 0.
        ASSERT_TRUE(generate_pdf_report(path, c, findings));
        const std::string info = run_tool("pdfinfo", {QString::fromStdString(path)});
        // pdfinfo pads its columns with blanks, so "Pages:           4" gives 4.
        const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(QString::fromStdString(info));
        ASSERT_TRUE(m.hasMatch()) << info;
        pages = m.captured(1).toInt();
        // The local variable hides the member of the same name, hence this->. The member keeps the
        // whole pdfinfo output for the page size check.
        this->info = info;
    }
    // Pages count from 1, and giving the same number as first and last selects a single page. The
    // final "-" sends the text to standard output. It reads the file at path, so write() must have
    // run.
    std::string page_text(int page) const {
        return run_tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-enc", "UTF-8",
                                      QString::fromStdString(path), "-"});
    }
    std::string all_text() const {
        return run_tool("pdftotext", {"-enc", "UTF-8", QString::fromStdString(path), "-"});
    }

    QTemporaryDir dir;
    std::string path;
    std::string info;
    int pages = 0;
};

// Builds rows that can be told apart by number: for i = 12 the title is "Observation 12" and the
// summary starts "Value number 12". The summaries are long enough to wrap, which makes the rows
// taller and fills pages sooner.
std::vector<Finding> many_findings(int n) {
    std::vector<Finding> findings;
    for (int i = 0; i < n; ++i) {
        findings.push_back(stored_finding("Observation " + std::to_string(i),
                                          "Value number " + std::to_string(i) +
                                              " with a sentence long enough to wrap inside its column at least once"));
    }
    return findings;
}

TEST_F(PdfReportTest, LetterPagesOnlyBaseFontsAndTheDocumentSections) {
    Finding f = stored_finding("MX Records", "mail.shop.test");
    f.category = "Mail Exchange";
    f.provider = "dns_provider";
    f.confidence = ConfidenceLevel::MEDIUM;
    write(sample_case(), {f});
    // US Letter, 8.5 by 11 inches at 72 points to the inch, is 612 by 792.
    EXPECT_TRUE(QRegularExpression(R"(Page size:\s+612 x 792 pts \(letter\))").match(QString::fromStdString(info)).hasMatch())
        << info;

    const std::string fonts = run_tool("pdffonts", {QString::fromStdString(path)});
    std::set<std::string> names;
    const QStringList lines = QString::fromStdString(fonts).split('\n', Qt::SkipEmptyParts);
    // The first two lines of pdffonts output are the column titles and a row of dashes.
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = lines[i].simplified().split(' ');
        names.insert(cols[0].toStdString());
        // The type column may itself contain a blank ("Type 1"), so the "emb" column is counted
        // from the end: emb, sub, uni and the two numbers of the object ID. "Helvetica Type 1
        // WinAnsi no no no 5 0" has nine parts, and part 9 - 5 = 4 is the first "no".
        EXPECT_EQ(cols[cols.size() - 5], "no") << "embedded: " << lines[i].toStdString();
    }
    // Equality of the sets demands that the three faces are all used and that no fourth one slips
    // in.
    EXPECT_EQ(names, (std::set<std::string>{"Helvetica", "Helvetica-Bold", "Helvetica-Oblique"})) << fonts;

    const std::string text = page_text(1);
    EXPECT_TRUE(has(text, "TALVEK ZUZAV \u2014 INTELLIGENCE REPORT")) << text;
    EXPECT_TRUE(QRegularExpression(R"(Generated on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC \| Publisher: TALVEK)")
                    .match(QString::fromStdString(text))
                    .hasMatch())
        << text;
    // These are searched in the text as extracted, so each must come out unbroken on one line; the
    // longer sentences are compared squashed further down.
    for (const char* expected : {"Case Title:", "Vanguard Audit", "Investigator:", "Authorized Analyst", "Case ID:",
                                 "3f6c1f9e-4b1d-4c55-9a3e-5b1f0d8c2a71", "Created Date:", "2026-01-31 09:05:07",
                                 "Tags:", "alpha, beta", "Total Findings:", "1. Executive Summary & Methodology",
                                 "2. Detailed Findings & Evidence Log", "3. Intelligence Standards & Privacy Notice",
                                 "Category", "Title & Observation", "Provider / Source", "Confidence",
                                 "Mail Exchange", "MX Records", "mail.shop.test", "dns_provider", "MEDIUM"}) {
        EXPECT_TRUE(has(text, expected)) << expected;
    }
    // Where a paragraph wraps depends on font widths, so both sides are compared without white
    // space.
    const std::string flat = squash(text);
    EXPECT_TRUE(has(flat, squash("collected for Case 'Vanguard Audit'. The investigation")));
    EXPECT_TRUE(has(flat, squash("A total of 1 substantiated findings were cataloged")));
    EXPECT_TRUE(has(flat, squash("LEGAL & PRIVACY REMINDER: All intelligence cataloged")));
    EXPECT_TRUE(has(flat, squash("Page 1 of 1")));
}

TEST_F(PdfReportTest, EmptyCaseSaysSoAndCountsNone) {
    Case c = sample_case();
    c.tags.clear();
    write(c, {});
    EXPECT_EQ(pages, 1);
    const std::string text = page_text(1);
    EXPECT_TRUE(has(text, "No findings recorded for this case.")) << text;
    // The table's header is missing too: the message takes the place of the table instead of
    // standing under an empty one.
    EXPECT_FALSE(has(text, "Title & Observation"));
    // Label and value are separate pieces of text, and the spacing between them in the extracted
    // text is not fixed, so they are joined by squashing.
    EXPECT_TRUE(has(squash(text), "Tags:None")) << text;
    EXPECT_TRUE(has(squash(text), "TotalFindings:0")) << text;
}

TEST_F(PdfReportTest, MarkupAndUnencodableCharactersInData) {
    // Text that looks like markup must be printed literally, and "&amp;" must not turn into "&".
    // The literal is split after \x9C because b and e are hexadecimal digits and would be read as
    // part of the escape. The Chinese character is not in the font encoding and is expected as
    // "?".
    Case c = sample_case("<b>A & B</b> <br/> &amp; \xC3\x9C" "ber \xE6\xBC\xA2");
    Finding f = stored_finding("<i>title</i>", "x < y && z > w");
    f.category = "<font color='red'>cat</font>";
    write(c, {f});
    const std::string text = all_text();
    EXPECT_TRUE(has(text, "<b>A & B</b> <br/> &amp; \xC3\x9C" "ber ?")) << text;
    // The case title appears a second time inside the summary paragraph, where it must be kept
    // literal as well.
    EXPECT_TRUE(has(squash(text), squash("for Case '<b>A & B</b> <br/> &amp; \xC3\x9C" "ber ?'.")));
    EXPECT_TRUE(has(text, "<i>title</i>"));
    EXPECT_TRUE(has(text, "x < y && z > w"));
    EXPECT_TRUE(has(squash(text), "<fontcolor='red'>cat</font>"));
}

TEST_F(PdfReportTest, SummariesAreCutAfterTwoHundredCharacters) {
    // 6 + 189 + 6 = 201 characters, one over the limit; the next string has 6 + 188 + 6 = 200 and
    // just fits.
    const std::string s201 = "Start " + std::string(189, 'm') + " tail!";
    const std::string s200 = "Whole " + std::string(188, 'n') + " tail!";
    ASSERT_EQ(cp_length(s201), 201u);
    write(sample_case(), {stored_finding("long", s201), stored_finding("exact", s200)});
    const std::string flat = squash(all_text());
    // A cut summary keeps 197 characters and gains three dots, which makes 200 again. Here the
    // 197th character is the "t" of "tail!". The provider of the next column follows directly in
    // the squashed text, which proves that the cell ends after the dots.
    EXPECT_TRUE(has(flat, squash(cp_left(s201, 197) + "...") + "dns_provider"));
    // One more character of the original would show that the cut came too late.
    EXPECT_FALSE(has(flat, squash(cp_left(s201, 198))));
    EXPECT_TRUE(has(flat, squash(s200) + "dns_provider"));
}

TEST_F(PdfReportTest, LongTableRepeatsItsHeaderAndEveryPageIsNumbered) {
    write(sample_case(), many_findings(300));
    ASSERT_GT(pages, 3);
    const std::string footer = squash(std::string(APP_NAME) + " v" + APP_VERSION +
                                      "  |  Official Investigation Dossier  |  " + WEBSITE_URL);
    int rows_seen = 0;
    for (int p = 1; p <= pages; ++p) {
        const std::string text = page_text(p);
        const std::string flat = squash(text);
        EXPECT_TRUE(has(flat, squash("Page " + std::to_string(p) + " of " + std::to_string(pages)))) << p;
        EXPECT_TRUE(has(flat, footer)) << p;
        // A page that holds no rows, such as one with just the closing section, need not repeat
        // the table header.
        const bool table_rows = has(text, "Observation ");
        if (table_rows) {
            EXPECT_TRUE(has(flat, "CategoryTitle&ObservationProvider/SourceConfidence")) << p;
        }
        for (int i = 0; i < 300; ++i) {
            // The line feed ends the title, so "Observation 1" is not also found in "Observation
            // 12". A lost title lowers the total below 300, and one repeated on a second page
            // raises it.
            if (has(text, "Observation " + std::to_string(i) + "\n")) ++rows_seen;
        }
    }
    EXPECT_EQ(rows_seen, 300);
    EXPECT_TRUE(has(page_text(pages), "3. Intelligence Standards & Privacy Notice"));
}

TEST_F(PdfReportTest, RowTallerThanAPageIsSplitAcrossPages) {
    std::string title;
    // Numbered words let the start and the end of the title be found after the row has been split.
    for (int i = 0; i < 2500; ++i) title += "part" + std::to_string(i) + " ";
    // A single word without a break point, so the layout has to divide it between characters.
    std::string unbroken(6000, 'Q');
    Finding f = stored_finding(title, "summary");
    f.provider = unbroken;
    write(sample_case(), {f, stored_finding("after", "the next row")});
    EXPECT_GT(pages, 2);
    const std::string flat = squash(all_text());
    EXPECT_TRUE(has(flat, "part0part1part2"));
    EXPECT_TRUE(has(flat, "part2498part2499"));
    // The count shows that no character was dropped or printed twice where the cell was divided;
    // it relies on no other text in the dossier containing a capital Q.
    EXPECT_EQ(std::count(flat.begin(), flat.end(), 'Q'), 6000);
    // The row after the split one must still follow, with its title directly above its summary.
    EXPECT_TRUE(has(flat, "afterthenextrow"));
}

// One word as `pdftotext -bbox` places it: points from the top-left corner.
struct PlacedWord {
    int page = 0;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::string text;
};

// Walks the page tags and words in document order, so a word belongs to the page whose tag came
// last.
std::vector<PlacedWord> placed_words(const std::string& path) {
    const QString html =
        QString::fromStdString(run_tool("pdftotext", {"-bbox", QString::fromStdString(path), "-"}));
    // The raw string uses the delimiter "re" because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain raw string. A page tag matches the first
    // alternative and leaves the five captures empty.
    static const QRegularExpression token(QStringLiteral(
        R"re(<page [^>]*>|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<PlacedWord> words;
    int page = 0;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        // The text is taken as it stands in the HTML, entities included; the test below uses it
        // only in its failure message.
        words.push_back({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble(), m.captured(5).toStdString()});
    }
    return words;
}

// The body stays inside the frame on every page, split rows and page breaks
// between rows alike: nothing but the footer lies in the 50-point bottom
// margin, and the footer lies below its rule at 36 points.
TEST_F(PdfReportTest, BodyTextStaysAboveTheBottomMarginOnEveryPage) {
    std::string title;
    for (int i = 0; i < 900; ++i) title += "part" + std::to_string(i) + " ";
    std::vector<Finding> findings = many_findings(60);
    // The tall row is placed after seven ordinary ones, so it starts below other rows and ordinary
    // rows follow its last piece. The second tall row ends the table.
    findings.insert(findings.begin() + 7, stored_finding(title, "a row taller than one page"));
    findings.push_back(stored_finding(title + "again", "and a second one"));
    write(sample_case(), findings);
    ASSERT_GT(pages, 4);

    constexpr double kPageHeight = 792;
    // Word positions are measured from the top of the page, so the bottom margin starts at 792 -
    // 50 = 742 and the footer rule lies at 756.
    constexpr double kFrameBottom = kPageHeight - 50;  // from the top
    constexpr double kFooterRule = kPageHeight - 36;
    constexpr double kTolerance = 0.5;
    // The lowest body word of each page.
    std::vector<PlacedWord> lowest(static_cast<std::size_t>(pages) + 1);
    int footer_words = 0;
    for (const PlacedWord& w : placed_words(path)) {
        // A word is footer only if it begins at or below the rule. One reaching from 748 to 758
        // still counts as body text and then fails the limit of 742.5.
        if (w.y_min >= kFooterRule) {
            ++footer_words;
        } else if (w.y_max > lowest[static_cast<std::size_t>(w.page)].y_max) {
            lowest[static_cast<std::size_t>(w.page)] = w;
        }
    }
    // Guards the sorting above: if no footer words were recognised, the split between body and
    // footer would mean nothing.
    EXPECT_GE(footer_words, pages * 2);
    int filled = 0;
    for (int p = 1; p <= pages; ++p) {
        const PlacedWord& w = lowest[static_cast<std::size_t>(p)];
        EXPECT_LE(w.y_max, kFrameBottom + kTolerance) << "page " << p << ": \"" << w.text << "\" runs "
                                                      << w.y_max - kFrameBottom << " pt into the margin";
        // Counts pages whose lowest body word ends below 722, within 20 points of the frame's
        // bottom.
        if (w.y_max > kFrameBottom - 20) ++filled;
    }
    // Full pages are filled to within a table line of the frame's bottom, so
    // the check looks at text that really reaches down there.
    EXPECT_GE(filled, 3);
}

TEST_F(PdfReportTest, MissingFolderFailsAndIsNotCreated) {
    // The parent folder is absent, and unlike the JSON report this one is expected to fail instead
    // of creating it.
    const std::string missing = temp_path(dir, "absent/dossier.pdf");
    test::LogCapture logs;
    EXPECT_FALSE(generate_pdf_report(missing, sample_case(), {}));
    // Fatal on a mismatch, since the next line reads the first message.
    ASSERT_EQ(logs.messages(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(logs.messages(LogLevel::Error)[0].starts_with("Failed to generate PDF report: "));
    EXPECT_FALSE(std::filesystem::exists(temp_path(dir, "absent")));
}

TEST(WinAnsiText, KeepsWhatTheEncodingHoldsAndMarksTheRest) {
    // In this encoding é is E9, the em dash 97 and the euro sign 80. The literals are split before
    // 5 because it is a hexadecimal digit and would join the escape.
    EXPECT_EQ(to_win_ansi("Caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC" "5"), "Caf\xE9 \x97 \x80" "5");
    // One mark stands for one character, not one byte: the three-byte Chinese character, the
    // control character, the four-byte emoji and the stray byte FF give four marks.
    EXPECT_EQ(to_win_ansi("\xE6\xBC\xA2\x01\xF0\x9F\x98\x80\xFF"), "????");
}

}  // namespace
}  // namespace tz
