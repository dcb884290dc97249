/*
 * Carries one provider call from a worker thread back to the object's own thread as a signal. The
 * worker reduces the call to a plain report and posts it; the posted function joins the thread and
 * then emits. A joinable thread_ is what marks a run as active, so it stays so until the report is
 * delivered.
 */
#include "app/ui/widgets/email_footprint_runner.h"

#include <QMetaObject>
#include <exception>
#include <system_error>

#include "app/core/logging.h"

namespace tz {

namespace {

const Logger logger("app.ui.widgets.email_footprint_runner");

enum class Outcome { Finished, Error, Cancelled };

// Starts as an error, so the failure paths only need to fill in the message.
struct RunReport {
    Outcome outcome = Outcome::Error;
    std::vector<Finding> findings;
    std::vector<Relationship> relationships;
    QString message;
};

// Catches everything, because an exception leaving a thread's function would end the program.
RunReport run_provider(const EmailFootprintProvider& provider, const std::string& address,
                       const std::optional<std::string>& case_id, const CancellationTokenPtr& token,
                       const EnabledSubchecks& switches, const QString& fallback_error) {
    RunReport report;
    try {
        ProviderResult result = provider.run(address, "email", case_id, token, switches);
        // Tested before success, so results that arrive after a cancellation are dropped.
        if (token->is_cancelled()) {
            report.outcome = Outcome::Cancelled;
        } else if (result.success) {
            report.outcome = Outcome::Finished;
            report.findings = std::move(result.findings);
            report.relationships = std::move(result.relationships);
        } else {
            report.message = result.error_message && !result.error_message->empty()
                                 ? QString::fromStdString(*result.error_message)
                                 : fallback_error;
        }
    } catch (const std::exception& e) {
        report.message = QString::fromUtf8(e.what());
    } catch (...) {
        report.message = QStringLiteral("Unknown error");
    }
    return report;
}

}  // namespace

// Replaces null by a default provider, so provider_ can be dereferenced everywhere.
EmailFootprintRunner::EmailFootprintRunner(std::shared_ptr<const EmailFootprintProvider> provider, QObject* parent)
    : QObject(parent), provider_(provider ? std::move(provider) : std::make_shared<const EmailFootprintProvider>()) {}

EmailFootprintRunner::~EmailFootprintRunner() {
    if (!thread_.joinable()) return;
    // Cancelling must come before the join, which would otherwise wait for the full run.
    token_->cancel();
    thread_.join();
}

bool EmailFootprintRunner::start(const std::string& address, const std::optional<std::string>& case_id,
                                 const EnabledSubchecks& switches, const QString& fallback_error,
                                 QString* start_error) {
    if (thread_.joinable()) return false;
    // A new token for each run keeps an earlier cancellation from stopping this one.
    auto token = std::make_shared<CancellationToken>();
    try {
        thread_ = std::thread([this, provider = provider_, address, case_id, token, switches, fallback_error] {
            RunReport report = run_provider(*provider, address, case_id, token, switches, fallback_error);
            // Delivered on the GUI thread, where this object lives; dropped
            // with it when the owner goes first (it then joins this thread).
            QMetaObject::invokeMethod(
                this,
                [this, report = std::move(report)] {
                    // Joining before the signal lets a connected slot call start() again at once.
                    thread_.join();  // it has posted its outcome and is returning
                    switch (report.outcome) {
                        case Outcome::Finished: emit finished(report.findings, report.relationships); break;
                        case Outcome::Cancelled: emit cancelled(); break;
                        case Outcome::Error: emit error(report.message); break;
                    }
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        logger.error(std::string("Could not start the e-mail footprint run: ") + e.what());
        if (start_error) *start_error = QString::fromUtf8(e.what());
        return false;
    }
    // Replaced only after the thread has started; a failed start keeps the previous token.
    token_ = std::move(token);
    return true;
}

// True means only that the request was made: a run past its token check still reports its own
// outcome.
bool EmailFootprintRunner::cancel() {
    if (!thread_.joinable() || !token_) return false;
    token_->cancel();
    return true;
}

}  // namespace tz
