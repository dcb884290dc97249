#pragma once
// A table row of the adapter tests: what the platform answers, and the
// result the check must give.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/identity/registry.h"
#include "tests/providers/identity/identity_fixture.h"

namespace tz::test {

struct Answer {
    std::string host;
    std::string target;  // path and query as sent
    FixtureResponse response{};
};

struct AdapterCase {
    std::string name{};
    std::string platform_id{};
    std::string handle{};
    std::vector<Answer> answers{};
    CheckStatus status = CheckStatus::UNKNOWN;
    std::optional<int> http_status{};
    std::string evidence{};
    std::optional<std::string> reason{};  // exact, or a prefix when reason_prefix
    bool reason_prefix = false;
    std::optional<std::string> profile_url{};  // absent: the filled profile template
    std::optional<json> raw_metadata{};        // absent: an empty object
    // "host/target" of every request the check makes, in order; absent: one
    // request per answer, in the order of the answers.
    std::optional<std::vector<std::string>> requests{};
    std::function<void(const std::vector<RecordedRequest>&)> inspect{};
};

inline void expect_case(PlatformSites& sites, const PlatformRegistry& registry, const AdapterCase& c,
                        const CancellationTokenPtr& token = nullptr) {
    SCOPED_TRACE(c.platform_id + ": " + c.name);
    sites.reset();
    for (const Answer& a : c.answers) sites.serve(a.host, a.target, a.response);
    const AdapterPtr adapter = registry.get_adapter(c.platform_id);
    ASSERT_TRUE(adapter);
    const auto client = sites.client();
    const IdentityResult r = adapter->check(*client, c.handle, "username", token);

    EXPECT_EQ(to_value(r.status), to_value(c.status));
    EXPECT_EQ(r.http_status, c.http_status);
    EXPECT_EQ(r.evidence_text, c.evidence);
    if (c.reason && c.reason_prefix) {
        ASSERT_TRUE(r.uncertainty_reason);
        EXPECT_TRUE(r.uncertainty_reason->starts_with(*c.reason)) << *r.uncertainty_reason;
    } else {
        EXPECT_EQ(r.uncertainty_reason, c.reason);
    }
    EXPECT_EQ(r.profile_url, c.profile_url.value_or(adapter->spec.get_profile_url(c.handle)));
    EXPECT_EQ(dump_json(r.raw_metadata), dump_json(c.raw_metadata.value_or(json::object())));
    EXPECT_EQ(r.platform_id, c.platform_id);
    EXPECT_EQ(r.platform_name, adapter->name());
    EXPECT_EQ(r.category, adapter->category());
    EXPECT_EQ(r.tier, adapter->tier());
    EXPECT_EQ(r.target_identifier, c.handle);

    std::vector<std::string> expected_requests;
    if (c.requests) {
        expected_requests = *c.requests;
    } else {
        for (const Answer& a : c.answers) expected_requests.push_back(a.host + a.target);
    }
    EXPECT_EQ(sites.request_targets(), expected_requests);
    if (c.inspect) c.inspect(sites.server().requests());
}

inline FixtureResponse html(const std::string& body, int status = 200,
                            const std::string& content_type = "text/html; charset=utf-8") {
    return FixtureResponse::text("<html><head></head><body>" + body + "</body></html>", status, content_type);
}

inline FixtureResponse status_only(int status) { return FixtureResponse::text("status " + std::to_string(status), status); }

}  // namespace tz::test
