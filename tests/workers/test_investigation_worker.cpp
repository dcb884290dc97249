// The investigation worker thread: signals reach the GUI thread in order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/storage/database.h"
#include "app/workers/investigation_worker.h"
#include "tests/services/fake_provider.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::FakeProvider;

// Supplies a database in a temporary directory and providers for the runner. The directory is
// declared before the database, so the database object is destroyed first and its file is removed
// afterwards. The two flags are atomic because a provider sets them off the test's thread.
class InvestigationWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = std::make_unique<DatabaseManager>(dir_.filePath("cases.db").toStdString());
    }

    std::unique_ptr<InvestigationTaskRunner> runner(const std::string& target,
                                                    std::vector<std::shared_ptr<const BaseProvider>> roster) {
        // The service gets a plain pointer to the fixture's database, so a runner must end before
        // the fixture does. Tests ensure this by holding it in a local variable.
        return std::make_unique<InvestigationTaskRunner>(
            target, std::nullopt, nullptr, std::make_unique<InvestigationService>(db_.get(), std::move(roster), 1));
    }

    // A provider that runs until its token is cancelled.
    std::shared_ptr<FakeProvider> blocking() {
        // Sets entered_ first, so a test can wait until the provider is really running before it
        // cancels. It then polls the token for at most ten seconds, so a lost cancellation fails
        // the test instead of hanging it. saw_cancel_ is read from the token itself, which leaves
        // it false after a timeout.
        return std::make_shared<FakeProvider>(
            "id_slow", "Slow", std::set<std::string>{"domain"},
            [this](const FakeProvider& self, const std::string& target, const auto&, const CancellationTokenPtr& t) {
                const RunTimer timer;
                entered_ = true;
                test::wait_until([&] { return t->is_cancelled(); }, std::chrono::milliseconds(10000));
                saw_cancel_ = t->is_cancelled();
                return make_failed_result(self.provider_id(), target, kCancelledMessage, timer);
            });
    }

    QTemporaryDir dir_;
    std::unique_ptr<DatabaseManager> db_;
    std::atomic<bool> entered_{false};
    std::atomic<bool> saw_cancel_{false};
};

// Records which signal arrived, and whether on the GUI thread.
struct SignalLog {
    std::vector<std::string> names;
    bool all_on_gui_thread = true;

    void attach(InvestigationWorkerSignals* s, QObject* context) {
        // The handlers below copy this lambda, which holds a pointer to the log, so the log must
        // stay where it is once attached.
        auto note = [this](const std::string& name) {
            names.push_back(name);
            // One wrong thread makes the flag false for good. The check depends on the direct
            // connections: a queued one would always run the handler on the context's thread and
            // hide a signal emitted elsewhere.
            all_on_gui_thread = all_on_gui_thread && QThread::currentThread() == qApp->thread();
        };
        // Direct connections: the receiver runs wherever the signal is emitted.
        const auto direct = Qt::DirectConnection;
        QObject::connect(s, &InvestigationWorkerSignals::started, context, [=] { note("started"); }, direct);
        QObject::connect(
            s, &InvestigationWorkerSignals::progress, context,
            [=](const QString& m, int done, int total) {
                note("progress " + m.toStdString() + " " + std::to_string(done) + "/" + std::to_string(total));
            },
            direct);
        QObject::connect(s, &InvestigationWorkerSignals::finished, context, [=] { note("finished"); }, direct);
        QObject::connect(
            s, &InvestigationWorkerSignals::error, context, [=](const QString& m) { note("error " + m.toStdString()); },
            direct);
        QObject::connect(s, &InvestigationWorkerSignals::cancelled, context, [=] { note("cancelled"); }, direct);
    }
};

