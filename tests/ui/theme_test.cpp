// The application style sheet: its variants as widgets really receive them.
#include "app/ui/theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "app/ui/theme/tokens.h"

namespace tz {
namespace {

// A window that carries the sheet, as the main window does.
class StyledHost : public ::testing::Test {
protected:
    // The sheet is set on the host, not on the application, so a widget gets it by being a
    // descendant of host_. Size 400 x 300 leaves room for the geometry and mouse positions the
    // tests use.
    void SetUp() override {
        host_.setStyleSheet(CYBER_DARK_STYLESHEET);
        host_.resize(400, 300);
    }

    // Builds a W as a child of host_, which owns it, and returns it styled but not shown. A test
    // that needs it on screen calls host_.show() after adding it, since a child created under an
    // already visible parent stays hidden.
    template <typename W>
    W* add(const char* variant = nullptr) {
        auto* widget = new W(&host_);
        // Set before polishing, because the sheet's rules are matched against the property at that
        // point. With a null variant the property stays unset and the widget gets the plain look
        // of its type.
        if (variant) widget->setProperty("class", variant);
        // Qt normally polishes a widget when it is first shown. Forcing it here lets tests read
        // font() and palette() from a widget that has never been visible.
        widget->ensurePolished();
        return widget;
    }

    // GoogleTest builds a new fixture for each test, so no widget or state carries over. Its
    // destruction deletes the children.
    QWidget host_;
};

// Parsing ignores the case of the hex digits, so "#00D68F" and "#00d68f" compare equal. The result
// is fully opaque.
QColor colour(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// Renders the widget into an image, even when it is hidden, and reads one pixel in the widget's
// own coordinates. The parent's background is not painted in, so a transparent widget yields alpha
// 0. Image and widget coordinates agree at a device pixel ratio of 1.
QColor pixel(QWidget* widget, int x, int y) { return widget->grab().toImage().pixelColor(x, y); }

TEST(StyleSheetText, FillsEveryTokenAndWritesNoFractionalPixelFontSize) {
    const QString& sheet = cyber_dark_stylesheet();
    // "$(" opens a placeholder, so finding one would mean a token was left unfilled.
    EXPECT_FALSE(sheet.contains(QLatin1String("$(")));
    // Matches sizes such as "font-size: 11.5px" or "font-size:.5px", but not whole pixels or
    // "8.625pt".
    static const QRegularExpression fractional_px(QStringLiteral(R"(font-size\s*:\s*\d*\.\d+\s*px)"));
    EXPECT_FALSE(fractional_px.match(sheet).hasMatch());
    // The point forms of 11.5px and 12.5px: 11.5 * 72 / 96 = 8.625 and 12.5 * 72 / 96 = 9.375.
    EXPECT_TRUE(sheet.contains(QLatin1String("font-size: 8.625pt")));
    EXPECT_TRUE(sheet.contains(QLatin1String("font-size: 9.375pt")));
}

// Whole sizes stay in pixels, while fractional ones become points at 96 dpi: 10.5 * 0.75 = 7.875.
TEST(StyleSheetText, FontSizeValues) {
    EXPECT_EQ(css_font_size(12), "12px");
    EXPECT_EQ(css_font_size(11.5), "8.625pt");
    EXPECT_EQ(css_font_size(10.5), "7.875pt");
}

// Every token against the value the design gives it.
TEST(Tokens, ValuesAndDerivedHeights) {
    // The name column is there for the failure message, so a mismatch tells which token differs. A
    // token added to the header needs its own row here to be checked.
    const struct {
        const char* name;
        const char* value;
        const char* expected;
    } colours[] = {
        {"SURFACE_BASE", tokens::SURFACE_BASE, "#060b08"},
        {"SURFACE_PANEL", tokens::SURFACE_PANEL, "#0a120e"},
        {"SURFACE_CARD", tokens::SURFACE_CARD, "#0e1a13"},
        {"SURFACE_CARD_HOVER", tokens::SURFACE_CARD_HOVER, "#14261c"},
        {"SURFACE_INPUT", tokens::SURFACE_INPUT, "#060a08"},
        {"SURFACE_OVERLAY", tokens::SURFACE_OVERLAY, "#112218"},
        {"SURFACE_TERMINAL", tokens::SURFACE_TERMINAL, "#040806"},
        {"BORDER_SUBTLE", tokens::BORDER_SUBTLE, "#11261a"},
        {"BORDER_DEFAULT", tokens::BORDER_DEFAULT, "#163322"},
        {"BORDER_HOVER", tokens::BORDER_HOVER, "#244f35"},
        {"BORDER_FOCUS", tokens::BORDER_FOCUS, "#00ff9d"},
        {"ACCENT_PRIMARY", tokens::ACCENT_PRIMARY, "#00ff9d"},
        {"ACCENT_HOVER", tokens::ACCENT_HOVER, "#10e08b"},
        {"ACCENT_ACTIVE", tokens::ACCENT_ACTIVE, "#00cc7a"},
        {"ACCENT_MUTED", tokens::ACCENT_MUTED, "#0c3b24"},
        {"ACCENT_SUBTLE", tokens::ACCENT_SUBTLE, "#051a10"},
        {"ACCENT_NEON", tokens::ACCENT_NEON, "#00ff9d"},
        {"COLOR_SUCCESS", tokens::COLOR_SUCCESS, "#00ff9d"},
        {"COLOR_SUCCESS_BG", tokens::COLOR_SUCCESS_BG, "#082114"},
        {"COLOR_WARNING", tokens::COLOR_WARNING, "#ffb700"},
        {"COLOR_WARNING_BG", tokens::COLOR_WARNING_BG, "#2e1e05"},
        {"COLOR_DANGER", tokens::COLOR_DANGER, "#ff3860"},
        {"COLOR_DANGER_BG", tokens::COLOR_DANGER_BG, "#2e0910"},
        {"COLOR_INFO", tokens::COLOR_INFO, "#00f0ff"},
        {"COLOR_INFO_BG", tokens::COLOR_INFO_BG, "#0d2642"},
        {"CYBER_GREEN", tokens::CYBER_GREEN, "#00ff9d"},
        {"CYBER_CYAN", tokens::CYBER_CYAN, "#00f0ff"},
        {"CYBER_AMBER", tokens::CYBER_AMBER, "#ffb700"},
        {"CYBER_RED", tokens::CYBER_RED, "#ff3860"},
        {"CYBER_PURPLE", tokens::CYBER_PURPLE, "#bc8cff"},
        {"TEXT_PRIMARY", tokens::TEXT_PRIMARY, "#f0f6fc"},
        {"TEXT_SECONDARY", tokens::TEXT_SECONDARY, "#8ba898"},
        {"TEXT_MUTED", tokens::TEXT_MUTED, "#5c7868"},
        {"TEXT_DIM", tokens::TEXT_DIM, "#3d5447"},
        {"TEXT_CODE", tokens::TEXT_CODE, "#00ff9d"},
    };
    // Compares characters, not pointers. EXPECT lets the loop go on after a mismatch, so one run
    // reports all differing tokens.
    for (const auto& c : colours) EXPECT_STREQ(c.value, c.expected) << c.name;
    // Font lists are compared as whole strings, so the order of the families, the quotes and the
    // spacing all count.
    EXPECT_STREQ(tokens::FONT_MONO,
                 "'Cascadia Code', 'Consolas', 'JetBrains Mono', 'Courier New', monospace");
    EXPECT_STREQ(tokens::FONT_UI, "'Segoe UI', 'Consolas', 'Cascadia Code', -apple-system, sans-serif");
    EXPECT_STREQ(tokens::FONT_MONO_SHORT, "'Cascadia Code', 'Consolas', monospace");
    const struct {
        const char* name;
        int value;
        int expected;
    } sizes[] = {
        {"HEIGHT_BUTTON", tokens::HEIGHT_BUTTON, 34},
        {"HEIGHT_BUTTON_LG", tokens::HEIGHT_BUTTON_LG, 40},
        {"HEIGHT_INPUT", tokens::HEIGHT_INPUT, 34},
        {"HEIGHT_CARD_MIN", tokens::HEIGHT_CARD_MIN, 104},
        {"HEIGHT_TABLE_ROW", tokens::HEIGHT_TABLE_ROW, 36},
        {"RADIUS_CONTROL", tokens::RADIUS_CONTROL, 6},
        {"RADIUS_CARD", tokens::RADIUS_CARD, 8},
        {"MARGIN_PAGE", tokens::MARGIN_PAGE, 28},
        {"PADDING_CARD", tokens::PADDING_CARD, 16},
    };
    for (const auto& c : sizes) EXPECT_EQ(c.value, c.expected) << c.name;
    // Line and text edits: 34 - 14; combo and spin boxes: 34 - 12.
    const QString& sheet = cyber_dark_stylesheet();
    // A plain text search that shows the derived heights reached the sheet.
    // InputsKeepTheirMinimumHeights measures what the widgets make of them.
    EXPECT_TRUE(sheet.contains(QLatin1String("min-height: 20px")));
    EXPECT_TRUE(sheet.contains(QLatin1String("min-height: 22px")));
}

// One label variant and the look it must end up with. A null variant stands for a label without a
// class.
struct LabelCase {
    const char* variant;
    const char* text_colour;
    int pixel_size;     // -1 when the size is given in points
    double point_size;  // checked when pixel_size is -1
    int weight;
};

TEST_F(StyledHost, LabelVariantsTakeTheirColourAndSize) {
    const LabelCase cases[] = {
        {nullptr, "#f0f6fc", 12, 0, QFont::Normal},
        {"pageTitle", "#ffffff", 16, 0, QFont::ExtraBold},
        {"pageSubtitle", "#8ba898", -1, 8.625, QFont::Normal},
        {"sectionTitle", "#00ff9d", 12, 0, QFont::Bold},
        {"muted", "#5c7868", 11, 0, QFont::Normal},
        {"codeSnippet", "#00ff9d", -1, 8.625, QFont::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "plain");
        auto* label = add<QLabel>(c.variant);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), colour(c.text_colour));
        EXPECT_EQ(label->font().pixelSize(), c.pixel_size);
        // A QFont holds its size in pixels or in points, and pixelSize() returns -1 for the
        // latter. The 0 in the pixel rows is therefore never compared.
        if (c.pixel_size == -1) {
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), c.point_size);
        }
        EXPECT_EQ(label->font().weight(), c.weight);
    }
}

