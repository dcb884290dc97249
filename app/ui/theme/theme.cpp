/*
 * Assembles the application's style sheet text and the mono font stacks, and switches single
 * buttons to the compact variant. The first request for the sheet walks a template once and puts
 * token values, computed sizes and font sizes in place of its placeholders. The sheet takes its
 * short mono stack from the same function that inline styles use, so both name the same fonts.
 * Finished texts stay in function-local statics, and callers get references to them. make_compact
 * works apart from this: it changes the class words that the sheet's selectors match.
 */
#include "app/ui/theme/theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPushButton>
#include <QStyle>
#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

#include "app/ui/theme/tokens.h"

namespace tz {

// Returns the number together with its unit, so the caller must not add one. 12 gives "12px",
// while 11.5 gives 11.5 * 0.75 = 8.625 and so "8.625pt".
QString css_font_size(double px) {
    // Only a value equal to its own floor takes this branch, so the cast to int loses no fraction.
    if (std::floor(px) == px) return QString::number(static_cast<int>(px)) + QStringLiteral("px");
    // The 'g' format with ten significant digits writes no trailing zeros and keeps sizes such as
    // 9.375 (from 12.5) exact.
    return QString::number(px * 0.75, 'g', 10) + QStringLiteral("pt");
}

// The button must exist, as it is used without a null check. Calling this again with another
// height is fine: the class word is not added twice and the last height stays.
void make_compact(QPushButton* button, int height) {
    // The property is handled as a list of words, so "dangerBtn" becomes "dangerBtn compactBtn"
    // and both sets of rules match. An unset property reads as an empty text, and skipping empty
    // parts then leaves no blank word in front of the new one.
    QStringList words = button->property("class").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.contains(QLatin1String("compactBtn"))) words << QStringLiteral("compactBtn");
    button->setProperty("class", words.join(QLatin1Char(' ')));
    // A button that has not been polished yet needs no extra step, because its first polish
    // already sees the new class. One that has been polished would keep its old padding and text
    // size without the two calls below.
    if (button->testAttribute(Qt::WA_WState_Polished)) {
        // A style sheet reads `class` when it polishes the widget.
        button->style()->unpolish(button);
        // Polishing comes after unpolishing, so that the rules are matched afresh against the
        // class set above.
        button->style()->polish(button);
    }
    // Sets the minimum and the maximum height to the same value, so a layout can neither stretch
    // nor squeeze the button.
    button->setFixedHeight(height);
}

namespace {

// Content height of a push button: its preferred height is this plus the
// padding and borders, and a fixed height set by the widget overrides it.
constexpr int BUTTON_CONTENT_HEIGHT = 28;

// The sheet is written with placeholders: $(TOKEN) takes a token's value and
// $(px:N) a font size of N pixels.
constexpr const char* SHEET_TEMPLATE = R"css(
/* Base canvas */
QWidget {
    background-color: $(SURFACE_BASE);
    color: $(TEXT_PRIMARY);
    font-family: $(FONT_UI);
    font-size: $(px:12);
    selection-background-color: $(ACCENT_NEON);
    selection-color: #030c07;
}
QMainWindow {
    background-color: $(SURFACE_BASE);
}

/* Panels and cards */
QFrame#sidebar {
    background-color: $(SURFACE_PANEL);
    border-right: 1px solid $(BORDER_SUBTLE);
}
QFrame#headerBar {
    background-color: $(SURFACE_PANEL);
    border-bottom: 1px solid $(BORDER_SUBTLE);
}
QFrame.card {
    background-color: $(SURFACE_CARD);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: $(RADIUS_CARD)px;
}
QFrame.card:hover {
    border-color: $(BORDER_HOVER);
}
QFrame.subtleCard {
    background-color: $(SURFACE_PANEL);
    border: 1px solid $(BORDER_SUBTLE);
    border-radius: $(RADIUS_CARD)px;
}

/* Typography */
QLabel {
    background-color: transparent;
    color: $(TEXT_PRIMARY);
}
QLabel.pageTitle {
    font-size: $(px:16);
    font-weight: 800;
    color: #ffffff;
    letter-spacing: 0.2px;
}
QLabel.pageSubtitle {
    font-size: $(px:11.5);
    color: $(TEXT_SECONDARY);
}
QLabel.sectionTitle {
    font-family: $(FONT_MONO_SHORT);
    font-size: $(px:12);
    font-weight: 700;
    color: $(ACCENT_NEON);
    letter-spacing: 0.5px;
}
QLabel.muted {
    color: $(TEXT_MUTED);
    font-size: $(px:11);
}
QLabel.codeSnippet {
    font-family: $(FONT_MONO_SHORT);
    font-size: $(px:11.5);
    color: #00ff9d;
    background-color: #040a06;
    border: 1px solid $(BORDER_SUBTLE);
    border-radius: 4px;
    padding: 2px 6px;
}

