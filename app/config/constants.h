#pragma once
// The application's identity, network defaults and colour palette.
#include <cstddef>

namespace tz {

inline constexpr char APP_NAME[] = "TALVEK ZUZAV";
inline constexpr char APP_VERSION[] = "1.4.0";
inline constexpr char PUBLISHER[] = "TALVEK";
// Settings of the build.
inline constexpr char WEBSITE_URL[] = TZ_WEBSITE_URL;
inline constexpr char APP_SLOGAN[] = TZ_APP_SLOGAN;

// Network defaults of providers and adapters (seconds, counts, bytes).
inline constexpr double DEFAULT_CONNECT_TIMEOUT = 10.0;
inline constexpr double DEFAULT_READ_TIMEOUT = 15.0;
inline constexpr int DEFAULT_MAX_REDIRECTS = 5;
inline constexpr std::size_t DEFAULT_MAX_RESPONSE_BYTES = 2097152;
// "ZUZIRA-VIZUZ/{APP_VERSION} (Authorized Research; +{WEBSITE_URL})".
extern const char* const DEFAULT_USER_AGENT;
inline constexpr int DEFAULT_MAX_CONCURRENT_TASKS = 4;

// Colours (CSS hexadecimal) for pages that build their own style rules.
inline constexpr char COLOR_BG_DARK[] = "#060b08";
inline constexpr char COLOR_BG_SURFACE[] = "#0a120e";
inline constexpr char COLOR_BG_CARD[] = "#0e1a13";
inline constexpr char COLOR_BG_INPUT[] = "#060a08";
inline constexpr char COLOR_ACCENT_PRIMARY[] = "#00ff9d";
inline constexpr char COLOR_ACCENT_HOVER[] = "#10e08b";
inline constexpr char COLOR_ACCENT_MUTED[] = "#0c3b24";
inline constexpr char COLOR_TEXT_PRIMARY[] = "#f0f6fc";
inline constexpr char COLOR_TEXT_MUTED[] = "#7e9f8e";
inline constexpr char COLOR_TEXT_DIM[] = "#485f52";
inline constexpr char COLOR_BORDER[] = "#163322";
inline constexpr char COLOR_BORDER_LIGHT[] = "#244f35";
inline constexpr char COLOR_SUCCESS[] = "#00ff9d";
inline constexpr char COLOR_WARNING[] = "#ffb700";
inline constexpr char COLOR_DANGER[] = "#ff3860";
inline constexpr char COLOR_INFO[] = "#00f0ff";

}  // namespace tz
