/*
 * Declares two handle checks on a common base class. Each constructor hands the base a description
 * of its platform, and each override sends the request and turns the answer into a result.
 */
#pragma once
// The AI and data-science platforms; redirects not followed.
#include <string>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

class HuggingFaceAdapter final : public BasePlatformAdapter {
public:
    // The endpoint strings are copied into the description's URL templates, so the argument may be
    // a temporary, as the default one is.
    explicit HuggingFaceAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class KaggleAdapter final : public BasePlatformAdapter {
public:
    explicit KaggleAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

}  // namespace tz
