// launcher_theme_record.h — the launcher's look as one record, shared by the launcher and the
// in-game menus so that both draw with the same palette: sixteen colours, in the order of the keys
// of a game's `theme_game.ini` (background ... focus_ring), then the scanline colour and the
// metrics. The launcher fills it (launcher/launcher_theme.h); the menu renderers read it.
#pragma once

#include <cstdint>

extern "C" {

// One colour: four floats, each 0..1.
struct LngColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LngColor background, background2, panel, panel_hovered, control, control_hovered, border, accent, accent_dim,
        accent_text, accent2, text, text_muted, good, warn, focus_ring;
    LngColor scanline;
    float space_xs, space_sm, space_md, space_lg;
    float radius_sm, radius_lg;
    float control_height;
    float font_size;
    float focus_ring_width;
    int32_t backdrop_style;  // 0 gradient, 1 PlayStation 2 start-up, 2 GameCube wave, 3 Dreamcast swirl
    int32_t scanlines;       // 1: scanlines over the default backdrop
};

}  // extern "C"
