// The check that libcurl and the destination guard read the same host and
// port (every request makes it before anything is sent), on arbitrary bytes.
//
// Each input is taken as a URL twice: once through the guard (a fake resolver
// answers every name with a public address, so nothing is looked up) and once
// split by the URL parser alone, as a caller of send_vetted might hand it over.
// Whatever the check lets through must be read alike by everyone:
//  - libcurl reads the vetted scheme, host and port;
//  - the host is an address or a letter-digit-hyphen name, so the pinned
//    "host:port:addresses" entry cannot be read as another entry;
//  - libcurl's own text of the URL reads the same again, both to libcurl and
//    to the URL parser.
// Anything else escaping, or a disagreement, is a failure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/errors.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"
#include "app/providers/net/http_client.h"

namespace {

class PublicResolver : public tz::HostResolver {
public:
    std::vector<std::string> resolve(const std::string&) const override { return {"93.184.216.34"}; }
};

const tz::DestinationGuard& guard() {
    static const tz::DestinationGuard g(std::make_shared<PublicResolver>(), tz::AddressPolicy{});
    return g;
}

int default_port(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

void check_accepted(const tz::VettedUrl& vetted) {
    if (!tz::transfer_target_problem(vetted).empty()) return;
    const auto reading = tz::read_transfer_target(vetted.url);
    if (!reading) __builtin_trap();
    if (reading->scheme != "http" && reading->scheme != "https") __builtin_trap();
    if (reading->host != tz::ascii_lower(vetted.hostname) || reading->port != vetted.port) __builtin_trap();
    if (!tz::parse_ip(reading->host) && !tz::is_ldh_host_name(reading->host)) __builtin_trap();
    const bool entry_safe = !reading->host.empty() && reading->host.front() != '-' &&
                            reading->host.front() != '+' &&
                            (reading->host.find(':') == std::string::npos || tz::parse_ip(reading->host));
    if (!entry_safe) __builtin_trap();

    // libcurl's own text of the URL is read the same by libcurl ...
    const auto again = tz::read_transfer_target(reading->url);
    if (!again || again->scheme != reading->scheme || again->host != reading->host ||
        again->port != reading->port)
        __builtin_trap();
    // ... and by the URL parser.
    try {
        const tz::SplitUrl parts = tz::url_parse(reading->url);
        const std::optional<std::string> host = parts.hostname();
        const int port = parts.port().value_or(default_port(tz::ascii_lower(parts.scheme)));
        if (!host || tz::ascii_lower(*host) != reading->host || port != reading->port) __builtin_trap();
    } catch (const tz::ValueError&) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Through the guard.
    try {
        check_accepted(guard().validate_url_for_inspection(input));
    } catch (const tz::ValueError&) {
    }
    // Handed over as vetted, with the parser's reading of host and port.
    try {
        tz::VettedUrl vetted;
        vetted.url = input;
        vetted.parts = tz::url_parse(input);
        vetted.hostname = vetted.parts.hostname().value_or("");
        vetted.port = vetted.parts.port().value_or(default_port(tz::ascii_lower(vetted.parts.scheme)));
        vetted.addresses = {"93.184.216.34"};
        check_accepted(vetted);
    } catch (const tz::ValueError&) {
    }
    return 0;
}
