#pragma once
// Shared pieces of the provider tests: one nsd for the process serving the
// default test zones and providers.test, debug-level log capture, and
// look-ups in a provider result.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/logging.h"
#include "app/providers/base.h"
#include "tests/support/fixture_dns_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz::test {

// Started on first use, stopped at process exit; null when nsd is missing.
inline FixtureDnsServer* provider_dns_server() {
    static const std::unique_ptr<FixtureDnsServer> server = []() -> std::unique_ptr<FixtureDnsServer> {
        if (!FixtureDnsServer::available()) return nullptr;
        std::vector<FixtureZone> zones = FixtureDnsServer::default_zones();
        zones.push_back({"providers.test", test_fixture("dns/providers.test.zone")});
        return std::make_unique<FixtureDnsServer>(zones);
    }();
    return server.get();
}

// Skips the test when nsd is missing, fails it when nsd did not start.
#define REQUIRE_PROVIDER_DNS()                                                          \
    do {                                                                                \
        if (!::tz::test::provider_dns_server()) GTEST_SKIP() << "nsd is not installed"; \
        ASSERT_TRUE(::tz::test::provider_dns_server()->running())                       \
            << ::tz::test::provider_dns_server()->error();                              \
    } while (0)

// Log capture with debug records let through for its lifetime.
class DebugLogCapture : public LogCapture {
public:
    DebugLogCapture() : previous_(root_level()) { set_root_level(LogLevel::Debug); }
    ~DebugLogCapture() { set_root_level(previous_); }

private:
    LogLevel previous_;
};

inline std::vector<std::string> titles(const ProviderResult& result) {
    std::vector<std::string> out;
    for (const auto& f : result.findings) out.push_back(f.title);
    return out;
}

inline const Finding* find_titled(const ProviderResult& result, const std::string& title) {
    auto it = std::find_if(result.findings.begin(), result.findings.end(),
                           [&](const Finding& f) { return f.title == title; });
    return it == result.findings.end() ? nullptr : &*it;
}

inline std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace tz::test