TEST_F(InvestigationWorkerTest, SignalsArriveOnTheGuiThreadInOrder) {
    auto dns = std::make_shared<FakeProvider>(
        "id_dns", "DNS", std::set<std::string>{"domain"},
        [](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
            return self.success(target, {"DNSSEC Status"});
        });
    auto task = runner("example.com", {dns});
    QObject context;
    SignalLog log;
    log.attach(task->worker_signals(), &context);
    // The spy has to exist before start(), or a quick run could emit its signal unseen.
    QSignalSpy finished(task->worker_signals(), &InvestigationWorkerSignals::finished);

    task->start();
    // This wait spins the event loop, which lets the worker's reports reach the GUI thread; the
    // wait on the task after it only joins the thread.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(task->wait(10000));

    // With a single provider the count goes from 0/1 before it runs to 1/1 after it.
    EXPECT_EQ(log.names, (std::vector<std::string>{"started", "progress Starting analysis for example.com... 0/1",
                                                   "progress Finished DNS (1/1) 1/1", "finished"}));
    EXPECT_TRUE(log.all_on_gui_thread);
    // The signal's argument travels as a QVariant and is converted back to the summary type here.
    const auto summary = qvariant_cast<InvestigationSummary>(finished.at(0).at(0));
    EXPECT_EQ(summary.target_normalized, "example.com");
    EXPECT_EQ(summary.successful_providers, 1);
    ASSERT_EQ(summary.findings.size(), 1u);
    EXPECT_EQ(summary.findings[0].title, "DNSSEC Status");
}

// An invalid target is reported after "started" but before any progress, is also logged, and
// leaves no run in the database.
TEST_F(InvestigationWorkerTest, EmptyTargetBecomesTheErrorSignal) {
    auto task = runner("", {});
    QObject context;
    SignalLog log;
    log.attach(task->worker_signals(), &context);
    QSignalSpy error(task->worker_signals(), &InvestigationWorkerSignals::error);
    test::LogCapture logs;

    task->start();
    ASSERT_TRUE(error.wait(10000));
    EXPECT_TRUE(task->wait(10000));
    EXPECT_EQ(error.at(0).at(0).toString(), "Invalid target: Target input cannot be empty.");
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"started", "error Invalid target: Target input cannot be empty."}));
    EXPECT_TRUE(logs.contains("Investigation task failed: Invalid target: Target input cannot be empty."));
    EXPECT_TRUE(db_->list_recent_runs().empty());
}

TEST_F(InvestigationWorkerTest, CancelGivesTheCancelledSignalAndStoresTheRun) {
    auto task = runner("example.com", {blocking()});
    QObject context;
    SignalLog log;
    log.attach(task->worker_signals(), &context);
    QSignalSpy cancelled(task->worker_signals(), &InvestigationWorkerSignals::cancelled);

    task->start();
    ASSERT_TRUE(test::wait_until([&] { return entered_.load(); }));
    task->cancel();
    ASSERT_TRUE(cancelled.wait(10000));
    EXPECT_TRUE(task->wait(10000));
    EXPECT_TRUE(saw_cancel_);
    // Neither a "Finished Slow" progress report nor "finished" may appear: "cancelled" takes the
    // place of both.
    EXPECT_EQ(log.names, (std::vector<std::string>{"started", "progress Starting analysis for example.com... 0/1",
                                                   "cancelled"}));

    const auto runs = db_->list_recent_runs();
    ASSERT_EQ(runs.size(), 1u);
    // A cancelled run is still stored, with the status "completed". The interrupted provider
    // counts as neither successful nor failed, hence both zeros in the summary.
    EXPECT_EQ(runs[0].status, "completed");
    EXPECT_EQ(runs[0].total_findings, 0);
    EXPECT_EQ(runs[0].summary_json, R"({"successful": 0, "failed": 0})");
}

TEST_F(InvestigationWorkerTest, DestroyingARunningRunnerCancelsAndWaits) {
    auto task = runner("example.com", {blocking()});
    QSignalSpy started(task->worker_signals(), &InvestigationWorkerSignals::started);
    task->start();
    ASSERT_TRUE(test::wait_until([&] { return entered_.load(); }));
    ASSERT_TRUE(task->isRunning());

    // Destroying a QThread that still runs aborts the program, so the runner must cancel and join
    // first. The flag being set straight after reset() shows that the provider had already seen
    // the cancellation.
    task.reset();
    EXPECT_TRUE(saw_cancel_);
    // Reports posted before the end are dropped with the signals object.
    QCoreApplication::processEvents();
    EXPECT_EQ(db_->list_recent_runs().size(), 1u);
}

}  // namespace
}  // namespace tz
