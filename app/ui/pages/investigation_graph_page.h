#pragma once
// Investigation Graph: not built yet; shows a placeholder.
#include <QWidget>
#include <vector>

#include "app/models/relationship.h"

namespace tz {

class InvestigationGraphPage : public QWidget {
    Q_OBJECT
public:
    explicit InvestigationGraphPage(QWidget* parent = nullptr);

    void refresh();
    void load_relationships(std::vector<Relationship> relationships);
};

}  // namespace tz
