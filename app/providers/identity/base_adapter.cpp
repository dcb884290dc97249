/*
 * Turns one handle into one IdentityResult, whatever happens on the way. The check first rejects
 * handles and query URLs that must not be requested, then hands over to the platform's own code,
 * which builds requests through get_request and fetch and maps answers with the free helpers
 * below. Those helpers signal an unreadable body or a failed request by throwing, and the handlers
 * at the end of the check turn each exception into a status. Results travel by value: a pre-filled
 * record is moved through the outcome helpers, which overwrite only the fields they own.
 */
#include "app/providers/identity/base_adapter.h"

#include <cctype>
#include <chrono>
#include <cmath>

#include "app/config/constants.h"
#include "app/core/errors.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/providers/body_text.h"

namespace tz {

namespace {

const Logger logger("app.providers.identity.base_adapter");

constexpr char kCancelledByAnalyst[] = "Investigation cancelled by analyst.";
constexpr char kBlockedPrefix[] = "SSRF policy blocked query: ";

// A handle that is empty, or only dots, does not stay a profile name: in a
// path it names the site itself or a parent path ("." and ".." segments are
// collapsed), so the answer would be about some other page.
std::optional<std::string> unnameable_handle(const std::string& identifier) {
    // Tested first because the search below also finds nothing in an empty string and would blame
    // dots. Percent-encoding does not help against dots, since it leaves "." as it is; "a.b"
    // passes, ".." does not.
    if (identifier.empty()) return "No request made: the handle is empty, so it names no profile.";
    if (identifier.find_first_not_of('.') == std::string::npos) {
        return "No request made: a handle made only of dots names no profile (it would address the site "
               "itself or a parent path).";
    }
    return std::nullopt;
}

// Looks at the raw handle, before percent-encoding. The cast keeps isalnum defined for bytes above
// 0x7F, and the 0x80 limit drops letters that only a locale would accept. An empty text would
// pass, but the check has refused it by then.
bool host_label_text(const std::string& identifier) {
    for (const char c : identifier) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// The steady clock keeps the figure right when the system time is changed during a check.
// Fractions are cut: 1.9 ms counts as 1.
long long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

json json_body(const HttpResponse& response) {
    // Tested before parsing, because a cut body would otherwise surface as a syntax error that
    // hides the real cause.
    if (response.truncated) {
        throw ValueError("answer is larger than " + std::to_string(BasePlatformAdapter::MAX_BODY_BYTES) +
                         " bytes; its JSON was not read");
    }
    return parse_json(response.body);
}

// Hands back the argument itself, not a copy, so the value passed in must outlive the returned
// reference; a temporary would leave it dangling.
const json& json_object(const json& value, std::string_view what) {
    if (!value.is_object()) {
        throw ValueError(std::string(what) + " is not a JSON object but " + value.type_name());
    }
    return value;
}

std::string page_text(const HttpResponse& response) {
    return decode_text(response.body, declared_charset(response.header("content-type"))).toStdString();
}

std::string first_non_empty(std::initializer_list<std::string> texts) {
    for (const std::string& text : texts) {
        if (!text.empty()) return text;
    }
    // The size test guards end() - 1, which has no element to point at in an empty list.
    return texts.size() ? *(texts.end() - 1) : std::string();
}

json member_value(const json& object, std::string_view key, json fallback) {
    // A non-object gives the fallback instead of an error, so lookups can be nested: when an outer
    // member is missing, the inner call receives null and falls back too.
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : *it;
}

long long count_member(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (it->is_number_integer()) return it->get<long long>();
    // 12.9 becomes 12. NaN and infinity have no whole-number value, so they go on to the throw, as
    // do texts such as "12".
    if (it->is_number_float() && std::isfinite(it->get<double>())) return static_cast<long long>(it->get<double>());
    throw ValueError("member '" + std::string(key) + "' is not a number");
}

BasePlatformAdapter::BasePlatformAdapter(PlatformSpec platform) : spec(std::move(platform)) {}

const std::string& BasePlatformAdapter::category() const { return to_value(spec.category); }

const std::string& BasePlatformAdapter::tier() const { return to_value(spec.tier); }

HttpHeaders BasePlatformAdapter::get_default_headers() const {
    return HttpHeaders{
        {"User-Agent", DEFAULT_USER_AGENT},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,application/json;q=0.8,*/*;q=0.7"},
        {"Accept-Language", "en-US,en;q=0.9"},
    };
}

IdentityResult BasePlatformAdapter::make_result(CheckStatus status, const std::string& identifier,
                                                const std::string& identifier_type,
                                                const std::string& profile_url) const {
    // http_status, response_time_ms and the texts stay at their defaults for later steps to fill;
    // checked_at is stamped here, when the record is created.
    IdentityResult r;
    r.platform_id = spec.platform_id;
    r.platform_name = spec.name;
    r.category = category();
    r.tier = tier();
    r.status = status;
    r.target_identifier = identifier;
    r.identifier_type = identifier_type;
    r.profile_url = profile_url;
    return r;
}

IdentityResult BasePlatformAdapter::check(const HttpClient& client, const std::string& identifier,
                                          const std::string& identifier_type,
                                          const CancellationTokenPtr& cancellation_token) const {
    // Computed ahead of every test because each failure result carries the link, even when no
    // request is made.
    const std::string profile_url = spec.get_profile_url(identifier);
    auto failed = [&](CheckStatus status, std::string reason) {
        return with_reason(make_result(status, identifier, identifier_type, profile_url), status, std::nullopt,
                           std::move(reason));
    };
    if (cancellation_token && cancellation_token->is_cancelled()) {
        return failed(CheckStatus::SKIPPED, kCancelledByAnalyst);
    }
    // Results returned before the platform code runs keep response_time_ms at 0; only the paths
    // from the try block onwards set it.
    const auto start = std::chrono::steady_clock::now();
    const std::string query_url = spec.get_query_url(identifier);

    if (auto reason = unnameable_handle(identifier)) return failed(CheckStatus::ERROR, *reason);

    std::optional<std::string> refusal;
    // Matters only for templates like "{username}.host", where a handle such as "a b" would become
    // part of the host name. A handle that fails here is not passed to the guard.
    if (spec.identifier_in_host() && !host_label_text(identifier)) {
        refusal = "handle '" + identifier +
                  "' is not a valid host label (only ASCII letters, digits, '-', '_' and '.' can form one)";
    } else {
        try {
            (void)client.context().guard().validate_url_for_inspection(query_url);
        } catch (const std::exception& e) {
            // The guard reports a refusal by throwing, so any standard exception from it counts as
            // one and the request is not made.
            refusal = e.what();
        }
    }
    if (refusal) {
        logger.warning("SSRF block on " + spec.name + " query URL " + query_url + ": " + *refusal);
        return failed(CheckStatus::ERROR, kBlockedPrefix + *refusal);
    }

    const CancellationToken* token = cancellation_token.get();
    // Handler order matters: PlatformRequestError is a std::exception as well, so the general
    // handler must come last or the mapping by kind would be lost. Each handler builds a fresh
    // result, dropping whatever the platform code had filled in.
    try {
        IdentityResult result = _execute_check(client, identifier, identifier_type, query_url, profile_url, token);
        result.response_time_ms = elapsed_ms(start);
        return result;
    } catch (const OperationCancelledError&) {
        IdentityResult r = failed(CheckStatus::SKIPPED, kCancelledByAnalyst);
        r.response_time_ms = elapsed_ms(start);
        return r;
    } catch (const PlatformRequestError& e) {
        IdentityResult r;
        switch (e.kind) {
            case HttpErrorKind::ConnectTimeout:
            case HttpErrorKind::ReadTimeout:
                r = failed(CheckStatus::UNAVAILABLE, "Connection timed out.");
                break;
            case HttpErrorKind::ConnectFailed:
            case HttpErrorKind::TlsFailed:
                r = failed(CheckStatus::UNAVAILABLE, std::string("Host unreachable / Connection failed: ") + e.what());
                break;
            // Reached when a later request, such as a redirect target, is refused although the
            // query URL passed. The shared prefix makes both refusals read alike.
            case HttpErrorKind::GuardRefused:
                r = failed(CheckStatus::ERROR, kBlockedPrefix + std::string(e.what()));
                break;
            default:
                logger.debug("Exception in " + spec.name + " adapter for " + identifier + ": " + e.what());
                r = failed(CheckStatus::ERROR, std::string("Unexpected error: ") + e.what());
                break;
        }
        r.response_time_ms = elapsed_ms(start);
        return r;
    } catch (const std::exception& e) {
        logger.debug("Exception in " + spec.name + " adapter for " + identifier + ": " + e.what());
        IdentityResult r = failed(CheckStatus::ERROR, std::string("Unexpected error: ") + e.what());
        r.response_time_ms = elapsed_ms(start);
        return r;
    }
}

HttpRequest BasePlatformAdapter::get_request(const std::string& url, HttpHeaders headers,
                                             const CancellationToken* cancellation) {
    HttpRequest request = HttpRequest::get(url, std::move(headers));
    request.max_body_bytes = MAX_BODY_BYTES;
    request.cancellation = cancellation;
    return request;
}

HttpResponse BasePlatformAdapter::fetch(const HttpClient& client, const HttpRequest& request,
                                        bool follow_redirects) {
    HttpResponse response =
        follow_redirects ? client.follow_redirects(request, MAX_REDIRECTS) : client.send(request);
    // Turns an error stored in the response into an exception, keeping its kind so that the check
    // can choose the status. Callers therefore only ever map usable answers.
    if (!response.ok()) throw PlatformRequestError(response.error_kind, response.error);
    return response;
}

HttpResponse BasePlatformAdapter::get_url(const HttpClient& client, const std::string& url,
                                          const CancellationToken* cancellation, bool follow_redirects) const {
    return fetch(client, get_request(url, get_default_headers(), cancellation), follow_redirects);
}

// With `other` set to "HTTP {code}", a 503 gives UNKNOWN and "HTTP 503"; a 404 without a not_found
// text ends the same way.
IdentityResult usual_answer(IdentityResult result, int code, const UsualTexts& texts) {
    if (code == 404 && texts.not_found) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, code, *texts.not_found);
    }
    if (code == 429 && texts.rate_limited) {
        return with_reason(std::move(result), CheckStatus::RATE_LIMITED, code, *texts.rate_limited);
    }
    return with_reason(std::move(result), CheckStatus::UNKNOWN, code,
                       replace_all(texts.other, "{code}", std::to_string(code)));
}

// Replaces raw_metadata as a whole, with an empty object when none is passed, and leaves
// uncertainty_reason as it was.
IdentityResult with_evidence(IdentityResult result, CheckStatus status,
                             std::optional<int> http_status, std::string evidence, json raw_metadata) {
    result.status = status;
    result.http_status = http_status;
    result.evidence_text = std::move(evidence);
    result.raw_metadata = std::move(raw_metadata);
    return result;
}

// Leaves evidence_text and raw_metadata as they were.
IdentityResult with_reason(IdentityResult result, CheckStatus status,
                           std::optional<int> http_status, std::string reason) {
    result.status = status;
    result.http_status = http_status;
    result.uncertainty_reason = std::move(reason);
    return result;
}

IdentityResult json_object_answer(IdentityResult result, const HttpResponse& answer, const UsualTexts& texts,
                                  const std::function<IdentityResult(IdentityResult, const json& object)>& decide) {
    if (answer.status != 200) return usual_answer(std::move(result), answer.status, texts);
    // Must be a named local: json_object returns a reference into it, valid only until this
    // function returns, so `decide` must copy whatever it keeps. Parse errors pass through to the
    // caller.
    const json body = json_body(answer);
    return decide(std::move(result), json_object(body));
}

// The body is not looked at, so this suits only platforms that answer a missing account with a
// code other than 200.
IdentityResult presence_answer(IdentityResult result, const HttpResponse& answer, const UsualTexts& texts,
                               std::string evidence) {
    if (answer.status != 200) return usual_answer(std::move(result), answer.status, texts);
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, std::move(evidence));
}

}  // namespace tz