TEST_F(StyledHost, FractionalSizesRenderAsTheirPixelEquivalent) {
    auto* plain = add<QLabel>();
    auto* subtitle = add<QLabel>("pageSubtitle");
    auto* nav = add<QPushButton>("navBtn");
    // Not the inherited 12px: 11.5px and 12.5px at 96 dpi.
    EXPECT_NE(subtitle->font(), plain->font());
    // Converts back with the fixed 96 dpi ratio, not the screen's own dpi: 8.625 * 96 / 72 = 11.5,
    // and 9.375 gives 12.5.
    EXPECT_DOUBLE_EQ(subtitle->font().pointSizeF() * 96.0 / 72.0, 11.5);
    EXPECT_DOUBLE_EQ(nav->font().pointSizeF() * 96.0 / 72.0, 12.5);
}

struct ButtonCase {
    const char* variant;
    const char* background;  // nullptr: transparent
    const char* text_colour;
    int weight;
};

TEST_F(StyledHost, ButtonVariantsTakeTheirColours) {
    const ButtonCase cases[] = {
        {nullptr, "#0e1a13", "#f0f6fc", QFont::DemiBold},
        {"primaryBtn", "#00ff9d", "#030c07", QFont::Bold},
        {"dangerBtn", nullptr, "#ff3860", QFont::DemiBold},
        {"subtleBtn", nullptr, "#8ba898", QFont::DemiBold},
        {"navBtn", nullptr, "#C1CDC5", QFont::DemiBold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "plain");
        auto* button = add<QPushButton>(c.variant);
        button->setText("Run");
        button->resize(120, 34);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), colour(c.text_colour));
        EXPECT_EQ(button->font().weight(), c.weight);
        // Despite the variable's name, this point is 10 px from the left edge at mid-height (34 /
        // 2 = 17): inside the border and away from the middle, where centred text would be hit.
        const QColor centre = pixel(button, 10, 17);
        if (c.background) {
            EXPECT_EQ(centre, colour(c.background));
        } else {
            // Zero alpha proves that the button painted no fill of its own here, whatever colour
            // lies behind it.
            EXPECT_EQ(centre.alpha(), 0);
        }
    }
}

