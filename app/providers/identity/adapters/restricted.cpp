/*
 * Checks platforms that hide profiles behind a login, using a session cookie obtained from a
 * lookup function. The shared path reads the cookie, refuses a missing or malformed one without
 * any request, sends the rest with the platform's headers and passes the answer to the platform's
 * map_answer. LinkedIn and Facebook judge the final URL and page text through one common routine,
 * whereas Instagram reads a JSON call at its own URL. Codes other than 200 go through a common
 * table-driven mapping for all three. Failures while fetching or mapping become UNAVAILABLE with
 * the cookie removed from the message, except for cancellation and guard refusals, which reach the
 * caller as exceptions.
 */
#include "app/providers/identity/adapters/restricted.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "app/config/settings.h"
#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"

namespace tz {

namespace {

// Limit passed to cp_left for the biography quoted in the evidence; the rest of a longer one is
// dropped.
constexpr std::size_t kBiographyChars = 60;

// Header values cannot carry control characters; a cookie that holds one
// was pasted wrongly and would split the request.
bool has_control_character(const std::string& text) {
    for (const char c : text) {
        // Plain char may be signed: without the cast, a UTF-8 byte such as 0xC3 could become -61,
        // fall below 0x20 and be taken for a control character.
        const auto u = static_cast<unsigned char>(c);
        // Covers 0x00 to 0x1f and 0x7f, so a tab is refused along with line breaks, while a space
        // (0x20) passes.
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

// `text` with every occurrence of the secret replaced, for texts that go
// into a result.
std::string withhold(std::string text, const std::string& secret) {
    // An empty string matches at every position, so there is nothing meaningful to replace.
    if (secret.empty()) return text;
    // With the secret "abc", the text "sent abc twice" becomes "sent [session cookie withheld]
    // twice".
    return replace_all(std::move(text), secret, "[session cookie withheld]");
}

// Fixes what the walled platforms have in common, the manual-link tier and the need for a login,
// so that the constructors below cannot differ on it. The strings are taken by value and moved
// into the spec.
PlatformSpec walled_spec(std::string id, std::string name, PlatformCategory category, std::string url_template,
                         std::string documentation_url, std::string description) {
    return PlatformSpec{
        .platform_id = std::move(id),
        .name = std::move(name),
        .category = category,
        .tier = OperationalTier::MANUAL_LINK_ONLY,
        .url_template = std::move(url_template),
        .requires_auth = true,
        .documentation_url = std::move(documentation_url),
        .description = std::move(description),
    };
}

// The comparison is case-sensitive and an empty list matches nothing. Callers pass lower-cased
// text, so the words themselves must be written in lower case or they can never match.
bool contains_any(const std::string& text, const std::vector<std::string_view>& words) {
    for (const std::string_view word : words) {
        if (text.find(word) != std::string::npos) return true;
    }
    return false;
}

// The answers other than 200 of a walled platform: 404 is NOT_FOUND without
// texts, a rejection code AUTH_REQUIRED with `rejected(code)`, 429
// RATE_LIMITED without texts where the platform has that branch, anything
// else UNKNOWN with `other` ("{code}" standing for the code).
struct WalledCodes {
    std::vector<int> rejection_codes;
    // Must be set whenever `rejection_codes` is not empty, as calling an empty std::function
    // throws. It is called only with a code found in that list.
    std::function<std::string(int code)> rejected;
    // Facebook turns this off, which sends its 429 on to usual_answer.
    bool rate_limited_branch = true;
    std::string other;
};

IdentityResult walled_code_answer(IdentityResult result, int code, const WalledCodes& codes) {
    // Tested ahead of the list, so a 404 entered among the rejection codes would have no effect.
    if (code == 404) return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 404, "");
    // LinkedIn lists 999, so that code gives AUTH_REQUIRED there; Facebook does not list it, so
    // the same code falls through to the `other` text.
    if (std::find(codes.rejection_codes.begin(), codes.rejection_codes.end(), code) != codes.rejection_codes.end()) {
        return with_reason(std::move(result), CheckStatus::AUTH_REQUIRED, code, codes.rejected(code));
    }
    if (code == 429 && codes.rate_limited_branch) {
        // Only status and code are set here; the text fields stay as the caller passed them in.
        result.status = CheckStatus::RATE_LIMITED;
        result.http_status = 429;
        return result;
    }
    // Only `other` is supplied, so the remaining texts keep their defaults.
    return usual_answer(std::move(result), code, {.other = codes.other});
}

// A walled profile page: a 200 answer whose final URL (lower-cased) holds a
// wall word is AUTH_REQUIRED with `wall_reason`; one whose lower-cased text
// holds an absent word NOT_FOUND with 404 and no texts; any other 200 answer
// FOUND with `found_prefix` and the profile URL.
struct WalledPage {
    // Compared with the lower-cased final URL, not with the page text; write them in lower case.
    std::vector<std::string_view> wall_words;
    std::string wall_reason;
    std::vector<std::string_view> absent_words;
    std::string found_prefix;
    WalledCodes codes;
};

IdentityResult walled_page_answer(IdentityResult result, const HttpResponse& answer, const WalledPage& page) {
    if (answer.status != 200) return walled_code_answer(std::move(result), answer.status, page.codes);
    // The URL is judged before the text, because a login page is also a 200 answer and, holding
    // none of the absent words, would otherwise end as FOUND. A final URL with "/checkpoint/" in
    // it thus gives AUTH_REQUIRED with code 200.
    if (contains_any(to_lower(answer.url), page.wall_words)) {
        return with_reason(std::move(result), CheckStatus::AUTH_REQUIRED, 200, page.wall_reason);
    }
    if (contains_any(to_lower(page_text(answer)), page.absent_words)) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 404, "");
    }
    // Built before the move: inside the call, the order of evaluating arguments is unspecified,
    // and `profile_url` could be read from an already emptied result.
    const std::string evidence = page.found_prefix + result.profile_url;
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, evidence);
}

}  // namespace

