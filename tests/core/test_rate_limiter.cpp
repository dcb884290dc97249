#include "app/core/rate_limiter.h"
#include "app/core/time_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tz {
namespace {

// Lower bounds are what the limiter promises; the upper slack only guards
// against a limiter that waits far too long, so it is generous.
constexpr double kEarly = 0.005;
constexpr double kLate = 0.25;

TEST(RateLimiter, IntervalIsOneOverTheRateCappedAtTenSeconds) {
    const struct {
        double rate;
        double interval;
    } cases[] = {
        {2.0, 0.5}, {20.0, 0.05}, {0.5, 2.0}, {0.1, 10.0}, {0.05, 10.0}, {0.0, 10.0}, {-3.0, 10.0},
        {std::numeric_limits<double>::quiet_NaN(), 10.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RateLimiter(c.rate).interval(), c.interval) << c.rate;
    EXPECT_DOUBLE_EQ(RateLimiter().interval(), 0.5);
}

TEST(RateLimiter, SpacesImmediateCallsOneIntervalApart) {
    RateLimiter limiter(20.0);
    const double start = monotonic_seconds();
    limiter.acquire();  // the first request does not wait
    const double first = monotonic_seconds();
    EXPECT_LT(first - start, kLate);
    for (int k = 1; k <= 2; ++k) {
        limiter.acquire();
        const double offset = monotonic_seconds() - first;
        EXPECT_GE(offset, k * 0.05 - kEarly) << k;
        EXPECT_LT(offset, k * 0.05 + kLate) << k;
    }
}

// Four threads ask at once. A thread may be descheduled between its permit
// and the moment it reads the clock, which only makes its time later; so the
// k-th earliest time read is still no earlier than k - 1 intervals after the
// start, whatever the scheduler does, while a limiter that let two callers
// through together fails it.
TEST(RateLimiter, ConcurrentCallersAreSpacedToo) {
    constexpr int kCallers = 4;
    RateLimiter limiter(20.0);
    std::mutex mutex;
    std::vector<double> times;
    std::latch ready(kCallers + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; ++t)
        threads.emplace_back([&] {
            ready.arrive_and_wait();
            limiter.acquire();
            const double now = monotonic_seconds();
            std::lock_guard lock(mutex);
            times.push_back(now);
        });
    const double start = monotonic_seconds();
    ready.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), std::size_t{kCallers});
    for (std::size_t k = 0; k < times.size(); ++k)
        EXPECT_GE(times[k] - start, static_cast<double>(k) * 0.05 - kEarly) << k;
}

TEST(GetLimiter, SameKeySameLimiterFirstRateWins) {
    RateLimiter& a = get_limiter("test.get_limiter.x", 1.0);
    RateLimiter& b = get_limiter("test.get_limiter.x", 5.0);
    EXPECT_EQ(&a, &b);
    EXPECT_DOUBLE_EQ(b.interval(), 1.0);
    RateLimiter& other = get_limiter("test.get_limiter.y");
    EXPECT_NE(&other, &a);
    EXPECT_DOUBLE_EQ(other.interval(), 0.5);
}

}  // namespace
}  // namespace tz
