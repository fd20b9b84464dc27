// launcher_theme_least.cpp — LEAST FORM of the launcher's theme (see launcher_theme.h): the
// PlayStation and default palettes only, with no per-game overrides.
#include "launcher/launcher_theme.h"

namespace {

constexpr LngColor rgb(float r, float g, float b) { return LngColor{r, g, b, 1.0f}; }

// The fourteen colours a palette chooses, in record order: background, background2, panel,
// panel_hovered, control, control_hovered, border, accent, accent_dim, accent_text, accent2, text,
// text_muted, focus_ring (good and warn are the same in every theme).
using Palette = LngColor[14];

constexpr Palette kPlayStation = {
    rgb(0.039f, 0.047f, 0.078f), rgb(0.063f, 0.078f, 0.122f), rgb(0.071f, 0.094f, 0.149f),
    rgb(0.11f, 0.153f, 0.251f),  rgb(0.086f, 0.114f, 0.18f),  rgb(0.129f, 0.176f, 0.271f),
    rgb(0.157f, 0.196f, 0.282f), rgb(0.18f, 0.49f, 1.0f),     rgb(0.102f, 0.353f, 0.839f),
    rgb(1.0f, 1.0f, 1.0f),       rgb(0.18f, 0.49f, 1.0f),     rgb(0.91f, 0.925f, 0.961f),
    rgb(0.494f, 0.541f, 0.639f), rgb(0.22f, 0.882f, 0.902f),
};

constexpr Palette kDefault = {
    rgb(0.039f, 0.051f, 0.086f), rgb(0.071f, 0.09f, 0.145f),  rgb(0.078f, 0.102f, 0.157f),
    rgb(0.125f, 0.165f, 0.243f), rgb(0.106f, 0.137f, 0.208f), rgb(0.145f, 0.188f, 0.278f),
    rgb(0.169f, 0.208f, 0.314f), rgb(0.604f, 0.361f, 1.0f),   rgb(0.431f, 0.247f, 0.812f),
    rgb(1.0f, 1.0f, 1.0f),       rgb(0.604f, 0.361f, 1.0f),   rgb(0.925f, 0.933f, 0.965f),
    rgb(0.529f, 0.565f, 0.659f), rgb(0.22f, 0.882f, 0.902f),
};

// A palette with the colours and metrics every theme shares.
LauncherTheme theme(const Palette& p, int32_t scanlines) {
    return LauncherTheme{
        p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
        rgb(0.275f, 0.89f, 0.608f),     // good
        rgb(0.961f, 0.698f, 0.235f),    // warn
        p[13],                          // focus_ring
        LngColor{0.0f, 0.0f, 0.0f, 0.18f},  // scanline
        4, 8, 16, 24,                   // spacing
        6, 14,                          // corner radii
        44,                             // control height
        18,                             // font size
        2.5f,                           // focus ring width
        0,                              // the gradient backdrop
        scanlines,
    };
}

bool is_letter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

}  // namespace

extern "C" LauncherTheme* launcher_theme_for_game(LauncherTheme* out, const char* system_name) {
    if (!out) return out;
    const bool playstation = system_name && is_letter(system_name[0], 'p') && is_letter(system_name[1], 's');
    *out = playstation ? theme(kPlayStation, 0) : theme(kDefault, 1);
    return out;
}
