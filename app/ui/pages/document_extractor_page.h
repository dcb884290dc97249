#pragma once
// Document Extractor (UDEE): not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DocumentExtractorPage : public QWidget {
    Q_OBJECT
public:
    explicit DocumentExtractorPage(QWidget* parent = nullptr);

    void refresh();
};

}  // namespace tz
