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
// the colours and font family of the other variants and trims the padding
// and the text size.
// `make_compact(button, height)` does both:
//
//     auto* remove = new QPushButton(QStringLiteral("Delete"), row);
//     remove->setProperty("class", "dangerBtn");
//     make_compact(remove, 22);
#include <QString>

class QPushButton;

namespace tz {

// The one style sheet of the application, assembled from the design tokens
// once, on first use, which needs the GUI application (its mono stacks end in
// the platform's fixed-pitch family, below).
const QString& cyber_dark_stylesheet();

// The same text under the sheet's constant name; it converts to the QString:
//     window->setStyleSheet(CYBER_DARK_STYLESHEET);
inline constexpr struct CyberDarkStylesheet {
    operator const QString&() const { return cyber_dark_stylesheet(); }
} CYBER_DARK_STYLESHEET{};

// The mono font stacks of the tokens (FONT_MONO, FONT_MONO_SHORT) with the
// platform's fixed-pitch family appended. Qt on Linux does not take the
// generic "monospace" as a family, so without it both stacks fall back to a
// proportional font. Inline styles use these in place of the tokens; they need
// the GUI application.
const QString& font_mono();
const QString& font_mono_short();

// A "font-size" value for a style sheet. Qt style sheets take only whole
// pixel sizes (a fractional "11.5px" is silently dropped), so a fractional
// size is written as the same size in points at 96 dpi (px * 0.75 pt).
QString css_font_size(double px);

// Padding of a compact button, in pixels (vertical, horizontal); its text is
// 11px (rows of six buttons must fit a table at the window's default size).
inline constexpr int COMPACT_BUTTON_PADDING_Y = 2;
inline constexpr int COMPACT_BUTTON_PADDING_X = 7;

// Adds "compactBtn" to the button's `class` (keeping the words already there)
// and fixes its height to `height` pixels.
void make_compact(QPushButton* button, int height);

}  // namespace tz
