/*
 * Sends HTTP and HTTPS requests through libcurl while keeping the connection on addresses that a
 * destination guard has approved. A request gets a deadline, its URL is vetted, and one transfer
 * then runs with the approved addresses pinned. During that transfer the libcurl callbacks and the
 * driving loop share one Transfer object, which collects the answer and records why the transfer
 * ended; those records are then turned into an error kind, or into an exception for a cancellation
 * or a callback failure. Redirects are followed outside libcurl, hop by hop, so that each target
 * passes the guard again under the same deadline. Cookies outlive a single transfer only through
 * the optional share handle.
 */
#include "app/providers/net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/core/errors.h"
#include "app/core/json_text.h"
#include "app/core/text_utils.h"

namespace tz {
namespace {

using Clock = std::chrono::steady_clock;

// Compares header names without regard to case. The casts to unsigned char matter: std::tolower
// has undefined behaviour for a negative char, which a byte above 127 may be.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// curl_global_init has to run before other libcurl use, and clients may be constructed on several
// threads at once; call_once makes latecomers wait until the first call has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let std::unique_ptr own the libcurl objects, so that the early returns in perform
// release whatever was created up to that point.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
// Frees the whole chain, so it must be given the head of the list.
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Copies the part out, because libcurl allocates the text and it has to go back through curl_free.
// An absent part and a failed read both give an empty string, so callers can't tell them apart.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// libcurl reports an IPv6 host in square brackets, while parse_ip and the comparison with the
// vetted host name work on the bare text.
std::string strip_brackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

// Brings an address to one spelling, so that two texts for the same address compare equal in the
// vetted set. Text that doesn't parse gives an empty string, which callers treat as no address.
std::string canonical_ip(const std::string& text) {
    auto ip = parse_ip(text);
    return ip ? ip->to_string() : std::string();
}

// CR and LF would end the field and begin another line of the request, and a NUL would cut the
// text where it is handed to libcurl as a C string.
bool valid_header_text(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

HttpResponse failure(HttpErrorKind kind, std::string message, std::string url = {}) {
    HttpResponse r;
    r.error_kind = kind;
    r.error = std::move(message);
    r.url = std::move(url);
    return r;
}

// Certificate, cipher and handshake codes. perform also reports TlsFailed for other codes when TCP
// connected but the handshake never completed.
bool is_tls_error(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

// The state of one transfer, reached from the curl callbacks.
struct Transfer {
    // Not owned: the request has to outlive the transfer, since the callbacks read its token and
    // its chunk callback.
    const HttpRequest* request = nullptr;
    bool stop_at_redirect = false;
    std::set<std::string> vetted;  // canonical address texts the connection may use
    std::size_t cap = 0;           // body bytes kept at most
    bool fail_over_cap = false;    // more than `cap` bytes fails the request

    int status = 0;
    HttpHeaders headers;
    std::string body;
    // The body is incomplete because of the cap or because the chunk callback asked to stop.
    bool truncated = false;
    bool stopped = false;         // we ended the transfer on purpose (cap, callback, redirect)
    bool over_cap = false;        // the answer went past a failing cap
    bool cancelled = false;
    std::string refused_address;  // a connection attempt to an address the guard did not vet
    std::exception_ptr callback_error;
    // Start of the current silence, against which the read time-out is measured. Headers, body
    // bytes and upload progress move it forward, and so does the moment the connection is
    // established.
    Clock::time_point last_activity = Clock::now();
    // Upload count at the last progress call, kept so that only a change counts as activity.
    curl_off_t uploaded = 0;

    // Notes a cancellation of the request's token; true when it is set.
    bool cancel_requested() {
        // The flag latches: once a cancellation has been seen it stays set, so the loop and the
        // code after it agree on why the transfer ended.
        if (request->cancellation && request->cancellation->is_cancelled()) cancelled = true;
        return cancelled;
    }
};

// Shared by on_header and HttpResponse::is_redirect, so that a transfer stopped early at a
// redirect is also one that follow_redirects goes on to follow. A 3xx answer without a Location,
// as a 304 usually is, counts as an ordinary answer.
bool redirect_answer(int status, const HttpHeaders& headers) {
    if (status < 300 || status > 399) return false;
    auto location = headers.get("location");
    return location && !location->empty();
}

// libcurl calls this once per header line, including the status line and the blank line that
// closes a block. Returning a count other than n makes libcurl fail the transfer with
// CURLE_WRITE_ERROR; perform tells a deliberate stop from a real failure by the stopped flag.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    if (t->cancel_requested()) return 0;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (an interim 1xx one comes before the final one).
        t->headers = HttpHeaders();
        // Status and headers are both reset, so fields of an interim answer don't mix with those
        // of the final one.
        t->status = 0;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            int code = 0;
            // Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 4, 40, 404
            // and stops at the next space. A line without digits there leaves the status at 0.
            for (size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
                code = code * 10 + (line[i] - '0');
            }
            t->status = code;
        }
        return n;
    }
    const std::string text = strip(line);
    if (text.empty()) {
        // End of a header block.
        if (t->stop_at_redirect && redirect_answer(t->status, t->headers)) {
            t->stopped = true;
            return 0;  // leave the body of the redirect unread
        }
        return n;
    }
    const auto colon = text.find(':');
    if (colon != std::string::npos) t->headers.add(strip(text.substr(0, colon)), strip(text.substr(colon + 1)));
    return n;
}

// Stores a chunk up to the cap, then hands the same bytes to the chunk callback. Returning 0 for a
// non-empty chunk ends the transfer, as in on_header.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    const HttpRequest& req = *t->request;
    if (t->cancel_requested()) return 0;
    std::string_view chunk(data, n);
    bool over_cap = false;
    // The inner min keeps the unsigned subtraction from wrapping. With a cap of 10 and 8 bytes
    // stored, room is 2: a 5-byte chunk is cut to 2 and marked over the cap, while a 2-byte chunk
    // fills the body exactly and is not.
    const size_t room = t->cap - std::min(t->cap, t->body.size());
    if (chunk.size() > room) {
        chunk = chunk.substr(0, room);
        over_cap = true;
    }
    t->body.append(chunk);
    if (req.on_chunk && !chunk.empty()) {
        bool go_on = false;
        try {
            go_on = req.on_chunk(chunk);
        } catch (...) {
            // An exception must not unwind through libcurl's C frames, so it is kept here and
            // rethrown by perform once the handle is detached.
            t->callback_error = std::current_exception();
            t->stopped = true;
            return 0;
        }
        // This comes before the cap check, so when the callback declines the chunk that also
        // crosses the cap, the result is a truncated answer and not a cap failure.
        if (!go_on) {
            t->truncated = true;
            t->stopped = true;
            return 0;
        }
    }
    if (over_cap) {
        t->truncated = true;
        t->stopped = true;
        // Only a failing cap is recorded as an error; otherwise the shortened body is returned
        // with truncated set.
        t->over_cap = t->fail_over_cap;
        return 0;
    }
    return n;
}

