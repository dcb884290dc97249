#pragma once
// The login-walled platforms. Without the analyst's session cookie they make
// no request and point the analyst at the profile link; with it, they check
// the profile as that logged-in user.
//
// The cookie is a secret: it goes only into the Cookie header of the first
// request to the platform's own host (a redirected request carries only the
// cookies that the platform set during this check), and into no result, log
// line or message. A cookie holding a control character is not sent at all.
#include <optional>
#include <string>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

// How one platform takes the analyst's session cookie.
struct SessionCookieRule {
    std::string settings_key;           // e.g. "linkedin_cookie"
    std::optional<std::string> prefix;  // put in front unless the text holds it ("li_at=")
    std::string no_cookie_evidence;
    std::string no_cookie_reason;
};

// The common request path of the three platforms: read the cookie, send one
// GET that follows redirects with `request_timeout` seconds for every phase,
// map the answer. Request failures become UNAVAILABLE with their own text,
// except a destination refusal (ERROR) and cancellation (SKIPPED).
class SessionCookieAdapter : public BasePlatformAdapter {
public:
    static constexpr double REQUEST_TIMEOUT_SECONDS = 8.0;

protected:
    SessionCookieAdapter(PlatformSpec spec, SessionCookieRule rule, CookieSource cookies, double request_timeout);

    IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                  const std::string& identifier_type, const std::string& query_url,
                                  const std::string& profile_url,
                                  const CancellationToken* cancellation) const final;

    // The URL requested: the query URL unless a platform asks another one.
    virtual std::string request_url(const std::string& identifier, const std::string& query_url) const;
    // Headers beyond the defaults and the cookie.
    virtual void add_platform_headers(HttpHeaders& headers) const;
    // The outcome of the final answer (after redirects); may throw.
    virtual IdentityResult map_answer(IdentityResult result, const HttpResponse& answer,
                                      const std::string& identifier) const = 0;

private:
    const SessionCookieRule rule_;
    const CookieSource cookies_;
    const double request_timeout_;
};

class LinkedInAdapter final : public SessionCookieAdapter {
public:
    explicit LinkedInAdapter(const IdentityEndpoints& endpoints = {}, CookieSource cookies = stored_session_cookie,
                             double request_timeout = REQUEST_TIMEOUT_SECONDS);

protected:
    IdentityResult map_answer(IdentityResult result, const HttpResponse& answer,
                              const std::string& identifier) const override;
};

class InstagramAdapter final : public SessionCookieAdapter {
public:
    explicit InstagramAdapter(const IdentityEndpoints& endpoints = {}, CookieSource cookies = stored_session_cookie,
                              double request_timeout = REQUEST_TIMEOUT_SECONDS);

protected:
    std::string request_url(const std::string& identifier, const std::string& query_url) const override;
    void add_platform_headers(HttpHeaders& headers) const override;
    IdentityResult map_answer(IdentityResult result, const HttpResponse& answer,
                              const std::string& identifier) const override;

private:
    const std::string profile_info_template_;
};

class FacebookAdapter final : public SessionCookieAdapter {
public:
    explicit FacebookAdapter(const IdentityEndpoints& endpoints = {}, CookieSource cookies = stored_session_cookie,
                             double request_timeout = REQUEST_TIMEOUT_SECONDS);

protected:
    IdentityResult map_answer(IdentityResult result, const HttpResponse& answer,
                              const std::string& identifier) const override;
};

}  // namespace tz
