#pragma once
// DNS Explorer: not built yet; shows a placeholder.
#include <QWidget>

namespace tz {

class DNSExplorerPage : public QWidget {
    Q_OBJECT
public:
    explicit DNSExplorerPage(QWidget* parent = nullptr);
};

}  // namespace tz