/* Buttons */
QPushButton {
    background-color: $(SURFACE_CARD);
    color: $(TEXT_PRIMARY);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: $(RADIUS_CONTROL)px;
    padding: 5px 12px;
    height: $(BUTTON_CONTENT_HEIGHT)px;
    font-weight: 600;
    font-size: $(px:11.5);
}
QPushButton:hover {
    background-color: $(SURFACE_CARD_HOVER);
    border-color: $(BORDER_HOVER);
    color: #ffffff;
}
QPushButton:pressed {
    background-color: #0a1810;
    border-color: $(ACCENT_NEON);
}
QPushButton:disabled {
    background-color: $(SURFACE_INPUT);
    color: $(TEXT_DIM);
    border-color: $(BORDER_SUBTLE);
}
QPushButton.primaryBtn {
    background-color: $(ACCENT_NEON);
    color: #030c07;
    border: 1px solid $(ACCENT_HOVER);
    font-family: $(FONT_MONO_SHORT);
    font-weight: 700;
    font-size: $(px:12);
}
QPushButton.primaryBtn:hover {
    background-color: $(ACCENT_HOVER);
    border-color: $(ACCENT_HOVER);
    color: #000000;
}
QPushButton.primaryBtn:pressed {
    background-color: $(ACCENT_ACTIVE);
    color: #000000;
}
QPushButton.primaryBtn:disabled {
    background-color: #092014;
    color: #235436;
    border-color: #092014;
}
QPushButton.dangerBtn {
    background-color: transparent;
    color: $(COLOR_DANGER);
    border: 1px solid $(COLOR_DANGER);
}
QPushButton.dangerBtn:hover {
    background-color: $(COLOR_DANGER);
    color: #ffffff;
}
QPushButton.dangerBtn:pressed {
    background-color: #b92520;
}
QPushButton.subtleBtn {
    background-color: transparent;
    color: $(TEXT_SECONDARY);
    border: 1px solid $(BORDER_SUBTLE);
}
QPushButton.subtleBtn:hover {
    background-color: $(SURFACE_CARD);
    color: $(TEXT_PRIMARY);
    border-color: $(BORDER_DEFAULT);
}
QPushButton.compactBtn {
    padding: $(COMPACT_PADDING_Y)px $(COMPACT_PADDING_X)px;
    font-size: $(px:11);
}
QPushButton.navBtn, QPushButton[class="navBtn"] {
    background-color: transparent;
    border: none;
    border-left: 3px solid transparent;
    border-radius: $(RADIUS_CONTROL)px;
    text-align: left;
    padding: 7px 12px;
    color: #C1CDC5;
    font-family: $(FONT_UI);
    font-size: $(px:12.5);
    font-weight: 600;
}
QPushButton.navBtn:hover, QPushButton[class="navBtn"]:hover {
    background-color: #0C2117;
    color: #83EAC1;
    border-left: 3px solid #83EAC1;
}
QPushButton.navBtn:checked, QPushButton.navBtn.active {
    background-color: #103125;
    color: #FFFFFF;
    border-left: 3px solid #00D68F;
    font-weight: 700;
}

