#pragma once
// The application style sheet. The main window sets it on itself once; a
// widget picks a variant by setting its dynamic property "class" before it is
// first shown (card, subtleCard, pageTitle, pageSubtitle, sectionTitle, muted,
// codeSnippet, primaryBtn, dangerBtn, subtleBtn, navBtn).
#include <QString>

namespace tz {

// The one style sheet of the application, assembled from the design tokens.
extern const QString CYBER_DARK_STYLESHEET;

// A "font-size" value for a style sheet. Qt style sheets take only whole
// pixel sizes (a fractional "11.5px" is silently dropped), so a fractional
// size is written as the same size in points at 96 dpi (px * 0.75 pt).
QString css_font_size(double px);

}  // namespace tz
