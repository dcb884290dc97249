#pragma once
// A minimum-interval limiter per key: acquire() returns no sooner than
// `interval` seconds after the previous permitted request through the same
// limiter. Callers queue on the limiter's lock, which is held across the
// wait, so they are spaced one interval apart in arrival order.
#include <mutex>
#include <optional>
#include <string>

namespace tz {

class RateLimiter {
public:
    // interval = 1 / max(0.1, requests_per_second), so at most 10 seconds.
    explicit RateLimiter(double requests_per_second = 2.0);
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    void acquire();
    double interval() const noexcept { return interval_; }

private:
    const double interval_;
    std::optional<double> last_request_;  // monotonic seconds; empty before the first request
    std::mutex mutex_;
};

// The process-wide limiter for `key`, made with `requests_per_second` on first
// use; later calls return the same limiter and ignore the rate they pass.
RateLimiter& get_limiter(const std::string& key, double requests_per_second = 2.0);

}  // namespace tz
