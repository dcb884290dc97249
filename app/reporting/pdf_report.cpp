/*
 * Lays out the case dossier on pages and renders them to PDF with libharu. build_document() feeds
 * paragraphs, rules and tables to Layout, which has Wrapper break text into lines and adds
 * positioned texts, lines and rectangles to the canvas's current page. Finished pages are only
 * held; save() draws them all at the end, because each footer states the total page count. Text
 * becomes WinAnsi bytes while it is wrapped, so the bytes measured are the bytes drawn.
 * Coordinates are points from the bottom left corner, so y falls as content is added.
 */
#include "app/reporting/pdf_report.h"

#include <hpdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/config/constants.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/reporting/report_file.h"
#include "app/security/sanitizer.h"

namespace tz {
namespace {

const Logger logger("app.reporting.pdf_report");

// US Letter portrait and the frame inside the margins.
constexpr float PAGE_WIDTH = 612;
constexpr float PAGE_HEIGHT = 792;
constexpr float FRAME_LEFT = 40;
// 612 - 80 = 532 points. The column widths of a table should add up to no more than this.
constexpr float FRAME_WIDTH = PAGE_WIDTH - 40 - 40;
constexpr float FRAME_TOP = PAGE_HEIGHT - 40;
// Leaves the strip below free for the footer, whose rule lies at 36 and whose text at 24.
constexpr float FRAME_BOTTOM = 50;
// Absorbs rounding in summed float widths and heights, so that content which fits exactly is not
// pushed on.
constexpr float FIT_TOLERANCE = 1e-3f;
// A line may run over its width by this share of a blank per word already on
// it (blanks squeezed slightly rather than a word pushed to the next line).
constexpr float BLANK_SHRINK = 0.05f;

// ---------------------------------------------------------------- encoding

// Code points of the bytes 0x80-0x9F of WinAnsiEncoding (0 where undefined).
constexpr std::array<char32_t, 32> WIN_ANSI_80 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// ASCII and the range from 0xA0 to 0xFF keep their value, and a code point found at index i of the
// table becomes 0x80 + i. Everything else, control characters included, turns into a question
// mark, so the result is never a zero byte.
char win_ansi_byte(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
    for (std::size_t i = 0; i < WIN_ANSI_80.size(); ++i) {
        // Undefined entries are 0, so without the second test a NUL character would match the
        // first of them.
        if (WIN_ANSI_80[i] == cp && cp != 0) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// ------------------------------------------------------------------ styles

struct Style {
    PdfFont font;
    float size;
    // Distance between baselines, which is also the height one line takes up.
    float leading;
    PdfColor color;
    // Applied by Layout::paragraph() only; table cells ignore both spaces.
    float space_before = 0;
    float space_after = 0;
};

const Style DOC_TITLE{PdfFont::HelveticaBold, 22, 26, PdfColor::hex("#00ff66")};
const Style DOC_SUBTITLE{PdfFont::Helvetica, 11, 15, PdfColor::hex("#8b949e")};
const Style HEADING1{PdfFont::HelveticaBold, 14, 18, PdfColor::hex("#0f141e"), 12, 6};
const Style BODY{PdfFont::Helvetica, 9, 13, PdfColor::hex("#24292f")};
const Style BOLD_LABEL{PdfFont::HelveticaBold, 9, 13, PdfColor::hex("#0f141e")};
const Style TABLE_HEADER{PdfFont::HelveticaBold, 8, 11, PdfColor::hex("#ffffff")};
const Style TABLE_CELL{PdfFont::Helvetica, 8, 11, PdfColor::hex("#24292f")};
const Style DISCLAIMER{PdfFont::HelveticaOblique, 8, 11, PdfColor::hex("#57606a")};

// ------------------------------------------------------------- paragraphs

// A stretch of paragraph text (UTF-8): bold or not, optionally after a line
// break.
struct Run {
    std::string text;
    bool bold = false;
    bool break_before = false;
};

// A stretch of a word in one font, with the summed width of its characters in points.
struct Piece {
    PdfFont font;
    std::string text;  // WinAnsi
    float width;
};

// Text between two blanks; it may change font in its middle.
struct Word {
    std::vector<Piece> pieces;
    float width = 0;
};

// One laid-out line: texts with their offsets from the line's start.
struct LineText {
    PdfFont font;
    // Counted from the start of the line, so a laid-out line can be drawn at any position, in a
    // paragraph or in a cell.
    float x;
    std::string text;
};
using Line = std::vector<LineText>;

struct Block {
    // Borrowed, so the style must outlive the block. The blocks made here point to the constants
    // above.
    const Style* style = nullptr;
    std::vector<Line> lines;
    float height() const { return style->leading * static_cast<float>(lines.size()); }
};

// Breaks the runs of one paragraph or cell into lines of a given width. wrap() gathers words up to
// each forced break and fill() packs them into lines. Canvas and style are held by reference, so a
// wrapper is meant to be used on the spot, as Layout::wrap() does.
class Wrapper {
public:
    Wrapper(const NumberedCanvas& canvas, const Style& style, float width)
        : canvas_(canvas), style_(style), width_(width) {}

    // Text without any word and without a break gives no lines, hence no height. After a forced
    // break a line is kept even when nothing follows: a title run followed by an empty run with
    // break_before gives two lines.
    Block wrap(const std::vector<Run>& runs) {
        Block block{&style_, {}};
        std::vector<Word> hard_line;
        Word word;
        bool any_line = false;
        auto end_word = [&] {
            if (!word.pieces.empty()) hard_line.push_back(std::move(word));
            // The word was moved from, so it is replaced to give it a defined, empty state and a
            // width of 0.
            word = Word{};
        };
        auto end_hard_line = [&] {
            end_word();
            fill(hard_line, block.lines);
            hard_line.clear();
            any_line = true;
        };
        for (const Run& run : runs) {
            if (run.break_before) end_hard_line();
            // A run that is not bold keeps the font of the style, so headings stay bold without
            // marking their runs.
            const PdfFont font = run.bold ? PdfFont::HelveticaBold : style_.font;
            std::size_t i = 0;
            while (i < run.text.size()) {
                char32_t cp = 0;
                i += decode_utf8_at(run.text, i, cp);
                // Blanks are dropped here and put back singly by fill(), so a row of them shrinks
                // to one. Only a blank or a forced break ends a word; the end of a run does not,
                // which lets a bold run touch the text next to it.
                if (is_space(cp)) {
                    end_word();
                    continue;
                }
                add_char(word, font, win_ansi_byte(cp));
            }
        }
        end_word();
        if (!hard_line.empty() || any_line) fill(hard_line, block.lines);
        return block;
    }

private:
    // Opens a new piece whenever the font changes. Adding up single character widths gives the
    // same measure as NumberedCanvas::text_width(), which sums per byte too.
    void add_char(Word& word, PdfFont font, char c) const {
        const float w = canvas_.text_width(font, style_.size, std::string_view(&c, 1));
        if (word.pieces.empty() || word.pieces.back().font != font) word.pieces.push_back({font, {}, 0});
        word.pieces.back().text += c;
        word.pieces.back().width += w;
        word.width += w;
    }

    // A word wider than the line, cut into words that each fit.
    std::vector<Word> split_long(const Word& word) const {
        std::vector<Word> parts(1);
        for (const Piece& piece : word.pieces) {
            for (char c : piece.text) {
                const float w = canvas_.text_width(piece.font, style_.size, std::string_view(&c, 1));
                // The first test lets a part take at least one character even if that alone is
                // wider than the line, so no empty part arises.
                if (!parts.back().pieces.empty() && parts.back().width + w > width_ + FIT_TOLERANCE) {
                    parts.emplace_back();
                }
                add_char(parts.back(), piece.font, c);
            }
        }
        return parts;
    }

    // Packs words greedily: each goes on the current line if it fits and otherwise starts the
    // next. The closing flush always adds a line, so an empty word list yields one blank line,
    // which is how an empty forced line keeps its height.
    void fill(const std::vector<Word>& words, std::vector<Line>& lines) const {
        Line line;
        float x = 0;
        int words_on_line = 0;
        auto flush = [&] {
            lines.push_back(std::move(line));
            // Brings the moved-from vector back to a known empty state before it is used again.
            line.clear();
            x = 0;
            words_on_line = 0;
        };
        // Texts of one font side by side are drawn as one.
        auto place = [&](const Word& word, bool blank_before) {
            // Needs text on the line already, since the blank is added to the last text and
            // measured in its font. The callers pass true only in that case.
            if (blank_before) {
                line.back().text += ' ';
                x += space_width(line.back().font);
            }
            for (const Piece& piece : word.pieces) {
                if (!line.empty() && line.back().font == piece.font) {
                    line.back().text += piece.text;
                } else {
                    line.push_back({piece.font, x, piece.text});
                }
                x += piece.width;
            }
            ++words_on_line;
        };
        for (const Word& word : words) {
            if (word.width > width_ + FIT_TOLERANCE) {
                // An overlong word starts on a line of its own. Its last part stays open, so the
                // words after it can continue on the same line.
                if (!line.empty()) flush();
                std::vector<Word> parts = split_long(word);
                for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
                    place(parts[k], false);
                    flush();
                }
                place(parts.back(), false);
                continue;
            }
            if (line.empty()) {
                place(word, false);
                continue;
            }
            const float blank = space_width(line.back().font);
            // The slack grows with the line: with a blank of 2.5 points and 10 words placed, the
            // next word may run 0.05 * 2.5 * 10 = 1.25 points over the width.
            if (x + blank + word.width <= width_ + BLANK_SHRINK * blank * static_cast<float>(words_on_line) + FIT_TOLERANCE) {
                place(word, true);
            } else {
                flush();
                place(word, false);
            }
        }
        flush();
    }

    float space_width(PdfFont font) const { return canvas_.text_width(font, style_.size, " "); }

    const NumberedCanvas& canvas_;
    const Style& style_;
    float width_;
};

// ------------------------------------------------------------------ tables

struct Row {
    std::vector<Block> cells;
};

struct TableStyle {
    // One width per column. Every row needs as many cells as there are widths, because draw_part()
    // uses the same index for both.
    std::vector<float> widths;
    std::optional<PdfColor> cell_background;    // every cell of every row
    std::optional<PdfColor> header_background;  // the header row
    PdfColor box = PdfColor::hex("#d0d7de");
    PdfColor grid = PdfColor::hex("#eaeef2");
    // cell() takes the left and right padding off the wrapping width, while table() adds the top
    // and bottom padding to the row height.
    float pad_left = 6, pad_right = 6, pad_top = 5, pad_bottom = 5;
    float line_width = 0.5f;
};

// The tallest cell sets the height; padding is left for the caller to add.
float content_height(const Row& row) {
    float h = 0;
    for (const Block& cell : row.cells) h = std::max(h, cell.height());
    return h;
}

// ------------------------------------------------------------------ layout

class Layout {
public:
    explicit Layout(NumberedCanvas& canvas) : canvas_(canvas) {}

    Block wrap(const Style& style, const std::vector<Run>& runs, float width) const {
        return Wrapper(canvas_, style, width).wrap(runs);
    }

    void spacer(float height) {
        // Space at the top of a page would only shift the content down, so it is dropped.
        if (at_top_) return;
        // A gap that does not fit is replaced by the page break and does not carry over.
        if (height > remaining() + FIT_TOLERANCE) {
            new_page();
            return;
        }
        y_ -= height;
    }

    // Lines are placed one at a time, so a paragraph may continue on the next page between any two
    // of its lines.
    void paragraph(const Style& style, const std::vector<Run>& runs) {
        if (style.space_before > 0) spacer(style.space_before);
        const Block block = wrap(style, runs, FRAME_WIDTH);
        for (const Line& line : block.lines) {
            if (style.leading > remaining() + FIT_TOLERANCE) new_page();
            // y_ is the top of the line, and the baseline lies one font size below it: 9 points
            // down for BODY, whose lines are 13 high.
            draw_line(line, style, FRAME_LEFT, y_ - style.size);
            y_ -= style.leading;
            at_top_ = false;
        }
        // Trailing space stops at the bottom of the frame rather than starting a page; the next
        // content decides whether one is needed.
        if (style.space_after > 0) y_ = std::max(FRAME_BOTTOM, y_ - style.space_after);
    }

    void rule(float thickness, PdfColor color) {
        if (thickness > remaining() + FIT_TOLERANCE) new_page();
        // PDF centres a stroke on its path, so a rule 1.5 thick is drawn 0.75 below y_ to fill
        // exactly the space it uses.
        const float mid = y_ - thickness / 2;
        canvas_.page().lines.push_back(PdfLine{FRAME_LEFT, mid, FRAME_LEFT + FRAME_WIDTH, mid, thickness, color});
        y_ -= thickness;
        at_top_ = false;
    }

    // Rows break across pages between rows; the header row (when given) is
    // repeated at the top of every page onto which the table continues. A row
    // taller than a whole page is split between its lines.
    void table(const TableStyle& style, const std::optional<Row>& header, std::vector<Row> rows) {
        float table_width = 0;
        for (float w : style.widths) table_width += w;
        // Centres the table: columns adding up to 530 in the frame of 532 start at 41.
        const float x0 = FRAME_LEFT + (FRAME_WIDTH - table_width) / 2;
        const float pads = style.pad_top + style.pad_bottom;
        const float header_height = header ? content_height(*header) + pads : 0;

        // Rows given a place on the current page but not drawn yet, because the frame and column
        // lines need the full extent. They must be flushed before new_page(), as draw_part() draws
        // on whatever page is current.
        std::vector<Placed> part;
        auto flush = [&] {
            draw_part(style, x0, part);
            part.clear();
        };
        auto place = [&](Row row, bool is_header) {
            const float h = content_height(row) + pads;
            part.push_back({std::move(row), y_, h, is_header});
            y_ -= h;
            at_top_ = false;
        };
        auto place_with_header = [&](Row row) {
            // An empty part means that the table begins or continues on a new page, so this is
            // where the header is due.
            if (part.empty() && header) place(*header, true);
            place(std::move(row), false);
        };

        for (Row& next : rows) {
            Row row = std::move(next);
            // Each pass places the row, moves it to a fresh page, or splits it and goes on with
            // the remainder.
            while (true) {
                // Counted only while the header is still to be drawn for this part.
                const float head = part.empty() ? header_height : 0;
                const float need = content_height(row) + pads;
                if (head + need <= remaining() + FIT_TOLERANCE) {
                    place_with_header(std::move(row));
                    break;
                }
                // The frame is 752 - 50 = 702 high. A one-line header of 11 plus 10 of padding
                // leaves 681 for a row.
                const float fresh_room = (FRAME_TOP - FRAME_BOTTOM) - header_height;
                // A row that fits a fresh page is moved there whole. On a page that is still empty
                // moving gains nothing, and without the at_top_ test the loop would repeat
                // forever.
                if (need <= fresh_room + FIT_TOLERANCE && !at_top_) {
                    flush();
                    new_page();
                    continue;
                }
                // Taller than a page: as many lines as fit here, the rest after.
                auto [first, rest] = split_row(row, remaining() - head - pads);
                if (!first) {
                    if (at_top_) break;  // not one line fits even a fresh page: the rest is cut
                    flush();
                    new_page();
                    continue;
                }
                // The flush empties the part, so the remainder gets its own header on the next
                // page.
                place_with_header(std::move(*first));
                flush();
                new_page();
                row = std::move(rest);
            }
        }
        flush();
    }

    // Holds the last page.
    void finish() {
        // Skips a last page on which nothing was drawn, unless it is the only one, so the document
        // has at least one page.
        if (!canvas_.page().empty() || canvas_.held_pages() == 0) canvas_.show_page();
    }

private:
    struct Placed {
        Row row;
        // Page coordinate of the upper edge; the height below includes the padding.
        float top;
        float height;
        bool header;
    };

    float remaining() const { return y_ - FRAME_BOTTOM; }

    void new_page() {
        canvas_.show_page();
        y_ = FRAME_TOP;
        at_top_ = true;
    }

    void draw_line(const Line& line, const Style& style, float x, float baseline) {
        for (const LineText& t : line) {
            canvas_.page().texts.push_back(PdfText{t.font, style.size, style.color, x + t.x, baseline, t.text});
        }
    }

    // The lines of each cell that fit into `room` points of text height, and
    // the row of what remains; nothing when no line fits.
    static std::pair<std::optional<Row>, Row> split_row(const Row& row, float room) {
        Row first, rest;
        bool any = false;
        for (const Block& cell : row.cells) {
            // Room of 50 with a leading of 11 gives 4 lines. Negative room is raised to 0 first,
            // since converting a negative float to an unsigned type is undefined.
            const auto fit = static_cast<std::size_t>(std::max(0.0f, std::floor(room / cell.style->leading + FIT_TOLERANCE)));
            const auto cut = cell.lines.begin() + static_cast<std::ptrdiff_t>(std::min(fit, cell.lines.size()));
            any = any || cut != cell.lines.begin();
            // A cell that ends before the cut leaves an empty block in the remainder, which keeps
            // the columns aligned.
            first.cells.push_back(Block{cell.style, {cell.lines.begin(), cut}});
            rest.cells.push_back(Block{cell.style, {cut, cell.lines.end()}});
        }
        if (!any) return {std::nullopt, row};
        return {std::move(first), std::move(rest)};
    }

    // Draws the rows of one page with their frame. The order of rectangles, lines and texts among
    // themselves does not matter here, because the page keeps them in separate lists and save()
    // paints list by list.
    void draw_part(const TableStyle& style, float x0, const std::vector<Placed>& part) {
        if (part.empty()) return;
        PdfPage& page = canvas_.page();
        float width = 0;
        for (float w : style.widths) width += w;
        const float top = part.front().top;
        const float bottom = part.back().top - part.back().height;

        for (const Placed& p : part) {
            // No colour set means that no rectangle is drawn.
            const std::optional<PdfColor>& fill = p.header ? style.header_background : style.cell_background;
            if (fill) page.rects.push_back(PdfRect{x0, p.top - p.height, width, p.height, *fill});
        }
        const float lw = style.line_width;
        // Starts at the second row, as the upper edge of the first belongs to the box.
        for (std::size_t i = 1; i < part.size(); ++i) {
            page.lines.push_back(PdfLine{x0, part[i].top, x0 + width, part[i].top, lw, style.grid});
        }
        float x = x0;
        // Stops before the last column, whose right edge is part of the box: four columns give
        // three inner lines.
        for (std::size_t c = 0; c + 1 < style.widths.size(); ++c) {
            x += style.widths[c];
            page.lines.push_back(PdfLine{x, top, x, bottom, lw, style.grid});
        }
        page.lines.push_back(PdfLine{x0, top, x0 + width, top, lw, style.box});
        page.lines.push_back(PdfLine{x0, bottom, x0 + width, bottom, lw, style.box});
        page.lines.push_back(PdfLine{x0, top, x0, bottom, lw, style.box});
        page.lines.push_back(PdfLine{x0 + width, top, x0 + width, bottom, lw, style.box});

        for (const Placed& p : part) {
            float cx = x0;
            for (std::size_t c = 0; c < p.row.cells.size(); ++c) {
                const Block& block = p.row.cells[c];
                // A row top of 700, padding of 5 and font size of 8 put the first baseline at 687.
                float baseline = p.top - style.pad_top - block.style->size;
                for (const Line& line : block.lines) {
                    draw_line(line, *block.style, cx + style.pad_left, baseline);
                    baseline -= block.style->leading;
                }
                cx += style.widths[c];
            }
        }
    }

    NumberedCanvas& canvas_;
    // Top of the free area on the current page; it moves down towards FRAME_BOTTOM.
    float y_ = FRAME_TOP;
    // True until something is drawn on the page. spacer() and table() rely on it, so each method
    // that draws has to clear it.
    bool at_top_ = true;
};

// --------------------------------------------------------------- document

std::string utc_now_text() { return iso_wall_clock(utc_now_iso()).value_or("") + " UTC"; }

Block cell(const Layout& layout, const Style& style, const std::vector<Run>& runs, float col_width,
           const TableStyle& ts) {
    // A column of 240 with padding of 6 on both sides wraps its text at 228.
    return layout.wrap(style, runs, col_width - ts.pad_left - ts.pad_right);
}

void build_document(Layout& layout, const Case& c, const std::vector<Finding>& findings,
                    const std::string& analyst_name) {
    const std::string count = std::to_string(findings.size());
    layout.paragraph(DOC_TITLE, {{std::string(APP_NAME) + " \u2014 INTELLIGENCE REPORT"}});
    layout.paragraph(DOC_SUBTITLE, {{"Generated on " + utc_now_text() + " | Publisher: TALVEK"}});
    layout.spacer(10);
    layout.rule(1.5f, PdfColor::hex("#00ff66"));
    layout.spacer(15);

    TableStyle case_style;
    case_style.widths = {90, 180, 90, 170};
    case_style.cell_background = PdfColor::hex("#f6f8fa");
    // An ISO timestamp has 19 characters up to its seconds, so the cut drops a fraction and a
    // zone.
    const std::string created = replace_all(cp_left(c.created_at, 19), "T", " ");
    const std::string tags = c.tags.empty() ? "None" : join(c.tags, ", ");
    const std::array<std::array<std::string, 4>, 3> case_rows = {{
        {"Case Title:", c.title, "Investigator:", analyst_name},
        {"Case ID:", c.id, "Created Date:", created},
        {"Tags:", tags, "Total Findings:", count},
    }};
    std::vector<Row> rows;
    for (const auto& r : case_rows) {
        Row row;
        for (std::size_t k = 0; k < 4; ++k) {
            // Labels stand in the even columns, their values in the odd ones.
            const Style& style = k % 2 == 0 ? BOLD_LABEL : BODY;
            row.cells.push_back(cell(layout, style, {{r[k]}}, case_style.widths[k], case_style));
        }
        rows.push_back(std::move(row));
    }
    layout.table(case_style, std::nullopt, std::move(rows));

    layout.spacer(15);
    layout.paragraph(HEADING1, {{"1. Executive Summary & Methodology"}});
    layout.paragraph(
        BODY, {{"This dossier consolidates open-source intelligence and public exposure observations collected for Case '" +
                c.title +
                "'. The investigation queried authorized public DNS infrastructure, registration authority databases "
                "(RDAP/WHOIS), TLS certificates, Certificate Transparency logs, and public profile records. A total "
                "of "},
               {count, true},
               {" substantiated findings were cataloged with cryptographic or protocol provenance."}});

    layout.spacer(15);
    layout.paragraph(HEADING1, {{"2. Detailed Findings & Evidence Log"}});
    if (findings.empty()) {
        layout.paragraph(BODY, {{"No findings recorded for this case."}});
    } else {
        TableStyle ts;
        ts.widths = {120, 240, 110, 60};
        ts.header_background = PdfColor::hex("#161b22");
        Row header;
        const std::array<const char*, 4> titles = {"Category", "Title & Observation", "Provider / Source",
                                                   "Confidence"};
        for (std::size_t k = 0; k < 4; ++k) header.cells.push_back(cell(layout, TABLE_HEADER, {{titles[k]}}, ts.widths[k], ts));
        std::vector<Row> finding_rows;
        finding_rows.reserve(findings.size());
        for (const Finding& f : findings) {
            Row row;
            row.cells.push_back(cell(layout, TABLE_CELL, {{f.category, true}}, ts.widths[0], ts));
            // The summary starts on a new line below the bold title and is shortened to 200 so
            // that one finding cannot dominate the table.
            row.cells.push_back(cell(layout, TABLE_CELL,
                                     {{f.title, true}, {truncate_string(f.summary_value, 200), false, true}},
                                     ts.widths[1], ts));
            row.cells.push_back(cell(layout, TABLE_CELL, {{f.provider}}, ts.widths[2], ts));
            row.cells.push_back(cell(layout, TABLE_CELL, {{member_name(f.confidence)}}, ts.widths[3], ts));
            finding_rows.push_back(std::move(row));
        }
        layout.table(ts, header, std::move(finding_rows));
    }

    layout.spacer(20);
    layout.paragraph(HEADING1, {{"3. Intelligence Standards & Privacy Notice"}});
    layout.paragraph(
        DISCLAIMER,
        {{"LEGAL & PRIVACY REMINDER: All intelligence cataloged in this report was collected strictly from publicly "
          "accessible network infrastructure, registries, and open records. Coarse heuristics (such as IP geolocation "
          "and matching public handles) do not constitute proof of individual identity, physical location, or "
          "culpability. This report is intended solely for authorized security research, compliance auditing, and "
          "lawful investigations."}});
    // Has to come last: save() draws held pages only, and the page in progress is not held until
    // this call.
    layout.finish();
}

}  // namespace

// ------------------------------------------------------------ public parts

std::string to_win_ansi(std::string_view utf8) {
    // Each code point gives one byte, so the length of the input is enough to reserve.
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        i += decode_utf8_at(utf8, i, cp);
        out += win_ansi_byte(cp);
    }
    return out;
}

PdfColor PdfColor::hex(std::string_view rgb) {
    // Expects "#rrggbb" and reads two hex digits at positions 1, 3 and 5: "#00ff66" gives 0, 1 and
    // 102 / 255 = 0.4. Text that is not hexadecimal makes stoi throw.
    auto channel = [&](std::size_t at) {
        return static_cast<float>(std::stoi(std::string(rgb.substr(at, 2)), nullptr, 16)) / 255.0f;
    };
    return {channel(1), channel(3), channel(5)};
}

struct NumberedCanvas::Document {
    HPDF_Doc pdf = nullptr;
    // Fonts and widths are indexed by the numeric value of PdfFont.
    std::array<HPDF_Font, 3> fonts{};
    std::array<std::array<float, 256>, 3> widths{};  // per 1000 units of the font size
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
    HPDF_Page page = nullptr;  // the page being rendered
    std::size_t page_number = 0;

