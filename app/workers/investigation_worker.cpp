/*
 * Turns the engine's run into one closing report: finished, cancelled or error, after started and
 * the progress reports. The thread emits nothing itself; each report is a closure queued on the
 * signals object. The destructor joins the thread before the members and child objects that the
 * thread uses are destroyed.
 */
#include "app/workers/investigation_worker.h"

#include <QMetaObject>
#include <exception>

#include "app/core/logging.h"

namespace tz {

namespace {

const Logger logger("app.workers.investigation_worker");

}  // namespace

InvestigationWorkerSignals::InvestigationWorkerSignals(QObject* parent) : QObject(parent) {
    // Queued connections copy their arguments by registered type, so this must run before
    // finished() is first delivered.
    qRegisterMetaType<tz::InvestigationSummary>();
}

InvestigationTaskRunner::InvestigationTaskRunner(std::string target_raw, std::optional<std::string> case_id,
                                                 QObject* parent, std::unique_ptr<InvestigationService> service)
    : QThread(parent),
      target_raw_(std::move(target_raw)),
      case_id_(std::move(case_id)),
      token_(std::make_shared<CancellationToken>()),
      signals_(new InvestigationWorkerSignals(this)),
      service_(std::move(service)) {}

InvestigationTaskRunner::~InvestigationTaskRunner() {
    // Cancelling comes first, or the wait could last as long as the whole investigation.
    cancel();
    wait();
}

void InvestigationTaskRunner::cancel() { token_->cancel(); }

template <typename Fn>
void InvestigationTaskRunner::post(Fn&& emit_on_gui) {
    // Dropped by Qt when the signals object is gone before the call runs.
    QMetaObject::invokeMethod(signals_, std::forward<Fn>(emit_on_gui), Qt::QueuedConnection);
}

void InvestigationTaskRunner::run() {
    // An exception that left run() would terminate the process.
    try {
        investigate();
    } catch (...) {
        // Reporting itself failed (out of memory); nothing is left to tell.
    }
}

void InvestigationTaskRunner::investigate() {
    InvestigationWorkerSignals* const out = signals_;
    post([out] { Q_EMIT out->started(); });
    try {
        InvestigationSummary summary = service_->run_investigation(
            target_raw_, case_id_, token_, [this, out](const std::string& message, int completed, int total) {
                // The text is converted and captured by value because the closure runs after this
                // callback has returned.
                post([out, text = QString::fromStdString(message), completed, total] {
                    Q_EMIT out->progress(text, completed, total);
                });
            });
        // Checked after the engine returns, so a cancel that arrives late still reports cancelled
        // and drops the finished summary.
        if (token_->is_cancelled()) {
            post([out] { Q_EMIT out->cancelled(); });
        } else {
            post([out, summary = std::move(summary)] { Q_EMIT out->finished(summary); });
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Investigation task failed: ") + e.what());
        post([out, text = QString::fromStdString(e.what())] { Q_EMIT out->error(text); });
    } catch (...) {
        logger.error("Investigation task failed: unknown error");
        post([out] { Q_EMIT out->error(QStringLiteral("unknown error")); });
    }
}

}  // namespace tz
