/*
 * Implements the token's one-way switch: the first cancel() sets the flag and takes the callback
 * list under the mutex, then runs the callbacks unlocked, while on_cancel() tests the flag under
 * that mutex, so a callback is either in the list taken or run at once.
 */
#include "app/core/cancellation.h"

namespace tz {

namespace {

void run_ignoring_errors(const CancellationToken::Callback& callback) {
    try {
        callback();
    } catch (...) {
        // A failing callback must not stop the others nor the cancellation.
    }
}

}  // namespace

void CancellationToken::cancel() {
    std::vector<Callback> to_run;
    {
        std::lock_guard lock(mutex_);
        // Relaxed is enough here because the mutex orders the writes of the flag.
        if (cancelled_.load(std::memory_order_relaxed)) return;
        cancelled_.store(true, std::memory_order_release);
        to_run.swap(callbacks_);
    }
    for (const auto& callback : to_run) run_ignoring_errors(callback);
}

void CancellationToken::raise_if_cancelled() const {
    if (is_cancelled()) throw OperationCancelledError();
}

void CancellationToken::on_cancel(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_relaxed)) {
            callbacks_.push_back(std::move(callback));
            return;
        }
    }
    run_ignoring_errors(callback);
}

}  // namespace tz
