// launcher_backdrop.h — the backdrop behind every launcher view and the loading screen, chosen
// by the current theme's `backdrop_style` (g_th): the default gradient with its accent glow band
// (style 0), the Dreamcast swirl over it (style 3), and the scanline overlay when the theme asks;
// styles 1 and 2 are the animated PlayStation 2 and GameCube scenes of console_backdrops.h, which
// fill the area alone.
//
// Called once per frame by the view router, the backend loop and the loading screen; no state,
// the animation follows ImGui's clock.
#pragma once

#include <imgui.h>

void draw_crt_background(const ImVec2& pos, const ImVec2& size);
