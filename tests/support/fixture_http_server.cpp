/*
 * Serves scripted HTTP or HTTPS answers on loopback addresses and records the requests, for tests
 * of network code. One acceptor thread hands each connection to its own worker, which parses one
 * request, logs it, looks up a handler by method and path, and writes the answer with the delays,
 * gate or endless body it asks for. Routes, log and connection list share one mutex, and a
 * stopping flag ends the waits when the server is destroyed. TLS certificates are signed by a CA
 * made once per process. Port reservations let a test hold an address pair until servers take it
 * over.
 */
#include "tests/support/fixture_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace tz::test {
namespace fs = std::filesystem;

namespace {

const int PERMITTED_FIXTURE_PORTS[] = {8080, 8443, 8000, 8888, 3000, 5000};

bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// ------------------------------------------------------------ certificates

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// `value` uses OpenSSL's config syntax, such as "critical,CA:TRUE". The context carries issuer and
// subject because "hash" and "keyid" are worked out from those certificates. X509_add_ext stores a
// copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("certificate extension could not be made: " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate is self-signed with `key`; `san` is used just for non-CA
// certificates. The public key and names go in before the extensions derived from them, and the
// signature comes last because it covers all of these.
Cert make_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                      bool ca, const std::string& san) {
    Cert cert(X509_new());
    // Versions count from zero, so 2 means v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fixture Tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The "keyid" of a leaf certificate is copied from this identifier, so the CA has to carry
        // it.
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, san);
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0) {
        throw std::runtime_error("certificate could not be signed");
    }
    return cert;
}

// The process's test CA: made on first use, its PEM file removed at exit.
struct TestCa {
    Key key;
    Cert cert;
    std::string dir;
    std::string file;

    TestCa() {
        key.reset(EVP_EC_gen("P-256"));
        cert = make_certificate(key.get(), "Fixture Test CA", nullptr, nullptr, true, "");
        char templ[] = "/tmp/tz-test-ca-XXXXXX";
        if (!::mkdtemp(templ)) throw std::runtime_error("temporary directory could not be made");
        dir = templ;
        file = dir + "/test-ca.pem";
        FILE* out = std::fopen(file.c_str(), "w");
        if (!out) throw std::runtime_error("test CA file could not be written");
        PEM_write_X509(out, cert.get());
        std::fclose(out);
    }
    ~TestCa() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A function-local static is built once even when threads race here, so the TLS servers of the
    // process share one CA and a client needs to trust just one PEM file.
    static TestCa& instance() {
        static TestCa ca;
        return ca;
    }
};

// ------------------------------------------------------------ sockets

// A TCP socket bound to the address and port (SO_REUSEADDR when `reuse`);
// -1 when they cannot be had.
int bound_socket(const std::string& address, int port, bool reuse) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int bind_listener(const std::string& address, int port) {
    const int fd = bound_socket(address, port, true);
    if (fd >= 0 && ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket bound to the address and port that does not listen, without
// SO_REUSEADDR so that no other socket can bind them meanwhile; -1 when taken.
int reserve_port(const std::string& address, int port) { return bound_socket(address, port, false); }

// The ports that live loopback pairs hold, by address and port.
std::mutex reservations_mutex;
// Weak pointers, so the map does not keep a socket open once its owners are gone. Guarded by
// reservations_mutex. Taking an entry removes it, and free_loopback_pair() sweeps out expired
// ones.
std::map<std::pair<std::string, int>, std::weak_ptr<ReservedPort>> reservations;

// The held socket of `address` and `port`, listening; -1 when none is held.
int take_reservation(const std::string& address, int port) {
    std::shared_ptr<ReservedPort> held;
    {
        std::lock_guard lock(reservations_mutex);
        const auto it = reservations.find({address, port});
        if (it == reservations.end()) return -1;
        held = it->second.lock();
        reservations.erase(it);
    }
    // `held` is null when the pair is gone, and take() gives -1 when the socket was already handed
    // out. Both end as -1, after which the server constructor binds in the normal way.
    const int fd = held ? held->take() : -1;
    if (fd >= 0 && ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<int> candidate_ports(bool tls) {
    std::vector<int> ports(std::begin(PERMITTED_FIXTURE_PORTS), std::end(PERMITTED_FIXTURE_PORTS));
    if (tls) std::swap(ports[0], ports[1]);  // 8443 first
    return ports;
}

}  // namespace

// The engine is per thread, so it needs no lock, and it is seeded from random_device so that
// parallel test runs spread over different addresses. Octets stay within 1 to 254.
std::string random_loopback_address() {
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(engine)) + "." + std::to_string(octet(engine)) + "." +
           std::to_string(octet(engine));
}

// ------------------------------------------------------------ records

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return v;
    }
    return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

FixtureResponse FixtureResponse::text(std::string body, int status, std::string content_type) {
    FixtureResponse r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(content_type)}};
    r.body = std::move(body);
    return r;
}

