/*
 * Shows modal message boxes, with one helper behind all four methods, which differ only in the
 * icon and buttons they pass. The helper blocks in exec() until the box is closed and returns the
 * button chosen.
 */
#include "app/ui/widgets/notifier.h"

#include <QMessageBox>

namespace tz {

namespace {

QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    // The default, AutoText, would render a text that looks like HTML; with this, "<b>x</b>"
    // appears literally.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void MessageBoxNotifier::information(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxNotifier::warning(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxNotifier::critical(QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxNotifier::question(QWidget* parent, const QString& title, const QString& text,
                                  bool default_yes) {
    // Escape counts as No, the only button with a reject-like role, even when default_yes puts
    // Enter on Yes.
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   default_yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

Notifier& system_notifier() {
    // Built on the first call and kept until exit; callers borrow the reference.
    static MessageBoxNotifier notifier;
    return notifier;
}

}  // namespace tz
