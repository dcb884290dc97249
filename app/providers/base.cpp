/*
 * Supplies the timing, failure and summary helpers that provider runs share.
 */
#include "app/providers/base.h"

#include <cstdio>
#include <cstdlib>

#include "app/core/text_utils.h"
#include "app/core/time_utils.h"

namespace tz {

RunTimer::RunTimer() : start_(monotonic_seconds()) {}

double RunTimer::elapsed() const { return round_seconds(monotonic_seconds() - start_); }

double round_seconds(double seconds) {
    // printf rounds the exact binary value, ties to even.
    char text[64];
    // Writes 1.239 as "1.24" and reads that back as a number. Both calls follow the same C locale,
    // so the decimal sign written is the one strtod expects.
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return std::strtod(text, nullptr);
}

ProviderResult make_failed_result(const std::string& provider_id, const std::string& target,
                                  std::optional<std::string> error_message, const RunTimer& timer) {
    return ProviderResult{.provider_id = provider_id,
                          .target = target,
                          .success = false,
                          .error_message = std::move(error_message),
                          .execution_time_seconds = timer.elapsed()};
}

std::string summarize_items(const std::vector<std::string>& items, std::size_t limit) {
    // This early return keeps begin() + limit inside the list below, and keeps the unsigned size()
    // - limit from wrapping.
    if (items.size() <= limit) return join(items, ", ");
    std::vector<std::string> shown(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(limit));
    return join(shown, ", ") + " (+" + std::to_string(items.size() - limit) + " more)";
}

// A null token means the run can't be cancelled, so the check passes.
void BaseProvider::check_cancellation(const CancellationTokenPtr& token) {
    if (token) token->raise_if_cancelled();
}

}  // namespace tz
