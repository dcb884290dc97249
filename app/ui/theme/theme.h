#pragma once
// The application style sheet. The main window sets it on itself once; a
// widget picks a variant by setting its dynamic property "class" before it is
// first shown (card, subtleCard, pageTitle, pageSubtitle, sectionTitle, muted,
// codeSnippet, primaryBtn, dangerBtn, subtleBtn, navBtn, compactBtn).
//
// Button heights. A push button is 40 px high by default (28 px of content,
// 5 px of padding above and below, 1 px borders). The sheet gives that as the
// button's preferred height, not as a minimum, so a height that a widget sets
// itself (setFixedHeight) always wins. A button fixed lower than about 32 px
// (the row buttons of tables, tight tool rows) would have its text cut by the
// default padding, so it also takes the word "compactBtn" in its `class`,
// besides any other variant ("dangerBtn compactBtn"): the compact variant keeps
// every colour and font of the other variants and only trims the padding.
// `make_compact(button, height)` does both:
//
//     auto* remove = new QPushButton(QStringLiteral("Delete"), row);
//     remove->setProperty("class", "dangerBtn");
//     make_compact(remove, 22);
#include <QString>

class QPushButton;

namespace tz {

// The one style sheet of the application, assembled from the design tokens.
extern const QString CYBER_DARK_STYLESHEET;

// A "font-size" value for a style sheet. Qt style sheets take only whole
// pixel sizes (a fractional "11.5px" is silently dropped), so a fractional
// size is written as the same size in points at 96 dpi (px * 0.75 pt).
QString css_font_size(double px);

// Padding of a compact button, in pixels (vertical, horizontal).
inline constexpr int COMPACT_BUTTON_PADDING_Y = 2;
inline constexpr int COMPACT_BUTTON_PADDING_X = 8;

// Adds "compactBtn" to the button's `class` (keeping the words already there)
// and fixes its height to `height` pixels.
void make_compact(QPushButton* button, int height);

}  // namespace tz
