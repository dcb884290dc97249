#pragma once
// Choosing a file to save to or to open. Dialogs and pages take a FileChooser
// so that tests pass a fake and no file dialog blocks them.
#include <QString>

class QWidget;

namespace tz {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen path, or an empty text when the analyst cancels.
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& start_path,
                                   const QString& filter) = 0;
    // An existing file to read, or an empty text when the analyst cancels.
    // Choosers that only ever save answer as if cancelled.
    virtual QString open_file_name(QWidget* /*parent*/, const QString& /*caption*/,
                                   const QString& /*start_path*/, const QString& /*filter*/) {
        return {};
    }
};

// The production form: the platform's modal file dialogs.
class DialogFileChooser final : public FileChooser {
public:
    QString save_file_name(QWidget* parent, const QString& caption, const QString& start_path,
                           const QString& filter) override;
    QString open_file_name(QWidget* parent, const QString& caption, const QString& start_path,
                           const QString& filter) override;
};

FileChooser& system_file_chooser();

}  // namespace tz
