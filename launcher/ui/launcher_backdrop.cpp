// launcher_backdrop.cpp — the backdrop of launcher_backdrop.h.
#include "launcher/ui/launcher_backdrop.h"

#include <algorithm>
#include <cmath>

#include "launcher/ui/console_backdrops.h"
#include "launcher/ui/hvui_kit.h"

// Paints the backdrop in layers: a two-part vertical gradient, an accent glow along the top, then
// a swirl and scanlines if the theme has them. Styles 1 and 2 hand over to their own scene and
// return, so they get none of these layers, scanlines included. It must run inside an ImGui frame,
// since it draws into that frame's background and foreground lists.
void draw_crt_background(const ImVec2& pos, const ImVec2& size) {
    LauncherTheme fallback;
    const LauncherTheme& th = g_th ? *g_th : *launcher_theme_for_game(&fallback, nullptr);
    const float x = pos.x, y = pos.y, w = size.x, h = size.y;
    const float t = static_cast<float>(ImGui::GetTime());
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // The console-styled scenes paint the whole area themselves.
    if (th.backdrop_style == 1) return draw_ps2_startup_background(bg, pos, size, t);
    if (th.backdrop_style == 2) return draw_gamecube_background(bg, pos, size, ImGui::GetTime());

    const ImU32 c1 = hvui_color(th.background), c2 = hvui_color(th.background2);
    const float split = y + 0.42f * h;
    bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, split), c1, c1, c2, c2);
    bg->AddRectFilledMultiColor(ImVec2(x, split), ImVec2(x + w, y + h), c2, c2, c1, c1);
    const ImU32 glow = hvui_color(th.accent, 0.1f), none = hvui_color(th.accent, 0.0f);
    bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 90.0f), glow, glow, none, none);

    if (th.backdrop_style == 3) {
        const ImVec2 c(x + 0.81f * w, y + 0.47f * h);
        const float R = 0.43f * std::min(w, h);
        // The swirl turns 0.035 radian per second, a full turn in about three minutes.
        const float p = 0.035f * t;
        for (int i = 0; i < 3; ++i) {
            const float a0 = p + 0.12f * i;
            // The start matches the radius formula below at n = 0, so the first segment joins up.
            // Each arm winds 13.4 radians, just over two turns, from 0.05 R out to R.
            ImVec2 prev(c.x + 0.05f * R * std::cos(a0), c.y + 0.05f * R * std::sin(a0));
            const ImU32 col = hvui_color(th.accent, 0.045f - 0.011f * i);
            const float thick = 10.0f - 2.0f * i;
            for (int j = 1; j <= 160; ++j) {
                const float n = j / 160.0f;
                const float a = 13.4f * n + a0;
                const float r = (0.95f * n + 0.05f) * R;
                const ImVec2 next(c.x + r * std::cos(a), c.y + r * std::sin(a));
                bg->AddLine(prev, next, col, thick);
                prev = next;
            }
        }
    }
    if (th.scanlines) {
        // The foreground list puts the lines over the windows too; a height of 540 gives 180 of
        // them.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = hvui_color(th.scanline);
        for (float ly = y; ly < y + h; ly += 3.0f) fg->AddRectFilled(ImVec2(x, ly), ImVec2(x + w, ly + 1.0f), line);
    }
}
