#pragma once
// The HTTP client of every provider, platform check, search source and the
// GitHub service (libcurl underneath).
//
//  - Every request passes the destination guard of its NetworkContext first,
//    and the connection goes to exactly the addresses that the guard vetted
//    for it (no second name resolution).
//  - Only http and https; proxy settings of the environment are ignored;
//    certificates and host names are always verified (the context's CA file,
//    else the system's).
//  - Redirects are never followed by `send`; `follow_redirects` follows them
//    one hop at a time, each hop through the guard; a hop to another origin
//    carries only harmless headers and no body.
//  - Every request is bounded: in time by its connect and read time-outs and
//    a total time-out over the whole exchange, in size by a byte cap.
//  - Network trouble comes back in the response (`error_kind`, `error`), never
//    as an exception. The one exception is cancellation: a request given a
//    token that is set at any stage (connecting, waiting for the answer,
//    reading headers or body, between redirect hops) stops within a few tens
//    of milliseconds and throws OperationCancelledError.
//  - Nothing about a request (headers, cookies, keys) is logged.
//
// One client serves one run or check; it may be used from several threads at
// once (each request has its own transfer; the cookie store is shared under a
// lock).
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/providers/net/network_context.h"
#include "app/providers/net/url_encoding.h"

namespace tz {

class CancellationToken;

// Header fields in order; names compare without regard to case.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> fields);

    void add(std::string name, std::string value);  // keeps earlier values
    void set(std::string name, std::string value);  // replaces every value of the name
    void remove(std::string_view name);
    bool contains(std::string_view name) const;
    // All values of the name joined by ", "; nothing when absent.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> get_all(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A request's total time-out, when neither the request nor the client sets
// one, is this many times the sum of its connect and read time-outs: those
// bound each wait, this bounds a server that keeps sending a little (a header
// line, a byte) just often enough never to let a read time-out fire.
inline constexpr double TOTAL_TIMEOUT_FACTOR = 4.0;

// The byte cap of a request that sets none; an answer beyond it fails.
inline constexpr std::size_t DEFAULT_BODY_CAP = 64u << 20;  // 64 MiB

// "answer larger than {N} MiB" (KiB or bytes for caps that are no whole
// number of MiB): the error of a request whose body went past its cap.
std::string answer_too_large_message(std::size_t max_body_bytes);

// Header names that a redirect to another origin keeps (besides those the
// request marks as safe); every other header is dropped there.
inline constexpr const char* CROSS_ORIGIN_SAFE_HEADERS[] = {"Accept", "Accept-Language", "User-Agent"};

enum class HttpErrorKind {
    None,
    GuardRefused,      // the destination guard refused the URL (`error` is its message verbatim)
    InvalidUrl,        // the URL could not be parsed (`error` is the parser's message)
    InvalidRequest,    // a header or method with characters that cannot be sent
    ConnectTimeout,    // no connection (TCP and TLS set-up) within the connect time-out
                       // (or the total time-out ran out before one was made)
    ReadTimeout,       // no data for the read time-out once connected, or the total
                       // time-out ran out
    ConnectFailed,     // refused, unreachable, reset while connecting
    TlsFailed,         // TLS handshake or certificate / host-name verification
    TooManyRedirects,  // follow_redirects: still a redirect after the last permitted hop
    TransferFailed,    // any other failure after connecting (protocol, send, receive,
                       // an answer past a failing byte cap)
};
const char* http_error_kind_name(HttpErrorKind kind);  // "GuardRefused", ...

// One request and its answer, as follow_redirects records each hop.
struct HttpHop {
    std::string url;
    int status = 0;
};

struct HttpResponse {
    HttpErrorKind error_kind = HttpErrorKind::None;
    std::string error;            // clear error text; empty when ok()
    int status = 0;               // 0 when no response arrived
    HttpHeaders headers;          // of this (the last) response
    std::string url;              // the URL this response answers (the last hop)
    std::string body;             // body bytes (at most the byte cap)
    bool truncated = false;       // reading stopped early (byte cap or chunk callback)
    std::string remote_address;   // the address the client connected to
    std::vector<HttpHop> hops;    // every request made for this response, the last included

    bool ok() const { return error_kind == HttpErrorKind::None; }
    bool timed_out() const {
        return error_kind == HttpErrorKind::ConnectTimeout || error_kind == HttpErrorKind::ReadTimeout;
    }
    // Connection could not be set up (refused, unreachable, TLS).
    bool connect_failed() const {
        return error_kind == HttpErrorKind::ConnectFailed || error_kind == HttpErrorKind::TlsFailed;
    }
    // Status 300 to 399 with a non-empty Location header.
    bool is_redirect() const;
    std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
};

// Called with each chunk of body bytes as it arrives (after the byte cap is
// applied); returning false stops reading (the response is then `truncated`).
using ChunkCallback = std::function<bool(std::string_view chunk)>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;                    // a User-Agent here replaces the default one
    std::string body;                       // sent when not empty (POST and the like)
    std::optional<double> connect_timeout;  // seconds; the client's when absent
    std::optional<double> read_timeout;     // seconds without data; the client's when absent
    // Keep at most this many body bytes; the rest is not read and the response
    // is `truncated`. 0: the client's `max_body_bytes`, and an answer beyond
    // that fails (as with `fail_over_cap`).
    std::size_t max_body_bytes = 0;
    ChunkCallback on_chunk;  // optional observer of the streamed body
    // Checked before the request is sent and all through it (while connecting,
    // waiting for the answer, between header lines and body chunks, between
    // redirect hops): once set, the request stops within a few tens of
    // milliseconds and throws OperationCancelledError.
    const CancellationToken* cancellation = nullptr;
    // Seconds for the whole exchange, every redirect hop included; the
    // client's when absent (see HttpClientOptions::total_timeout).
    std::optional<double> total_timeout;
    // An answer longer than the cap fails the request (TransferFailed, error
    // answer_too_large_message) instead of coming back cut: for answers that
    // are parsed whole (JSON), where a cut body would only give a misleading
    // parse error.
    bool fail_over_cap = false;
    // Names of headers that follow_redirects may carry to another origin
    // besides CROSS_ORIGIN_SAFE_HEADERS (compared without regard to case).
    std::vector<std::string> cross_origin_safe_headers;

