#pragma once
// Pieces shared by the benchmarks: the sample findings they store and show,
// and the process's memory figures.
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/models/finding.h"
#include "app/services/case_service.h"

namespace bench {

// Finding number `n` of a synthetic collection: 5,000 hosts under 13
// domains, the seven provider categories, four confidence levels, a non-ASCII
// summary and a small payload, as a run of the collection providers leaves
// them.
inline tz::Finding sample_finding(int n) {
    static const char* const categories[] = {"DNS Infrastructure",          "Registration Data (RDAP)",
                                             "Network & Routing (BGP/ASN)", "Certificate Transparency & TLS",
                                             "Web Headers & Metadata",      "Passive Subdomain Enumeration",
                                             "Historical Web Archives"};
    static const char* const providers[] = {"DNS Resolver",   "RDAP Lookup",       "IP Intelligence",
                                            "TLS Inspector",  "Website Inspector", "Subdomain Enumerator",
                                            "Wayback Machine"};
    static const tz::ConfidenceLevel levels[] = {tz::ConfidenceLevel::CONFIRMED, tz::ConfidenceLevel::HIGH,
                                                 tz::ConfidenceLevel::MEDIUM, tz::ConfidenceLevel::ESTIMATED};
    const int k = n % 7;
    return tz::make_finding({
        .target_value = "host" + std::to_string(n % 5000) + ".example" + std::to_string(n % 13) + ".com",
        .category = categories[k],
        .title = "Observation " + std::to_string((n * 7919) % 100000),
        .summary_value = "Value " + std::to_string(n) + " résumé of record " + std::to_string(n % 977),
        .raw_data = tz::json{{"index", n}, {"kind", categories[k]}},
        .provider = providers[k],
        .source_url = "https://source.example/" + std::to_string(n),
        .confidence = levels[n % 4],
    });
}

inline std::vector<tz::Finding> sample_findings(int first, int count) {
    std::vector<tz::Finding> findings;
    findings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) findings.push_back(sample_finding(first + i));
    return findings;
}

// `cases` cases named "Case 0", "Case 1", ... with `per_case` findings each,
// stored through the case service as the investigations would store them.
inline void fill_cases(tz::CaseService& service, int cases, int per_case) {
    for (int c = 0; c < cases; ++c) {
        const tz::Case record = service.create_case("Case " + std::to_string(c));
        std::vector<tz::Finding> findings = sample_findings(c * per_case, per_case);
        service.add_findings_to_case(record.id, findings);
    }
}

// A figure of /proc/self/status ("VmRSS:", "VmHWM:") in MB.
inline double status_mb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix(key);
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1;
}

// Bytes of heap in use (both malloc arenas and mapped blocks).
inline double heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

}  // namespace bench