// One button of the height test: its variant, how its height is set and the height it must have
// once laid out.
struct HeightCase {
    const char* variant;
    int fixed;     // 0: the default height; else make_compact, or setFixedHeight when not compact
    bool compact;
    int expected;
};

// A fixed height, the Part's row buttons included, wins over the sheet's
// default button height, which stays 40 px (28 px content, padding, borders);
// the compact variant keeps its other variant's colours and its whole text.
TEST_F(StyledHost, FixedButtonHeightsWinAndCompactButtonsKeepTheirText) {
    // The order matters: buttons is filled in step with this table, and the checks after the loop
    // use index 6, the 22 px dangerBtn row. Move that index if rows are inserted before it.
    const HeightCase cases[] = {
        {nullptr, 0, false, 40},         {"primaryBtn", 0, false, 40}, {"dangerBtn", 0, false, 40},
        {"primaryBtn", 36, false, 36},   {nullptr, 26, true, 26},      {nullptr, 24, true, 24},
        {"dangerBtn", 22, true, 22},
    };
    // The layout belongs to host_, so addWidget() makes each button a child of host_ and brings it
    // under the sheet.
    auto* column = new QVBoxLayout(&host_);
    std::vector<QPushButton*> buttons;
    for (const auto& c : cases) {
        auto* button = new QPushButton(QStringLiteral("Delete"));
        if (c.variant) button->setProperty("class", c.variant);
        if (c.compact) {
            // Here the button has not been polished yet and has no parent. The late button below
            // covers the opposite order.
            make_compact(button, c.fixed);
        } else if (c.fixed) {
            button->setFixedHeight(c.fixed);
        }
        column->addWidget(button);
        buttons.push_back(button);
    }
    // Made compact after the sheet has polished it.
    auto* late = new QPushButton(QStringLiteral("Delete"));
    late->setProperty("class", "dangerBtn");
    column->addWidget(late);
    // The buttons need about 270 px plus spacing, so at 600 the layout has no cause to squeeze
    // them and the measured heights are their own.
    host_.resize(200, 600);
    host_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    make_compact(late, 22);
    // Lets posted events, such as layout requests, run before the height is read.
    QApplication::processEvents();
    // The compact name is appended after a space, so the property still holds the first variant's
    // name.
    EXPECT_EQ(late->property("class").toString(), "dangerBtn compactBtn");
    EXPECT_EQ(late->height(), 22);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const HeightCase& c = cases[i];
        QPushButton* button = buttons[i];
        SCOPED_TRACE(std::string(c.variant ? c.variant : "plain") + " " + std::to_string(c.fixed));
        EXPECT_EQ(button->height(), c.expected);
        QStyleOptionButton option;
        option.initFrom(button);
        // Asks the button's own style, so the sheet's padding and borders are taken off. What
        // remains must hold one line of the font, or a low button would clip its label.
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_GE(contents.height(), button->fontMetrics().height()) << "the text is cut";
    }
    EXPECT_EQ(buttons[6]->palette().color(QPalette::ButtonText), colour("#ff3860"));
    // Row 11 is the middle of the 22 px button.
    EXPECT_EQ(pixel(buttons[6], 10, 11).alpha(), 0) << "still the transparent danger button";
}