// Serves as the cookie source when the constructor is given an empty one, so a caller can supply
// another function and bypass the stored settings.
std::optional<std::string> stored_session_cookie(const std::string& settings_key) {
    return SettingsManager::instance().get_api_key(settings_key);
}

// ---------------------------------------------------------------- shared path

SessionCookieAdapter::SessionCookieAdapter(PlatformSpec spec, SessionCookieRule rule, CookieSource cookies,
                                           double request_timeout)
    : BasePlatformAdapter(std::move(spec)),
      rule_(std::move(rule)),
      cookies_(cookies ? std::move(cookies) : CookieSource(stored_session_cookie)),
      request_timeout_(request_timeout) {}

// Default for platforms whose profile page is itself the page to read; Instagram overrides it to
// call a different address.
std::string SessionCookieAdapter::request_url(const std::string& /*identifier*/, const std::string& query_url) const {
    return query_url;
}

// Does nothing by default. It runs after the Cookie header is set, so an override that sets
// "Cookie" again would interfere with the session.
void SessionCookieAdapter::add_platform_headers(HttpHeaders& /*headers*/) const {}

IdentityResult SessionCookieAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                    const std::string& identifier_type, const std::string& query_url,
                                                    const std::string& profile_url,
                                                    const CancellationToken* cancellation) const {
    // Starts as AUTH_REQUIRED so that both early returns below already have the right status and
    // need only their texts.
    IdentityResult result = make_result(CheckStatus::AUTH_REQUIRED, identifier, identifier_type, profile_url);
    // Looked up on each check and not stored in the adapter, so a later check uses whatever the
    // source returns by then.
    const std::optional<std::string> cookie = cookies_(rule_.settings_key);
    if (!cookie || cookie->empty()) {
        result.evidence_text = rule_.no_cookie_evidence;
        result.uncertainty_reason = rule_.no_cookie_reason;
        return result;
    }
    // Has to precede building the headers. The evidence is the same as for a missing cookie, but
    // the reason differs, telling the user that a value is stored and why it was not used.
    if (has_control_character(*cookie)) {
        result.evidence_text = rule_.no_cookie_evidence;
        result.uncertainty_reason = name() +
                                    " session cookie in Settings contains a control character (such as a line "
                                    "break) and was not sent. Enter it again in Settings.";
        return result;
    }

    HttpHeaders headers = get_default_headers();
    // The prefix may stand anywhere in the value. For LinkedIn, "abc" is sent as "li_at=abc",
    // while "lang=en; li_at=abc" is sent unchanged as a full cookie string. A rule without a
    // prefix, as for Facebook, sends the stored value as it is.
    const bool prefixed = !rule_.prefix || cookie->find(*rule_.prefix) != std::string::npos;
    headers.set("Cookie", prefixed ? *cookie : *rule_.prefix + *cookie);
    add_platform_headers(headers);
    HttpRequest request = get_request(request_url(identifier, query_url), std::move(headers), cancellation);
    // The same limit applies separately to connecting and to reading, so a slow request can take
    // longer in total than this one figure.
    request.connect_timeout = request_timeout_;
    request.read_timeout = request_timeout_;
    try {
        const HttpResponse answer = fetch(client, request, true);
        // Mapping stays inside the try block on purpose: an exception from reading the answer,
        // such as an unexpected JSON shape, is turned into a result like a failed request. Moving
        // `result` here would leave the handlers an emptied one.
        return map_answer(result, answer, identifier);  // a copy: `result` serves the failure paths
    } catch (const OperationCancelledError&) {
        // Listed first so that no handler below can turn a cancelled check into an UNAVAILABLE
        // result.
        throw;
    } catch (const PlatformRequestError& e) {
        // A refused destination is passed on to the caller and not reported as an outage. An
        // exception rethrown here does not enter the std::exception handler that follows.
        if (e.kind == HttpErrorKind::GuardRefused) throw;
        // The message may quote what was sent. Searching for the stored value also covers the
        // prefixed form, since "li_at=abc" still contains "abc".
        return with_reason(std::move(result), CheckStatus::UNAVAILABLE, std::nullopt, withhold(e.what(), *cookie));
    } catch (const std::exception& e) {
        // Also reached when an answer did arrive but could not be mapped; no HTTP status is
        // recorded in that case either.
        return with_reason(std::move(result), CheckStatus::UNAVAILABLE, std::nullopt, withhold(e.what(), *cookie));
    }
}

