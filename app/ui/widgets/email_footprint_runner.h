#pragma once
// One e-mail footprint run at a time off the GUI thread, shared by the
// identity page's e-mail tab and the e-mail footprint page.
//
// Each run gets its own cancellation token and a short-lived std::thread that
// only calls the provider (whose `run` is const and thread-safe) and posts the
// outcome to this object, which joins the thread and emits exactly one of
// `finished`, `error` and `cancelled` on the GUI thread. The owner of the
// runner owns its thread: the destructor sets the token and waits for a run
// still going (at most until the provider's next sub-check boundary and the
// time-outs of a request in flight); an outcome not yet delivered is dropped.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/providers/email_footprint_provider.h"

namespace tz {

class EmailFootprintRunner : public QObject {
    Q_OBJECT
public:
    // `provider`: one on the production network when null.
    explicit EmailFootprintRunner(std::shared_ptr<const EmailFootprintProvider> provider = nullptr,
                                  QObject* parent = nullptr);
    ~EmailFootprintRunner() override;

    // Starts a run of every enabled sub-check on `address` (target type
    // `email`). A failed result without a message reports `fallback_error`.
    // False, with nothing started, while a run is active or when no thread
    // can be made (`start_error` then says why).
    bool start(const std::string& address, const std::optional<std::string>& case_id,
               const EnabledSubchecks& switches, const QString& fallback_error, QString* start_error = nullptr);
    // Sets the current run's token; nothing when no run is active.
    bool cancel();
    bool is_running() const { return thread_.joinable(); }
    // The token of the current or last run (null before the first).
    const CancellationTokenPtr& cancellation_token() const { return token_; }
    const EmailFootprintProvider& provider() const { return *provider_; }

signals:
    void finished(const std::vector<tz::Finding>& findings, const std::vector<tz::Relationship>& relationships);
    void error(const QString& message);
    void cancelled();

private:
    std::shared_ptr<const EmailFootprintProvider> provider_;
    CancellationTokenPtr token_;
    std::thread thread_;  // joinable while a run is active
};

}  // namespace tz