    // Called by the C library, through which no exception may pass, so the error is only recorded
    // and check() throws it later. The first one is kept, because later ones may be mere
    // consequences.
    static void on_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user) {
        auto* doc = static_cast<Document*>(user);
        if (doc->error == HPDF_OK) {
            doc->error = error_no;
            doc->detail = detail_no;
        }
    }

    void check(const char* step) const {
        if (error != HPDF_OK) {
            // "0x", up to eight hex digits and the terminator fit into 16 characters.
            char code[16];
            std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(error));
            throw std::runtime_error(std::string("PDF library error ") + code + " (detail " + std::to_string(detail) +
                                     ") while " + step);
        }
    }

    // Also runs when the NumberedCanvas constructor throws, as doc_ is complete by then.
    ~Document() {
        if (pdf) HPDF_Free(pdf);
    }
};

NumberedCanvas::NumberedCanvas() : doc_(std::make_unique<Document>()) {
    // The library keeps this address for its error callback, so the Document must not move; it
    // lives on the heap for that reason.
    doc_->pdf = HPDF_New(&Document::on_error, doc_.get());
    if (!doc_->pdf) throw std::runtime_error("cannot create a PDF document");
    HPDF_SetCompressionMode(doc_->pdf, HPDF_COMP_ALL);
    // Must be in the order of the PdfFont values, which select the entries later.
    const std::array<const char*, 3> names = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique"};
    for (std::size_t f = 0; f < names.size(); ++f) {
        doc_->fonts[f] = HPDF_GetFont(doc_->pdf, names[f], "WinAnsiEncoding");
        doc_->check("loading the fonts");
        // Byte 0 keeps a width of 0; win_ansi_byte() never produces it.
        for (unsigned c = 1; c < 256; ++c) {
            const auto byte = static_cast<HPDF_BYTE>(c);
            doc_->widths[f][c] = static_cast<float>(HPDF_Font_TextWidth(doc_->fonts[f], &byte, 1).width);
        }
    }
    doc_->check("measuring the fonts");
}

