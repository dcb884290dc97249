#pragma once
// Design tokens of the desktop interface: colours, font stacks and sizes.
// Colours are "#rrggbb" texts; sizes are whole pixels. The application style
// sheet (theme.h) is assembled from these, and pages use them for their own
// inline styles.

namespace tz::tokens {

// Surfaces
inline constexpr const char* SURFACE_BASE = "#060b08";
inline constexpr const char* SURFACE_PANEL = "#0a120e";
inline constexpr const char* SURFACE_CARD = "#0e1a13";
inline constexpr const char* SURFACE_CARD_HOVER = "#14261c";
inline constexpr const char* SURFACE_INPUT = "#060a08";
inline constexpr const char* SURFACE_OVERLAY = "#112218";
inline constexpr const char* SURFACE_TERMINAL = "#040806";

// Borders
inline constexpr const char* BORDER_SUBTLE = "#11261a";
inline constexpr const char* BORDER_DEFAULT = "#163322";
inline constexpr const char* BORDER_HOVER = "#244f35";
inline constexpr const char* BORDER_FOCUS = "#00ff9d";

// Accents
inline constexpr const char* ACCENT_PRIMARY = "#00ff9d";
inline constexpr const char* ACCENT_HOVER = "#10e08b";
inline constexpr const char* ACCENT_ACTIVE = "#00cc7a";
inline constexpr const char* ACCENT_MUTED = "#0c3b24";
inline constexpr const char* ACCENT_SUBTLE = "#051a10";
inline constexpr const char* ACCENT_NEON = "#00ff9d";

// Status colours and their backgrounds
inline constexpr const char* COLOR_SUCCESS = "#00ff9d";
inline constexpr const char* COLOR_SUCCESS_BG = "#082114";
inline constexpr const char* COLOR_WARNING = "#ffb700";
inline constexpr const char* COLOR_WARNING_BG = "#2e1e05";
inline constexpr const char* COLOR_DANGER = "#ff3860";
inline constexpr const char* COLOR_DANGER_BG = "#2e0910";
inline constexpr const char* COLOR_INFO = "#00f0ff";
inline constexpr const char* COLOR_INFO_BG = "#0d2642";

// Named palette
inline constexpr const char* CYBER_GREEN = "#00ff9d";
inline constexpr const char* CYBER_CYAN = "#00f0ff";
inline constexpr const char* CYBER_AMBER = "#ffb700";
inline constexpr const char* CYBER_RED = "#ff3860";
inline constexpr const char* CYBER_PURPLE = "#bc8cff";

// Text
inline constexpr const char* TEXT_PRIMARY = "#f0f6fc";
inline constexpr const char* TEXT_SECONDARY = "#8ba898";
inline constexpr const char* TEXT_MUTED = "#5c7868";
inline constexpr const char* TEXT_DIM = "#3d5447";
inline constexpr const char* TEXT_CODE = "#00ff9d";

// Font stacks
inline constexpr const char* FONT_MONO =
    "'Cascadia Code', 'Consolas', 'JetBrains Mono', 'Courier New', monospace";
// The interface stack and the short mono stack of the style sheet.
inline constexpr const char* FONT_UI = "'Segoe UI', 'Consolas', 'Cascadia Code', -apple-system, sans-serif";
inline constexpr const char* FONT_MONO_SHORT = "'Cascadia Code', 'Consolas', monospace";

// Sizes in pixels
inline constexpr int HEIGHT_BUTTON = 34;
inline constexpr int HEIGHT_BUTTON_LG = 40;
inline constexpr int HEIGHT_INPUT = 34;
inline constexpr int HEIGHT_CARD_MIN = 104;
inline constexpr int HEIGHT_TABLE_ROW = 36;
inline constexpr int RADIUS_CONTROL = 6;
inline constexpr int RADIUS_CARD = 8;
inline constexpr int MARGIN_PAGE = 28;
inline constexpr int PADDING_CARD = 16;

}  // namespace tz::tokens
