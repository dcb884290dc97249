/*
 * Opens a TCP connection to the first IPv4 address that accepts one, runs a client TLS handshake
 * over it and copies out the peer's certificate as DER with the protocol and cipher names. The
 * socket is non-blocking, so connecting and handshaking both wait in wait_for, which applies one
 * shared deadline and watches the cancellation token. Descriptors and OpenSSL handles have owning
 * wrappers, so a throw at any step releases them. The DER bytes can then go to read_certificate
 * and sha256_fingerprint, which need no connection. OpenSSL's error queue belongs to the thread
 * and outlives a call, hence the repeated clearing.
 */
#include "app/providers/net/tls_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/core/cancellation.h"
#include "app/core/ip_address.h"

namespace tz {

namespace {

using Clock = std::chrono::steady_clock;

// The deleters let unique_ptr own the C handles, so the throwing paths need no cleanup code.
struct SslCtxDeleter {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslDeleter {
    void operator()(SSL* p) const { SSL_free(p); }
};
struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioDeleter {
    void operator()(BIO* p) const { BIO_free(p); }
};

// Sole owner of a descriptor. A move leaves -1 behind, which the destructor skips, so the
// descriptor is closed once even after connect_ipv4 hands its socket to the optional in handshake.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// OpenSSL writes to the socket with write(2), which raises SIGPIPE when the
// peer has gone. The signal is blocked on this thread for the handshake, and
// one that the handshake raised is taken off the pending set again.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        // Looked up before blocking, so the destructor can tell a SIGPIPE that was already waiting
        // from one raised during this object's life. An earlier one is left for whoever it was
        // meant for.
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout makes sigtimedwait take the pending signal and return at once. This
            // has to come before the old mask is restored, since unblocking with SIGPIPE still
            // pending would deliver it, and its default action ends the process.
            const timespec zero{};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    // A copy would restore the mask a second time. The mask is per thread, so the object must also
    // be destroyed on the thread that made it.
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool was_pending_ = false;
};

const char* const TIMED_OUT = "timed out";

// Waits until the socket is ready for `events`; false when the deadline passes.
// A set token ends the wait within 50 ms with OperationCancelledError.
bool wait_for(int fd, short events, Clock::time_point deadline, const CancellationToken* token) {
    while (true) {
        if (token) token->raise_if_cancelled();
        const auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        // With a token the wait is cut into slices so the token is looked at between polls: 120 ms
        // left gives polls of about 50, 50 and 20 ms. Without a token one poll covers all the time
        // left.
        const double slice = token ? std::min(left, 50.0) : left;
        // Rounded up because 0.3 ms cut to 0 would make poll return at once and spin until the
        // deadline.
        const int rc = ::poll(&p, 1, static_cast<int>(std::ceil(slice)));
        // poll also reports POLLERR and POLLHUP here, so true means only that the socket has
        // something to tell. The callers find out about failure from SO_ERROR or from SSL_connect.
        if (rc > 0) return true;
        if (rc == 0) continue;
        // An interrupted poll goes round again, and the time left is worked out afresh from the
        // deadline.
        if (errno != EINTR) throw TlsProbeError(std::strerror(errno));
    }
}

Socket connect_ipv4(const IpAddress& address, int port, Clock::time_point deadline,
                    const CancellationToken* token) {
    Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.fd() < 0) throw TlsProbeError(std::strerror(errno));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // The four bytes are copied unchanged, as sin_addr holds the address in network order; the
    // port needs htons for the same reason.
    std::memcpy(&sa.sin_addr, address.bytes.data(), 4);
    if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return sock;
    if (errno != EINPROGRESS) throw TlsProbeError(std::strerror(errno));
    if (!wait_for(sock.fd(), POLLOUT, deadline, token)) throw TlsProbeError(TIMED_OUT);
    // Writability only says that the connection attempt has ended. SO_ERROR holds its outcome, 0
    // for success or an errno value such as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) throw TlsProbeError(std::strerror(err));
    return sock;
}

// The text of a failed TLS call: the library's reason for its last error,
// else the system error, else a description of the closed connection.
std::string tls_error_text(int ssl_error, int saved_errno) {
    // The code is read first and the queue emptied straight after, so nothing left here is
    // mistaken for the cause of a later failure on this thread.
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    if (e != 0) {
        const char* reason = ERR_reason_error_string(e);
        return reason ? reason : "TLS error " + std::to_string(ERR_GET_REASON(e));
    }
    if (ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0) return std::strerror(saved_errno);
    if (ssl_error == SSL_ERROR_SYSCALL || ssl_error == SSL_ERROR_ZERO_RETURN) {
        return "connection closed by the server during the TLS handshake";
    }
    return "TLS handshake error " + std::to_string(ssl_error);
}

// Builds the attribute map for a subject or issuer; a null name gives an empty object. Attributes
// whose type cannot be written as text are skipped, while a value that cannot be converted to
// UTF-8 is kept as an empty string.
json name_map(const X509_NAME* name) {
    json out = json::object();
    if (!name) return out;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        char key[128];
        // Long name when the object table has one, else the dotted identifier.
        if (OBJ_obj2txt(key, sizeof key, X509_NAME_ENTRY_get_object(entry), 0) <= 0) continue;
        // ASN1_STRING_to_UTF8 allocates the buffer and the caller frees it. On failure the pointer
        // stays null, which OPENSSL_free accepts.
        unsigned char* utf8 = nullptr;
        const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        std::string value =
            n >= 0 ? std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n)) : "";
        OPENSSL_free(utf8);
        out[key] = std::move(value);  // a repeated attribute keeps its place and takes the last value
    }
    return out;
}

