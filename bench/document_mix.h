/*
 * Builds synthetic log text from one seeded random engine. A generator first fills the pools, then
 * the same generator picks a line kind and its pool values until the wanted size is reached. Every
 * draw advances the shared engine, so adding, removing or reordering a draw changes all the text
 * after it. The seed repeats the bytes within one build, but the standard leaves the
 * distribution's algorithm to the library, so another toolchain may give different ones.
 */
#pragma once
// Generated documents for the extractor benches: a seeded generator and the
// mixed log lines (sshd logins, proxy requests with URLs, mail relays, IDS
// alerts with CVEs, ASNs and SHA-256 values, antivirus lines with MD5 and
// SHA-1 values, and lines without indicators), with values drawn from pools
// so that a log repeats what it names the way logs do.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tz::bench {

class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    // The distribution includes both ends, hence n - 1: below(6) gives 0 to 5. n must be at least
    // 1, since 0 - 1 wraps to the largest size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    std::string hex(std::size_t n) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out(n, '0');
        for (char& c : out) c = digits[below(16)];
        return out;
    }
    std::string ip() {
        // The first octet runs from 1 to 223, which leaves out 0 and the multicast and reserved
        // ranges from 224 up.
        return std::to_string(below(223) + 1) + "." + std::to_string(below(256)) + "." + std::to_string(below(256)) +
               "." + std::to_string(below(256));
    }
    // Hands out the engine by reference, so raw draws advance the same sequence as below().
    std::mt19937_64& rng() { return rng_; }

private:
    std::mt19937_64 rng_;
};

// Values drawn from pools, so that a log repeats what it names.
struct Pools {
    explicit Pools(Generator& g) {
        // The bounds 10 and 9 used for the hosts repeat the lengths of these two arrays and must
        // change with them.
        static const char* endings[] = {"com", "net", "org", "io", "co", "de", "ru", "xyz", "info", "tech"};
        static const char* words[] = {"api", "cdn", "mail", "edge", "auth", "files", "static", "vpn", "portal"};
        for (int i = 0; i < 20000; ++i) ips.push_back(g.ip());
        for (int i = 0; i < 6000; ++i)
            hosts.push_back(std::string(words[g.below(9)]) + std::to_string(g.below(500)) + ".example" +
                            std::to_string(g.below(300)) + "." + endings[g.below(10)]);
        // Every third user has no suffix: user0, user1.ops, user2.ops, user3.
        for (int i = 0; i < 3000; ++i) users.push_back("user" + std::to_string(i) + (i % 3 ? ".ops" : ""));
        // The year is 2010 to 2024 and the number 1000 to 60999, so it has four or five digits.
        for (int i = 0; i < 3000; ++i)
            cves.push_back("CVE-20" + std::to_string(10 + g.below(15)) + "-" + std::to_string(1000 + g.below(60000)));
        // These are random digits of the right length, not digests of any data.
        for (int i = 0; i < 5000; ++i) {
            sha256.push_back(g.hex(64));
            sha1.push_back(g.hex(40));
            md5.push_back(g.hex(32));
        }
    }
    std::vector<std::string> ips, hosts, users, cves, sha256, sha1, md5;
};

// The reference points into the pool and lasts until the pool changes; the pool must not be empty.
template <typename T>
const T& pick(Generator& g, const std::vector<T>& pool) {
    return pool[g.below(pool.size())];
}

inline std::string timestamp(Generator& g) {
    char buf[32];
    // Days stop at 28. The text takes 20 characters and its terminator, which fits the buffer.
    // Each call draws afresh, so successive lines are not in time order.
    std::snprintf(buf, sizeof buf, "2024-05-%02zuT%02zu:%02zu:%02zuZ", g.below(28) + 1, g.below(24), g.below(60),
                  g.below(60));
    return buf;
}

// `size` bytes of mixed log lines from `seed`.
inline std::string mixed_logs(std::size_t size, std::uint64_t seed) {
    // The pools are filled before any line and do not depend on size, so with one seed a shorter
    // text is a prefix of a longer one.
    Generator g(seed);
    const Pools p(g);
    std::string out;
    // The spare room holds the last line, which may run past size, without a reallocation.
    out.reserve(size + 512);
    while (out.size() < size) {
        const std::string ts = timestamp(g);
        // Six kinds, equally likely; the default branch takes the value 5.
        switch (g.below(6)) {
            case 0:
                out += ts + " sshd[" + std::to_string(g.below(90000)) + "]: Accepted password for " +
                       pick(g, p.users) + " from " + pick(g, p.ips) + " port " + std::to_string(g.below(65535)) +
                       " ssh2\n";
                break;
            case 1:
                out += ts + " proxy GET https://" + pick(g, p.hosts) + "/api/v2/items?id=" +
                       std::to_string(g.below(100000)) + "&sort=asc 200 ua=\"Mozilla/5.0 (X11; Linux x86_64)\" ref=http://" +
                       pick(g, p.hosts) + "/\n";
                break;
            case 2:
                out += ts + " postfix/smtp: from=<" + pick(g, p.users) + "@" + pick(g, p.hosts) + "> to=<" +
                       pick(g, p.users) + "@" + pick(g, p.hosts) + "> relay=" + pick(g, p.hosts) + "[" +
                       pick(g, p.ips) + "]:25 status=sent\n";
                break;
            case 3:
                out += ts + " ids alert " + pick(g, p.cves) + " src=" + pick(g, p.ips) + " dst=" + pick(g, p.ips) +
                       " asn=AS" + std::to_string(g.below(400000)) + " sha256=" + pick(g, p.sha256) + "\n";
                break;
            case 4:
                out += ts + " av detected md5=" + pick(g, p.md5) + " sha1=" + pick(g, p.sha1) +
                       " file=C:\\Users\\" + pick(g, p.users) + "\\AppData\\Local\\Temp\\setup.exe\n";
                break;
            default:
                out += ts + " kernel: [" + std::to_string(g.below(999999)) +
                       ".123456] eth0: link up, 1000 Mbps, full duplex, lpa 0x45E1; no indicators here\n";
                break;
        }
    }
    // The loop leaves at least size bytes, so this only trims, and the last line may be cut in the
    // middle.
    out.resize(size);
    return out;
}

}  // namespace tz::bench
