// Plain-text display, escaping, link checks and the production message boxes.
#include "app/ui/widgets/ui_safety.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include "app/ui/widgets/notifier.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

// Read as rich text, this tag would become an image element and its characters would vanish from
// the display. The tests therefore use the same string as input and as expected output.
const QString HOSTILE = QStringLiteral("<img src=file:///etc/passwd>");

TEST(UiSafety, PlainLabelsShowMarkupAsItself) {
    QLabel* label = plain_label(HOSTILE);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), HOSTILE);
    // The label was made without a parent, so no widget owns it and the test has to delete it.
    delete label;

    QLabel guessing;
    // A fresh QLabel starts as Qt::AutoText, which guesses the format from the content. Getting
    // the same pointer back lets callers wrap a label inside a larger expression.
    EXPECT_EQ(make_plain(&guessing), &guessing);
    EXPECT_EQ(guessing.textFormat(), Qt::PlainText);
}

TEST(UiSafety, EscapedAndTooltipTextsRenderLiterally) {
    QTextDocument document;
    // The bold tag is real markup and must disappear in the rendering, while the escaped part,
    // with its ampersand and quotes, must come back character for character.
    document.setHtml("<b>Title:</b> " + escape_html(HOSTILE + " & \"x\""));
    EXPECT_EQ(document.toPlainText(), "Title: " + HOSTILE + " & \"x\"");

    const QString tip = plain_tooltip("Target: " + HOSTILE + "\nSource: x");
    EXPECT_TRUE(Qt::mightBeRichText(tip));  // QToolTip takes it as rich text ...
    document.setHtml(tip);
    // ... whose rendering is the original text, line break included.
    EXPECT_EQ(document.toPlainText().replace(QChar::LineSeparator, '\n'),
              "Target: " + HOSTILE + "\nSource: x");
    // Empty text must not gain any wrapping markup, because Qt shows no tooltip only when the
    // string itself is empty.
    EXPECT_EQ(plain_tooltip(""), "");
}

struct LinkCase {
    const char* url;
    bool web;
};

TEST(UiSafety, OnlyStrictHttpAndHttpsLinksWithAHostOpen) {
    const LinkCase cases[] = {
        {"https://example.com/path?q=1#frag", true},
        {"http://example.com", true},
        {"http://[2001:db8::1]:8080/", true},
        {"HTTPS://Example.com/", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http:///etc/passwd", false},
        {"https://", false},
        {"http://exa mple.com/", false},
        {"https://example.com/a b", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new opener for each row keeps the count at 0 or 1, so a rejected link cannot hide
        // behind an earlier accepted one.
        test::RecordingLinkOpener opener;
        EXPECT_EQ(is_web_link(c.url), c.web);
        EXPECT_EQ(open_web_link(c.url, opener), c.web);
        EXPECT_EQ(opener.opened.size(), c.web ? 1 : 0);
    }
    test::RecordingLinkOpener opener;
    open_web_link("https://example.com/a?b=c", opener);
    EXPECT_EQ(opener.opened.value(0).toString(), "https://example.com/a?b=c");
}

// The production notifier: a modal box that shows its text as plain text.
TEST(MessageBoxNotifier, ShowsPlainTextAndReturnsTheAnswer) {
    struct Seen {
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    };
    // Must be called before the notifier, whose modal box blocks the caller. The zero timer fires
    // inside the box's own event loop, copies what is on display into seen, and only then clicks,
    // since the click ends the box.
    auto answer_with = [](QMessageBox::StandardButton button, Seen& seen) {
        QTimer::singleShot(0, [button, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = {box->windowTitle(), box->text(), box->textFormat(), box->icon(),
                    box->standardButton(box->defaultButton())};
            box->button(button)->click();
        });
    };
    MessageBoxNotifier notifier;
    Seen seen;
    answer_with(QMessageBox::Ok, seen);
    notifier.critical(nullptr, "Export Failed", HOSTILE);
    EXPECT_EQ(seen.title, "Export Failed");
    EXPECT_EQ(seen.text, HOSTILE);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    answer_with(QMessageBox::Yes, seen);
    EXPECT_TRUE(notifier.question(nullptr, "Quit", "Stop the investigation?", false));
    // The last argument of question() picks the preselected button: false gives No here, true
    // gives Yes below. The returned answer follows the clicked button instead, as both calls click
    // the non-default one.
    EXPECT_EQ(seen.default_button, QMessageBox::No);
    EXPECT_EQ(seen.icon, QMessageBox::Question);

    answer_with(QMessageBox::No, seen);
    EXPECT_FALSE(notifier.question(nullptr, "Quit", "Stop?", true));
    EXPECT_EQ(seen.default_button, QMessageBox::Yes);
}

}  // namespace
}  // namespace tz
