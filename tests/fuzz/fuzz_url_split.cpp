// The URL splitter and every accessor on arbitrary bytes: splitting may only
// fail with ValueError, and so may port(); the rest never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/errors.h"
#include "app/core/ip_address.h"
#include "app/core/url_parser.h"

namespace {

void exercise(const tz::SplitUrl& u) {
    (void)u.username();
    (void)u.password();
    (void)u.hostname();
    try {
        if (const auto port = u.port(); port && (*port < 0 || *port > 65535)) __builtin_trap();
    } catch (const tz::ValueError&) {
    }
    (void)u.geturl();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        exercise(tz::url_split(text));
        exercise(tz::url_parse(text));
    } catch (const tz::ValueError&) {
    }
    // Canonical address texts read back as the same address.
    if (const auto ip = tz::parse_ip(text)) {
        if (tz::parse_ip(ip->to_string()) != ip) __builtin_trap();
    }
    return 0;
}
