#pragma once
// Helpers shared by the website, subdomain, web-archive and e-mail footprint
// provider tests.
#include <string>

#include "app/core/logging.h"
#include "app/providers/net/network_context.h"
#include "tests/support/log_capture.h"

namespace tz::test {

// Captures records down to debug level while it lives.
class DebugLogCapture : public LogCapture {
public:
    DebugLogCapture() : previous_(root_level()) { set_root_level(LogLevel::Debug); }
    ~DebugLogCapture() { set_root_level(previous_); }
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

private:
    LogLevel previous_;
};

// The guard's refusal of `url` in `context`, or "(not refused)".
inline std::string guard_message(const NetworkContext& context, const std::string& url) {
    try {
        (void)context.guard().validate_url_for_inspection(url);
    } catch (const SSRFSecurityError& e) {
        return e.what();
    }
    return "(not refused)";
}

}  // namespace tz::test
