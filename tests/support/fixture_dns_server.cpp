/*
 * Runs nsd as a child process that serves zone files to tests, and offers UDP sockets that stay
 * silent so that queries time out. Construction picks a port, writes a config and zone copies into
 * a temporary directory, spawns nsd and polls it with a real query until it answers. A failed
 * start leaves its reason in error_ instead of throwing. Destruction stops the child before
 * removing its directory.
 */
#include "tests/support/fixture_dns_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/providers/net/dns_resolver.h"
#include "tests/support/fixture_http_server.h"

extern char** environ;

namespace tz::test {
namespace fs = std::filesystem;

namespace {

const char* const NSD = "/usr/sbin/nsd";

// A port that is free for both UDP and TCP on 127.0.0.1 right now.
int free_dns_port() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose. getsockname then writes the chosen number back into addr,
        // and the TCP bind below reuses it.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(udp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (udp >= 0) ::close(udp);
            continue;
        }
        // The UDP socket stays open during this check, so the port cannot pass to another UDP user
        // before TCP is tried on the same number.
        int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool tcp_free = tcp >= 0 && ::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (tcp >= 0) ::close(tcp);
        ::close(udp);
        if (tcp_free) return ntohs(addr.sin_port);
    }
    return 0;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

bool FixtureDnsServer::available() {
    return ::access(NSD, X_OK) == 0;
}

std::vector<FixtureZone> FixtureDnsServer::default_zones() {
    const std::string dir = std::string(TZ_TEST_FIXTURES_DIR) + "/dns/";
    return {{"example.test", dir + "example.test.zone"},
            {"2.0.192.in-addr.arpa", dir + "2.0.192.in-addr.arpa.zone"}};
}

FixtureDnsServer::FixtureDnsServer() : FixtureDnsServer(default_zones()) {}

FixtureDnsServer::FixtureDnsServer(std::vector<FixtureZone> zones) {
    if (!available()) {
        error_ = "nsd is not installed";
        return;
    }
    char templ[] = "/tmp/tz-nsd-XXXXXX";
    if (!::mkdtemp(templ)) {
        error_ = "temporary directory could not be made";
        return;
    }
    dir_ = templ;
    // A port taken between our probe and nsd's bind makes nsd fail: try again.
    for (int attempt = 0; attempt < 3 && !start(zones); ++attempt) {
    }
}

FixtureDnsServer::~FixtureDnsServer() {
    // nsd writes its log and state files into the directory while it runs, so it has to stop
    // first. The error_code overload below keeps a failed removal from throwing out of the
    // destructor.
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool FixtureDnsServer::start(const std::vector<FixtureZone>& zones) {
    port_ = free_dns_port();
    if (port_ == 0) {
        error_ = "no free port";
        return false;
    }
    const fs::path dir(dir_);
    std::ofstream conf(dir / "nsd.conf");
    conf << "server:\n"
         << "  ip-address: 127.0.0.1\n"
         << "  port: " << port_ << "\n"
         << "  do-ip6: no\n"
         << "  username: \"\"\n"
         << "  chroot: \"\"\n"
         << "  zonesdir: \"" << dir_ << "\"\n"
         << "  database: \"\"\n"
         << "  pidfile: \"" << (dir / "nsd.pid").string() << "\"\n"
         << "  xfrdfile: \"" << (dir / "xfrd.state").string() << "\"\n"
         << "  xfrdir: \"" << dir_ << "\"\n"
         << "  zonelistfile: \"" << (dir / "zone.list").string() << "\"\n"
         << "  logfile: \"" << (dir / "nsd.log").string() << "\"\n"
         << "  server-count: 1\n"
         << "  verbosity: 1\n"
         << "  hide-version: yes\n"
         << "remote-control:\n"
         << "  control-enable: no\n";
    for (const auto& zone : zones) {
        // A copy may be left from an earlier attempt of the constructor's loop, hence
        // overwrite_existing.
        const fs::path copy = dir / (zone.name + ".zone");
        std::error_code ec;
        fs::copy_file(zone.zone_file, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error_ = "zone file " + zone.zone_file + " could not be copied";
            return false;
        }
        conf << "zone:\n  name: " << zone.name << "\n  zonefile: \"" << copy.string() << "\"\n";
    }
    // Closing flushes the config, which nsd must find complete when it starts.
    conf.close();

    const std::string conf_path = (dir / "nsd.conf").string();
    const std::string out_path = (dir / "nsd.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open of stdout, so that stderr joins it in nsd.out and both can be quoted in
    // error_.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -d keeps nsd in the foreground, so the spawned pid stays the server's own and waitpid and
    // kill reach it.
    std::vector<std::string> args = {NSD, "-d", "-c", conf_path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, NSD, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error_ = "nsd could not be started";
        return false;
    }
    pid_ = pid;

    // Ready when it answers the first zone's SOA.
    DnsResolver probe(nullptr, {server()});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // The exited child has been reaped at this point, so pid_ is cleared: stop() must not
        // signal a number that the system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            error_ = "nsd exited: " + read_text(dir / "nsd.out") + read_text(dir / "nsd.log");
            return false;
        }
        if (!zones.empty() && probe.query(zones.front().name, "SOA", 0.2, 0.2).ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "nsd did not answer: " + read_text(dir / "nsd.log");
    // The child is alive but did not answer; stopping it leaves running() false and clears the way
    // for the next attempt.
    stop();
    return false;
}

// Asks with SIGTERM, polls for about three seconds, then kills and reaps the child, so no zombie
// remains. Without a child it does nothing.
void FixtureDnsServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
}

SilentUdpServer::SilentUdpServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Retries bind on the same socket until port_ is set. sin_port is 0 in the zeroed addr, so the
    // kernel picks the port. When no try succeeds nothing is thrown and port_ stays 0.
    for (int attempt = 0; fd_ >= 0 && attempt < 50 && port_ == 0; ++attempt) {
        const std::string address = random_loopback_address();
        if (address == "127.0.0.1") continue;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) continue;
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            address_ = address;
            port_ = ntohs(addr.sin_port);
        }
    }
}

SilentUdpServer::~SilentUdpServer() {
    if (fd_ >= 0) ::close(fd_);
}

// Peeks, so the datagram stays queued for queries() to count; an empty one counts too, hence >= 0.
// drained_ covers those that queries() has already taken out.
bool SilentUdpServer::received() const {
    char byte;
    return drained_ > 0 || ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
}

// Empties the queue without waiting and adds to a running total: two datagrams, a call, then a
// third and another call give 2 and 3. A datagram longer than the buffer is cut but counts once.
std::size_t SilentUdpServer::queries() const {
    char buffer[2048];
    while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++drained_;
    return drained_;
}

}  // namespace tz::test
