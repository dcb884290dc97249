#pragma once
// The title block at the top of a page: title, optional badge, description
// and an optional main action button.
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tz {

class PageHeader : public QWidget {
    Q_OBJECT
public:
    // The action button exists only when both the text is non-empty and a
    // callback is given; the badge only when `badge` is non-empty.
    PageHeader(const QString& title, const QString& description, const QString& action_button_text = {},
               std::function<void()> on_action_clicked = {}, const QString& badge = {},
               QWidget* parent = nullptr);

    // Shows `text` in capitals as the badge; an empty text hides it.
    void set_badge(const QString& text);

    QLabel* title_label() const { return title_; }
    QLabel* description_label() const { return description_; }
    QLabel* badge_label() const { return badge_; }          // nullptr until a badge is first shown
    QPushButton* action_button() const { return action_; }  // nullptr when there is none

private:
    QHBoxLayout* title_row_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace tz
