#pragma once
// Safe display of collected data, analyst input and servers' texts, and the
// one way a link reaches the system browser.
//  - Labels: Qt guesses rich text by default, so a title such as
//    "<img src=file:...>" would be rendered; plain labels show it as itself.
//  - Rich text (where a widget chooses it): escape every outside value.
//  - Tool tips: QToolTip also guesses rich text; plain_tooltip() gives a text
//    that it shows literally.
//  - Links: only text that parses strictly as an http or https URL with a host
//    is handed to the browser.
#include <QString>
#include <QStyledItemDelegate>
#include <QUrl>

class QLabel;
class QWidget;

namespace tz {

// Switches the label to plain text and returns it.
QLabel* make_plain(QLabel* label);
// A new label that shows `text` as plain text.
QLabel* plain_label(const QString& text = {}, QWidget* parent = nullptr);

// Escapes &, <, > and " for use inside rich text.
QString escape_html(const QString& text);

// A tool tip text that shows `text` literally (line breaks kept); empty stays
// empty, which means no tool tip.
QString plain_tooltip(const QString& text);

// An item delegate that shows each cell's Qt::ToolTipRole text literally.
// Install it on item views whose tool tips carry outside text.
class PlainTooltipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// True when `url` parses strictly as an http or https URL naming a host.
bool is_web_link(const QString& url);

// Opens URLs in the system browser. Tests pass a recording fake.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// The production opener (QDesktopServices).
LinkOpener& system_link_opener();

// Hands `url` to `opener` when is_web_link(url); returns whether it did.
bool open_web_link(const QString& url, LinkOpener& opener);

}  // namespace tz
