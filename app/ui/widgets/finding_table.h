#pragma once
// The table in which every page shows findings, and the evidence inspector of
// one finding. The table keeps the list it was given (a FindingList, which
// the page that gave it may share: nothing changes it) and only displays it:
// it filters by keyword and category, sorts by any column, offers copy and
// open actions on a row and opens the inspector on a double-click.
#include <QDialog>
#include <QWidget>
#include <vector>

#include "app/models/finding.h"
#include "app/models/finding_list.h"
#include "app/ui/widgets/ui_seams.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace tz {

class FindingTableModel;

class FindingTableWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* ALL_CATEGORIES = "All Categories";

    explicit FindingTableWidget(QWidget* parent = nullptr, UiSeams seams = {});
    ~FindingTableWidget() override;

    // Replaces the whole list (a vector of records is copied into a list, or
    // moved when it is given as a temporary), rebuilds the category choices
    // and re-applies the filters. A large list of records that the table
    // alone held is freed on a worker thread, not on the GUI thread.
    void set_findings(FindingList findings);
    // Puts one finding at the front of the list, then as set_findings.
    void add_finding(Finding finding);

    // The whole list, in the order given.
    const FindingList& findings() const;
    // The rows as shown (filtered and sorted).
    int shown_count() const;
    Finding shown_finding(int row) const;

    QLineEdit* keyword_field() const { return keyword_; }
    QComboBox* category_choice() const { return category_; }
    QLabel* count_label() const { return count_; }
    QTableView* table() const { return table_; }

signals:
    // The finding of the selected row, each time the selection moves to a row.
    void finding_selected(const tz::Finding& finding);

private:
    void rebuild_categories();
    void apply_filters();
    void on_selection_changed();
    void open_context_menu(const QPoint& pos);
    void inspect(const Finding& finding);

    UiSeams seams_;
    FindingTableModel* model_ = nullptr;
    QLineEdit* keyword_ = nullptr;
    QComboBox* category_ = nullptr;
    QLabel* count_ = nullptr;
    QTableView* table_ = nullptr;
};

// The modal inspector of one finding (run it through UiSeams::dialogs).
class FindingDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindingDetailDialog(const Finding& finding, QWidget* parent = nullptr, UiSeams seams = {});

    const Finding& finding() const { return finding_; }
    QFrame* provenance_box() const { return provenance_; }
    QPlainTextEdit* raw_data_view() const { return raw_view_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* open_button() const { return open_; }  // nullptr when the source is not a web link
    QPushButton* close_button() const { return close_; }

private:
    Finding finding_;
    UiSeams seams_;
    QFrame* provenance_ = nullptr;
    QPlainTextEdit* raw_view_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace tz
