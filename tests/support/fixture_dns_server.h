#pragma once
// A real DNS server for tests: nsd serving zone files on a free port of
// 127.0.0.1, started as a child process in a temporary directory and stopped
// when the object goes. The default zones are tests/fixtures/dns/
// example.test.zone (A, AAAA, CNAME, MX, NS, TXT, CAA, SOA, DNSKEY, seven A
// records under "many", a TXT set under "big" that needs TCP, "nodata" with an
// address only; any other name under example.test is NXDOMAIN) and
// 2.0.192.in-addr.arpa.zone (PTR of 192.0.2.10 and 192.0.2.80). Queries for
// any other zone are REFUSED.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/providers/net/network_context.h"

namespace tz::test {

struct FixtureZone {
    std::string name;       // "example.test"
    std::string zone_file;  // path of the zone file
};

class FixtureDnsServer {
public:
    // The default zones.
    FixtureDnsServer();
    explicit FixtureDnsServer(std::vector<FixtureZone> zones);
    ~FixtureDnsServer();
    FixtureDnsServer(const FixtureDnsServer&) = delete;
    FixtureDnsServer& operator=(const FixtureDnsServer&) = delete;

    // Whether nsd is installed (tests skip otherwise).
    static bool available();
    static std::vector<FixtureZone> default_zones();

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }  // why it did not start
    DnsServerAddress server() const { return {"127.0.0.1", port_}; }
    int port() const { return port_; }

private:
    bool start(const std::vector<FixtureZone>& zones);
    void stop();

    std::string dir_;
    int port_ = 0;
    int pid_ = 0;
    std::string error_;
};

// A bound UDP socket that never answers: queries to it time out. It sits on a
// random 127.a.b.c address, so that no other process's queries to 127.0.0.1
// land there.
class SilentUdpServer {
public:
    SilentUdpServer();
    ~SilentUdpServer();
    SilentUdpServer(const SilentUdpServer&) = delete;
    SilentUdpServer& operator=(const SilentUdpServer&) = delete;
    DnsServerAddress server() const { return {address_, port_}; }
    // Whether any datagram (a DNS query) has arrived.
    bool received() const;
    // How many datagrams have arrived so far.
    std::size_t queries() const;

private:
    int fd_ = -1;
    std::string address_ = "127.0.0.1";
    int port_ = 0;
    mutable std::size_t drained_ = 0;  // datagrams queries() has read
};

}  // namespace tz::test
