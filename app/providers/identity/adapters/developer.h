/*
 * Declares adapters that check a handle against a developer platform's JSON API. Construction
 * fixes the profile and API URL templates; a check then runs through the base class, which reaches
 * the protected _execute_check. The hook is const and gets all it works on as arguments, so checks
 * share no changing state here.
 */
#pragma once
// The developer platforms: one request to each platform's documented API,
// redirects not followed.
#include <string>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

class GitHubAdapter final : public BasePlatformAdapter {
public:
    // The profile page and the API live under separate bases, github_web and github_api, so
    // replacing one leaves the other as it was.
    explicit GitHubAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

// Asks a search endpoint, so absence is read from an empty list as well as from a 404.
class GitLabAdapter final : public BasePlatformAdapter {
public:
    // One base serves both the profile page and the API path.
    explicit GitLabAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

// Reads a single account object; a missing display name is replaced by the handle.
class BitbucketAdapter final : public BasePlatformAdapter {
public:
    explicit BitbucketAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class DevToAdapter final : public BasePlatformAdapter {
public:
    explicit DevToAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

// Searches by display name, prefers an equal name and otherwise takes the first hit, so FOUND can
// name someone whose display name differs from the handle.
class StackOverflowAdapter final : public BasePlatformAdapter {
public:
    // The handle goes into the inname parameter of the search, with the site fixed to
    // stackoverflow.
    explicit StackOverflowAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class DockerHubAdapter final : public BasePlatformAdapter {
public:
    explicit DockerHubAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

}  // namespace tz
