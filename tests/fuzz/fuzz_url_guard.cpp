// The destination guard on arbitrary bytes. Names are answered by a fake
// resolver (nothing is looked up): it hands the host name itself back as an
// address text next to a public one, so the address parser sees fuzzed text
// too. The guard may only refuse with ValueError (SSRFSecurityError or the
// URL parser's port error); anything else escaping is a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "app/security/ssrf_guard.h"

namespace {

class EchoResolver : public tz::HostResolver {
public:
    std::vector<std::string> resolve(const std::string& host) const override {
        if (!host.empty() && host.back() == '!') throw tz::ResolveError("Name or service not known");
        return {"93.184.216.34", host, host.substr(0, host.size() / 2)};
    }
};

const tz::DestinationGuard& guard() {
    static const tz::DestinationGuard g(std::make_shared<EchoResolver>(), tz::AddressPolicy{{"127.0.0.1"}});
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        const tz::VettedUrl v = guard().validate_url_for_inspection(input);
        // What was accepted must be consistent with what was vetted.
        if (v.addresses.empty() || v.hostname.empty()) __builtin_trap();
        if (std::find(std::begin(tz::PERMITTED_PORTS), std::end(tz::PERMITTED_PORTS), v.port) ==
            std::end(tz::PERMITTED_PORTS))
            __builtin_trap();
        if (v.parts.scheme != "http" && v.parts.scheme != "https") __builtin_trap();
        for (const std::string& a : v.addresses) {
            const auto ip = tz::parse_ip(a);
            if (!ip) __builtin_trap();
            if (tz::is_ip_blocked(*ip).first && !guard().policy().allows(ip->to_string())) __builtin_trap();
        }
    } catch (const tz::ValueError&) {
    }
    return 0;
}
