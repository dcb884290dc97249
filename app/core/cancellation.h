#pragma once
// Cooperative cancellation of long background work. The page that starts the
// work and the worker share one token (std::shared_ptr); the page cancels it,
// the worker and the providers poll it between steps.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tz {

inline constexpr const char* kCancelledMessage = "Investigation task was cancelled by user.";

// Raised by a step that stopped because its token was cancelled.
class OperationCancelledError : public std::runtime_error {
public:
    OperationCancelledError() : std::runtime_error(kCancelledMessage) {}
};

// A flag that is set at most once and never clears, with callbacks that run
// exactly once: on the first cancel(), or at registration when the token is
// already cancelled. Callbacks run on the calling thread, outside the lock, so
// they may use the token; what they throw is swallowed.
class CancellationToken {
public:
    using Callback = std::function<void()>;

    CancellationToken() = default;
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    void cancel();
    bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Throws OperationCancelledError when the token is cancelled.
    void raise_if_cancelled() const;
    void on_cancel(Callback callback);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;  // guards the flag's transition and callbacks_
    std::vector<Callback> callbacks_;
};

using CancellationTokenPtr = std::shared_ptr<CancellationToken>;

}  // namespace tz
