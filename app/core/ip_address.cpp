/*
 * Parses IPv4 and IPv6 text into network-order bytes, and formats and compares such addresses.
 * Both parsers split the text with split_on(), which keeps empty parts, and give nullopt at the
 * first part that breaks a rule. parse_ipv6() uses those empty parts to find "::" and hands a
 * dotted tail to parse_ipv4(). to_string() works from the bytes alone plus the zone, so different
 * spellings of one address come out the same.
 */
#include "app/core/ip_address.h"

#include <algorithm>
#include <vector>

namespace tz {

namespace {

bool is_dec_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty parts are kept: "1::2" gives "1", "", "2", and an empty text gives one empty part. The
// views point into `text`, which must outlive them.
std::vector<std::string_view> split_on(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// One decimal octet: 1 to 3 ASCII digits, no leading zero, at most 255.
std::optional<std::uint8_t> parse_octet(std::string_view s) {
    // The length limit also keeps the sum below at 999 or less, so it cannot overflow before the
    // range test.
    if (s.empty() || s.size() > 3) return std::nullopt;
    if (!std::all_of(s.begin(), s.end(), is_dec_digit)) return std::nullopt;
    if (s.size() > 1 && s[0] == '0') return std::nullopt;
    int value = 0;
    for (char c : s) value = value * 10 + (c - '0');
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// One group: 1 to 4 hexadecimal digits.
std::optional<std::uint16_t> parse_hextet(std::string_view s) {
    // Four hex digits make at most 0xFFFF, so the final cast loses nothing.
    if (s.empty() || s.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : s) {
        const int v = hex_value(c);
        if (v < 0) return std::nullopt;
        value = value * 16 + v;
    }
    return static_cast<std::uint16_t>(value);
}

std::string ipv4_text(const std::uint8_t* b) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (i) out += '.';
        out += std::to_string(b[i]);
    }
    return out;
}

// Leading zeros are skipped, but the last digit is written whatever it is: 0x0db8 gives "db8" and
// 0 gives "0".
std::string hex_group(unsigned value) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned d = (value >> shift) & 0xF;
        if (d || started || shift == 0) {
            out += digits[d];
            started = true;
        }
    }
    return out;
}

bool is_v4_mapped(const std::array<std::uint8_t, 16>& b) {
    for (int i = 0; i < 10; ++i)
        if (b[i] != 0) return false;
    return b[10] == 0xFF && b[11] == 0xFF;
}

}  // namespace

std::optional<IpAddress> parse_ipv4(std::string_view text) {
    const auto parts = split_on(text, '.');
    if (parts.size() != 4) return std::nullopt;
    // Bytes 4 to 15 stay zero, which lets the defaulted operator== compare whole arrays.
    IpAddress ip;
    ip.version = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto octet = parse_octet(parts[i]);
        if (!octet) return std::nullopt;
        ip.bytes[i] = *octet;
    }
    return ip;
}

