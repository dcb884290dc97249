/*
 * Declares one adapter class per platform, all sharing the same shape: a constructor that takes
 * the endpoint set and a single protected override that performs the check. None of the classes
 * adds data members of its own, so what a check needs reaches the override through its parameters
 * or the base class. The override receives the handle with its type, the URL to query and the URL
 * to show as the profile, and hands back one IdentityResult. Because the override is protected,
 * code outside the class hierarchy cannot call it on these types and has to go through the base
 * class.
 */
#pragma once
// Public web pages judged by status code and fixed texts in the page. Each
// request follows redirects, every target through the destination guard
// before it is requested.
#include <string>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

class YouTubeAdapter final : public BasePlatformAdapter {
public:
    // The default argument is a temporary that dies once the full expression making the adapter
    // ends, so the constructor must copy what it needs from the endpoints and keep no reference to
    // them.
    explicit YouTubeAdapter(const IdentityEndpoints& endpoints = {});

protected:
    // Being const and without fields in this class to write to, a check hands its outcome back
    // only through the returned result.
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class PinterestAdapter final : public BasePlatformAdapter {
public:
    // Explicit, so an IdentityEndpoints value is not silently converted into an adapter where one
    // is expected.
    explicit PinterestAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class TumblrAdapter final : public BasePlatformAdapter {
public:
    explicit TumblrAdapter(const IdentityEndpoints& endpoints = {});

protected:
    // The signature has to match the base class exactly: `override` turns a changed parameter
    // there into a compile error here, not a second, unrelated method.
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class MediumAdapter final : public BasePlatformAdapter {
public:
    explicit MediumAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class TwitchAdapter final : public BasePlatformAdapter {
public:
    explicit TwitchAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class WikipediaAdapter final : public BasePlatformAdapter {
public:
    explicit WikipediaAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

class TelegramAdapter final : public BasePlatformAdapter {
public:
    explicit TelegramAdapter(const IdentityEndpoints& endpoints = {});

protected:
    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const override;
};

}  // namespace tz
