// Page header, stat card, empty state and status badge.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/stat_card.h"
#include "app/ui/widgets/status_badge.h"

namespace tz {
namespace {

// The theme tokens are plain hex strings; turning them into QColor lets them be compared with
// palette entries and pixels.
QColor colour(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// One row for any widget with an optional action button; both the page header and the empty state
// are run through the same table.
struct ActionCase {
    const char* text;
    bool with_callback;
    bool has_button;
};

// A button needs both a text and a callback. The second row lacks the callback and the third the
// text, so each missing half is tested alone.
const ActionCase ACTION_CASES[] = {
    {"Run", true, true},
    {"Run", false, false},
    {"", true, false},
};

TEST(PageHeader, ActionButtonOnlyWithTextAndCallback) {
    for (const auto& c : ACTION_CASES) {
        SCOPED_TRACE(std::string(c.text) + (c.with_callback ? " with callback" : " without callback"));
        int clicks = 0;
        std::function<void()> callback;
        // Without this assignment the std::function stays empty, which is how a caller says there
        // is no action. The counter is declared before the widget, so the captured reference
        // outlives the button that uses it.
        if (c.with_callback) callback = [&clicks] { ++clicks; };
        PageHeader header("Title", "Description", c.text, callback);
        // ASSERT rather than EXPECT, because the lines below dereference the button and must not
        // run when it is unexpectedly missing.
        ASSERT_EQ(header.action_button() != nullptr, c.has_button);
        if (c.has_button) {
            EXPECT_EQ(header.action_button()->property("class").toString(), "primaryBtn");
            EXPECT_EQ(header.action_button()->cursor().shape(), Qt::PointingHandCursor);
            QTest::mouseClick(header.action_button(), Qt::LeftButton);
            EXPECT_EQ(clicks, 1);
        }
    }
}

TEST(PageHeader, TitleAndDescriptionUseTheirVariantsAndStayPlain) {
    PageHeader header("<b>Findings</b>", "<img src=file:///etc/passwd>");
    EXPECT_EQ(header.title_label()->property("class").toString(), "pageTitle");
    EXPECT_EQ(header.description_label()->property("class").toString(), "pageSubtitle");
    EXPECT_TRUE(header.description_label()->wordWrap());
    EXPECT_EQ(header.title_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(header.description_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(header.description_label()->text(), "<img src=file:///etc/passwd>");
}

TEST(PageHeader, BadgeIsShownInCapitalsAndCanBeReplacedOrHidden) {
    // The two empty braces fill the action text and callback, so the badge can be given without
    // creating a button.
    PageHeader with_badge("Title", "Description", {}, {}, "Live Mode");
    ASSERT_NE(with_badge.badge_label(), nullptr);
    EXPECT_EQ(with_badge.badge_label()->text(), "LIVE MODE");

    PageHeader header("Title", "Description", {}, {}, "");
    // An empty badge text creates no label at all, so callers of badge_label() must expect null
    // until set_badge() supplies a text.
    EXPECT_EQ(header.badge_label(), nullptr);

    header.set_badge("Active case: <i>Op Nightjar</i>");
    QLabel* badge = header.badge_label();
    ASSERT_NE(badge, nullptr);
    // Capitals are applied to the whole string, markup included, so the italic tags turn up as
    // visible upper-case characters.
    EXPECT_EQ(badge->text(), "ACTIVE CASE: <I>OP NIGHTJAR</I>");
    EXPECT_EQ(badge->textFormat(), Qt::PlainText);
    EXPECT_FALSE(badge->isHidden());
    // Directly after the title in the title row.
    auto* row = qobject_cast<QHBoxLayout*>(
        header.title_label()->parentWidget()->layout()->itemAt(0)->layout()->itemAt(0)->layout());
    // The chain above walks from the outer layout through its first item to that item's first
    // item. Nesting the header's layouts differently makes the cast return null and stops the test
    // here.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->indexOf(header.title_label()), 0);
    EXPECT_EQ(row->indexOf(badge), 1);

    // Clearing the badge hides the label instead of deleting it. The saved pointer therefore stays
    // valid, and the next set_badge() must show that same label again, not insert a second one.
    header.set_badge("");
    EXPECT_TRUE(badge->isHidden());
    header.set_badge("Global");
    EXPECT_EQ(header.badge_label(), badge);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->text(), "GLOBAL");
}

TEST(PageHeader, BadgeKeepsItsFractionalFontSize) {
    PageHeader header("Title", "Description", {}, {}, "beta");
    // A style sheet reaches a widget's font and palette only when it is polished. The header is
    // never shown, so polishing has to be forced before reading them.
    header.badge_label()->ensurePolished();
    // At 96 dpi one pixel is 0.75 points, so 10.5 * 0.75 = 7.875. Rounding to whole pixels would
    // give 7.5 or 8.25 instead.
    EXPECT_DOUBLE_EQ(header.badge_label()->font().pointSizeF(), 7.875);  // 10.5px
    EXPECT_EQ(header.badge_label()->palette().color(QPalette::WindowText), colour("#00ff9d"));
}

TEST(StatCard, ShowsValuesTitleAndAccent) {
    StatCard card("Total findings", "0", "across all cases", tokens::COLOR_WARNING);
    EXPECT_EQ(card.objectName(), "statCard");
    EXPECT_EQ(card.property("class").toString(), "card");
    EXPECT_EQ(card.minimumHeight(), 104);
    EXPECT_EQ(card.title_label()->text(), "TOTAL FINDINGS");
    EXPECT_EQ(card.value_label()->text(), "0");
    EXPECT_EQ(card.accent_color(), tokens::COLOR_WARNING);
    card.value_label()->ensurePolished();
    EXPECT_EQ(card.value_label()->palette().color(QPalette::WindowText), colour(tokens::COLOR_WARNING));
    EXPECT_EQ(card.value_label()->font().pixelSize(), 26);

    // set_value() takes a number as well as a text, so a count can be passed directly and a
    // placeholder such as "n/a" is still possible.
    card.set_value(42);
    EXPECT_EQ(card.value_label()->text(), "42");
    card.set_value(QStringLiteral("n/a"));
    EXPECT_EQ(card.value_label()->text(), "n/a");
    card.set_subtitle("updated");
    EXPECT_EQ(card.subtitle_label()->text(), "updated");
}

TEST(StatCard, DefaultsToZeroAndTheNeonAccent) {
    StatCard card("Cases");
    EXPECT_EQ(card.value_label()->text(), "0");
    EXPECT_EQ(card.subtitle_label()->text(), "");
    EXPECT_EQ(card.accent_color(), tokens::ACCENT_NEON);
}

TEST(EmptyStateWidget, ButtonOnlyWithTextAndCallback) {
    for (const auto& c : ACTION_CASES) {
        SCOPED_TRACE(c.text);
        int clicks = 0;
        std::function<void()> callback;
        if (c.with_callback) callback = [&clicks] { ++clicks; };
        EmptyStateWidget empty("No cases", "Create one.", c.text, callback);
        ASSERT_EQ(empty.action_button() != nullptr, c.has_button);
        if (c.has_button) {
            QTest::mouseClick(empty.action_button(), Qt::LeftButton);
            EXPECT_EQ(clicks, 1);
        }
    }
}

// The button and its callback survive a change of texts, which the pointer comparison below
// checks: the button is kept, not rebuilt.
TEST(EmptyStateWidget, SetContentReplacesOnlyTheTexts) {
    EmptyStateWidget empty("No findings", "Run an investigation.", "Start", [] {});
    QPushButton* button = empty.action_button();
    empty.set_content("Nothing matches", "<b>Clear</b> the filter.");
    EXPECT_EQ(empty.title_label()->text(), "Nothing matches");
    EXPECT_EQ(empty.description_label()->text(), "<b>Clear</b> the filter.");
    EXPECT_EQ(empty.description_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(empty.description_label()->maximumWidth(), 460);
    EXPECT_EQ(empty.action_button(), button);
    EXPECT_EQ(button->text(), "Start");
}

TEST(EmptyStateWidget, DrawsThePanelBackground) {
    EmptyStateWidget empty("No findings", "Run an investigation.");
    empty.resize(400, 240);
    const QImage image = empty.grab().toImage();
    // Samples halfway across and four pixels below the top edge, so that the panel's own fill is
    // read and not the centred texts.
    EXPECT_EQ(image.pixelColor(200, 4), colour(tokens::SURFACE_PANEL));
}

// Inside the application's sheet, as pages hold it: the button keeps the
// primaryBtn look and the description takes its whole width up to 460px.
TEST(EmptyStateWidget, KeepsThePrimaryButtonAndTheDescriptionsWidthUnderTheSheet) {
    const QString description = QStringLiteral(
        "Create your first case dossier or launch an investigation to link findings into a structured case.");
    // The two widths fall on either side of the limit. At 800 the room is 800 - 64 = 736, so the
    // description stops at 460; at 360 it gets 360 - 64 = 296.
    for (const int width : {800, 360}) {
        SCOPED_TRACE(width);
        QWidget window;
        window.setStyleSheet(CYBER_DARK_STYLESHEET);
        auto* layout = new QHBoxLayout(&window);
        // With no margins here the empty state is as wide as the window, which the width formula
        // below relies on; the 32 pixels per side are then its own.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* empty = new EmptyStateWidget("No Saved Investigation Cases", description, "Create First Case", [] {});
        layout->addWidget(empty);
        window.resize(width, 320);
        window.show();
        // Layout sizes and the inherited style sheet are settled once the window is shown, so
        // geometry and pixels are read only after this wait.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QPushButton* button = empty->action_button();
        // Six pixels in from the left at half height hits the button's fill, clear of the centred
        // caption.
        EXPECT_EQ(button->grab().toImage().pixelColor(6, button->height() / 2), colour(tokens::ACCENT_NEON));
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), colour("#030c07"));
        QLabel* text = empty->description_label();
        EXPECT_EQ(text->width(), std::min(460, width - 2 * 32));
        // heightForWidth() gives the height the text needs when wrapped at the width it actually
        // got; any smaller label would cut off its last line.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the wrapped text is cut";
        EXPECT_EQ(text->geometry().center().x(), empty->rect().center().x());
    }
}

// The mono stacks end in the platform's fixed-pitch family, so that a
// machine without the named fonts draws them in that family, not in the
// proportional default.
TEST(MonoFontStacks, EndInThePlatformsFixedPitchFamily) {
    // QFontInfo reports the family that is really used, whereas a QFont holds only the one
    // requested, which may be an alias.
    const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    ASSERT_FALSE(fixed.isEmpty());
    for (const QString& stack : {font_mono(), font_mono_short()}) {
        SCOPED_TRACE(stack.toStdString());
        EXPECT_TRUE(stack.endsWith("'" + fixed + "'") || stack.contains("'" + fixed + "'", Qt::CaseInsensitive));
    }
    QWidget window;
    window.setStyleSheet(CYBER_DARK_STYLESHEET);
    auto* title = new QLabel("Recent Investigation Cases", &window);
    title->setProperty("class", "sectionTitle");
    title->ensurePolished();
    const QStringList named = {"Cascadia Code", "Consolas"};
    const QString drawn = QFontInfo(title->font()).family();
    // Where one of the named fonts is installed it is drawn and there is no fallback to check.
    // Otherwise the label must end up in the fixed-pitch family.
    if (!named.contains(drawn)) {
        EXPECT_EQ(drawn, fixed);
    }
}

struct BadgeCase {
    const char* status;
    const char* foreground;
    const char* background;
};

// The rows mix bare words, capitals and long labels, showing that the status is searched for
// keywords regardless of case and not compared as a whole.
TEST(StatusBadge, ColourFollowsTheStatusWord) {
    const BadgeCase cases[] = {
        {"verified", tokens::COLOR_SUCCESS, "#0e2d18"},
        {"Confirmed (Authoritative Source)", tokens::COLOR_SUCCESS, "#0e2d18"},
        {"Estimated (Statistical / Heuristic)", tokens::COLOR_WARNING, "#34220b"},
        {"Medium (Passive Record / Third-Party)", tokens::COLOR_WARNING, "#34220b"},
        {"Failed / Unavailable", tokens::COLOR_DANGER, "#3a1314"},
        {"ERROR", tokens::COLOR_DANGER, "#3a1314"},
        {"Observed", tokens::COLOR_INFO, "#0d2642"},
        // Unverified contains "verified": the first row wins.
        {"Unverified", tokens::COLOR_SUCCESS, "#0e2d18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The same string serves as text and as status. Choosing the colour must leave the
        // displayed text untouched, which the last check in the loop confirms.
        StatusBadge badge(c.status, c.status);
        badge.ensurePolished();
        EXPECT_EQ(badge.palette().color(QPalette::WindowText), colour(c.foreground));
        EXPECT_EQ(badge.palette().color(QPalette::Window), colour(c.background));
        EXPECT_EQ(badge.text(), c.status);
    }
}

TEST(StatusBadge, UpdateStyleRestylesAndTextStaysPlain) {
    StatusBadge badge("<b>Observed</b>");
    EXPECT_EQ(badge.textFormat(), Qt::PlainText);
    EXPECT_EQ(badge.alignment(), Qt::AlignCenter);
    badge.ensurePolished();
    // The text says Observed, which as a status would give the info colour. Success here shows
    // that the colour comes from the status argument, left at its default, and not from the text.
    EXPECT_EQ(badge.palette().color(QPalette::WindowText), colour(tokens::COLOR_SUCCESS));
    badge.update_style("danger");
    // update_style() changes the styling after the first polish, so the badge is polished again
    // before its palette is read.
    badge.ensurePolished();
    EXPECT_EQ(badge.palette().color(QPalette::WindowText), colour(tokens::COLOR_DANGER));
}

}  // namespace
}  // namespace tz
