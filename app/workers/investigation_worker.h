#pragma once
// One investigation on a Qt worker thread. The runner and its signals object
// are made on the GUI thread; the thread body runs the engine and hands every
// report to the GUI thread (through queued calls), where the signals object
// emits it. A runner serves one investigation; its destructor cancels it and
// waits for the thread, so it is never destroyed while running.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>

#include "app/core/cancellation.h"
#include "app/services/investigation_service.h"

Q_DECLARE_METATYPE(tz::InvestigationSummary)

namespace tz {

class InvestigationWorkerSignals : public QObject {
    Q_OBJECT
public:
    explicit InvestigationWorkerSignals(QObject* parent = nullptr);

Q_SIGNALS:
    void started();
    void progress(const QString& message, int completed, int total);
    void finding_discovered(const QVariant& item);  // declared only; never emitted
    void finished(const tz::InvestigationSummary& summary);
    void error(const QString& message);
    void cancelled();
};

class InvestigationTaskRunner : public QThread {
    Q_OBJECT
public:
    // `service` is a test seam; production builds the engine on the
    // process-wide database and settings.
    explicit InvestigationTaskRunner(std::string target_raw, std::optional<std::string> case_id = std::nullopt,
                                     QObject* parent = nullptr,
                                     std::unique_ptr<InvestigationService> service =
                                         std::make_unique<InvestigationService>());
    // Cancels the investigation and waits for the thread to end.
    ~InvestigationTaskRunner() override;

    // Cancels the runner's token and returns at once.
    void cancel();

    // Lives on the constructing (GUI) thread; connect to its signals.
    InvestigationWorkerSignals* worker_signals() const { return signals_; }
    const CancellationTokenPtr& cancellation_token() const { return token_; }
    const std::string& target_raw() const { return target_raw_; }
    const std::optional<std::string>& case_id() const { return case_id_; }

protected:
    void run() override;

private:
    // The thread body: runs the engine and reports its outcome.
    void investigate();
    // Runs `emit_on_gui` on the signals object's thread, in posting order.
    template <typename Fn>
    void post(Fn&& emit_on_gui);

    const std::string target_raw_;
    const std::optional<std::string> case_id_;
    const CancellationTokenPtr token_;
    InvestigationWorkerSignals* const signals_;  // child of this runner
    const std::unique_ptr<InvestigationService> service_;
};

}  // namespace tz