    static HttpRequest get(std::string url, HttpHeaders headers = {});
    // application/x-www-form-urlencoded body.
    static HttpRequest post_form(std::string url, const FormFields& fields, HttpHeaders headers = {});
    // application/json body (the caller writes the text).
    static HttpRequest post_json(std::string url, std::string json_text, HttpHeaders headers = {});
};

struct HttpClientOptions {
    double connect_timeout = 10.0;  // seconds, TCP and TLS set-up
    double read_timeout = 15.0;     // seconds without data, once connected
    // Sent with every request unless the request sets the same name.
    // A User-Agent of DEFAULT_USER_AGENT is added unless one is set here or in
    // the request.
    HttpHeaders default_headers;
    // Cookies that answers set are sent back in later requests of this client
    // (and only of this client).
    bool cookies = true;
    // Seconds for a whole request (every redirect hop of follow_redirects
    // included) that sets no total time-out of its own; absent:
    // TOTAL_TIMEOUT_FACTOR times the sum of the request's connect and read
    // time-outs.
    std::optional<double> total_timeout;
    // The byte cap of requests that set none (max_body_bytes 0); an answer
    // beyond it fails the request.
    std::size_t max_body_bytes = DEFAULT_BODY_CAP;
};

// How libcurl reads a URL for a transfer.
struct TransferTarget {
    std::string scheme;  // lower case
    std::string host;    // lower case, an IPv6 literal without brackets
    int port = 0;        // the scheme's default when the URL names none
    std::string url;     // libcurl's own text of the URL
};
// Nothing when libcurl cannot parse the URL.
std::optional<TransferTarget> read_transfer_target(const std::string& url);
// Why a request to a vetted URL may not be sent (empty when it may): libcurl
// must read its scheme (http or https), host and port exactly as the guard
// did, and the host must be an address or a letter-digit-hyphen name, so that
// the vetted addresses pinned to it are the only ones libcurl can use. Every
// request makes this check before anything is sent.
std::string transfer_target_problem(const VettedUrl& vetted);

class HttpClient {
public:
    explicit HttpClient(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                        HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // One request through the guard; redirects are not followed.
    HttpResponse send(const HttpRequest& request) const;
    // One request to a URL the caller has just vetted with this client's guard
    // (context().guard()); connects to vetted.addresses only. `request.url` is
    // ignored.
    HttpResponse send_vetted(const VettedUrl& vetted, const HttpRequest& request) const;

    HttpResponse get(const std::string& url, const HttpHeaders& headers = {}) const;
    HttpResponse post_form(const std::string& url, const FormFields& fields,
                           const HttpHeaders& headers = {}) const;

    // Sends the request and follows redirects one hop at a time, each target
    // resolved against the current URL and passed through the guard before it is
    // requested; at most `max_redirects` redirects (max_redirects + 1 requests).
    // The body of a redirect answer is not read. 303, and 301/302 after a POST,
    // continue as a GET without body; 307 and 308 repeat method and body. A
    // "Cookie" header of the request goes with the first request only (later hops
    // carry the cookies that answers set). Once a hop leaves the first URL's
    // origin (scheme, host and port), the request keeps only the headers of
    // CROSS_ORIGIN_SAFE_HEADERS and those it marks as safe, and no body (a
    // 307/308 repeats the method without it); API keys, tokens, Authorization
    // and Proxy-Authorization stay with their origin (these rules cover the
    // client's default headers too). The total time-out covers all hops. Ends with
    // TooManyRedirects (the last redirect answer kept) when the answer to the
    // last permitted request is still a redirect, or with the error of the hop
    // that failed (GuardRefused for a refused target, which is never requested).
    HttpResponse follow_redirects(const HttpRequest& request, int max_redirects = 20) const;

    const NetworkContext& context() const { return *context_; }
    const HttpClientOptions& options() const { return options_; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    // When the exchange that starts now must end, and its total in seconds.
    std::pair<TimePoint, double> deadline(const HttpRequest& request) const;
    // The request's headers, then the client's defaults for names it does not
    // set, then the user agent.
    HttpHeaders outgoing_headers(const HttpHeaders& request_headers) const;
    // One request with exactly `headers` (`request.headers` is not read),
    // ending at `deadline` at the latest.
    HttpResponse perform(const VettedUrl& vetted, const HttpRequest& request, const HttpHeaders& headers,
                         bool stop_at_redirect, std::pair<TimePoint, double> deadline) const;

    struct Shared;
    std::shared_ptr<const NetworkContext> context_;
    HttpClientOptions options_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace tz
