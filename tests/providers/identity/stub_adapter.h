#pragma once
// A platform adapter whose request code is a test function: for the registry
// and for the worker, where the order in which checks end is under the
// test's control.
#include <functional>
#include <string>

#include "app/providers/identity/base_adapter.h"

namespace tz::test {

// The host of every stub's URL; a test network resolves it to an allowed
// loopback address (no stub connects anywhere).
inline constexpr char STUB_HOST[] = "stub.test";

class StubAdapter final : public BasePlatformAdapter {
public:
    using Body = std::function<IdentityResult(const StubAdapter& self, const std::string& identifier,
                                              const std::string& profile_url)>;

    StubAdapter(std::string id, std::string name, Body body,
                PlatformCategory category = PlatformCategory::DEVELOPER,
                OperationalTier tier = OperationalTier::DOCUMENTED_API)
        : BasePlatformAdapter(PlatformSpec{.platform_id = std::move(id),
                                           .name = std::move(name),
                                           .category = category,
                                           .tier = tier,
                                           .url_template = "https://" + std::string(STUB_HOST) + "/{username}"}),
          body_(std::move(body)) {}

    // FOUND with a fixed evidence text.
    IdentityResult found(const std::string& identifier, const std::string& profile_url) const {
        IdentityResult r = make_result(CheckStatus::FOUND, identifier, "username", profile_url);
        r.http_status = 200;
        r.evidence_text = "stub profile of " + identifier;
        return r;
    }

protected:
    IdentityResult _execute_check(const HttpClient&, const std::string& identifier, const std::string&,
                                  const std::string&, const std::string& profile_url,
                                  const CancellationToken*) const override {
        return body_(*this, identifier, profile_url);
    }

private:
    Body body_;
};

}  // namespace tz::test
