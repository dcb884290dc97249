#pragma once
// The catalogue of documented public sources (SourceRegistry) in a table,
// under the compliance notice. Built once; nothing here is queried.
#include <QWidget>

class QTableWidget;

namespace tz {

class DataSourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit DataSourcesPage(QWidget* parent = nullptr);

    // Fills the table from SourceRegistry::get_all_sources(), in its order.
    void populate_sources();

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_ = nullptr;
};

}  // namespace tz
