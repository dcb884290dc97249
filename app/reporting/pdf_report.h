#pragma once
// PDF dossier on US Letter pages with the base fonts Helvetica,
// Helvetica-Bold and Helvetica-Oblique (not embedded, WinAnsiEncoding).
//
// The document is laid out by our own pass (text measured with the fonts'
// metrics, paragraphs and table cells wrapped here), which hands each page's
// drawing to NumberedCanvas; the canvas holds the pages until the total is
// known, then renders each with its "Page n of N" footer. Data is printed as
// itself: nothing in it is read as markup.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/case.h"
#include "app/models/finding.h"

namespace tz {

// Writes the dossier of `case_record` and its findings (in the order given).
// The parent folder is not created. Returns false, after logging, when
// anything fails.
bool generate_pdf_report(const std::string& output_path, const Case& case_record,
                         const std::vector<Finding>& findings,
                         const std::string& analyst_name = "Authorized Analyst");

// UTF-8 text in the fonts' WinAnsiEncoding: a character the encoding cannot
// hold, and a control character, becomes "?".
std::string to_win_ansi(std::string_view utf8);

enum class PdfFont { Helvetica, HelveticaBold, HelveticaOblique };

struct PdfColor {
    float r = 0, g = 0, b = 0;
    // "#rrggbb".
    static PdfColor hex(std::string_view rgb);
};

// Drawing of one page, in points from the bottom-left corner.
struct PdfText {
    PdfFont font = PdfFont::Helvetica;
    float size = 0;
    PdfColor color;
    float x = 0, y = 0;  // start of the baseline
    std::string text;    // WinAnsiEncoding bytes
};
struct PdfRect {
    float x = 0, y = 0, width = 0, height = 0;
    PdfColor fill;
};
struct PdfLine {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float width = 0;
    PdfColor color;
};
// Painted in this order: fills, then lines, then texts.
struct PdfPage {
    std::vector<PdfRect> rects;
    std::vector<PdfLine> lines;
    std::vector<PdfText> texts;
    bool empty() const { return rects.empty() && lines.empty() && texts.empty(); }
};

// The page canvas of one document build: a finished page is held, not
// emitted, so that save() can number every page with the final total.
class NumberedCanvas {
public:
    // Creates the document and its fonts; throws std::runtime_error.
    NumberedCanvas();
    ~NumberedCanvas();
    NumberedCanvas(const NumberedCanvas&) = delete;
    NumberedCanvas& operator=(const NumberedCanvas&) = delete;

    // Width in points of WinAnsi text.
    float text_width(PdfFont font, float size, std::string_view win_ansi) const;

    // The drawing of the page being laid out.
    PdfPage& page() { return current_; }
    // Ends the current page: holds it and starts a fresh one.
    void show_page();
    std::size_t held_pages() const { return held_.size(); }

    // Renders every held page with its footer and writes the file (the folder
    // is not created). Throws std::runtime_error or
    // std::filesystem::filesystem_error.
    void save(const std::string& output_path);

private:
    struct Document;
    // Draws the footer of the page being rendered: rule, product line and
    // "Page n of {page_count}".
    void draw_page_number(std::size_t page_count);

    std::unique_ptr<Document> doc_;
    PdfPage current_;
    std::vector<PdfPage> held_;
};

}  // namespace tz
