#pragma once
// The package registries: npm's maintainer search (with its profile page as
// a second look) and PyPI's user page; redirects not followed.
#include <string>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

class NpmAdapter final : public BasePlatformAdapter {
public:
    explicit NpmAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class PyPIAdapter final : public BasePlatformAdapter {
public:
    explicit PyPIAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

}  // namespace tz