FixtureResponse FixtureResponse::json(std::string body, int status) {
    return text(std::move(body), status, "application/json");
}

namespace {

// Bits in the order DEFLATE packs them (least significant first).
class BitWriter {
public:
    void bits(std::uint32_t value, int count) {  // an integer field, low bit first
        for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
    }
    void code(std::uint32_t value, int length) {  // a Huffman code, high bit first
        for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1u);
    }
    std::string take() { return std::move(out_); }

private:
    // Starts a zero byte whenever the previous one is full, so unused high bits of the last byte
    // stay zero as padding. Bits fill from position 0 upward: 1, 0, 1 gives 0x05.
    void bit(std::uint32_t b) {
        if (used_ == 0) out_.push_back('\0');
        if (b) out_.back() = static_cast<char>(out_.back() | (1 << used_));
        used_ = (used_ + 1) % 8;
    }
    std::string out_;
    int used_ = 0;
};

// The CRC-32 register after `count` zero bytes from `crc` (the GF(2) matrix
// method: squaring the one-zero-bit operator).
std::uint32_t gf2_times(const std::uint32_t* matrix, std::uint32_t vector) {
    // Column n of the matrix is what bit n of the vector turns into, and addition in GF(2) is XOR.
    // A vector of 5 XORs columns 0 and 2.
    std::uint32_t sum = 0;
    for (; vector; vector >>= 1, ++matrix)
        if (vector & 1u) sum ^= *matrix;
    return sum;
}
// Applies the matrix to its own columns, which doubles the number of zero bits it stands for. The
// two arrays must differ, because the whole source is still needed while the result is written;
// hence the odd and even pair below.
void gf2_square(std::uint32_t* square, const std::uint32_t* matrix) {
    for (int n = 0; n < 32; ++n) square[n] = gf2_times(matrix, matrix[n]);
}
std::uint32_t crc32_of_zeros(std::uint64_t count) {
    std::uint32_t odd[32];
    std::uint32_t even[32];
    // One zero bit shifts the register right: bit 0 falls out and brings in the reflected CRC-32
    // polynomial, while bit n moves to n - 1.
    odd[0] = 0xEDB88320u;
    for (int n = 1; n < 32; ++n) odd[n] = 1u << (n - 1);
    gf2_square(even, odd);  // two zero bits
    gf2_square(odd, even);  // four zero bits
    std::uint32_t crc = 0xFFFFFFFFu;
    // Walks the bits of `count` with one operator per power of two, so the cost grows with its
    // logarithm. The first square stands for eight zero bits, one byte. For count 5 (binary 101)
    // the one-byte and four-byte operators are applied and the two-byte one is skipped.
    do {
        gf2_square(even, odd);  // one more doubling: 8, 32, ... zero bits
        if (count & 1u) crc = gf2_times(even, crc);
        count >>= 1;
        if (!count) break;
        gf2_square(odd, even);
        if (count & 1u) crc = gf2_times(odd, crc);
        count >>= 1;
    } while (count);
    return ~crc;
}

}  // namespace