// libcurl calls this regularly even when no data arrives, which gives cancellation another place
// to be noticed. A growing upload count is activity, so a long upload doesn't run into the read
// time-out; received data is noted in the other callbacks.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel_requested()) return 1;  // ends the transfer
    if (ulnow != t->uploaded) {
        t->uploaded = ulnow;
        t->last_activity = Clock::now();
    }
    return 0;
}

// The last check before a connection: libcurl asks for a socket here for each address it tries,
// and an address outside the vetted set gets none. This holds for IP literals in the URL too,
// which have no pinned entry.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    } else {
        return CURL_SOCKET_BAD;
    }
    const std::string ip = canonical_ip(text);
    if (ip.empty() || t->vetted.count(ip) == 0) {
        // Remembered for the error text. libcurl may still succeed with another address, so this
        // alone doesn't fail the request.
        t->refused_address = ip.empty() ? std::string(text) : ip;
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

}  // namespace

// ---------------------------------------------------------------- limits

std::string answer_too_large_message(std::size_t max_body_bytes) {
    constexpr std::size_t KiB = 1024;
    constexpr std::size_t MiB = 1024 * KiB;
    std::string size;
    if (max_body_bytes >= MiB && max_body_bytes % MiB == 0) {
        size = std::to_string(max_body_bytes / MiB) + " MiB";
    } else if (max_body_bytes >= KiB && max_body_bytes % KiB == 0) {
        size = std::to_string(max_body_bytes / KiB) + " KiB";
    } else {
        size = std::to_string(max_body_bytes) + " bytes";
    }
    return "answer larger than " + size;
}

