/*
 * A label drawn as a rounded pill whose colours come from a status word. The constructor sets the
 * text once and leaves the colours to update_style, which can be called again at any time and does
 * not touch the text.
 */
#include "app/ui/widgets/status_badge.h"

#include <QStringList>
#include <algorithm>
#include <array>

#include "app/ui/theme/tokens.h"

namespace tz {

namespace {

struct BadgeColours {
    QStringList words;
    const char* foreground;
    const char* background;
};

}  // namespace

StatusBadge::StatusBadge(const QString& text, const QString& status_type, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    update_style(status_type);
}

void StatusBadge::update_style(const QString& status_type) {
    // Built on the first call and shared by all badges. Row order settles a double match: "Success
    // with warning" contains words of the first two rows and takes the first.
    static const std::array<BadgeColours, 3> rows = {{
        {{"verified", "confirmed", "success"}, tokens::COLOR_SUCCESS, "#0e2d18"},
        {{"estimated", "medium", "warning"}, tokens::COLOR_WARNING, "#34220b"},
        {{"failed", "error", "danger"}, tokens::COLOR_DANGER, "#3a1314"},
    }};
    const QString word = status_type.toLower();
    // These stay when no row matches, as with an empty status.
    const char* foreground = tokens::COLOR_INFO;
    const char* background = "#0d2642";
    for (const auto& row : rows) {
        const bool found = std::any_of(row.words.begin(), row.words.end(),
                                       [&](const QString& w) { return word.contains(w); });
        if (found) {
            foreground = row.foreground;
            background = row.background;
            break;
        }
    }
    // %2 stands twice, so one argument colours both the text and the border.
    setStyleSheet(
        QStringLiteral("background-color: %1; color: %2; border: 1px solid %2; border-radius: 10px; "
                       "padding: 2px 8px; font-size: 11px; font-weight: 600;")
            .arg(QLatin1String(background), QLatin1String(foreground)));
}

}  // namespace tz
