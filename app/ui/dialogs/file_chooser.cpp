/*
 * Forwards both choices to Qt's static file dialogs, which block until the analyst answers and
 * return an empty text on cancel.
 */
#include "app/ui/dialogs/file_chooser.h"

#include <QFileDialog>

namespace tz {

QString DialogFileChooser::save_file_name(QWidget* parent, const QString& caption, const QString& start_path,
                                          const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, start_path, filter);
}

QString DialogFileChooser::open_file_name(QWidget* parent, const QString& caption, const QString& start_path,
                                          const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, start_path, filter);
}

// The static object is built on the first call and shared, so dialogs may keep the reference.
FileChooser& system_file_chooser() {
    static DialogFileChooser chooser;
    return chooser;
}

}  // namespace tz