// Reads a URL with libcurl's own parser, the one the transfer uses, so that its view can be
// compared with the guard's. Returns nothing when the URL doesn't parse or no usable port comes
// out.
std::optional<TransferTarget> read_transfer_target(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    TransferTarget target;
    target.scheme = ascii_lower(url_part(handle.get(), CURLUPART_SCHEME));
    target.host = ascii_lower(strip_brackets(url_part(handle.get(), CURLUPART_HOST)));
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL
    // without a port gives "443". At most five digits are let through, which keeps std::stoi
    // within int.
    const std::string port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    target.port = std::stoi(port);
    target.url = url_part(handle.get(), CURLUPART_URL);
    return target;
}

// Returns an empty string when libcurl and the guard agree on scheme, host and port, else the
// reason. vetted.hostname must be written without brackets, since the brackets are taken off
// libcurl's host before the comparison.
std::string transfer_target_problem(const VettedUrl& vetted) {
    const std::optional<TransferTarget> target = read_transfer_target(vetted.url);
    if (!target) return "URL could not be parsed: " + vetted.url;
    if ((target->scheme != "http" && target->scheme != "https") ||
        target->host != ascii_lower(vetted.hostname) || target->port != vetted.port) {
        return "URL host or port could not be read unambiguously: " + vetted.url;
    }
    // libcurl would turn a non-ASCII name into its IDNA form and look that up
    // itself, and the pinned addresses are written "host:port:addresses",
    // where a leading "-" or "+" or a colon changes what the entry means.
    if (!parse_ip(target->host) && !is_ldh_host_name(target->host))
        return "Host name is not a valid DNS host name: " + vetted.url;
    return {};
}

// ---------------------------------------------------------------- HttpHeaders

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> fields) : fields_(fields) {}

void HttpHeaders::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

// Replaces every field of that name, whatever its case, with one at the end of the list. The
// removal has to come first, because add moves the name away.
void HttpHeaders::set(std::string name, std::string value) {
    remove(name);
    add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& f) { return iequals(f.first, name); });
}

bool HttpHeaders::contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return iequals(f.first, name); });
}

// Joins repeated fields in order with ", ", so values "a" and "b" give "a, b"; an absent field
// gives no value, unlike a present but empty one. For fields whose values may hold commas
// themselves, such as Set-Cookie, get_all keeps the values apart.
std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    std::optional<std::string> out;
    for (const auto& [n, v] : fields_) {
        if (!iequals(n, name)) continue;
        if (out) {
            *out += ", ";
            *out += v;
        } else {
            out = v;
        }
    }
    return out;
}

std::vector<std::string> HttpHeaders::get_all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields_) {
        if (iequals(n, name)) out.push_back(v);
    }
    return out;
}

// ---------------------------------------------------------------- requests

const char* http_error_kind_name(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::None: return "None";
        case HttpErrorKind::GuardRefused: return "GuardRefused";
        case HttpErrorKind::InvalidUrl: return "InvalidUrl";
        case HttpErrorKind::InvalidRequest: return "InvalidRequest";
        case HttpErrorKind::ConnectTimeout: return "ConnectTimeout";
        case HttpErrorKind::ReadTimeout: return "ReadTimeout";
        case HttpErrorKind::ConnectFailed: return "ConnectFailed";
        case HttpErrorKind::TlsFailed: return "TlsFailed";
        case HttpErrorKind::TooManyRedirects: return "TooManyRedirects";
        case HttpErrorKind::TransferFailed: return "TransferFailed";
    }
    return "Unknown";
}