std::string time_text(const ASN1_TIME* t) {
    if (!t) return "";
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), t) != 1) return "";
    char* data = nullptr;
    // The pointer leads into memory owned by the BIO, so the text is copied before the BIO is
    // freed on return.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : "";
}

}  // namespace

TlsPeer TlsProbe::handshake(const std::string& server_name, const std::vector<std::string>& addresses,
                            int port, const CancellationToken* cancellation) const {
    if (cancellation) cancellation->raise_if_cancelled();
    std::vector<IpAddress> v4;
    for (const std::string& text : addresses) {
        // Entries that do not parse as IPv4, such as IPv6 literals, are dropped without an error;
        // only an empty result is one.
        if (auto ip = parse_ipv4(text)) v4.push_back(*ip);
    }
    if (v4.empty()) throw TlsProbeError("Host '" + server_name + "' has no IPv4 address.");

    // Fixed once for all addresses and the handshake. With 8 seconds, an address refused after 1
    // second leaves 7 for everything that follows.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout_seconds_));
    std::optional<Socket> sock;
    TlsPeer peer;
    std::string last_error;
    for (const IpAddress& ip : v4) {
        try {
            sock.emplace(connect_ipv4(ip, port, deadline, cancellation));
            peer.address = ip.to_string();
            break;
        } catch (const TlsProbeError& e) {
            // Only a connection failure moves on to the next address, and the last one's text is
            // reported if none connects. A TLS failure further down is final, even with addresses
            // untried.
            last_error = e.what();
        }
    }
    if (!sock) throw TlsProbeError(last_error);

    // A context of its own per handshake: default protocol settings, no
    // verification of the chain or the name.
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) throw TlsProbeError(tls_error_text(SSL_ERROR_SSL, 0));
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
    // SSL_set_fd leaves the descriptor with Socket: SSL_free does not close it. As sock is
    // declared before ssl, it is also destroyed after it.
    if (!ssl || SSL_set_fd(ssl.get(), sock->fd()) != 1) throw TlsProbeError(tls_error_text(SSL_ERROR_SSL, 0));
    // Server name indication carries host names only, never address literals.
    if (!parse_ip(server_name) && SSL_set_tlsext_host_name(ssl.get(), server_name.c_str()) != 1) {
        throw TlsProbeError(tls_error_text(SSL_ERROR_SSL, 0));
    }

    // Placed before the first write and alive until return, so it covers SSL_shutdown as well.
    const SigpipeBlock no_sigpipe;
    ERR_clear_error();
    while (true) {
        // SSL_get_error consults the thread's error queue and a system failure is explained by
        // errno, so both must be free of old values before SSL_connect. errno is saved right
        // after, before another call can change it.
        errno = 0;
        const int rc = SSL_connect(ssl.get());
        if (rc == 1) break;
        const int saved_errno = errno;
        const int err = SSL_get_error(ssl.get(), rc);
        short events = 0;
        // On a non-blocking socket these two results mean "call again once ready". The wanted
        // direction can differ from what was last done, so it is taken from the error each time
        // round.
        if (err == SSL_ERROR_WANT_READ) events = POLLIN;
        if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
        if (events == 0) throw TlsProbeError(tls_error_text(err, saved_errno));
        if (!wait_for(sock->fd(), events, deadline, cancellation)) throw TlsProbeError(TIMED_OUT);
    }

    // The get1 call returns a reference of its own, which the unique_ptr releases. With no
    // certificate the DER field stays empty and the handshake still counts as completed.
    if (std::unique_ptr<X509, X509Deleter> cert(SSL_get1_peer_certificate(ssl.get())); cert) {
        unsigned char* der = nullptr;
        const int n = i2d_X509(cert.get(), &der);
        if (n > 0)
            peer.certificate_der.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
    }
    peer.protocol = SSL_get_version(ssl.get());
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl.get()))
        peer.cipher = SSL_CIPHER_get_name(cipher);
    SSL_shutdown(ssl.get());  // one close_notify, not waited for
    ERR_clear_error();
    return peer;
}

CertificateInfo read_certificate(std::string_view der) {
    CertificateInfo info;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances the pointer it is given, so it gets the local p.
    std::unique_ptr<X509, X509Deleter> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) {
        ERR_clear_error();
        return info;
    }
    info.subject = name_map(X509_get_subject_name(cert.get()));
    info.issuer = name_map(X509_get_issuer_name(cert.get()));
    info.not_before = time_text(X509_get0_notBefore(cert.get()));
    info.not_after = time_text(X509_get0_notAfter(cert.get()));
    if (std::tm tm{};
        X509_get0_notAfter(cert.get()) && ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &tm) == 1) {
        // timegm reads the broken-down time as UTC, whereas mktime would shift it by the local
        // time zone.
        info.not_after_time = std::chrono::sys_seconds(std::chrono::seconds(timegm(&tm)));
    }
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    if (names) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
            if (name->type != GEN_DNS) continue;
            const ASN1_IA5STRING* s = name->d.dNSName;
            // Built from pointer and length, since an ASN.1 string need not end at its first zero
            // byte.
            info.dns_names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                        static_cast<std::size_t>(ASN1_STRING_length(s)));
        }
        GENERAL_NAMES_free(names);
    }
    ERR_clear_error();
    return info;
}

// Hashes the bytes as given without parsing them. A byte 0x4F becomes "4F", so the 32-byte digest
// gives 64 digits and 31 colons, 95 characters. A failed digest gives empty text.
std::string sha256_fingerprint(std::string_view der) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(der.data(), der.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        if (i) out += ':';
        out += hex[md[i] >> 4];
        out += hex[md[i] & 0x0f];
    }
    return out;
}

}  // namespace tz
