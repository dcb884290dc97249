// Ingests 10 MiB documents through the document extractor (read, hash,
// decode, scan, custody row in a file database): mixed log lines, one long
// prose line, 80,000 SHA-256 lines then 80,000 SHA-1 lines (half of them
// inside an earlier SHA-256; MD5 lines, half inside an earlier hash, fill the
// rest), dotted runs of 40 KB, 80 KB and 1 MiB without a listed ending (every
// other run after an "@"), and random bytes (read as Latin-1). The dotted
// runs are the inputs on which a backtracking engine takes time quadratic in
// the run for the domain and e-mail patterns.
// Goals: each 10 MiB input under 1 s; 1, 2, 5 and 10 MiB of the log mix in
// time linear in the size (the per-MiB figure of 10 MiB within 1.5x of that of
// 1 MiB).
//
// Inputs are generated from a fixed seed; every figure is the best of three
// rounds, which keeps it steady on a shared machine.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/logging.h"
#include "app/services/document_extractor_service.h"
#include "app/storage/database.h"
#include "bench/document_mix.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = 1048576;
constexpr int kRounds = 3;

using tz::bench::Generator;
using tz::bench::mixed_logs;
using tz::bench::pick;
using tz::bench::Pools;

std::string prose_line(std::size_t size, std::uint64_t seed) {
    static const char* words[] = {"the",      "analyst", "reviewed", "traffic", "between", "hosts", "and",
                                  "noted",    "that",    "several",  "beacons", "reached", "a",     "server,",
                                  "which",    "in",      "turn",     "served",  "payloads.", "Later", "on"};
    Generator g(seed);
    const Pools p(g);
    std::string out;
    out.reserve(size + 256);
    for (std::size_t n = 0; out.size() < size; ++n) {
        if (n % 997 == 0) {
            out += "https://" + pick(g, p.hosts) + "/x?y=1 " + pick(g, p.ips) + " " + pick(g, p.users) + "@" +
                   pick(g, p.hosts) + " " + pick(g, p.cves) + " ";
        }
        out += words[g.below(21)];
        out += ' ';
    }
    out.resize(size);
    return out;
}

std::string hash_lines(std::size_t size, std::uint64_t seed) {
    Generator g(seed);
    std::vector<std::string> sha256;
    std::string out;
    out.reserve(size + 128);
    for (int i = 0; i < 80000; ++i) {
        sha256.push_back(g.hex(64));
        out += sha256.back() + "\n";
    }
    std::vector<std::string> sha1;
    for (int i = 0; i < 80000; ++i) {
        sha1.push_back(i % 2 ? g.hex(40) : pick(g, sha256).substr(g.below(25), 40));
        out += sha1.back() + "\n";
    }
    for (int i = 0; out.size() < size; ++i) {
        if (i % 2) {
            out += g.hex(32);
        } else {
            const std::string& from = i % 4 ? pick(g, sha256) : pick(g, sha1);
            out += from.substr(g.below(from.size() - 31), 32);
        }
        out += "\n";
    }
    out.resize(size);
    return out;
}

// "a.b.a.b...." runs of `run` bytes, each ending in an unlisted label.
std::string dotted_runs(std::size_t size, std::size_t run) {
    std::string out;
    out.reserve(size + run + 16);
    for (int n = 0; out.size() < size; ++n) {
        std::string line = n % 2 ? "user@" : "";
        while (line.size() + 4 < run) line += n % 2 ? "a.b." : "x.a1.";
        line += "zz\n";
        out += line;
    }
    out.resize(size);
    return out;
}

std::string random_bytes(std::size_t size, std::uint64_t seed) {
    Generator g(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(g.rng()() & 0xFF);
    return out;
}

struct Outcome {
    double seconds = 1e9;
    std::size_t entities = 0;
};

Outcome ingest(tz::DocumentExtractorService& service, const std::string& path) {
    Outcome best;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        const tz::DocumentIngest result = service.process_file(path);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best.seconds = std::min(best.seconds, seconds);
        best.entities = result.entities.size();
    }
    return best;
}

}  // namespace

// An argument runs only the inputs whose name holds it (for profiling).
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    tz::set_root_level(tz::LogLevel::Warning);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const std::string root = dir.path().toStdString();
    tz::DatabaseManager db(root + "/cases.db");
    tz::DocumentExtractorService service(&db);

    const auto write = [&root](const std::string& name, const std::string& bytes) {
        const std::string path = root + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };

    struct Input {
        const char* name;
        std::function<std::string()> make;
    };
    const std::size_t size = 10 * kMiB;
    const std::vector<Input> inputs = {
        {"mixed log lines", [&] { return mixed_logs(size, 1); }},
        {"one long prose line", [&] { return prose_line(size, 2); }},
        {"80k SHA-256 + 80k SHA-1 lines", [&] { return hash_lines(size, 3); }},
        {"dotted runs of 40 KB", [&] { return dotted_runs(size, 40 * 1024); }},
        {"dotted runs of 80 KB", [&] { return dotted_runs(size, 80 * 1024); }},
        {"dotted runs of 1 MiB", [&] { return dotted_runs(size, kMiB); }},
        {"random bytes", [&] { return random_bytes(size, 4); }},
    };

    bool ok = true;
    std::printf("10 MiB inputs (goal < 1 s each)\n");
    for (const Input& input : inputs) {
        if (std::string(input.name).find(only) == std::string::npos) continue;
        const std::string path = write("input.txt", input.make());
        const Outcome outcome = ingest(service, path);
        const bool met = outcome.seconds < 1.0;
        ok = ok && met;
        std::printf("  %-32s %7.3f s  %8zu entities  %s\n", input.name, outcome.seconds, outcome.entities,
                    met ? "ok" : "MISSED");
    }

    if (!only.empty()) return ok ? 0 : 1;
    std::printf("mixed log lines by size (goal: per-MiB time of 10 MiB within 1.5x of 1 MiB)\n");
    double first_per_mib = 0, last_per_mib = 0;
    for (const std::size_t mib : {1, 2, 5, 10}) {
        const std::string path = write("mix.txt", mixed_logs(mib * kMiB, 1));
        const Outcome outcome = ingest(service, path);
        const double per_mib = outcome.seconds / static_cast<double>(mib);
        if (mib == 1) first_per_mib = per_mib;
        last_per_mib = per_mib;
        std::printf("  %2zu MiB  %7.3f s  %7.1f ms/MiB  %8zu entities\n", mib, outcome.seconds, per_mib * 1000,
                    outcome.entities);
    }
    const double growth = last_per_mib / first_per_mib;
    const bool linear = growth <= 1.5;
    ok = ok && linear;
    std::printf("  per-MiB ratio 10 MiB / 1 MiB: %.2f %s\n", growth, linear ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