bool HttpResponse::is_redirect() const { return redirect_answer(status, headers); }

HttpRequest HttpRequest::get(std::string url, HttpHeaders headers) {
    HttpRequest r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
}

// set is used after the caller's headers are taken over, so the form type replaces a Content-Type
// the caller passed.
HttpRequest HttpRequest::post_form(std::string url, const FormFields& fields, HttpHeaders headers) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.headers.set("Content-Type", "application/x-www-form-urlencoded");
    r.body = form_encode(fields);
    return r;
}

// The text is sent as given, without a check that it is valid JSON; its Content-Type replaces the
// caller's.
HttpRequest HttpRequest::post_json(std::string url, std::string json_text, HttpHeaders headers) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.headers.set("Content-Type", "application/json");
    r.body = std::move(json_text);
    return r;
}

// ---------------------------------------------------------------- client

struct HttpClient::Shared {
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by libcurl's own enumerator.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access mode is ignored: readers take the same exclusive lock as writers.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
    }

    Shared() {
        share = curl_share_init();
        if (!share) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~Shared() {
        // Runs before the mutexes are destroyed, which matters because libcurl locks the share
        // while cleaning it up.
        if (share) curl_share_cleanup(share);
    }
};

// A null context falls back to the production one, so the other methods use context_ without a
// check.
HttpClient::HttpClient(std::shared_ptr<const NetworkContext> context, HttpClientOptions options)
    : context_(context ? std::move(context) : NetworkContext::production()), options_(std::move(options)) {
    global_init();
    if (options_.cookies) shared_ = std::make_unique<Shared>();
}

// Defined here, where Shared is a complete type, so that destroying the member can run its
// destructor.
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers) const {
    return send(HttpRequest::get(url, headers));
}

HttpResponse HttpClient::post_form(const std::string& url, const FormFields& fields,
                                   const HttpHeaders& headers) const {
    return send(HttpRequest::post_form(url, fields, headers));
}

namespace {

// The guard's verdict on a URL, as a response error when it refuses.
std::optional<HttpResponse> vet(const DestinationGuard& guard, const std::string& url, VettedUrl& out) {
    try {
        out = guard.validate_url_for_inspection(url);
        return std::nullopt;
    } catch (const SSRFSecurityError& e) {
        return failure(HttpErrorKind::GuardRefused, e.what(), url);
    } catch (const ValueError& e) {
        return failure(HttpErrorKind::InvalidUrl, e.what(), url);
    } catch (const std::exception& e) {
        // A resolver failure that the guard did not turn into a refusal.
        return failure(HttpErrorKind::ConnectFailed, e.what(), url);
    }
}

}  // namespace

// The request's total wins, then the client's; without either it is the factor times connect plus
// read time-out, so 5 s and 10 s give 15 times TOTAL_TIMEOUT_FACTOR. The seconds are returned
// beside the time point for the error text.
std::pair<HttpClient::TimePoint, double> HttpClient::deadline(const HttpRequest& request) const {
    double total = request.total_timeout.value_or(options_.total_timeout.value_or(
        TOTAL_TIMEOUT_FACTOR * (request.connect_timeout.value_or(options_.connect_timeout) +
                                request.read_timeout.value_or(options_.read_timeout))));
    // Written as a negation so that NaN is caught along with zero and negative values; these
    // become one millisecond.
    if (!(total > 0.0)) total = 0.001;
    const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(total));
    return {Clock::now() + span, total};
}

HttpResponse HttpClient::send(const HttpRequest& request) const {
    if (request.cancellation) request.cancellation->raise_if_cancelled();
    // Taken before vetting, so that time spent in the guard counts towards the total.
    const auto until = deadline(request);
    VettedUrl vetted;
    if (auto refused = vet(context_->guard(), request.url, vetted)) return *refused;
    return perform(vetted, request, outgoing_headers(request.headers), false, until);
}

