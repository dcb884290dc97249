#pragma once
// The shape of every platform check. `check` wraps the platform's own request
// code (`_execute_check`) in one template: the cancellation test, the URL
// filling, the destination check of the query URL, timing, and the mapping
// of failures to statuses. Adapters hold no state that changes after
// construction, so one adapter serves checks on several threads at once
// (each with its own client).
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/core/json_text.h"
#include "app/providers/identity/models.h"
#include "app/providers/net/http_client.h"

namespace tz {

// A request of a check that got no usable answer; `kind` says why (a
// destination refusal, a time-out, a failed connection, ...).
class PlatformRequestError : public std::runtime_error {
public:
    PlatformRequestError(HttpErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind(kind) {}
    const HttpErrorKind kind;
};

// The texts of the usual status rule for an answer other than 200: 404 gives
// NOT_FOUND with `not_found` as evidence, 429 RATE_LIMITED with
// `rate_limited`, anything else (and 404 / 429 when their text is absent)
// UNKNOWN with `other`, in which "{code}" stands for the status code.
struct UsualTexts {
    std::optional<std::string> not_found{};
    std::optional<std::string> rate_limited{};
    std::string other{};
};

// Body readers of the adapters. Each throws ValueError for an answer it cannot
// read; `check` turns that into ERROR "Unexpected error: ...".
// The body as JSON; a body cut at the byte cap is refused unread.
json json_body(const HttpResponse& response);
// `value` when it is an object; `what` names it in the error.
const json& json_object(const json& value, std::string_view what = "answer");
// The body decoded with the charset that the answer declares, else as UTF-8;
// invalid bytes become U+FFFD.
std::string page_text(const HttpResponse& response);
// The first non-empty text of `texts` (the last one when all are empty).
std::string first_non_empty(std::initializer_list<std::string> texts);
// The member's value; `fallback` when it is missing or null.
json member_value(const json& object, std::string_view key, json fallback = nullptr);
// A count member: a number as it is (reals cut to whole numbers), 0 when the
// member is missing or null; any other value is unreadable.
long long count_member(const json& object, std::string_view key);

// Outcomes on a result that make_result pre-filled.
// FOUND / NOT_FOUND with an evidence text; other statuses with a reason.
IdentityResult with_evidence(IdentityResult result, CheckStatus status, std::optional<int> http_status,
                             std::string evidence, json raw_metadata = json::object());
IdentityResult with_reason(IdentityResult result, CheckStatus status, std::optional<int> http_status,
                           std::string reason);
// The usual status rule for an answer other than 200.
IdentityResult usual_answer(IdentityResult result, int code, const UsualTexts& texts);
// A 200 answer is the JSON object that `decide` maps; any other code follows
// the usual status rule.
IdentityResult json_object_answer(IdentityResult result, const HttpResponse& answer, const UsualTexts& texts,
                                  const std::function<IdentityResult(IdentityResult, const json& object)>& decide);
// A 200 answer is FOUND with `evidence`; any other code follows the usual rule.
IdentityResult presence_answer(IdentityResult result, const HttpResponse& answer, const UsualTexts& texts,
                               std::string evidence);

class BasePlatformAdapter {
public:
    // The most body bytes a check reads of one answer.
    static constexpr std::size_t MAX_BODY_BYTES = DEFAULT_MAX_RESPONSE_BYTES;
    // Redirects a following request takes at most.
    static constexpr int MAX_REDIRECTS = 20;

    explicit BasePlatformAdapter(PlatformSpec spec);
    virtual ~BasePlatformAdapter() = default;
    BasePlatformAdapter(const BasePlatformAdapter&) = delete;
    BasePlatformAdapter& operator=(const BasePlatformAdapter&) = delete;

    const std::string& platform_id() const { return spec.platform_id; }
    const std::string& name() const { return spec.name; }
    const std::string& category() const;  // the value text
    const std::string& tier() const;      // the value text

    // A new map on every call: the user agent, Accept and Accept-Language.
    virtual HttpHeaders get_default_headers() const;

    // One check of `identifier` on this platform with `client` (made for this
    // check alone). Lets no network, protocol or parsing failure escape.
    virtual IdentityResult check(const HttpClient& client, const std::string& identifier,
                                 const std::string& identifier_type = "username",
                                 const CancellationTokenPtr& cancellation_token = nullptr) const;

    // A result of this platform with the given status, identifier and profile URL.
    IdentityResult make_result(CheckStatus status, const std::string& identifier,
                               const std::string& identifier_type, const std::string& profile_url) const;

    const PlatformSpec spec;

protected:
    // The platform's own requests and answer mapping; may throw (`check` maps
    // it). `cancellation` goes with every request, so a body stops streaming
    // once it is set. Leaves `response_time_ms` to `check`.
    virtual IdentityResult _execute_check(const HttpClient& client, const std::string& identifier,
                                          const std::string& identifier_type, const std::string& query_url,
                                          const std::string& profile_url,
                                          const CancellationToken* cancellation) const = 0;

    // A GET of `url` with `headers`, the body cap and the token.
    static HttpRequest get_request(const std::string& url, HttpHeaders headers, const CancellationToken* cancellation);
    // Sends the request (following redirects when asked, each target through
    // the destination guard first); throws PlatformRequestError when no usable
    // answer came, OperationCancelledError when cancelled.
    static HttpResponse fetch(const HttpClient& client, const HttpRequest& request, bool follow_redirects);
    // fetch of a GET of `url` with the default headers.
    HttpResponse get_url(const HttpClient& client, const std::string& url, const CancellationToken* cancellation,
                         bool follow_redirects = false) const;
};

}  // namespace tz