/* Inputs and forms */
QLineEdit, QTextEdit, QPlainTextEdit {
    background-color: $(SURFACE_INPUT);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: $(RADIUS_CONTROL)px;
    padding: 6px 10px;
    color: $(TEXT_PRIMARY);
    font-size: $(px:11.5);
    min-height: $(INPUT_MIN_HEIGHT)px;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus {
    border: 1px solid $(BORDER_FOCUS);
    background-color: #040806;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled {
    background-color: #080b12;
    color: $(TEXT_DIM);
    border-color: $(BORDER_SUBTLE);
}
QComboBox {
    background-color: $(SURFACE_INPUT);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: $(RADIUS_CONTROL)px;
    padding: 5px 10px;
    color: $(TEXT_PRIMARY);
    min-height: $(COMBO_MIN_HEIGHT)px;
}
QComboBox:hover {
    border-color: $(BORDER_HOVER);
}
QComboBox:focus {
    border-color: $(BORDER_FOCUS);
}
QComboBox::drop-down {
    border: none;
    width: 24px;
}
QComboBox QAbstractItemView {
    background-color: $(SURFACE_OVERLAY);
    border: 1px solid $(BORDER_DEFAULT);
    selection-background-color: $(SURFACE_CARD_HOVER);
    selection-color: $(ACCENT_NEON);
    padding: 4px;
}
QSpinBox, QDoubleSpinBox {
    background-color: $(SURFACE_INPUT);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: $(RADIUS_CONTROL)px;
    padding: 4px 8px;
    color: $(TEXT_PRIMARY);
    min-height: $(COMBO_MIN_HEIGHT)px;
}
QSpinBox:focus, QDoubleSpinBox:focus {
    border-color: $(BORDER_FOCUS);
}
/* The step buttons inside the box's border, with arrows that show on the
   dark input background. */
QSpinBox::up-button, QDoubleSpinBox::up-button,
QSpinBox::down-button, QDoubleSpinBox::down-button {
    subcontrol-origin: padding;
    width: 18px;
    background-color: $(SURFACE_CARD);
    border: none;
    border-left: 1px solid $(BORDER_DEFAULT);
}
QSpinBox::up-button, QDoubleSpinBox::up-button {
    subcontrol-position: top right;
    border-top-right-radius: $(RADIUS_INNER)px;
}
QSpinBox::down-button, QDoubleSpinBox::down-button {
    subcontrol-position: bottom right;
    border-top: 1px solid $(BORDER_DEFAULT);
    border-bottom-right-radius: $(RADIUS_INNER)px;
}
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover,
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover {
    background-color: $(SURFACE_CARD_HOVER);
}
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow {
    image: url(:/app/ui/theme/images/spin_up.xpm);
    width: 9px;
    height: 5px;
}
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow {
    image: url(:/app/ui/theme/images/spin_down.xpm);
    width: 9px;
    height: 5px;
}
QCheckBox {
    color: $(TEXT_PRIMARY);
    spacing: 8px;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border-radius: 4px;
    border: 1px solid $(CHECK_BORDER);
    background-color: $(SURFACE_INPUT);
}
QCheckBox::indicator:hover {
    border-color: $(ACCENT_NEON);
}
QCheckBox::indicator:checked {
    background-color: $(ACCENT_NEON);
    border-color: $(ACCENT_NEON);
    image: none;
}

/* Tables and item views */
QTableWidget, QTableView {
    background-color: $(SURFACE_PANEL);
    alternate-background-color: $(SURFACE_BASE);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: $(RADIUS_CARD)px;
    gridline-color: $(BORDER_SUBTLE);
    color: $(TEXT_PRIMARY);
    outline: none;
}
QTableWidget::item, QTableView::item {
    padding: 6px 10px;
    border-bottom: 1px solid $(BORDER_SUBTLE);
}
QTableWidget::item:hover, QTableView::item:hover {
    background-color: #0e2016;
}
QTableWidget::item:selected, QTableView::item:selected {
    background-color: #0b2416;
    color: $(ACCENT_NEON);
}
QHeaderView::section {
    background-color: #060e0a;
    color: #00ff9d;
    padding: 8px 10px;
    border: none;
    border-bottom: 2px solid #00ff9d;
    font-weight: 700;
    font-size: $(px:11);
    font-family: $(FONT_MONO_SHORT);
    letter-spacing: 0.6px;
    text-transform: uppercase;
}
QHeaderView::section:hover {
    background-color: #0d2216;
    color: #ffffff;
}

/* Scroll bars */
QScrollBar:vertical {
    background-color: #05080f;
    width: 8px;
    margin: 0px;
    border: none;
}
QScrollBar:horizontal {
    background-color: #05080f;
    height: 8px;
    margin: 0px;
    border: none;
}
QScrollBar::handle:vertical {
    background-color: #1e293b;
    min-height: 24px;
    border-radius: 4px;
}
QScrollBar::handle:horizontal {
    background-color: #1e293b;
    min-width: 24px;
    border-radius: 4px;
}
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {
    background-color: #00f0ff;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical,
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {
    width: 0px;
    height: 0px;
}

/* Progress bars */
QProgressBar {
    background-color: $(SURFACE_INPUT);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: 4px;
    text-align: center;
    color: $(TEXT_PRIMARY);
    font-size: $(px:11);
    font-weight: 600;
}
QProgressBar::chunk {
    background-color: $(ACCENT_NEON);
    border-radius: 3px;
}

/* Tab widgets */
QTabWidget::pane {
    border: 1px solid $(BORDER_DEFAULT);
    background-color: $(SURFACE_CARD);
    border-radius: $(RADIUS_CARD)px;
}
QTabBar::tab {
    background-color: $(SURFACE_PANEL);
    color: $(TEXT_SECONDARY);
    padding: 8px 16px;
    border: 1px solid $(BORDER_SUBTLE);
    border-bottom: none;
    border-top-left-radius: $(RADIUS_CONTROL)px;
    border-top-right-radius: $(RADIUS_CONTROL)px;
    margin-right: 4px;
    font-weight: 500;
}
QTabBar::tab:hover {
    background-color: $(SURFACE_CARD);
    color: $(TEXT_PRIMARY);
}
QTabBar::tab:selected {
    background-color: $(SURFACE_CARD);
    color: $(ACCENT_NEON);
    border-color: $(BORDER_DEFAULT);
    border-top: 2px solid $(ACCENT_NEON);
    font-weight: 600;
}

/* Dialogs and tooltips */
QDialog {
    background-color: $(SURFACE_BASE);
}
QToolTip {
    background-color: #172030;
    color: $(TEXT_PRIMARY);
    border: 1px solid $(BORDER_DEFAULT);
    border-radius: 4px;
    padding: 5px 8px;
    font-size: $(px:11);
}

/* Splitters */
QSplitter::handle {
    background-color: $(BORDER_SUBTLE);
}
QSplitter::handle:hover {
    background-color: $(ACCENT_NEON);
}
)css";

// `stack` followed by the family that the platform's fixed-pitch font
// resolves to, unless the stack already names it.
QString with_fixed_family(const char* stack) {
    // QFontInfo reports the family that is really used, whereas the QFont itself may carry only a
    // requested name or an alias.
    const QString family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    const QString text = QString::fromUtf8(stack);
    // The stack is returned unchanged in three cases. An empty family has nothing to add, and one
    // with an apostrophe would end the quoted name early and break the declaration. The third is a
    // family already listed: the search includes the quotes, so "Courier" is not taken for
    // 'Courier New', and it ignores case, so "consolas" does match 'Consolas'.
    if (family.isEmpty() || family.contains(QLatin1Char('\'')) ||
        text.contains(QLatin1Char('\'') + family + QLatin1Char('\''), Qt::CaseInsensitive))
        return text;
    // The family goes last, so the fonts named by the tokens keep their priority. With a family of
    // "DejaVu Sans Mono" the short stack becomes 'Cascadia Code', 'Consolas', monospace, 'DejaVu
    // Sans Mono'.
    return text + QStringLiteral(", '") + family + QLatin1Char('\'');
}

// Copies the template piece by piece into a new text and swaps each placeholder on the way.
// Inserted values are not scanned again, so a token's value cannot itself contain a placeholder.
// For example, "border-radius: $(RADIUS_CARD)px;" comes out as "border-radius: 8px;".
QString build_stylesheet() {
    using namespace tokens;
    // Each name used as $(NAME) in the template needs an entry here. Numbers are stored without a
    // unit, since the template writes "px" after them. The two minimum heights are for the content
    // alone: a line edit has 6 + 6 px of padding and 1 + 1 px of border, so 34 - 14 = 20 px of
    // content makes 34 px in all. A combo box has 5 + 5 px of padding, hence 34 - 12 = 22.
    // Changing the padding or borders in the template means changing these subtractions too.
    const QHash<QString, QString> values = {
        {"SURFACE_BASE", SURFACE_BASE},
        {"SURFACE_PANEL", SURFACE_PANEL},
        {"SURFACE_CARD", SURFACE_CARD},
        {"SURFACE_CARD_HOVER", SURFACE_CARD_HOVER},
        {"SURFACE_INPUT", SURFACE_INPUT},
        {"SURFACE_OVERLAY", SURFACE_OVERLAY},
        {"BORDER_SUBTLE", BORDER_SUBTLE},
        {"BORDER_DEFAULT", BORDER_DEFAULT},
        {"BORDER_HOVER", BORDER_HOVER},
        {"BORDER_FOCUS", BORDER_FOCUS},
        {"ACCENT_HOVER", ACCENT_HOVER},
        {"ACCENT_ACTIVE", ACCENT_ACTIVE},
        {"ACCENT_NEON", ACCENT_NEON},
        {"COLOR_DANGER", COLOR_DANGER},
        {"TEXT_PRIMARY", TEXT_PRIMARY},
        {"TEXT_SECONDARY", TEXT_SECONDARY},
        {"TEXT_MUTED", TEXT_MUTED},
        {"TEXT_DIM", TEXT_DIM},
        {"FONT_UI", FONT_UI},
        {"FONT_MONO_SHORT", font_mono_short()},
        {"RADIUS_CONTROL", QString::number(RADIUS_CONTROL)},
        {"RADIUS_CARD", QString::number(RADIUS_CARD)},
        // Inside a 1px border the corners round one pixel less.
        {"RADIUS_INNER", QString::number(RADIUS_CONTROL - 1)},
        // The default border is nearly invisible around an empty box on a
        // card; an unchecked box takes the muted text colour instead.
        {"CHECK_BORDER", TEXT_MUTED},
        {"INPUT_MIN_HEIGHT", QString::number(HEIGHT_INPUT - 14)},
        {"COMBO_MIN_HEIGHT", QString::number(HEIGHT_INPUT - 12)},
        {"BUTTON_CONTENT_HEIGHT", QString::number(BUTTON_CONTENT_HEIGHT)},
        {"COMPACT_PADDING_Y", QString::number(COMPACT_BUTTON_PADDING_Y)},
        {"COMPACT_PADDING_X", QString::number(COMPACT_BUTTON_PADDING_X)},
    };
    // The single capture group holds what stands between the parentheses, either a token name or
    // "px:" with a number. Names may use only capital letters and underscores: one with a digit or
    // a small letter would not match and would stay in the sheet as plain text, without the
    // exception below. The pattern is static, so it is compiled once.
    static const QRegularExpression placeholder(QStringLiteral(R"(\$\(([A-Z_]+|px:[0-9.]+)\))"));
    const QString source = QString::fromUtf8(SHEET_TEMPLATE);
    QString sheet;
    // Leaves a quarter more room than the template needs, to avoid repeated reallocation while
    // appending. It sets capacity only, so a longer result still fits.
    sheet.reserve(source.size() + source.size() / 4);
    // Position in the template up to which the text has been copied. Each pass through the loop
    // moves it forward, so no stretch is copied twice or left out.
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        const QString key = match.captured(1);
        // Copies the plain text between the previous placeholder and this one. The view avoids a
        // temporary string, and the piece is empty when two placeholders touch.
        sheet += QStringView(source).mid(last, match.capturedStart() - last);
        // Font sizes are computed from the key and have no entry in the table, so they must be
        // handled before the lookup.
        if (key.startsWith(QLatin1String("px:"))) {
            // Skips the three characters of "px:", so "px:11.5" is converted from 11.5 to
            // "8.625pt". The result brings its own unit, which is why the template writes none
            // after a $(px:N).
            sheet += css_font_size(key.mid(3).toDouble());
        } else {
            const auto found = values.constFind(key);
            // A name missing from the table stops the build with an exception that gives the name.
            // Otherwise a mistyped token would leave a broken declaration in the sheet, which is
            // much harder to notice.
            if (found == values.constEnd())
                throw std::logic_error("unknown style token " + key.toStdString());
            sheet += *found;
        }
        // The end position is just past the closing parenthesis, so the next copy begins with the
        // text behind the placeholder.
        last = match.capturedEnd();
    }
    // Adds what follows the last placeholder. Without this step the sheet would lose its end, and
    // a template with no placeholders would give an empty text.
    sheet += QStringView(source).mid(last);
    return sheet;
}

}  // namespace

// The static is initialised on the first call, and later calls return the same string. If the
// build throws, the static counts as not initialised and the next call tries again. The reference
// stays valid until the statics are destroyed at program exit.
const QString& cyber_dark_stylesheet() {
    static const QString sheet = build_stylesheet();
    return sheet;
}

// The platform's family is looked up once and kept, so a later change of the system's fixed-pitch
// font does not reach this text.
const QString& font_mono() {
    static const QString stack = with_fixed_family(tokens::FONT_MONO);
    return stack;
}

// Also called while the sheet is being built, so this static may be initialised inside the
// initialisation of the sheet's own. That works as long as this function does not ask for the
// sheet in turn.
const QString& font_mono_short() {
    static const QString stack = with_fixed_family(tokens::FONT_MONO_SHORT);
    return stack;
}

}  // namespace tz
