// launcher_font_ranges — prints ImGui's Japanese glyph ranges as a font-subsetter unicode list
// (one "XXXX-YYYY" range a line), so the bundled Japanese face holds exactly what the launcher's
// font build merges. Run at build time.
#include <cstdio>

#include <imgui.h>

int main() {
    ImFontAtlas atlas;
    for (const ImWchar* r = atlas.GetGlyphRangesJapanese(); r[0]; r += 2)
        std::printf("%04X-%04X\n", static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]));
    return 0;
}
