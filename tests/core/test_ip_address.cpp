#include "app/core/ip_address.h"

#include <gtest/gtest.h>

namespace tz {
namespace {

struct ParseCase {
    const char* text;
    int version;              // 0: not an address
    const char* canonical;    // canonical text when it parses
};

class IpParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IpParse, ParsesStrictlyAndPrintsCanonicalText) {
    const ParseCase& c = GetParam();
    const auto ip = parse_ip(c.text);
    if (c.version == 0) {
        EXPECT_FALSE(ip.has_value()) << c.text << " -> " << ip->to_string();
        return;
    }
    ASSERT_TRUE(ip.has_value()) << c.text;
    EXPECT_EQ(ip->version, c.version);
    EXPECT_EQ(ip->to_string(), c.canonical);
    // The canonical text reads back as the same address.
    EXPECT_EQ(parse_ip(ip->to_string()), ip);
}

INSTANTIATE_TEST_SUITE_P(
    Ipv4, IpParse,
    ::testing::Values(
        ParseCase{"1.2.3.4", 4, "1.2.3.4"},
        ParseCase{"0.0.0.0", 4, "0.0.0.0"},
        ParseCase{"255.255.255.255", 4, "255.255.255.255"},
        ParseCase{"10.0.0.1", 4, "10.0.0.1"},
        // Not addresses: short forms, leading zeros, other radixes, ranges.
        ParseCase{"127.1", 0, ""},
        ParseCase{"1.2.3", 0, ""},
        ParseCase{"010.1.1.1", 0, ""},
        ParseCase{"192.168.001.1", 0, ""},
        ParseCase{"00.1.1.1", 0, ""},
        ParseCase{"0x7f.0.0.1", 0, ""},
        ParseCase{"0x7f.1", 0, ""},
        ParseCase{"256.1.1.1", 0, ""},
        ParseCase{"1.2.3.4.5", 0, ""},
        ParseCase{"1.2.3.", 0, ""},
        ParseCase{".1.2.3", 0, ""},
        ParseCase{"1..2.3", 0, ""},
        ParseCase{"1.2.3.4 ", 0, ""},
        ParseCase{" 1.2.3.4", 0, ""},
        ParseCase{"+1.2.3.4", 0, ""},
        ParseCase{"1.2.3.1000", 0, ""},
        ParseCase{"1.2.3.4/32", 0, ""},
        ParseCase{"1.2.3.4%eth0", 0, ""},
        ParseCase{"\xd9\xa1.2.3.4", 0, ""},  // Arabic-Indic digit one
        ParseCase{"", 0, ""}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, IpParse,
    ::testing::Values(
        ParseCase{"::", 6, "::"},
        ParseCase{"::1", 6, "::1"},
        ParseCase{"1::", 6, "1::"},
        ParseCase{"2001:DB8:0:0:0:0:0:1", 6, "2001:db8::1"},
        ParseCase{"2001:0db8:0000:0000:0000:ff00:0042:8329", 6, "2001:db8::ff00:42:8329"},
        // A single zero group is not compressed.
        ParseCase{"2001:db8:0:1:1:1:1:1", 6, "2001:db8:0:1:1:1:1:1"},
        // The longest run wins; on a tie the leftmost.
        ParseCase{"2001:0:0:1:0:0:0:1", 6, "2001:0:0:1::1"},
        ParseCase{"2001:db8:0:0:1:0:0:1", 6, "2001:db8::1:0:0:1"},
        ParseCase{"0:0:1:0:0:0:0:0", 6, "0:0:1::"},
        ParseCase{"1:2:3:4:5:6:7::", 6, "1:2:3:4:5:6:7:0"},
        ParseCase{"::2:3:4:5:6:7:8", 6, "0:2:3:4:5:6:7:8"},
        ParseCase{"FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", 6,
                  "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        // Embedded IPv4 tails; only the mapped form keeps the dotted tail.
        ParseCase{"::ffff:1.2.3.4", 6, "::ffff:1.2.3.4"},
        ParseCase{"::FFFF:7f00:1", 6, "::ffff:127.0.0.1"},
        ParseCase{"0:0:0:0:0:ffff:10.0.0.1", 6, "::ffff:10.0.0.1"},
        ParseCase{"::1.2.3.4", 6, "::102:304"},
        ParseCase{"64:ff9b::192.0.2.33", 6, "64:ff9b::c000:221"},
        ParseCase{"1:2:3:4:5:6:1.2.3.4", 6, "1:2:3:4:5:6:102:304"},
        // Zones are kept as typed.
        ParseCase{"fe80::1%eth0", 6, "fe80::1%eth0"},
        ParseCase{"FE80::0001%Wi-Fi", 6, "fe80::1%Wi-Fi"},
        ParseCase{"::ffff:1.2.3.4%3", 6, "::ffff:1.2.3.4%3"},
        // Not addresses.
        ParseCase{":", 0, ""},
        ParseCase{":::", 0, ""},
        ParseCase{"1:2", 0, ""},
        ParseCase{"1::2::3", 0, ""},
        ParseCase{":1::2", 0, ""},
        ParseCase{"1::2:", 0, ""},
        ParseCase{"1:2:3:4:5:6:7", 0, ""},
        ParseCase{"1:2:3:4:5:6:7:8:9", 0, ""},
        ParseCase{"1:2:3:4:5:6:7:8::", 0, ""},
        ParseCase{"::1:2:3:4:5:6:7:8", 0, ""},
        ParseCase{"1:2:3:4::5:6:7:8", 0, ""},
        ParseCase{"12345::", 0, ""},
        ParseCase{"g::1", 0, ""},
        ParseCase{"::1.2.3", 0, ""},
        ParseCase{"::01.2.3.4", 0, ""},
        ParseCase{"::1.2.3.4:5", 0, ""},
        ParseCase{"1:2:3:4:5:6:7:1.2.3.4", 0, ""},
        ParseCase{"fe80::1%", 0, ""},
        ParseCase{"fe80::1%a%b", 0, ""},
        ParseCase{"%eth0", 0, ""},
        ParseCase{"fe80::1%eth/0", 0, ""},
        ParseCase{"::/128", 0, ""},
        ParseCase{"[::1]", 0, ""},
        ParseCase{" ::1", 0, ""}));

TEST(IpAddress, VersionSpecificParsers) {
    EXPECT_TRUE(parse_ipv4("1.2.3.4"));
    EXPECT_FALSE(parse_ipv4("::1"));
    EXPECT_TRUE(parse_ipv6("::1"));
    EXPECT_FALSE(parse_ipv6("1.2.3.4"));
}

TEST(IpAddress, Ipv4Mapped) {
    const auto mapped = parse_ip("::ffff:192.0.2.7")->ipv4_mapped();
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->version, 4);
    EXPECT_EQ(mapped->to_string(), "192.0.2.7");
    EXPECT_FALSE(parse_ip("::192.0.2.7")->ipv4_mapped());
    EXPECT_FALSE(parse_ip("::fffe:192.0.2.7")->ipv4_mapped());
    EXPECT_FALSE(parse_ip("192.0.2.7")->ipv4_mapped());
}

struct NetCase {
    const char* ip;
    const char* net;
    int prefix;
    bool inside;
};

class IpInNetwork : public ::testing::TestWithParam<NetCase> {};

TEST_P(IpInNetwork, ComparesLeadingBits) {
    const NetCase& c = GetParam();
    EXPECT_EQ(parse_ip(c.ip)->in_network(*parse_ip(c.net), c.prefix), c.inside)
        << c.ip << " in " << c.net << "/" << c.prefix;
}

INSTANTIATE_TEST_SUITE_P(
    Networks, IpInNetwork,
    ::testing::Values(
        NetCase{"172.31.255.255", "172.16.0.0", 12, true},
        NetCase{"172.32.0.0", "172.16.0.0", 12, false},
        NetCase{"100.127.0.1", "100.64.0.0", 10, true},
        NetCase{"100.128.0.1", "100.64.0.0", 10, false},
        NetCase{"255.255.255.255", "255.255.255.255", 32, true},
        NetCase{"255.255.255.254", "255.255.255.255", 32, false},
        NetCase{"8.8.8.8", "0.0.0.0", 0, true},
        NetCase{"fdff::1", "fc00::", 7, true},
        NetCase{"fe00::1", "fc00::", 7, false},
        NetCase{"febf::1", "fe80::", 10, true},
        NetCase{"fec0::1", "fe80::", 10, false},
        NetCase{"::1", "::1", 128, true},
        // Versions never mix, not even for a mapped address.
        NetCase{"::ffff:127.0.0.1", "127.0.0.0", 8, false},
        NetCase{"127.0.0.1", "::", 0, false}));

}  // namespace
}  // namespace tz
