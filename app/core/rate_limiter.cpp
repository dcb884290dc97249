/*
 * Spaces out requests sharing a key: callers fetch a limiter from a process-wide registry, then
 * block in acquire() until its turn comes.
 */
#include "app/core/rate_limiter.h"

#include "app/core/time_utils.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace tz {

RateLimiter::RateLimiter(double requests_per_second) : interval_(1.0 / std::max(0.1, requests_per_second)) {}

void RateLimiter::acquire() {
    std::lock_guard lock(mutex_);
    if (last_request_) {
        const double elapsed = monotonic_seconds() - *last_request_;
        if (elapsed < interval_) std::this_thread::sleep_for(std::chrono::duration<double>(interval_ - elapsed));
    }
    // The clock is read again after the wait, so an overlong sleep counts too.
    last_request_ = monotonic_seconds();
}

RateLimiter& get_limiter(const std::string& key, double requests_per_second) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::unique_ptr<RateLimiter>> registry;
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[key];
    // Limiters live on the heap and are never erased, so returned references stay valid.
    if (!slot) slot = std::make_unique<RateLimiter>(requests_per_second);
    return *slot;
}

}  // namespace tz