// Writes the gzip stream by hand, so the inflated data is never held in memory: one literal zero
// byte, then matches of length 258 at distance 1 that repeat it. A match takes two bits, so
// 1048576 bytes need 4065 matches, about 1 KiB.
std::string gzip_of_zeros(std::size_t inflated_bytes) {
    // Rounds up, and one literal is written in any case, so the result can be longer than asked
    // and is not empty. For 1000: (999 + 257) / 258 = 4 matches, and 1 + 258 * 4 = 1033 bytes.
    const std::uint64_t matches = inflated_bytes <= 1 ? 0 : (inflated_bytes - 1 + 257) / 258;
    const std::uint64_t total = 1 + 258 * matches;
    BitWriter w;
    w.bits(1, 1);   // the final block
    w.bits(2, 2);   // dynamic Huffman codes
    w.bits(29, 5);  // 286 literal/length codes
    w.bits(0, 5);   // 1 distance code
    w.bits(14, 4);  // 18 code-length codes, in the format's order:
    // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 -> only 18 (1 bit), 2 and 1 (2 bits)
    const int code_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int length : code_lengths) w.bits(static_cast<std::uint32_t>(length), 3);
    // Canonical codes: 18 -> 0, 1 -> 10, 2 -> 11.
    const auto length_two = [&] { w.code(3, 2); };
    const auto length_one = [&] { w.code(2, 2); };
    // Symbol 18, then run - 11 in seven bits, so 138 becomes 127, the largest value that fits.
    const auto zeros = [&](std::uint32_t run) {  // 11 to 138 zero lengths
        w.code(0, 1);
        w.bits(run - 11, 7);
    };
    // Literal/length lengths: 0 -> 2, 1..255 -> 0, 256 -> 2, 257..284 -> 0, 285 -> 1.
    length_two();
    // 138 + 117 = 255 covers symbols 1 to 255. With the rest, 1 + 255 + 1 + 28 + 1 makes the 286
    // lengths announced above.
    zeros(138);
    zeros(117);
    length_two();
    zeros(28);
    length_one();
    // Distance lengths: code 0 (distance 1) -> 1.
    length_one();
    // Canonical codes: 285 -> 0, literal 0 -> 10, end of block -> 11; distance 0 -> 0.
    w.code(2, 2);  // one literal zero byte
    for (std::uint64_t i = 0; i < matches; ++i) {
        w.code(0, 1);  // length 258
        w.code(0, 1);  // distance 1
    }
    w.code(3, 2);  // end of block

    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += w.take();
    const auto le32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The trailer describes the inflated data, low byte first, with the length modulo 2^32. Both
    // values use `total` and not inflated_bytes, because the rounding above may have added bytes.
    le32(crc32_of_zeros(total));
    le32(static_cast<std::uint32_t>(total & 0xFFFFFFFFu));
    return out;
}

FixtureResponse FixtureResponse::gzip_bomb(std::size_t inflated_bytes) {
    FixtureResponse r;
    r.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
    r.body = gzip_of_zeros(inflated_bytes);
    return r;
}

FixtureResponse FixtureResponse::redirect(std::string location, int status) {
    FixtureResponse r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    r.body = "redirecting";
    return r;
}