// Counts the pixels in area that equal wanted exactly, so blended edge pixels do not count.
// QRect's bottom() and right() are the last row and column inside it, hence the <= in both loops.
// The area must lie within the image.
int count_colour(const QImage& image, const QRect& area, const QColor& wanted) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == wanted;
    }
    return n;
}

// On a card, as the settings page holds them: both step arrows of a spin box
// are drawn, and an empty check box has a border that stands out.
TEST_F(StyledHost, SpinBoxArrowsAndEmptyCheckBoxesShowOnACard) {
    auto* card = add<QFrame>("card");
    card->setGeometry(0, 0, 400, 120);
    // Parented to the card, not to host_, so rules for the card and its descendants apply as well.
    // Showing the host polishes it.
    auto* spin = new QDoubleSpinBox(card);
    spin->setGeometry(10, 10, 200, 34);
    auto* box = new QCheckBox(QStringLiteral("Verify TLS"), card);
    box->setGeometry(10, 60, 200, 24);
    host_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));

    const QImage image = spin->grab().toImage();
    const QColor arrow(QLatin1String("#8ba898"));  // TEXT_SECONDARY
    const int w = image.width();
    const int h = image.height();
    // Searches the rightmost 20 columns, upper half first. At 34 px high that is rows 0 to 16,
    // then 17 to 33; h - h / 2 keeps the last row when the height is odd. Counting pixels leaves
    // the arrows' exact shape and place free.
    EXPECT_GT(count_colour(image, QRect(w - 20, 0, 20, h / 2), arrow), 10) << "the up arrow";
    EXPECT_GT(count_colour(image, QRect(w - 20, h / 2, 20, h - h / 2), arrow), 10) << "the down arrow";

    const QImage unchecked = box->grab().toImage();
    // The first 24 columns are where the indicator is drawn. The wanted colour is the value of
    // TEXT_MUTED.
    EXPECT_GT(count_colour(unchecked, QRect(0, 0, 24, unchecked.height()), colour("#5c7868")), 20)
        << "the empty box's border";
}