// ---------------------------------------------------------------- LinkedIn

LinkedInAdapter::LinkedInAdapter(const IdentityEndpoints& endpoints, CookieSource cookies, double request_timeout)
    : SessionCookieAdapter(
          walled_spec("linkedin", "LinkedIn", PlatformCategory::PROFESSIONAL, endpoints.linkedin + "/in/{username}",
                      "https://www.linkedin.com/help/linkedin/answer/a1339724",
                      "Checks the public profile URL with the analyst's own LinkedIn session."),
          {.settings_key = "linkedin_cookie",
           .prefix = "li_at=",
           .no_cookie_evidence = "Manual verification required: LinkedIn blocks unauthenticated lookups. Configure "
                                 "'li_at' cookie in Settings or click 'Open \u2197' to view in browser.",
           .no_cookie_reason = "No LinkedIn session cookie configured in Settings."},
          std::move(cookies), request_timeout) {}

// Supplies only the word lists and texts; the order of the tests lies in walled_page_answer. The
// handle is not needed, because the evidence ends with the profile URL already held by the result.
IdentityResult LinkedInAdapter::map_answer(IdentityResult result, const HttpResponse& answer,
                                           const std::string& /*identifier*/) const {
    return walled_page_answer(
        std::move(result), answer,
        {.wall_words = {"authwall", "login", "checkpoint"},
         .wall_reason = "LinkedIn session cookie expired or triggered auth checkpoint.",
         .absent_words = {"page not found", "profile unavailable"},
         .found_prefix = "Active LinkedIn profile verified via authenticated session: ",
         .codes = {.rejection_codes = {401, 403, 999},
                   .rejected =
                       [](int code) {
                           // Puts the code into the sentence so that 401, 403 and 999 can be told
                           // apart: 999 reads "LinkedIn authentication rejected (HTTP 999).
                           // Session cookie may be expired."
                           return "LinkedIn authentication rejected (HTTP " + std::to_string(code) +
                                  "). Session cookie may be expired.";
                       },
                   .other = "LinkedIn returned HTTP {code}"}});
}

// ---------------------------------------------------------------- Instagram

InstagramAdapter::InstagramAdapter(const IdentityEndpoints& endpoints, CookieSource cookies, double request_timeout)
    : SessionCookieAdapter(
          walled_spec("instagram", "Instagram", PlatformCategory::SOCIAL, endpoints.instagram + "/{username}/",
                      "https://help.instagram.com",
                      "Reads the profile-info call with the analyst's own Instagram session."),
          {.settings_key = "instagram_cookie",
           .prefix = "sessionid=",
           .no_cookie_evidence = "Manual verification required: Instagram redirects unauthenticated clients to "
                                 "login. Configure 'sessionid' cookie in Settings or click 'Open \u2197' to view in "
                                 "browser.",
           .no_cookie_reason = "No Instagram session cookie configured in Settings."},
          std::move(cookies), request_timeout),
      profile_info_template_(endpoints.instagram + "/api/v1/users/web_profile_info/?username={username}") {}

