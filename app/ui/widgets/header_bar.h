#pragma once
// The band above the pages: the global target field, the "Investigate Target"
// button and the active-case indicator. It only reports the target entered;
// the main window decides what happens with it.
#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tz {

class HeaderBar : public QFrame {
    Q_OBJECT
public:
    explicit HeaderBar(QWidget* parent = nullptr);

    // A non-empty title reads "[ACTIVE CASE: {TITLE}]" (upper case) in the
    // active style; an empty one "[CASE: NONE (GLOBAL)]" in the global style.
    void set_active_case(const QString& case_title = {});

    QLineEdit* target_input() const { return target_input_; }
    QPushButton* analyze_button() const { return analyze_button_; }
    QLabel* case_indicator() const { return case_indicator_; }

signals:
    // The trimmed target text, on Return or a click, when it is not blank.
    // The field keeps its text.
    void analyze_requested(const QString& target);

private:
    void request_analysis();

    QLineEdit* target_input_ = nullptr;
    QPushButton* analyze_button_ = nullptr;
    QLabel* case_indicator_ = nullptr;
};

}  // namespace tz
