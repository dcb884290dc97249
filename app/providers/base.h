#pragma once
// The contract of a collection provider and the helpers every provider shares.
//
// A provider asks one kind of public source about one target and returns a
// ProviderResult instead of raising for network, protocol or parsing trouble.
// A provider object keeps no per-run state (run is const), so one object may
// run on several threads at once. The usual shape of run:
//
//   ProviderResult run(...) const override {
//       const RunTimer timer;
//       const std::string domain = normalize_domain(target_value);
//       try {
//           check_cancellation(token);
//           ... make findings and relationships ...
//           return {.provider_id = provider_id(), .target = domain, .success = true,
//                   .findings = std::move(findings), .relationships = std::move(edges),
//                   .execution_time_seconds = timer.elapsed()};
//       } catch (const std::exception& e) {
//           logger.error("... " + domain + ": " + e.what());
//           return make_failed_result(provider_id(), domain, e.what(), timer);
//       }
//   }
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"
#include "app/models/source.h"

namespace tz {

// Host name of the certificate-transparency search service (the subdomain
// provider's source and a catalogue entry).
inline constexpr char CRTSH_HOST[] = "crt.sh";

// The outcome of one provider run. A failed result carries no findings and
// no relationships (build failures with make_failed_result).
struct ProviderResult {
    std::string provider_id{};
    std::string target{};  // the target as the provider normalised it
    bool success = false;
    std::vector<Finding> findings{};            // in the order the provider made them
    std::vector<Relationship> relationships{};  // edges supported by those findings
    std::optional<std::string> error_message{};  // absent on success
    double execution_time_seconds = 0.0;         // two decimal places
};

// Wall time of one run, from construction on a monotonic clock.
class RunTimer {
public:
    RunTimer();
    // Seconds since construction, rounded to two decimal places.
    double elapsed() const;

private:
    double start_;
};

// `seconds` rounded to two decimal places (half to even on the exact value).
double round_seconds(double seconds);

// A failed result: no findings, no relationships, the given message (absent
// means a failure without a message) and the timer's elapsed time.
ProviderResult make_failed_result(const std::string& provider_id, const std::string& target,
                                  std::optional<std::string> error_message, const RunTimer& timer);

// The first `limit` items joined by ", ", then " (+{M} more)" when M items
// were left out: {"a", "b", "c"} with limit 2 gives "a, b (+1 more)".
std::string summarize_items(const std::vector<std::string>& items, std::size_t limit);

class BaseProvider {
public:
    explicit BaseProvider(SourceMetadata source) : metadata(std::move(source)) {}
    virtual ~BaseProvider() = default;
    BaseProvider(const BaseProvider&) = delete;
    BaseProvider& operator=(const BaseProvider&) = delete;

    // metadata.id
    const std::string& provider_id() const { return metadata.id; }
    // metadata.name: the display name (findings' provider, relationships'
    // provenance, the engine's error key and progress texts).
    const std::string& name() const { return metadata.name; }

    // Whether the provider handles a target type, given as its value text
    // ("domain", "ipv4", ...); compared exactly.
    virtual bool is_target_supported(const std::string& target_type) const = 0;

    // One synchronous collection. Blocks for as long as its requests take; may
    // be called on any thread. May raise OperationCancelledError; otherwise
    // reports trouble in a failed result.
    virtual ProviderResult run(const std::string& target_value, const std::string& target_type,
                               const std::optional<std::string>& case_id = std::nullopt,
                               CancellationTokenPtr token = nullptr) const = 0;

    // Throws OperationCancelledError when the token is present and cancelled.
    static void check_cancellation(const CancellationTokenPtr& token);

    const SourceMetadata metadata;
};

}  // namespace tz
