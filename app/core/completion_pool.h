#pragma once
// A fixed number of threads that make one call per item (items 0 to count-1,
// started in item order as threads come free) and hand the outcomes out in
// completion order. The destructor waits for every call, started or queued,
// to end.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tz {

template <typename Result>
class CompletionPool {
public:
    // The end of one call: its result, or the text of what it threw.
    struct Outcome {
        std::size_t index = 0;
        std::optional<Result> result{};
        std::string error{};
    };
    using Call = std::function<Result(std::size_t index)>;

    CompletionPool(std::size_t count, std::size_t thread_count, Call call) : count_(count), call_(std::move(call)) {
        try {
            for (std::size_t i = 0; i < thread_count; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer threads only slow the calls down; none at all is a failure.
            if (threads_.empty()) throw;
        }
    }

    ~CompletionPool() {
        for (auto& thread : threads_) thread.join();
    }

    CompletionPool(const CompletionPool&) = delete;
    CompletionPool& operator=(const CompletionPool&) = delete;

    // The next call to end (blocking until one does); nothing once every
    // call's outcome was taken.
    std::optional<Outcome> next() {
        std::unique_lock lock(mutex_);
        if (taken_ == count_) return std::nullopt;
        done_.wait(lock, [this] { return !outcomes_.empty(); });
        Outcome outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
        ++taken_;
        return outcome;
    }

private:
    void work() {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard lock(mutex_);
                if (next_index_ == count_) return;
                index = next_index_++;
            }
            Outcome outcome{.index = index};
            try {
                outcome.result = call_(index);
            } catch (const std::exception& e) {
                outcome.error = e.what();
            } catch (...) {
                outcome.error = "unknown error";
            }
            {
                std::lock_guard lock(mutex_);
                outcomes_.push_back(std::move(outcome));
            }
            done_.notify_one();
        }
    }

    const std::size_t count_;
    const Call call_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Outcome> outcomes_;
    std::size_t next_index_ = 0;
    std::size_t taken_ = 0;
    std::vector<std::thread> threads_;  // last: started after everything above exists
};

}  // namespace tz
