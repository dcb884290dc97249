#pragma once
// A coloured pill label for a verification or confidence word.
#include <QLabel>

namespace tz {

class StatusBadge : public QLabel {
    Q_OBJECT
public:
    explicit StatusBadge(const QString& text, const QString& status_type = QStringLiteral("verified"),
                         QWidget* parent = nullptr);

    // Colours the badge by the first group of words that `status_type`
    // contains (any letter case): verified/confirmed/success green,
    // estimated/medium/warning amber, failed/error/danger red, else cyan.
    void update_style(const QString& status_type);
};

}  // namespace tz
