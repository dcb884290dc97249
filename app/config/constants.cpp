#include "app/config/constants.h"

#include <algorithm>
#include <array>

namespace tz {
namespace {

// Joins string literals at compile time, so the user agent is a constant
// that is ready before any other static initialiser can read it.
template <std::size_t... N>
constexpr auto join_literals(const char (&... parts)[N]) {
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    ((std::copy_n(parts, N - 1, out.begin() + at), at += N - 1), ...);
    return out;
}

constexpr auto kUserAgent =
    join_literals("ZUZIRA-VIZUZ/", APP_VERSION, " (Authorized Research; +", WEBSITE_URL, ")");

}  // namespace

const char* const DEFAULT_USER_AGENT = kUserAgent.data();

}  // namespace tz
