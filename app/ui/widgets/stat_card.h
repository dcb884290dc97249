#pragma once
// A metric card: upper-case title with an accent pip, a large value and a
// subtitle.
#include <QFrame>

#include "app/ui/theme/tokens.h"

class QLabel;

namespace tz {

class StatCard : public QFrame {
    Q_OBJECT
public:
    StatCard(const QString& title, const QString& initial_value = QStringLiteral("0"),
             const QString& subtitle = {}, const QString& accent_color = tokens::ACCENT_NEON,
             QWidget* parent = nullptr);

    void set_value(const QString& value);
    void set_value(long long value);
    void set_subtitle(const QString& subtitle);

    const QString& accent_color() const { return accent_color_; }
    QLabel* title_label() const { return title_; }
    QLabel* value_label() const { return value_; }
    QLabel* subtitle_label() const { return subtitle_; }

private:
    QString accent_color_;
    QLabel* title_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

}  // namespace tz
