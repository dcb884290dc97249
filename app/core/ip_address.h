#pragma once
// Strict IP address parsing and canonical text.
//  - IPv4: exactly four dot-separated decimal numbers 0-255, no leading zeros
//    ("127.1", "010.1.1.1", "0x7f.1" are not addresses);
//  - IPv6: any standard text form (zero compression, an embedded IPv4 tail,
//    a zone suffix after "%"); canonical text is RFC 5952 (lower-case, leading
//    zeros dropped, the longest run of two or more zero groups, leftmost on a
//    tie, as "::"; an IPv4-mapped address with a dotted tail; zone kept).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tz {

struct IpAddress {
    int version = 4;                       // 4 or 6
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first 4
    std::string zone;                      // IPv6 zone id, without "%"

    std::string to_string() const;
    bool is_v4() const { return version == 4; }
    // For ::ffff:a.b.c.d, the embedded IPv4 address.
    std::optional<IpAddress> ipv4_mapped() const;
    // True when the first `prefix_len` bits equal those of `net` (same version).
    bool in_network(const IpAddress& net, int prefix_len) const;
    bool operator==(const IpAddress& o) const = default;
};

std::optional<IpAddress> parse_ipv4(std::string_view text);
std::optional<IpAddress> parse_ipv6(std::string_view text);
std::optional<IpAddress> parse_ip(std::string_view text);  // either version

}  // namespace tz
