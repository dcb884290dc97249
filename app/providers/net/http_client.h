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
//    one hop at a time, each hop through the guard.
//  - Network trouble comes back in the response (`error_kind`, `error`), never
//    as an exception. The one exception is cancellation: a request given a
//    token that is set while its body streams stops reading and throws
//    OperationCancelledError.
//  - Nothing about a request (headers, cookies, keys) is logged.
//
// One client serves one run or check; it may be used from several threads at
// once (each request has its own transfer; the cookie store is shared under a
// lock).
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

enum class HttpErrorKind {
    None,
    GuardRefused,      // the destination guard refused the URL (`error` is its message verbatim)
    InvalidUrl,        // the URL could not be parsed (`error` is the parser's message)
    InvalidRequest,    // a header or method with characters that cannot be sent
    ConnectTimeout,    // no connection (TCP and TLS set-up) within the connect time-out
    ReadTimeout,       // no data for the read time-out once connected
    ConnectFailed,     // refused, unreachable, reset while connecting
    TlsFailed,         // TLS handshake or certificate / host-name verification
    TooManyRedirects,  // follow_redirects: still a redirect after the last permitted hop
    TransferFailed,    // any other failure after connecting (protocol, send, receive)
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
    std::size_t max_body_bytes = 0;         // keep at most this many body bytes (0: no cap)
    ChunkCallback on_chunk;                 // optional observer of the streamed body
    // Checked before each chunk is kept; when set, reading stops and the request
    // throws OperationCancelledError. A request waiting for its first byte is not
    // interrupted.
    const CancellationToken* cancellation = nullptr;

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
};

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
    // carry the cookies that answers set); "Authorization" is dropped when a hop
    // leaves the first URL's scheme, host and port (these rules cover the
    // client's default headers too). Ends with
    // TooManyRedirects (the last redirect answer kept) when the answer to the
    // last permitted request is still a redirect, or with the error of the hop
    // that failed (GuardRefused for a refused target, which is never requested).
    HttpResponse follow_redirects(const HttpRequest& request, int max_redirects = 20) const;

    const NetworkContext& context() const { return *context_; }
    const HttpClientOptions& options() const { return options_; }

private:
    // The request's headers, then the client's defaults for names it does not
    // set, then the user agent.
    HttpHeaders outgoing_headers(const HttpHeaders& request_headers) const;
    // One request with exactly `headers` (`request.headers` is not read).
    HttpResponse perform(const VettedUrl& vetted, const HttpRequest& request, const HttpHeaders& headers,
                         bool stop_at_redirect) const;

    struct Shared;
    std::shared_ptr<const NetworkContext> context_;
    HttpClientOptions options_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace tz
