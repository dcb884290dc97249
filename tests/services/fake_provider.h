/*
 * Lets a test script what a provider does and watch how it is called. Each run() is counted and
 * passed to a function given by the test, which can build its answer with success() and edge(), or
 * block, throw or check the token. The meter and the polling helper serve tests in which those
 * calls happen on other threads.
 */
#pragma once
// A provider whose behaviour a test chooses, for the engine and worker tests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/providers/base.h"

namespace tz::test {

// Counts calls running at once and the highest count seen.
struct ConcurrencyMeter {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    // Uses the value of its own increment, since a separate read could include later arrivals. A
    // failed exchange reloads seen: if now is 3 and another thread has just stored 4, the loop
    // ends and 4 stays.
    void enter() {
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    // Must follow each enter(), also when the work throws, or later peaks come out too high.
    void leave() { --running; }
};

class FakeProvider : public BaseProvider {
public:
    using Behaviour = std::function<ProviderResult(const FakeProvider& self, const std::string& target,
                                                   const std::optional<std::string>& case_id,
                                                   const CancellationTokenPtr& token)>;

    FakeProvider(std::string id, std::string name, std::set<std::string> types, Behaviour behaviour)
        : BaseProvider(metadata_for(std::move(id), std::move(name))),
          types_(std::move(types)),
          behaviour_(std::move(behaviour)) {}

    bool is_target_supported(const std::string& target_type) const override {
        return types_.contains(target_type);
    }

    // Counts before calling, so a run that throws or is still blocked is included. No lock is
    // held, so state captured by the behaviour needs its own protection when runs overlap.
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id, CancellationTokenPtr token) const override {
        ++calls;
        return behaviour_(*this, target_value, case_id, token);
    }

    // A successful result with one finding per title (summary "{title} value")
    // and the given edges.
    ProviderResult success(const std::string& target, const std::vector<std::string>& titles,
                           std::vector<Relationship> edges = {}) const {
        ProviderResult result{.provider_id = provider_id(), .target = target, .success = true};
        for (const auto& title : titles) {
            Finding f;
            f.target_value = target;
            f.category = "Fake Category";
            f.title = title;
            f.summary_value = title + " value";
            f.provider = name();
            result.findings.push_back(make_finding(std::move(f)));
        }
        // Overwrites any source the test had set on an edge.
        for (auto& edge : edges) edge.provenance_source = name();
        result.relationships = std::move(edges);
        return result;
    }

    // Mutable because run() is const, and atomic because several threads may run the provider.
    mutable std::atomic<int> calls{0};

private:
    // Static because it runs before the base class is constructed, when no member exists yet.
    static SourceMetadata metadata_for(std::string id, std::string name) {
        SourceMetadata m;
        m.id = std::move(id);
        m.name = std::move(name);
        m.category = SourceCategory::DNS;
        m.official_url = "https://example.invalid/";
        m.usage_terms = "Test only.";
        m.description = "A provider for tests.";
        return m;
    }

    std::set<std::string> types_;
    Behaviour behaviour_;
};

inline Relationship edge(const std::string& from, const std::string& to, RelationshipType type) {
    Relationship r;
    r.source_node = from;
    r.target_node = to;
    r.relationship_type = type;
    return r;
}

// Waits up to `limit` for `condition`, polling.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    // The steady clock keeps the limit correct if the system time is changed.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is tried at least once even with a limit
    // of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tz::test
