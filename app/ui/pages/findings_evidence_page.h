#pragma once
// Findings & Evidence: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class FindingsEvidencePage : public QWidget {
    Q_OBJECT
public:
    explicit FindingsEvidencePage(QWidget* parent = nullptr);

    void refresh();
};

}  // namespace tz