void ArrivalLatch::open() {
    {
        // The flag changes under the lock, so a waiter cannot miss it between testing the flag and
        // going to sleep. A wait() that starts later sees the flag and returns at once.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool ArrivalLatch::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, timeout, [this] { return open_; });
}

void AnswerGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool AnswerGate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int AnswerGate::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

// Counts the arrival before blocking, so a test can watch arrivals() to learn that a request is
// waiting. The 20 ms slices are needed because a stopping server does not notify this gate's
// condition variable; the flag is seen at the next slice.
void AnswerGate::hold(const std::atomic<bool>& stopping) {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    while (!open_ && !stopping) changed_.wait_for(lock, std::chrono::milliseconds(20));
}

// ------------------------------------------------------------ server

struct FixtureHttpServer::Impl {
    int listen_fd = -1;
    SSL_CTX* ssl_ctx = nullptr;
    std::thread acceptor;
    // Atomic because loops read it without the mutex. The destructor still sets it under the
    // mutex, so that accept_loop() and pause() cannot miss the change.
    std::atomic<bool> stopping{false};

    std::mutex mutex;  // routes, log, connections
    std::condition_variable wake;
    // Keyed by method and exact path without the query string, so a HEAD request needs a route of
    // its own.
    std::map<std::pair<std::string, std::string>, FixtureHandler> routes;
    std::vector<RecordedRequest> log;
    std::list<std::thread> workers;
    std::vector<int> open_fds;

    ~Impl() {
        if (ssl_ctx) SSL_CTX_free(ssl_ctx);
    }

    // Sleeps unless the server stops first; false when stopping.
    bool pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return !stopping;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, d, [&] { return stopping.load(); });
        return !stopping;
    }

    void accept_loop() {
        while (!stopping) {
            pollfd pfd{listen_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) continue;
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A read waits at most five seconds, so a client that goes quiet cannot hold its
            // worker for good.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // The destructor sets `stopping` and walks open_fds under this same mutex, so a new
            // connection is either listed in time to be shut down or closed right here.
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(fd);
                break;
            }
            open_fds.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        SSL* ssl = nullptr;
        if (ssl_ctx) {
            ssl = SSL_new(ssl_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                // SSL_set_fd leaves the descriptor with the caller: SSL_free does not close it, so
                // finish() must. A failed handshake ends here without an entry in the log.
                SSL_free(ssl);
                finish(fd);
                return;
            }
        }
        auto read_some = [&](char* buf, int size) -> int {
            return ssl ? SSL_read(ssl, buf, size) : static_cast<int>(::recv(fd, buf, static_cast<size_t>(size), 0));
        };
        auto write_all = [&](std::string_view data) -> bool {
            while (!data.empty()) {
                const int n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                                  : static_cast<int>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
                if (n <= 0) return false;
                data.remove_prefix(static_cast<size_t>(n));
            }
            return true;
        };
        handle(fd, read_some, write_all);
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        finish(fd);
    }

    void finish(int fd) {
        // Delisting and closing share one lock. Otherwise the destructor could shut down a number
        // that the system has already given to another descriptor.
        std::lock_guard lock(mutex);
        std::erase(open_fds, fd);
        ::close(fd);
    }

    // The two callables hide whether TLS is in use. One request is taken per connection; a return
    // at any point ends the answer where it stands, and serve() then closes the connection.
    template <typename Read, typename Write>
    void handle(int fd, Read& read_some, Write& write_all) {
        std::string data;
        char buf[8192];
        size_t header_end;
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
            const int n = read_some(buf, sizeof buf);
            if (n <= 0 || data.size() > (1 << 20)) return;
            data.append(buf, static_cast<size_t>(n));
        }
        RecordedRequest req;
        const std::string head = data.substr(0, header_end);
        // The last read may have gone past the blank line; those bytes are the start of the body.
        std::string body = data.substr(header_end + 4);
        size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        // Splits at the first and last space: "GET /a?x=1 HTTP/1.1" gives method GET and target
        // /a?x=1, then path /a and query x=1. A line with fewer than two spaces gets no answer.
        const auto sp1 = request_line.find(' ');
        const auto sp2 = request_line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return;
        req.method = request_line.substr(0, sp1);
        req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        const auto q = req.target.find('?');
        req.path = req.target.substr(0, q);
        if (q != std::string::npos) req.query = req.target.substr(q + 1);
        size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(pos, end - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                req.headers.emplace_back(line.substr(0, colon), value);
            }
            pos = end + 2;
        }
        // Content-Length is the sole guide to the body: without it the recorded body is empty, and
        // bytes beyond it are dropped.
        const std::string length_text = req.header("Content-Length");
        const size_t length = length_text.empty() ? 0 : std::stoul(length_text);
        while (body.size() < length) {
            const int n = read_some(buf, sizeof buf);
            if (n <= 0) return;
            body.append(buf, static_cast<size_t>(n));
        }
        req.body = body.substr(0, length);
        sockaddr_in local{};
        socklen_t local_len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
            req.local_address = text;
        }

        FixtureHandler handler;
        {
            // Logged before the answer, so requests held at a gate or without a route are counted
            // too. The handler is copied out and runs after the lock is released, so it may itself
            // call route() or requests(), which take the same mutex.
            std::lock_guard lock(mutex);
            log.push_back(req);
            auto it = routes.find({req.method, req.path});
            if (it != routes.end()) handler = it->second;
        }
        FixtureResponse resp;
        if (handler) {
            // An exception leaving a worker thread would end the process; as a 500 its text
            // reaches the client instead.
            try {
                resp = handler(req);
            } catch (const std::exception& e) {
                resp = FixtureResponse::text(std::string("handler failed: ") + e.what(), 500);
            }
        } else {
            resp = FixtureResponse::text("not found", 404);
        }

        if (resp.gate) {
            resp.gate->hold(stopping);
            if (stopping) return;
        }
        // Pauses inside the answer open `paused` (the first one counts).
        auto pause_in_answer = [&](std::chrono::milliseconds d) {
            if (resp.paused && d.count() > 0) resp.paused->open();
            return pause(d);
        };
        if (!pause_in_answer(resp.delay_before_headers)) return;
        std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + reason_phrase(resp.status) + "\r\n";
        // Sends the status line, then one more header line after each pause and never the blank
        // line, so the client keeps waiting for the headers to end until it gives up or the server
        // stops.
        if (resp.header_trickle.count() > 0) {
            if (!write_all(out)) return;
            for (int n = 0;; ++n) {
                if (!pause_in_answer(resp.header_trickle)) return;
                if (!write_all("X-Trickle-" + std::to_string(n) + ": still coming\r\n")) return;
            }
        }
        if (resp.endless_body) resp.no_content_length = true;
        bool has_length = false;
        for (const auto& [name, value] : resp.headers) {
            // A Content-Length set by the route wins, so a test can announce a length that the
            // body does not have.
            has_length = has_length || iequals(name, "Content-Length");
            out += name + ": " + value + "\r\n";
        }
        if (!has_length && !resp.no_content_length) out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        // Cleared after Content-Length was worked out, so HEAD still announces the size of the
        // body it leaves out.
        if (req.method == "HEAD") resp.body.clear();
        if (!write_all(out)) return;
        // Zero means the whole body in one write. With 10 bytes and a chunk_size of 4 the writes
        // are 4, 4 and 2 bytes, with a pause before the second and third. An endless body repeats
        // this and also pauses before its first piece.
        const size_t chunk = resp.chunk_size == 0 ? std::max<size_t>(1, resp.body.size()) : resp.chunk_size;
        do {
            for (size_t at = 0; at < resp.body.size(); at += chunk) {
                if ((at > 0 || resp.endless_body) && !pause_in_answer(resp.delay_between_chunks)) return;
                if (!write_all(std::string_view(resp.body).substr(at, chunk))) return;
            }
        } while (resp.endless_body && !resp.body.empty() && !stopping);
    }
};

