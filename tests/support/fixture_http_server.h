#pragma once
// A loopback HTTP / HTTPS server for tests: a route table of (method, path) to
// canned answers or handler functions, delays, answers held at a gate until
// the test opens it, redirect chains, and a log of every request. It listens
// on a 127.x.y.z address and one of the ports the destination guard permits
// (8080, 8443, 8000, 8888, 3000, 5000), chosen at run time among free ones, so
// URLs to it pass the guard once the test's context allows its address. HTTPS
// uses a server certificate issued at run time by the process's test CA
// (`test_ca_file()` goes into the test's NetworkContext).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tz::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // without the query
    std::string query;   // without "?"
    HeaderList headers;  // in order, names as sent
    std::string body;
    std::string local_address;  // the server address that took the connection

    // First value of a header (names without regard to case); empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

// Opened once, waited for by other threads: a handler opens it to tell the
// test that its request has arrived (is on the wire), with no sleeping.
class ArrivalLatch {
public:
    void open();
    // False when `timeout` passed first.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Holds answers until the test opens it. A route whose answer names the gate
// records the request, then waits at the gate before it sends anything (the
// server's stop ends the wait too). Opening is final.
class AnswerGate {
public:
    void open();
    bool is_open() const;
    // Requests that have come to the gate (held, or let through once open).
    int arrivals() const;
    // The server's side: counts the arrival, then waits until the gate is
    // open or `stopping` is set (looked at every few milliseconds).
    void hold(const std::atomic<bool>& stopping);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrivals_ = 0;
};

struct FixtureResponse {
    int status = 200;
    HeaderList headers;  // Content-Length is added unless given (or `no_content_length`)
    std::string body;
    std::chrono::milliseconds delay_before_headers{0};
    // The body is sent in pieces of `chunk_size` bytes (0: all at once) with
    // `delay_between_chunks` before each piece after the first.
    std::size_t chunk_size = 0;
    std::chrono::milliseconds delay_between_chunks{0};
    bool no_content_length = false;  // the end of the body is the closed connection
    // Hostile answers. `header_trickle`: after the status line, one more
    // header line every this often, without end (the header block never
    // completes). `endless_body`: the body is sent over and over (paced as
    // above) until the client goes; there is no Content-Length.
    std::chrono::milliseconds header_trickle{0};
    bool endless_body = false;
    // Sent only once this gate is open (see AnswerGate).
    std::shared_ptr<AnswerGate> gate;
    // Opened when the server first pauses in this answer: before the status
    // line (`delay_before_headers`), between header lines (`header_trickle`)
    // or between body pieces. The client is then waiting in that stage.
    std::shared_ptr<ArrivalLatch> paused;

    static FixtureResponse text(std::string body, int status = 200,
                                std::string content_type = "text/plain; charset=utf-8");
    static FixtureResponse json(std::string body, int status = 200);
    static FixtureResponse redirect(std::string location, int status = 302);
    // A gzip-encoded answer (Content-Encoding: gzip) that inflates to at
    // least `inflated_bytes` zero bytes from about a thousandth of that.
    static FixtureResponse gzip_bomb(std::size_t inflated_bytes);
};

// A gzip stream of zero bytes, `inflated_bytes` rounded up to 1 + 258k (one
// literal, then matches of 258 bytes at distance 1, one bit each for length
// and distance): about 1 KiB per MiB.
std::string gzip_of_zeros(std::size_t inflated_bytes);

using FixtureHandler = std::function<FixtureResponse(const RecordedRequest&)>;

struct FixtureServerOptions {
    bool tls = false;
    // Empty: a free address is picked at random in 127.0.0.0/8 (never 127.0.0.1).
    std::string address;
    // 0: the first free port of the permitted ones (for the address). An
    // address and port held by a live free_loopback_pair() are taken over.
    int port = 0;
    // Names the HTTPS certificate covers (its address is always included).
    std::vector<std::string> dns_names = {"fixture.test"};
};

class FixtureHttpServer {
public:
    explicit FixtureHttpServer(FixtureServerOptions options = {});
    ~FixtureHttpServer();  // stops and joins every connection thread
    FixtureHttpServer(const FixtureHttpServer&) = delete;
    FixtureHttpServer& operator=(const FixtureHttpServer&) = delete;

    // Exact path match (query ignored). An unknown route answers 404 "not found".
    void route(const std::string& method, const std::string& path, FixtureResponse response);
    void route(const std::string& method, const std::string& path, FixtureHandler handler);
    // `count` redirects from `from` through "<from>/1", "<from>/2"... ending at
    // `to` (each hop answers `status` with a relative Location).
    void redirect_chain(const std::string& from, int count, const std::string& to, int status = 302);

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    bool tls() const { return options_.tls; }
    // "http(s)://<host>:<port><path>"; host defaults to the address.
    std::string url(const std::string& path = "/", const std::string& host = "") const;

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    void clear_requests();

    // PEM file of the test CA that issues every fixture certificate of the process.
    static std::string test_ca_file();

private:
    struct Impl;
    FixtureServerOptions options_;
    std::string address_;
    int port_ = 0;
    std::unique_ptr<Impl> impl_;
};

// A listening TCP socket that never accepts, reads or writes: the kernel
// completes the TCP handshake and nothing more (a TLS handshake or an HTTP
// answer never comes).
class SilentTcpServer {
public:
    SilentTcpServer();
    ~SilentTcpServer();
    SilentTcpServer(const SilentTcpServer&) = delete;
    SilentTcpServer& operator=(const SilentTcpServer&) = delete;
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    // True once a connection waits in the listen queue (the client's TCP
    // connect is done and it waits for the server); false after `timeout`.
    bool wait_for_connection(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    int fd_ = -1;
    std::string address_;
    int port_ = 0;
};

// A random address in 127.0.0.0/8 (it may be 127.0.0.1; the servers skip it).
std::string random_loopback_address();

// A TCP port held at one loopback address: its socket is bound but does not
// listen, so a connection to it is refused and no other socket can take the
// address and port meanwhile. A FixtureHttpServer started on that address and
// port listens on the held socket itself; otherwise it is closed when the
// last holder goes.
class ReservedPort {
public:
    ReservedPort(int fd, std::string address, int port);
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    // Hands the socket over (once); -1 when it was taken already.
    int take();

private:
    std::atomic<int> fd_;
    std::string address_;
    int port_;
};

// Two random loopback addresses (127.a.b.c, never 127.0.0.1) and a permitted
// port held on both: lets a test run two servers on one port at two
// addresses, or find one of them refusing connections. The port stays held
// until the servers take it or the pair goes.
struct LoopbackPair {
    std::string first;
    std::string second;
    int port = 0;
    std::shared_ptr<ReservedPort> first_socket;
    std::shared_ptr<ReservedPort> second_socket;
};
LoopbackPair free_loopback_pair(bool tls = false);

}  // namespace tz::test
