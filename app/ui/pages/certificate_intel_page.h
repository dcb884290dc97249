#pragma once
// Certificate Intelligence: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class CertificateIntelPage : public QWidget {
    Q_OBJECT
public:
    explicit CertificateIntelPage(QWidget* parent = nullptr);
};

}  // namespace tz