// Defined here, where Document is a complete type, as the unique_ptr needs that to delete it.
NumberedCanvas::~NumberedCanvas() = default;

// Takes WinAnsi bytes, not UTF-8. Ten characters of 500 units at size 8 measure 5000 * 8 / 1000 =
// 40 points.
float NumberedCanvas::text_width(PdfFont font, float size, std::string_view win_ansi) const {
    const auto& table = doc_->widths[static_cast<std::size_t>(font)];
    float units = 0;
    // Without the cast a byte from 0x80 up could be negative and index outside the table.
    for (char c : win_ansi) units += table[static_cast<unsigned char>(c)];
    return units * size / 1000.0f;
}

void NumberedCanvas::show_page() {
    held_.push_back(std::move(current_));
    current_ = PdfPage{};
}

namespace {

// Replays page drawing, changing fonts, colours and line styles only when
// they differ, and stroking runs of alike lines as one path.
class Painter {
public:
    Painter(HPDF_Page page, const std::array<HPDF_Font, 3>& fonts) : page_(page), fonts_(fonts) {}
    // Closes an open text block or path, so a painter has to be destroyed before another one works
    // on the same page.
    ~Painter() { end_path_or_text(); }

    void operator()(const PdfText& t) {
        if (!in_text_) {
            // PDF does not allow a text block inside an unfinished path, so the path is stroked
            // first.
            end_path_or_text();
            HPDF_Page_BeginText(page_);
            in_text_ = true;
        }
        // font_ starts out empty, so the first text sets the font in any case.
        if (t.font != font_ || t.size != size_) {
            HPDF_Page_SetFontAndSize(page_, fonts_[static_cast<std::size_t>(t.font)], t.size);
            font_ = t.font;
            size_ = t.size;
        }
        set_fill(t.color);
        HPDF_Page_TextOut(page_, t.x, t.y, t.text.c_str());
    }

