/*
 * Makes Qt show outside text literally in labels and tool tips, and filters links before they
 * leave the program. open_web_link asks is_web_link first and only then calls the given
 * LinkOpener; system_link_opener supplies the shared one that goes to the desktop.
 */
#include "app/ui/widgets/ui_safety.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace tz {

QLabel* make_plain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The format comes before the text, so the label does not get to guess at rich text.
    make_plain(label);
    label->setText(text);
    return label;
}

QString escape_html(const QString& text) { return text.toHtmlEscaped(); }

QString plain_tooltip(const QString& text) {
    // Converting an empty text would still give paragraph tags, and so an empty tip instead of
    // none.
    if (text.isEmpty()) return {};
    // The result is itself rich text with the special characters escaped: "<b>" is carried as
    // "&lt;b&gt;" and drawn as "<b>".
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

bool PlainTooltipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    const QRect rect = index.isValid() ? view->visualRect(index) : QRect();
    // An empty text makes showText hide a tip still on screen; the event is then left unaccepted
    // and false returned.
    QToolTip::showText(event->globalPos(), plain_tooltip(text), view->viewport(), rect);
    event->setAccepted(!text.isEmpty());
    return event->isAccepted();
}

bool is_web_link(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    // QUrl gives the scheme in lower case, so "HTTPS" passes as well.
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return !parsed.host().isEmpty();
}

namespace {

class DesktopLinkOpener final : public LinkOpener {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

}  // namespace

LinkOpener& system_link_opener() {
    static DesktopLinkOpener opener;
    return opener;
}

bool open_web_link(const QString& url, LinkOpener& opener) {
    if (!is_web_link(url)) return false;
    opener.open(QUrl(url, QUrl::StrictMode));
    return true;
}

}  // namespace tz