std::optional<IpAddress> parse_ipv6(std::string_view text) {
    // No "/" anywhere, the zone included: a network is no address.
    if (text.find('/') != std::string_view::npos) return std::nullopt;
    IpAddress ip;
    ip.version = 6;

    // Zone: everything after the first "%"; it must be non-empty and hold no
    // second "%".
    const std::size_t percent = text.find('%');
    // The zone is cut off before the split, so a colon inside it is not taken for a group
    // separator.
    if (percent != std::string_view::npos) {
        const std::string_view zone = text.substr(percent + 1);
        if (zone.empty() || zone.find('%') != std::string_view::npos) return std::nullopt;
        ip.zone = std::string(zone);
        text = text.substr(0, percent);
    }
    if (text.empty()) return std::nullopt;

    // Owned strings rather than views, because the groups made from a dotted tail need storage of
    // their own.
    std::vector<std::string> parts;
    for (const auto p : split_on(text, ':')) parts.emplace_back(p);
    // The shortest form, "::", already splits into three empty parts.
    if (parts.size() < 3) return std::nullopt;

    // A dotted IPv4 tail stands for the last two groups.
    if (parts.back().find('.') != std::string::npos) {
        const auto v4 = parse_ipv4(parts.back());
        if (!v4) return std::nullopt;
        parts.pop_back();
        parts.push_back(hex_group((unsigned(v4->bytes[0]) << 8) | v4->bytes[1]));
        parts.push_back(hex_group((unsigned(v4->bytes[2]) << 8) | v4->bytes[3]));
    }
    // Nine parts occur when "::" stands at one end beside seven groups, as in "1:2:3:4:5:6:7::".
    if (parts.size() > 9) return std::nullopt;

    // The position of "::": an empty part strictly inside the list.
    std::optional<std::size_t> skip;
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) {
            if (skip) return std::nullopt;  // more than one "::"
            skip = i;
        }
    }

    // Numbers of groups before and after the "::".
    std::size_t hi = parts.size();
    std::size_t lo = 0;
    // A "::" at an end leaves an extra empty part there, which is taken off the count. "::1"
    // splits into "", "", "1" with skip 1, so hi drops from 1 to 0 and lo is 1. In ":1::2" hi
    // drops from 2 to 1, which shows a single leading colon.
    if (skip) {
        hi = *skip;
        lo = parts.size() - *skip - 1;
        if (parts.front().empty() && --hi != 0) return std::nullopt;  // a lone leading ":"
        if (parts.back().empty() && --lo != 0) return std::nullopt;   // a lone trailing ":"
        if (hi + lo > 7) return std::nullopt;  // "::" must stand for a group at least
    } else if (parts.size() != 8 || parts.front().empty() || parts.back().empty()) {
        return std::nullopt;
    }

    // The groups before "::" go to the front, those after it to the end.
    std::array<std::uint16_t, 8> words{};
    // For "2001:db8::1" there are 4 parts, hi is 2 and lo is 1: parts 0 and 1 go to words 0 and 1,
    // part 3 goes to word 7, and the words between stay zero. Without "::", hi is 8 and both
    // indexes equal i.
    for (std::size_t i = 0; i < hi + lo; ++i) {
        const std::size_t from = i < hi ? i : parts.size() - lo + (i - hi);
        const std::size_t to = i < hi ? i : 8 - lo + (i - hi);
        const auto g = parse_hextet(parts[from]);
        if (!g) return std::nullopt;
        words[to] = *g;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        ip.bytes[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
        ip.bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
    }
    return ip;
}

std::optional<IpAddress> parse_ip(std::string_view text) {
    if (auto v4 = parse_ipv4(text)) return v4;
    return parse_ipv6(text);
}

std::string IpAddress::to_string() const {
    if (version == 4) return ipv4_text(bytes.data());

    std::string out;
    if (is_v4_mapped(bytes)) {
        out = "::ffff:" + ipv4_text(bytes.data() + 12);
    } else {
        std::array<unsigned, 8> words{};
        for (int i = 0; i < 8; ++i) words[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];

        // The longest run of two or more zero groups, the leftmost on a tie.
        int best_start = -1;
        int best_len = 0;
        for (int i = 0; i < 8;) {
            if (words[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && words[j] == 0) ++j;
            // The strict comparison keeps the leftmost of equal runs: 2001:db8:0:0:1:0:0:1 is
            // written "2001:db8::1:0:0:1".
            if (j - i > best_len) {
                best_len = j - i;
                best_start = i;
            }
            i = j;
        }
        if (best_len < 2) best_start = -1;

        for (int i = 0; i < 8; ++i) {
            if (i == best_start) {
                out += "::";
                // One less than the run, because the loop's own ++i adds the last step.
                i += best_len - 1;
                continue;
            }
            // No separator follows "::", which already ends in a colon.
            if (!out.empty() && out.back() != ':') out += ':';
            out += hex_group(words[i]);
        }
    }
    if (!zone.empty()) out += "%" + zone;
    return out;
}

// The zone is not carried over to the IPv4 result.
std::optional<IpAddress> IpAddress::ipv4_mapped() const {
    if (version != 6 || !is_v4_mapped(bytes)) return std::nullopt;
    IpAddress v4;
    v4.version = 4;
    std::copy(bytes.begin() + 12, bytes.end(), v4.bytes.begin());
    return v4;
}

// Compares whole bytes first, then the leading bits of the next one. Lengths outside the range are
// clamped, so 0 or less matches any address of the same version. Zones play no part.
bool IpAddress::in_network(const IpAddress& net, int prefix_len) const {
    if (version != net.version) return false;
    const int max_bits = version == 4 ? 32 : 128;
    const int bits = std::clamp(prefix_len, 0, max_bits);
    const int full = bits / 8;
    for (int i = 0; i < full; ++i)
        if (bytes[i] != net.bytes[i]) return false;
    const int rest = bits % 8;
    if (rest) {
        // For /20, `full` is 2 and `rest` is 4, so the mask is 0xF0 and the upper half of the
        // third byte is compared. A non-zero `rest` means `full` is still inside the address.
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
        if ((bytes[full] & mask) != (net.bytes[full] & mask)) return false;
    }
    return true;
}

}  // namespace tz