    void operator()(const PdfRect& r) {
        end_path_or_text();
        set_fill(r.fill);
        HPDF_Page_Rectangle(page_, r.x, r.y, r.width, r.height);
        HPDF_Page_Fill(page_);
    }

    void operator()(const PdfLine& l) {
        // One stroke applies a single width and colour to the whole path, so a change of either
        // ends the path collected so far.
        if (in_path_ && (l.width != line_width_ || !same(l.color, stroke_))) end_path_or_text();
        if (!in_path_) {
            end_path_or_text();
            if (l.width != line_width_) {
                HPDF_Page_SetLineWidth(page_, l.width);
                line_width_ = l.width;
            }
            if (!stroke_set_ || !same(l.color, stroke_)) {
                HPDF_Page_SetRGBStroke(page_, l.color.r, l.color.g, l.color.b);
                stroke_ = l.color;
                stroke_set_ = true;
            }
            in_path_ = true;
        }
        HPDF_Page_MoveTo(page_, l.x1, l.y1);
        HPDF_Page_LineTo(page_, l.x2, l.y2);
    }

private:
    // Exact comparison is enough: alike colours come from the same hex text and so have identical
    // values.
    static bool same(const PdfColor& a, const PdfColor& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

    void set_fill(const PdfColor& c) {
        if (fill_set_ && same(c, fill_)) return;
        HPDF_Page_SetRGBFill(page_, c.r, c.g, c.b);
        fill_ = c;
        fill_set_ = true;
    }

    void end_path_or_text() {
        if (in_text_) HPDF_Page_EndText(page_);
        if (in_path_) HPDF_Page_Stroke(page_);
        in_text_ = in_path_ = false;
    }

    HPDF_Page page_;
    const std::array<HPDF_Font, 3>& fonts_;
    bool in_text_ = false, in_path_ = false;
    std::optional<PdfFont> font_;
    float size_ = 0;
    PdfColor fill_, stroke_;
    bool fill_set_ = false, stroke_set_ = false;
    float line_width_ = 1;  // the PDF default
};

}  // namespace

// Draws on the page that save() has just set in the document, and takes its number from there as
// well.
void NumberedCanvas::draw_page_number(std::size_t page_count) {
    const PdfColor rule = PdfColor::hex("#212b3d");
    const PdfColor text = PdfColor::hex("#8b949e");
    const std::string product = to_win_ansi(std::string(APP_NAME) + " v" + APP_VERSION +
                                            "  |  Official Investigation Dossier  |  " + WEBSITE_URL);
    const std::string number = "Page " + std::to_string(doc_->page_number) + " of " + std::to_string(page_count);
    Painter paint(doc_->page, doc_->fonts);
    paint(PdfLine{40, 36, 572, 36, 0.5f, rule});
    paint(PdfText{PdfFont::Helvetica, 8, text, 40, 24, product});
    // Right-aligned: the text starts its own width before 572, so a width of 40 starts it at 532.
    paint(PdfText{PdfFont::Helvetica, 8, text, 572 - text_width(PdfFont::Helvetica, 8, number), 24, number});
}

// Renders the held pages in order, then fetches the finished document from memory and writes it.
// The held pages are used up on the way, so a second call would not repeat them.
void NumberedCanvas::save(const std::string& output_path) {
    const std::size_t total = held_.size();
    for (std::size_t i = 0; i < total; ++i) {
        doc_->page = HPDF_AddPage(doc_->pdf);
        doc_->check("adding a page");
        HPDF_Page_SetWidth(doc_->page, PAGE_WIDTH);
        HPDF_Page_SetHeight(doc_->page, PAGE_HEIGHT);
        doc_->page_number = i + 1;
        {
            // The enclosing block ends this painter before draw_page_number() starts its own on
            // the same page.
            Painter paint(doc_->page, doc_->fonts);
            // Backgrounds go first, then lines, then texts, since later marks cover earlier ones.
            for (const PdfRect& r : held_[i].rects) paint(r);
            for (const PdfLine& l : held_[i].lines) paint(l);
            for (const PdfText& t : held_[i].texts) paint(t);
        }
        draw_page_number(total);
        doc_->check("drawing a page");
        held_[i] = PdfPage{};  // drawn; its memory is no longer needed
    }
    HPDF_SaveToStream(doc_->pdf);
    doc_->check("writing the document");
    std::string bytes(HPDF_GetStreamSize(doc_->pdf), '\0');
    // Passes the buffer size in and brings back the number of bytes read, to which the buffer is
    // then cut.
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    // Sets the stream back to its start so that the read covers the whole document.
    HPDF_ResetStream(doc_->pdf);
    const HPDF_STATUS read = HPDF_ReadFromStream(doc_->pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // Reaching the end of the stream is the expected outcome and not an error.
    if (read != HPDF_OK && read != HPDF_STREAM_EOF) doc_->check("reading the document");
    bytes.resize(size);
    held_.clear();
    // The bytes are binary, and a PDF refers to its objects by byte offset, so converting line
    // ends would break it.
    write_report_file(output_path, bytes, LineEnds::AsWritten);
}

bool generate_pdf_report(const std::string& output_path, const Case& case_record,
                         const std::vector<Finding>& findings, const std::string& analyst_name) {
    try {
        // Declared before the layout, which keeps a reference to it.
        NumberedCanvas canvas;
        Layout layout(canvas);
        build_document(layout, case_record, findings, analyst_name);
        canvas.save(output_path);
        logger.info("Generated PDF report: " + output_path);
        return true;
    } catch (const std::exception& e) {
        logger.error(std::string("Failed to generate PDF report: ") + e.what());
        return false;
    }
}

}  // namespace tz
