#pragma once
// Modal dialog that collects the fields of a new case or edits those of an
// existing one. It only collects input: the caller saves the case.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "app/models/case.h"
#include "app/ui/widgets/notifier.h"

class QLineEdit;
class QPlainTextEdit;

namespace tz {

struct CaseDialogData {
    std::string title;              // trimmed
    std::vector<std::string> tags;  // split at commas, trimmed, empty pieces dropped
    std::string scope_notes;        // trimmed
    std::string description;        // trimmed
};

class CaseDialog : public QDialog {
    Q_OBJECT
public:
    // "Save Case" with a blank title warns through `notifier` and stays open.
    explicit CaseDialog(const std::optional<Case>& existing_case = std::nullopt, QWidget* parent = nullptr,
                        Notifier& notifier = system_notifier());

    CaseDialogData get_data() const;

private:
    void save();

    Notifier& notifier_;
    QLineEdit* title_edit_;
    QLineEdit* tags_edit_;
    QPlainTextEdit* scope_edit_;
    QPlainTextEdit* description_edit_;
};

}  // namespace tz