// For a URL the caller has already vetted: request.url is not looked at, and the deadline starts
// now. As with send, a redirect is returned as the answer and not followed.
HttpResponse HttpClient::send_vetted(const VettedUrl& vetted, const HttpRequest& request) const {
    if (request.cancellation) request.cancellation->raise_if_cancelled();
    return perform(vetted, request, outgoing_headers(request.headers), false, deadline(request));
}

HttpHeaders HttpClient::outgoing_headers(const HttpHeaders& request_headers) const {
    HttpHeaders headers = request_headers;
    for (const auto& [name, value] : options_.default_headers.entries()) {
        // Tests the request's own headers and not the growing list, so a default name that occurs
        // twice keeps both values, while a field set by the request suppresses the default.
        if (!request_headers.contains(name)) headers.add(name, value);
    }
    if (!headers.contains("User-Agent")) headers.add("User-Agent", DEFAULT_USER_AGENT);
    return headers;
}

// Runs one transfer to one vetted URL and never follows a redirect itself. Ordinary failures come
// back as a response with an error kind; a cancellation or an exception from the chunk callback is
// thrown. The order of the locals matters: libcurl doesn't copy the URL handle, the lists or the
// body, so they are created before the easy handle and outlive it.
HttpResponse HttpClient::perform(const VettedUrl& vetted, const HttpRequest& request,
                                 const HttpHeaders& headers, bool stop_at_redirect,
                                 std::pair<TimePoint, double> deadline) const {
    // The transfer uses the very URL the guard vetted; if libcurl reads its host
    // or port differently from the guard, nothing is sent.
    if (std::string problem = transfer_target_problem(vetted); !problem.empty()) {
        return failure(HttpErrorKind::InvalidUrl, std::move(problem), vetted.url);
    }
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, vetted.url.c_str(), 0) != CURLUE_OK) {
        return failure(HttpErrorKind::InvalidUrl, "URL could not be parsed: " + vetted.url, vetted.url);
    }
    const std::string scheme = ascii_lower(url_part(url.get(), CURLUPART_SCHEME));
    const std::string host = ascii_lower(strip_brackets(url_part(url.get(), CURLUPART_HOST)));
    const std::string port = std::to_string(vetted.port);
    // With nothing to pin, libcurl would look the name up itself.
    if (vetted.addresses.empty()) {
        return failure(HttpErrorKind::GuardRefused, "Host '" + vetted.hostname + "' has no vetted address.",
                       vetted.url);
    }

    Transfer t;
    t.request = &request;
    t.stop_at_redirect = stop_at_redirect;
    // The request's cap comes first, then the client's, then DEFAULT_BODY_CAP, so there is a cap
    // in every case.
    t.cap = request.max_body_bytes > 0
                ? request.max_body_bytes
                : (options_.max_body_bytes > 0 ? options_.max_body_bytes : DEFAULT_BODY_CAP);
    // A cap set by the request normally just shortens the body; going past the client's or the
    // default cap fails the request, because that caller didn't ask for a partial answer.
    t.fail_over_cap = request.fail_over_cap || request.max_body_bytes == 0;
    for (const auto& a : vetted.addresses) {
        const std::string ip = canonical_ip(a);
        if (!ip.empty()) t.vetted.insert(ip);
    }

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    auto append = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
        // curl_slist_append returns the head, which is the pointer already held once the list
        // isn't empty. Resetting without the release would free the list just extended. On failure
        // the old list stays owned.
        if (next) {
            (void)header_list.release();
            header_list.reset(next);
        }
    };
    for (const auto& [name, value] : headers.entries()) {
        if (name.empty() || !valid_header_text(name) || !valid_header_text(value) ||
            name.find_first_of(": \t") != std::string::npos) {
            return failure(HttpErrorKind::InvalidRequest, "Invalid header field: " + name, vetted.url);
        }
        // libcurl reads "Name:" as an order to leave the header out; "Name;" is its form for
        // sending the field with no value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    append("Expect:");  // no 100-continue round trip for bodies
    // No body, no type: libcurl would otherwise call an empty POST a form.
    if (request.body.empty() && !headers.contains("Content-Type")) append("Content-Type:");

    // The vetted addresses for the host name, so that libcurl resolves nothing.
    std::unique_ptr<curl_slist, ListDeleter> resolve;
    if (!parse_ip(vetted.hostname)) {
        // Builds libcurl's "host:port:addresses" entry. Host "h" on port 443 with an IPv4 and an
        // IPv6 address gives "h:443:", the IPv4 text, a comma and the IPv6 text in brackets, which
        // keep its colons apart from the separators.
        std::string entry = host + ":" + port + ":";
        bool first = true;
        for (const auto& address : vetted.addresses) {
            const std::string ip = canonical_ip(address);
            if (ip.empty()) continue;
            if (!first) entry += ',';
            first = false;
            entry += ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
        }
        resolve.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    const std::string method = request.method.empty() ? "GET" : request.method;
    // The method goes into the request line, where a blank or a line end would change how the rest
    // is read.
    if (!valid_header_text(method) || method.find_first_of(" \t") != std::string::npos) {
        return failure(HttpErrorKind::InvalidRequest, "Invalid request method: " + method, vetted.url);
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return failure(HttpErrorKind::TransferFailed, "HTTP transfer could not be set up.", vetted.url);
    CURL* h = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {};

    const double connect_timeout = request.connect_timeout.value_or(options_.connect_timeout);
    const double read_timeout = request.read_timeout.value_or(options_.read_timeout);

    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for time-outs, which is unsuited to a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are left to follow_redirects; libcurl would go to the next host without asking the
    // guard.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // The star exempts all hosts from proxying, so the connection goes to the vetted address
    // itself and not to a proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!context_->ca_file().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, context_->ca_file().c_str());
    // Rounded up and held at 1 ms or more, because libcurl takes 0 as its own default time-out:
    // 0.0004 s becomes 1 ms, 2.5 s becomes 2500 ms.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, std::ceil(connect_timeout * 1000.0))));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Progress reports are off by default, and on_progress would not be called without this.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (shared_) {
        curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    }
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Tells libcurl that no body follows. Changing just the method word would leave it waiting
        // for the length the headers announce.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (!request.body.empty() || method == "POST") {
        // The explicit size lets the body hold NUL bytes and gives an empty POST a length of zero.
        // libcurl keeps only the pointer, so request.body must not change during the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }

    // Drive the transfer ourselves so that the read time-out (time without
    // data once connected) has sub-second precision, the total time-out holds
    // whatever the server sends, and a cancellation is seen within one wait
    // (at most 50 ms) at any stage.
    curl_multi_add_handle(multi.get(), h);
    const bool tls = scheme == "https";
    const auto read_limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(read_timeout));
    // Until this is set the read time-out is not applied, and libcurl's connect time-out and the
    // total deadline govern the wait.
    bool connected = false;
    bool read_timed_out = false;
    bool total_timed_out = false;
    int running = 1;
    while (true) {
        // Checked before the first perform, so a token that is already set ends the request with
        // nothing sent.
        if (t.cancel_requested()) break;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK || running == 0) break;
        const auto now = Clock::now();
        if (now >= deadline.first) {
            total_timed_out = true;
            break;
        }
        if (!connected) {
            curl_off_t done = 0;
            // These times stay 0 until their phase is complete. For https the TLS handshake is
            // what counts, so a slow handshake falls under the connect time-out.
            curl_easy_getinfo(h, tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &done);
            if (done > 0) {
                connected = true;
                // The silence is counted from here; otherwise the time spent connecting would use
                // up part of the read time-out.
                t.last_activity = now;
            }
        } else if (now - t.last_activity > read_limit) {
            read_timed_out = true;
            break;
        }
        auto wait = std::chrono::milliseconds(50);
        if (connected) {
            // Sleeps no longer than the silence still allowed. The cast drops fractions, so 1 ms
            // is added to wake after the limit: with 20 ms left the wait is 21 ms. The lower bound
            // of 1 ms prevents a busy loop and keeps the next clamp's range valid.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(read_limit - (now - t.last_activity));
            wait = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(1), wait);
        }
        const auto to_deadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.first - now);
        wait = std::clamp(to_deadline + std::chrono::milliseconds(1), std::chrono::milliseconds(1), wait);
        // Returns early when a socket becomes ready, so the wait bounds how late a time-out is
        // noticed and doesn't slow the data down.
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    CURLcode code = CURLE_OK;
    // When the loop itself ended the transfer there is no result to read and code stays CURLE_OK.
    // That is why the time-out flags are tested before code further down.
    if (!read_timed_out && !total_timed_out && !t.cancelled) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) code = msg->data.result;
        }
    }
    // A time of 0 means the phase was never completed; the error kinds below are derived from
    // that.
    curl_off_t tcp_done = 0;
    curl_off_t tls_done = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &tcp_done);
    curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &tls_done);
    char* primary_ip = nullptr;
    curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &primary_ip);

    HttpResponse r;
    r.url = vetted.url;
    // Filled in before the outcome is judged, so a failed response still carries the status,
    // headers and partial body received so far.
    r.status = t.status;
    r.headers = std::move(t.headers);
    r.body = std::move(t.body);
    r.truncated = t.truncated;
    if (primary_ip) r.remote_address = primary_ip;
    // Without a status line there was no answer, so no hop is recorded.
    if (r.status > 0) r.hops.push_back({r.url, r.status});
    // Detached before the rethrow below, so the exception leaves perform with the handles ready
    // for cleanup.
    curl_multi_remove_handle(multi.get(), h);

    if (t.callback_error) std::rethrow_exception(t.callback_error);
    if (t.cancelled) request.cancellation->raise_if_cancelled();
    long os_error = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
    // The error buffer holds libcurl's specific message; the generic text for the code stands in
    // when it was left empty.
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    if (os_error != 0 && code == CURLE_COULDNT_CONNECT) detail += " (" + std::string(std::strerror(static_cast<int>(os_error))) + ")";
    // The order of these tests matters. Deliberate stops and time-outs are settled first, because
    // the code then says little: after a failing cap it is CURLE_WRITE_ERROR with stopped set,
    // which would otherwise pass as a normal end.
    if (total_timed_out) {
        // The loop tests the deadline before it updates connected, so a connection made in the
        // last turn shows only in the recorded times.
        const bool answered = connected || (tcp_done > 0 && (!tls || tls_done > 0));
        r.error_kind = answered ? HttpErrorKind::ReadTimeout : HttpErrorKind::ConnectTimeout;
        r.error = "Request timed out: no complete answer from " + vetted.hostname + " within " +
                  format_real(deadline.second) + " seconds";
    } else if (read_timed_out) {
        r.error_kind = HttpErrorKind::ReadTimeout;
        r.error = "Read timed out: no data from " + vetted.hostname + " for " + format_real(read_timeout) + " seconds";
    } else if (t.over_cap) {
        r.error_kind = HttpErrorKind::TransferFailed;
        r.error = answer_too_large_message(t.cap);
    } else if (!t.refused_address.empty() && code != CURLE_OK) {
        r.error_kind = HttpErrorKind::GuardRefused;
        r.error = "Security block: connection to unvetted address " + t.refused_address + " refused.";
    } else if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped)) {
        // Complete, or ended on purpose (byte cap, chunk callback, redirect body).
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.error_kind = (tcp_done > 0 && (!tls || tls_done > 0)) ? HttpErrorKind::ReadTimeout
                                                                 : HttpErrorKind::ConnectTimeout;
        r.error = detail;
    } else if (is_tls_error(code)) {
        r.error_kind = HttpErrorKind::TlsFailed;
        r.error = detail;
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || tcp_done == 0) {
        r.error_kind = HttpErrorKind::ConnectFailed;
        r.error = detail;
    } else if (tls && tls_done == 0) {
        // The peer went away during the handshake.
        r.error_kind = HttpErrorKind::TlsFailed;
        r.error = detail;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) {
        r.error_kind = HttpErrorKind::InvalidUrl;
        r.error = detail;
    } else {
        r.error_kind = HttpErrorKind::TransferFailed;
        r.error = detail;
    }
    return r;
}

