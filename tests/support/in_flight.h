#pragma once
// Requests a fixture handler is serving at once, and the most seen: the
// benchmarks check a pool bound from the server's side with it.
#include <atomic>

namespace tz::test {

struct InFlight {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
    void enter() {
        const int current = ++now;
        int seen = peak.load();
        while (current > seen && !peak.compare_exchange_weak(seen, current)) {
        }
    }
    void leave() { --now; }
};

}  // namespace tz::test
