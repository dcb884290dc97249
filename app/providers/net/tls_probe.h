#pragma once
// Certificate inspection over TLS (OpenSSL underneath): a handshake that
// judges no trust, and a reader of the certificate it hands over.
//
// TlsProbe connects to addresses the caller has vetted with the destination
// guard (it resolves nothing itself), completes a TLS handshake with the
// library's default protocol settings and the server name indication set,
// verifying neither the certificate chain nor the host name, takes the peer
// certificate, the protocol version and the cipher suite, and closes the
// connection without sending application data. Each handshake uses a TLS
// context of its own that nothing else shares. This is the only code of the
// system that accepts an untrusted certificate; it is for looking at
// certificates, never for carrying data.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"

namespace tz {

class CancellationToken;

// Why a handshake could not be completed; what() is a clear error text
// ("Connection refused", "timed out", the TLS library's reason...).
class TlsProbeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one handshake handed over.
struct TlsPeer {
    std::string certificate_der;  // empty when the server presented none
    std::string protocol;         // "TLSv1.2", "TLSv1.3"
    std::string cipher;           // the suite's name; empty when none was negotiated
    std::string address;          // the address the connection went to
};

class TlsProbe {
public:
    // `timeout_seconds` covers connecting and the handshake together.
    explicit TlsProbe(double timeout_seconds = 8.0) : timeout_seconds_(timeout_seconds) {}

    // Tries the IPv4 addresses of `addresses` in order until a TCP connection
    // to `port` is made, then shakes hands with SNI `server_name`. Throws
    // TlsProbeError (no IPv4 address, connection, time-out or TLS failure), or
    // OperationCancelledError when `cancellation` is set before or during it
    // (seen within 50 ms). May be called on several threads at once.
    TlsPeer handshake(const std::string& server_name, const std::vector<std::string>& addresses, int port,
                      const CancellationToken* cancellation = nullptr) const;

private:
    double timeout_seconds_;
};

// The fields of an X.509 certificate as the certificate inspector reports them.
struct CertificateInfo {
    // Attribute long name (commonName, organizationName...; the dotted object
    // identifier for attributes the library does not know) -> value, one
    // entry per attribute in order, a repeated attribute keeping its last value.
    json subject = json::object();
    json issuer = json::object();
    // Validity times as OpenSSL prints them ("Mar  5 23:59:59 2026 GMT");
    // empty when unknown.
    std::string not_before;
    std::string not_after;
    // Whole seconds: the usual "no expiry" end, 9999-12-31, lies beyond the
    // range of the clock's own (nanosecond) time points.
    std::optional<std::chrono::sys_seconds> not_after_time;
    // DNS names of the subject alternative name extension, in certificate
    // order (other name kinds are left out).
    std::vector<std::string> dns_names;
};

// Reads a DER certificate; one that cannot be parsed gives empty fields.
CertificateInfo read_certificate(std::string_view der);

// SHA-256 of the bytes, upper-case hexadecimal pairs joined by ":".
std::string sha256_fingerprint(std::string_view der);

}  // namespace tz