// Compares a disabled primary button with a disabled plain one, whose colours are the values of
// SURFACE_INPUT and TEXT_DIM. The primary must not fall back to those.
TEST_F(StyledHost, DisabledPrimaryButtonHasItsOwnColours) {
    auto* primary = add<QPushButton>("primaryBtn");
    auto* plain = add<QPushButton>();
    for (auto* button : {primary, plain}) {
        button->setEnabled(false);
        button->resize(120, 34);
    }
    EXPECT_EQ(pixel(primary, 10, 17), colour("#092014"));
    EXPECT_EQ(primary->palette().color(QPalette::Disabled, QPalette::ButtonText), colour("#235436"));
    EXPECT_EQ(pixel(plain, 10, 17), colour("#060a08"));
    EXPECT_EQ(plain->palette().color(QPalette::Disabled, QPalette::ButtonText), colour("#3d5447"));
}

TEST_F(StyledHost, NavigationButtonStates) {
    auto* checked = add<QPushButton>("navBtn");
    checked->setCheckable(true);
    checked->setChecked(true);
    // Two class names in one property. This must look the same as a checked navBtn, which the
    // shared loop below verifies.
    auto* active = add<QPushButton>("navBtn active");
    auto* hovered = add<QPushButton>("navBtn");
    int y = 0;
    for (auto* button : {checked, active, hovered}) {
        button->setGeometry(0, y, 160, 34);
        // Rows start at 0, 40 and 80. With buttons 34 px high, that leaves 6 px gaps, so the
        // pointer is over one button at a time.
        y += 40;
    }
    host_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    QTest::mouseMove(&host_, QPoint(390, 290));  // off the buttons first, so the next move enters
    QTest::mouseMove(&host_, hovered->geometry().center());

    for (auto* button : {checked, active}) {
        // x = 1 falls in the marker strip at the left edge, x = 20 in the button's fill; both are
        // at mid-height.
        EXPECT_EQ(pixel(button, 1, 17), colour("#00D68F"));
        EXPECT_EQ(pixel(button, 20, 17), colour("#103125"));
    }
    EXPECT_EQ(active->font().weight(), QFont::Bold);
    EXPECT_EQ(active->palette().color(QPalette::ButtonText), colour("#FFFFFF"));
    EXPECT_EQ(pixel(hovered, 1, 17), colour("#83EAC1"));
    EXPECT_EQ(pixel(hovered, 20, 17), colour("#0C2117"));
}

TEST_F(StyledHost, InputsKeepTheirMinimumHeights) {
    auto* line = add<QLineEdit>();
    auto* combo = add<QComboBox>();
    auto* spin = add<QSpinBox>();
    // Content height plus padding and the 1px borders.
    EXPECT_GE(line->minimumSizeHint().height(), 20 + 2 * 6 + 2);
    EXPECT_GE(combo->minimumSizeHint().height(), 22 + 2 * 5 + 2);
    EXPECT_GE(spin->minimumSizeHint().height(), 22 + 2 * 4 + 2);
    EXPECT_DOUBLE_EQ(line->font().pointSizeF(), 8.625);
    EXPECT_EQ(line->palette().color(QPalette::Base), colour("#060a08"));
}

TEST_F(StyledHost, CardFramesAndTableHeader) {
    auto* card = add<QFrame>("card");
    auto* subtle = add<QFrame>("subtleCard");
    for (auto* frame : {card, subtle}) frame->resize(100, 60);
    EXPECT_EQ(pixel(card, 50, 30), colour("#0e1a13"));
    // Row 0 is the top border. It is read at mid-width, clear of any rounded corners, while (50,
    // 30) above lies in the fill.
    EXPECT_EQ(pixel(card, 50, 0), colour("#163322"));
    EXPECT_EQ(pixel(subtle, 50, 30), colour("#0a120e"));
    EXPECT_EQ(pixel(subtle, 50, 0), colour("#11261a"));

    // Lives on the stack and goes before the table, which host_ deletes later. setModel() takes no
    // ownership, and a Qt view lets go of a model that is destroyed.
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"Target", "Category"});
    auto* table = add<QTableView>();
    table->setModel(&model);
    table->resize(300, 200);
    host_.show();
    QHeaderView* header = table->horizontalHeader();
    const QImage image = header->grab().toImage();
    const int bottom = header->height() - 1;
    EXPECT_EQ(image.pixelColor(3, 3), colour("#060e0a"));
    // The last two rows carry the accent colour and the third from the bottom does not, which pins
    // the underline at exactly 2 px.
    EXPECT_EQ(image.pixelColor(3, bottom), colour("#00ff9d"));
    EXPECT_EQ(image.pixelColor(3, bottom - 1), colour("#00ff9d"));
    EXPECT_NE(image.pixelColor(3, bottom - 2), colour("#00ff9d"));
}

}  // namespace
}  // namespace tz
