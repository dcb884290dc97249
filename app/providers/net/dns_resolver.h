#pragma once
// The DNS stub resolver: queries built, parsed and printed with ldns, sent
// over our own transport (UDP with a per-try time-out, retries across the
// servers, TCP when an answer comes truncated, a total lifetime per query).
// Record texts are the presentation form of the rdata as ldns prints it
// (zone-file form: absolute names with a trailing dot, TXT strings in double
// quotes, MX as "preference exchange", SOA as its seven fields).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ip_address.h"
#include "app/providers/net/network_context.h"

namespace tz {

class CancellationToken;

enum class DnsStatus {
    OK,         // NOERROR with at least one record of the type
    NXDOMAIN,   // the name does not exist
    NO_ANSWER,  // NOERROR, but no record of the type (no data)
    TIMEOUT,    // no usable answer within the lifetime
    ERROR,      // SERVFAIL, REFUSED, a malformed answer, a bad query, no server...
};
const char* dns_status_name(DnsStatus status);  // "OK", "NXDOMAIN", ...

struct MxData {
    int preference = 0;
    std::string exchange;  // absolute, trailing dot
};

struct SoaData {
    std::string mname;
    std::string rname;
    std::uint32_t serial = 0;
    std::uint32_t refresh = 0;
    std::uint32_t retry = 0;
    std::uint32_t expire = 0;
    std::uint32_t minimum = 0;
};

struct DnsRecord {
    std::string name;                 // owner name, absolute with trailing dot
    std::string type;                 // "A", "MX", ...
    std::uint32_t ttl = 0;
    std::string text;                 // presentation form of the rdata
    std::vector<std::string> fields;  // presentation form of each rdata field
    std::optional<MxData> mx;         // MX records
    std::optional<SoaData> soa;       // SOA records
};

struct DnsAnswer {
    DnsStatus status = DnsStatus::ERROR;
    std::string name;                // the name asked for
    std::string type;                // the type asked for
    std::vector<DnsRecord> records;  // records of the type, in answer order (CNAME chain followed)
    std::uint32_t ttl = 0;           // the smallest TTL of `records`
    std::string rcode;               // "NOERROR", "NXDOMAIN", "SERVFAIL", "REFUSED"... (empty: none)
    std::string error;               // why, for TIMEOUT and ERROR
    std::string server;              // the server that gave the answer ("127.0.0.1:53")

    bool ok() const { return status == DnsStatus::OK; }
    std::vector<std::string> texts() const;  // records' texts in order
};

class DnsResolver {
public:
    static constexpr double DEFAULT_PER_TRY_TIMEOUT = 5.0;
    static constexpr double DEFAULT_LIFETIME = 10.0;

    // The context's DNS servers (its overrides, else /etc/resolv.conf).
    explicit DnsResolver(std::shared_ptr<const NetworkContext> context = NetworkContext::production());
    // Explicit servers (a custom name server replaces the configured ones).
    DnsResolver(std::shared_ptr<const NetworkContext> context, std::vector<DnsServerAddress> servers);

    // One query of `name` (absolute or not) for `type` ("A", "AAAA", "MX"...).
    // Each try waits at most `per_try_timeout` seconds; the whole query, retries
    // and TCP included, ends after `lifetime` seconds. A name holding blanks,
    // line ends or a NUL is refused (an ERROR answer), never cut. Throws only
    // OperationCancelledError: when `cancellation` is set before or during the
    // query (seen within 50 ms).
    DnsAnswer query(const std::string& name, const std::string& type,
                    double per_try_timeout = DEFAULT_PER_TRY_TIMEOUT, double lifetime = DEFAULT_LIFETIME,
                    const CancellationToken* cancellation = nullptr) const;
    // PTR query of the reverse name of an address (in-addr.arpa / ip6.arpa).
    DnsAnswer reverse(const IpAddress& address, double per_try_timeout = DEFAULT_PER_TRY_TIMEOUT,
                      double lifetime = DEFAULT_LIFETIME,
                      const CancellationToken* cancellation = nullptr) const;

    const std::vector<DnsServerAddress>& servers() const { return servers_; }

private:
    std::shared_ptr<const NetworkContext> context_;
    std::vector<DnsServerAddress> servers_;
};

// "4.3.2.1.in-addr.arpa." / nibble form under "ip6.arpa.".
std::string reverse_pointer_name(const IpAddress& address);

}  // namespace tz
