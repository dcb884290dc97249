#include "app/core/cancellation.h"
#include "app/core/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

namespace tz {
namespace {

static_assert(!std::is_base_of_v<ValueError, OperationCancelledError>);
static_assert(std::is_base_of_v<std::runtime_error, OperationCancelledError>);

TEST(CancellationToken, RaiseIfCancelledOnlyAfterCancel) {
    CancellationToken token;
    EXPECT_FALSE(token.is_cancelled());
    EXPECT_NO_THROW(token.raise_if_cancelled());
    token.cancel();
    EXPECT_TRUE(token.is_cancelled());
    try {
        token.raise_if_cancelled();
        FAIL() << "no error raised";
    } catch (const OperationCancelledError& e) {
        EXPECT_STREQ(e.what(), "Investigation task was cancelled by user.");
    }
}

TEST(CancellationToken, CallbacksRunOnceInOrderDespiteErrors) {
    CancellationToken token;
    std::vector<int> calls;
    token.on_cancel([&] { calls.push_back(1); });
    token.on_cancel([&] {
        calls.push_back(2);
        throw std::runtime_error("callback failed");
    });
    token.on_cancel([&] {
        calls.push_back(3);
        throw 42;  // not even an exception class
    });
    token.on_cancel([&] { calls.push_back(4); });
    EXPECT_NO_THROW(token.cancel());
    EXPECT_NO_THROW(token.cancel());
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));
}

TEST(CancellationToken, LateCallbackRunsAtOnceOnTheRegisteringThread) {
    CancellationToken token;
    token.cancel();
    std::thread::id ran_on;
    int runs = 0;
    token.on_cancel([&] {
        ran_on = std::this_thread::get_id();
        ++runs;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_NO_THROW(token.on_cancel([] { throw std::runtime_error("late failure"); }));
    token.cancel();
    EXPECT_EQ(runs, 1);
}

TEST(CancellationToken, CallbackMayUseTheTokenItself) {
    CancellationToken token;
    bool seen_cancelled = false;
    bool nested_ran = false;
    token.on_cancel([&] {
        seen_cancelled = token.is_cancelled();
        token.on_cancel([&] { nested_ran = true; });  // would deadlock under the lock
        token.cancel();
    });
    token.cancel();
    EXPECT_TRUE(seen_cancelled);
    EXPECT_TRUE(nested_ran);
}

TEST(CancellationToken, SharedAcrossThreadsEveryCallbackRunsExactlyOnce) {
    for (int round = 0; round < 20; ++round) {
        auto token = std::make_shared<CancellationToken>();
        constexpr int kRegistrars = 4, kPerRegistrar = 50;
        std::atomic<int> runs{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kRegistrars; ++t)
            threads.emplace_back([token, &runs] {
                for (int i = 0; i < kPerRegistrar; ++i) token->on_cancel([&runs] { ++runs; });
            });
        for (int t = 0; t < 3; ++t) threads.emplace_back([token] { token->cancel(); });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(runs.load(), kRegistrars * kPerRegistrar);
    }
}

}  // namespace
}  // namespace tz
