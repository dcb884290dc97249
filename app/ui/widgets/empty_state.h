#pragma once
// The placeholder shown instead of an empty table or list.
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace tz {

class EmptyStateWidget : public QWidget {
    Q_OBJECT
public:
    // The action button exists only when both the text is non-empty and a
    // callback is given.
    EmptyStateWidget(const QString& title, const QString& description, const QString& action_button_text = {},
                     std::function<void()> on_action_clicked = {}, QWidget* parent = nullptr);

    // Replaces the title and the description; the button stays.
    void set_content(const QString& title, const QString& description);

    QLabel* title_label() const { return title_; }
    QLabel* description_label() const { return description_; }
    QPushButton* action_button() const { return action_; }  // nullptr when there is none

private:
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace tz