FixtureHttpServer::FixtureHttpServer(FixtureServerOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<int> ports = options_.port ? std::vector<int>{options_.port} : candidate_ports(options_.tls);
    // A port held by free_loopback_pair() is taken over with its socket, since binding it anew
    // would fail while it is held.
    if (!options_.address.empty() && options_.port) {
        impl_->listen_fd = take_reservation(options_.address, options_.port);
        if (impl_->listen_fd >= 0) {
            address_ = options_.address;
            port_ = options_.port;
        }
    }
    for (int attempt = 0; attempt < 50 && impl_->listen_fd < 0; ++attempt) {
        const std::string address = options_.address.empty() ? random_loopback_address() : options_.address;
        if (address == "127.0.0.1" && options_.address.empty()) continue;
        for (int port : ports) {
            impl_->listen_fd = bind_listener(address, port);
            if (impl_->listen_fd >= 0) {
                address_ = address;
                port_ = port;
                break;
            }
        }
        if (!options_.address.empty()) break;
    }
    if (impl_->listen_fd < 0) throw std::runtime_error("fixture server could not listen");

    if (options_.tls) {
        TestCa& ca = TestCa::instance();
        Key key(EVP_EC_gen("P-256"));
        std::string san = "IP:" + address_;
        for (const auto& name : options_.dns_names) san += ",DNS:" + name;
        Cert cert = make_certificate(key.get(), options_.dns_names.empty() ? address_ : options_.dns_names.front(),
                                     ca.cert.get(), ca.key.get(), false, san);
        impl_->ssl_ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ssl_ctx || SSL_CTX_use_certificate(impl_->ssl_ctx, cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(impl_->ssl_ctx, key.get()) != 1) {
            throw std::runtime_error("fixture TLS context could not be set up");
        }
    }
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

FixtureHttpServer::~FixtureHttpServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // shutdown() wakes workers blocked on the connection but keeps the descriptor number
        // allocated; the worker still closes it in finish().
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->wake.notify_all();
    // Once the acceptor has ended, nothing adds workers or polls the listening socket, so the
    // socket can be closed and the list taken.
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    ::close(impl_->listen_fd);
    // Joined without the mutex, because a worker needs it in finish(); joining under the lock
    // would deadlock.
    std::list<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        workers.swap(impl_->workers);
    }
    for (auto& w : workers) w.join();
}

