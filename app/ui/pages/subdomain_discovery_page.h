#pragma once
// Subdomain Discovery: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class SubdomainDiscoveryPage : public QWidget {
    Q_OBJECT
public:
    explicit SubdomainDiscoveryPage(QWidget* parent = nullptr);
};

}  // namespace tz
