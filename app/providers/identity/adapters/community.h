/*
 * Declares adapters that look one handle up on a community platform and report the outcome as an
 * IdentityResult. They share one shape: a constructor that takes the endpoint set, and an override
 * of the protected hook _execute_check, so a check is started through BasePlatformAdapter rather
 * than on the adapter type itself. The hook receives the HTTP client, both URLs and the
 * cancellation token as arguments and is const, so one lookup leaves no state in the adapter for
 * the next.
 */
#pragma once
// The community platforms' public APIs; redirects not followed.
#include <string>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

class RedditAdapter final : public BasePlatformAdapter {
public:
    // With no argument the reference binds to a temporary IdentityEndpoints that is gone once
    // construction ends. An adapter must therefore copy the base URLs it needs and not keep the
    // reference.
    explicit RedditAdapter(const IdentityEndpoints& endpoints = {});

protected:
    // An override has to repeat this parameter list and the const exactly; the override keyword
    // turns a mismatch with the base class into a compile error.
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class HackerNewsAdapter final : public BasePlatformAdapter {
public:
    explicit HackerNewsAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class BlueskyAdapter final : public BasePlatformAdapter {
public:
    explicit BlueskyAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class MastodonAdapter final : public BasePlatformAdapter {
public:
    explicit MastodonAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class KeybaseAdapter final : public BasePlatformAdapter {
public:
    explicit KeybaseAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

}  // namespace tz