// Sends the request and follows up to max_redirects redirects: a limit of 3 allows four requests,
// and 0 makes the first redirect an error. One deadline covers all hops together, while the
// connect and read time-outs start afresh on each. The returned response lists the hops answered
// so far, on failure too.
HttpResponse HttpClient::follow_redirects(const HttpRequest& request, int max_redirects) const {
    if (request.cancellation) request.cancellation->raise_if_cancelled();
    const auto until = deadline(request);
    HttpRequest current = request;
    // The client's defaults join the request's headers once, so that what a
    // hop drops (headers off the origin, Cookie, a body's type) stays dropped.
    current.headers = outgoing_headers(request.headers);
    std::vector<HttpHop> hops;
    std::string first_origin;
    for (int redirects = 0;; ++redirects) {
        if (redirects > 0 && request.cancellation) request.cancellation->raise_if_cancelled();
        VettedUrl vetted;
        if (auto refused = vet(context_->guard(), current.url, vetted)) {
            refused->hops = hops;
            return *refused;
        }
        // The port is the vetted number, so a URL that spells out its default port has the same
        // origin as one that leaves it out.
        const std::string origin =
            ascii_lower(vetted.parts.scheme) + "://" + vetted.hostname + ":" + std::to_string(vetted.port);
        if (redirects == 0) {
            first_origin = origin;
        } else if (origin != first_origin) {
            // Keys, tokens and credentials belong to the first origin; so does
            // what the request sends in its body.
            HttpHeaders kept;
            // Works as an allow list: a field survives only if the built-in list or the request
            // names it, so an unfamiliar custom header is dropped.
            for (const auto& field : current.headers.entries()) {
                const auto is = [&field](std::string_view safe) { return iequals(field.first, safe); };
                if (std::any_of(std::begin(CROSS_ORIGIN_SAFE_HEADERS), std::end(CROSS_ORIGIN_SAFE_HEADERS),
                                is) ||
                    std::any_of(request.cross_origin_safe_headers.begin(),
                                request.cross_origin_safe_headers.end(), is))
                    kept.add(field.first, field.second);
            }
            current.headers = std::move(kept);
            current.body.clear();
        }
        // Stopping at the redirect leaves its body unread, so a large one costs neither time nor
        // cap.
        HttpResponse r = perform(vetted, current, current.headers, true, until);
        hops.insert(hops.end(), r.hops.begin(), r.hops.end());
        r.hops = hops;
        if (!r.ok() || !r.is_redirect()) return r;
        // Returns the redirect answer itself with the error set, so the caller can still see its
        // status and Location.
        if (redirects >= max_redirects) {
            r.error_kind = HttpErrorKind::TooManyRedirects;
            r.error = "Exceeded maximum allowed redirects.";
            return r;
        }
        // Dereferencing is valid because is_redirect has just required a non-empty Location.
        const std::string location = *r.headers.get("location");
        // The Location may be relative, so it is resolved against the URL that gave the answer,
        // not the first one.
        const std::string next = resolve_url_reference(r.url, location);
        if (next.empty()) {
            r.error_kind = HttpErrorKind::InvalidUrl;
            r.error = "Redirect location could not be resolved: " + location;
            return r;
        }
        const std::string method = current.method.empty() ? "GET" : current.method;
        // A 303 turns everything but HEAD into a GET, while 301 and 302 do so only for POST. A PUT
        // answered with 302 thus stays a PUT with its body, and 307 and 308 keep method and body
        // for any request. The body's header fields go with it, as they would describe content no
        // longer sent.
        if ((r.status == 303 && method != "HEAD") || ((r.status == 301 || r.status == 302) && method == "POST")) {
            current.method = "GET";
            current.body.clear();
            current.headers.remove("Content-Type");
            current.headers.remove("Content-Length");
        }
        // Dropped after the first hop even within the same origin, since an explicit Cookie field
        // was meant for the first URL. Cookies held in the share are handled by libcurl and not
        // affected.
        current.headers.remove("Cookie");
        // Not yet vetted; the next turn passes it through the guard before anything is sent.
        current.url = next;
    }
}

}  // namespace tz