// Ignores the query URL and fills the handle into the JSON call's template. The result still
// carries the profile page as the link to show.
std::string InstagramAdapter::request_url(const std::string& identifier, const std::string& /*query_url*/) const {
    return fill_url_template(profile_info_template_, identifier);
}

void InstagramAdapter::add_platform_headers(HttpHeaders& headers) const {
    // The public web application's identifier, which the call requires.
    headers.set("X-IG-App-ID", "418205567013826");
}

// Reads the answer as JSON, so the wall and absent word lists of the page-based platforms play no
// part here.
IdentityResult InstagramAdapter::map_answer(IdentityResult result, const HttpResponse& answer,
                                            const std::string& identifier) const {
    if (answer.status != 200) {
        return walled_code_answer(
            std::move(result), answer.status,
            {.rejection_codes = {401, 403},
             .rejected = [](int) { return std::string("Instagram session cookie expired or rejected by API."); },
             .other = "Instagram returned HTTP {code}"});
    }
    const json body = json_body(answer);
    const json data = member_value(json_object(body), "data", json::object());
    // A missing "data" or "user" becomes an empty object, so the lookups can be chained without a
    // separate test for each level.
    const json user = member_value(json_object(data, "member 'data'"), "user", json::object());
    // A null or `{}` user also counts as empty. The recorded code is 200, the one really received,
    // as the answer itself says that there is no such user.
    if (user.empty()) return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "");
    // Called for its check alone, as the value is dropped. It follows the empty test because a
    // null user must reach NOT_FOUND first.
    json_object(user, "member 'user'");
    // An account without a display name is shown under the handle that was looked up.
    const std::string full_name = first_non_empty({text_member(user, "full_name", ""), identifier});
    const std::string biography = text_member(user, "biography", "");
    // Two defaults are nested: without "edge_followed_by" an empty object is searched, which then
    // yields "0". A user "Ann" without that member and without a biography gives "Instagram user
    // verified: 'Ann' (0 followers)".
    const std::string followers = text_member(member_value(user, "edge_followed_by", json::object()), "count", "0");
    std::string evidence = "Instagram user verified: '" + full_name + "' (" + followers + " followers)";
    // The separator is added together with the text, so an empty biography leaves no dangling
    // "Bio:" label.
    if (!biography.empty()) evidence += " | Bio: " + cp_left(biography, kBiographyChars);
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, std::move(evidence));
}

// ---------------------------------------------------------------- Facebook

FacebookAdapter::FacebookAdapter(const IdentityEndpoints& endpoints, CookieSource cookies, double request_timeout)
    : SessionCookieAdapter(
          walled_spec("facebook", "Facebook", PlatformCategory::SOCIAL, endpoints.facebook + "/{username}",
                      "https://www.facebook.com/help",
                      "Checks the public profile URL with the analyst's own Facebook session."),
          {.settings_key = "facebook_cookie",
           .prefix = std::nullopt,
           .no_cookie_evidence = "Manual verification required: Facebook redirects unauthenticated clients to "
                                 "login. Configure session cookie in Settings or click 'Open \u2197' to view in "
                                 "browser.",
           .no_cookie_reason = "No Facebook session cookie configured in Settings."},
          std::move(cookies), request_timeout) {}

// Follows the same page-based path as LinkedIn, with its own words and codes; a 200 answer
// matching neither word list is FOUND.
IdentityResult FacebookAdapter::map_answer(IdentityResult result, const HttpResponse& answer,
                                           const std::string& /*identifier*/) const {
    return walled_page_answer(
        std::move(result), answer,
        {.wall_words = {"login", "checkpoint"},
         .wall_reason = "Facebook session cookie expired or redirected to login/checkpoint.",
         .absent_words = {"this content isn't available right now", "page not found"},
         .found_prefix = "Active Facebook profile verified via authenticated session: ",
         .codes = {.rejection_codes = {401, 403},
                   .rejected = [](int) { return std::string("Facebook authentication rejected. Session cookie may be expired."); },
                   .rate_limited_branch = false,
                   .other = "Facebook returned HTTP {code}"}});
}

}  // namespace tz
