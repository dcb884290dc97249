#pragma once
// Temporal Diff (TICE): not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class TemporalDeltaPage : public QWidget {
    Q_OBJECT
public:
    explicit TemporalDeltaPage(QWidget* parent = nullptr);

    void refresh();
};

}  // namespace tz
