#pragma once
// The shared form of the single-provider tool pages: a quick look-up of one
// target with one provider (or two in a row), findings shown in a finding
// table. These pages take no case, save nothing and drop the relationships
// the providers return.
//
// Threads: each run gets a short-lived std::thread and a per-run signals
// object made on the GUI thread. The thread only calls the providers (their
// `run` is const and thread-safe) and posts the outcome to the signals object,
// which emits it on the GUI thread; the page joins the thread there. A page
// runs one look-up at a time: a start request while a run is active is
// ignored. The page offers no way to cancel a run, but each run gets a
// cancellation token of its own that the page's destructor sets: the
// providers' requests stop within a few tens of milliseconds, so a page (or
// the window holding it) going away mid-run waits well under a second.
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/providers/base.h"
#include "app/ui/widgets/ui_seams.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tz {

class FindingTableWidget;
class PageHeader;

// The providers of a page, in the order they run.
using ToolProviders = std::vector<std::shared_ptr<const BaseProvider>>;
// Makes a page's providers (called once, in the page's constructor). Tests
// pass factories whose providers reach loopback fixtures.
using ToolProviderFactory = std::function<ToolProviders()>;

// How the providers' results become what the page shows.
enum class ToolResultRule {
    // One provider: its findings when it succeeded, else an error with its
    // message (the page's fallback text when it carries none).
    SuccessCheck,
    // One provider: its findings whether or not it succeeded.
    AnyOutcome,
    // Each provider in turn: the findings of those that succeeded, in order;
    // a failed result is dropped without a message.
    JoinSuccessful,
};

struct ToolPageTexts {
    QString title;
    QString description;
    QString badge;
    QString placeholder;
    QString button;
    QString notice_html;  // fixed rich text of the notice frame; empty: no notice
    QString warning_title;
    QString fallback_error;  // SuccessCheck only
};

struct ToolPageConfig {
    ToolPageTexts texts;
    std::string (*normalizer)(std::string_view) = nullptr;  // run on the GUI thread
    std::string target_type;                                // passed to every provider
    ToolResultRule rule = ToolResultRule::SuccessCheck;
};

// One run's outcome, emitted on the GUI thread: exactly one of the two.
class ToolRunSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void finished(const std::vector<tz::Finding>& findings);
    void error(const QString& message);
};

class ToolPage : public QWidget {
    Q_OBJECT
public:
    ~ToolPage() override;  // cancels a run still going and waits for it

    PageHeader* header() const { return header_; }
    QLineEdit* input_field() const { return input_; }
    QPushButton* run_button() const { return button_; }
    QLabel* notice_label() const { return notice_; }  // nullptr when the page has no notice
    QProgressBar* progress_bar() const { return progress_; }
    FindingTableWidget* finding_table() const { return table_; }
    const ToolProviders& providers() const { return providers_; }
    bool is_running() const { return worker_.joinable(); }

protected:
    ToolPage(ToolPageConfig config, const ToolProviderFactory& make_providers, UiSeams seams,
             QWidget* parent);

    // The run operation (button and Return): the trimmed input, normalised,
    // looked up on a background thread.
    void start_run();
    // Puts `text` into the input field and starts a run as the button does.
    void set_target(const QString& text);

private:
    void end_run();
    void on_finished(const std::vector<Finding>& findings);
    void on_error(const QString& message);

    ToolPageConfig config_;
    UiSeams seams_;
    ToolProviders providers_;
    PageHeader* header_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* button_ = nullptr;
    QLabel* notice_ = nullptr;
    QProgressBar* progress_ = nullptr;
    FindingTableWidget* table_ = nullptr;
    std::thread worker_;                     // joinable while a run is active
    ToolRunSignals* run_signals_ = nullptr;  // the active run's
    CancellationTokenPtr run_token_;         // the active run's
};

}  // namespace tz