void FixtureHttpServer::route(const std::string& method, const std::string& path, FixtureResponse response) {
    route(method, path, [response](const RecordedRequest&) { return response; });
}

void FixtureHttpServer::route(const std::string& method, const std::string& path, FixtureHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

// For from "/a", count 3 and to "/end" the routes lead from /a to /a/1, from /a/1 to /a/2 and from
// /a/2 to /end. A count of 0 adds none.
void FixtureHttpServer::redirect_chain(const std::string& from, int count, const std::string& to, int status) {
    for (int i = 0; i < count; ++i) {
        const std::string here = i == 0 ? from : from + "/" + std::to_string(i);
        const std::string next = i == count - 1 ? to : from + "/" + std::to_string(i + 1);
        route("GET", here, FixtureResponse::redirect(next, status));
    }
}

std::string FixtureHttpServer::url(const std::string& path, const std::string& host) const {
    return std::string(options_.tls ? "https" : "http") + "://" + (host.empty() ? address_ : host) + ":" +
           std::to_string(port_) + path;
}

std::vector<RecordedRequest> FixtureHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::size_t FixtureHttpServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}

void FixtureHttpServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

std::string FixtureHttpServer::test_ca_file() { return TestCa::instance().file; }

// Listens but does not accept. The kernel completes the TCP handshake for the backlog, so clients
// connect and then wait for bytes that do not come.
SilentTcpServer::SilentTcpServer() {
    for (int attempt = 0; attempt < 50 && fd_ < 0; ++attempt) {
        const std::string address = random_loopback_address();
        for (int port : candidate_ports(false)) {
            fd_ = bind_listener(address, port);
            if (fd_ >= 0) {
                address_ = address;
                port_ = port;
                break;
            }
        }
    }
    if (fd_ < 0) throw std::runtime_error("silent server could not listen");
}

SilentTcpServer::~SilentTcpServer() { ::close(fd_); }

// A connection waiting in the backlog makes the listening socket readable. Nothing is accepted
// here, so asking does not use the connection up.
bool SilentTcpServer::wait_for_connection(std::chrono::milliseconds timeout) const {
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0 && (pfd.revents & POLLIN);
}

ReservedPort::ReservedPort(int fd, std::string address, int port)
    : fd_(fd), address_(std::move(address)), port_(port) {}

ReservedPort::~ReservedPort() {
    const int fd = take();
    if (fd >= 0) ::close(fd);
}

// Swaps in -1, so just one caller gets the descriptor and with it the duty to close it; later
// calls, the destructor's included, get -1.
int ReservedPort::take() { return fd_.exchange(-1); }

// Finds two different addresses with the same port free on both and holds them with bound sockets.
// The sockets belong to the returned pair, so it must live until the servers have been built on
// it, or the ports are released. Throws after 50 address pairs without success.
LoopbackPair free_loopback_pair(bool tls) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        LoopbackPair pair{random_loopback_address(), random_loopback_address(), 0, nullptr, nullptr};
        if (pair.first == pair.second || pair.first == "127.0.0.1" || pair.second == "127.0.0.1") continue;
        for (int port : candidate_ports(tls)) {
            const int a = reserve_port(pair.first, port);
            const int b = a >= 0 ? reserve_port(pair.second, port) : -1;
            if (a < 0 || b < 0) {
                if (a >= 0) ::close(a);
                continue;
            }
            pair.port = port;
            pair.first_socket = std::make_shared<ReservedPort>(a, pair.first, port);
            pair.second_socket = std::make_shared<ReservedPort>(b, pair.second, port);
            std::lock_guard lock(reservations_mutex);
            std::erase_if(reservations, [](const auto& entry) { return entry.second.expired(); });
            reservations[{pair.first, port}] = pair.first_socket;
            reservations[{pair.second, port}] = pair.second_socket;
            return pair;
        }
    }
    throw std::runtime_error("no free loopback address pair");
}

}  // namespace tz::test
