// imgui_readback.cpp — text and item read-back of headless ImGui frames.
#include "imgui_readback.h"

#include <map>

#include "launcher/shell/launcher_debug.h"

// Reads back a headless frame in two ways: text by matching vertex texture coordinates to the
// font's glyphs, and labelled items through the launcher's script driver. `frame` draws and
// refreshes both; `click` finds an item, then feeds the mouse over several frames.
std::string drawn_text() {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) by_uv[{g.U0, g.V0}] = &g;
    std::string out;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = dd->CmdLists[l]->VtxBuffer;
        // A glyph is four vertices, with its first texture corner at vertex 0 and the opposite one
        // at vertex 2. Both must match, so other shapes are passed one vertex at a time; after a
        // match, 3 plus the loop's own step skips the whole quad.
        for (int i = 0; i + 2 < v.Size; ++i) {
            auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
            if (it == by_uv.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
            const ImWchar wide[2] = {static_cast<ImWchar>(it->second->Codepoint), 0};
            char utf8[8] = {};
            ImTextStrToUtf8(utf8, sizeof utf8, wide, nullptr);
            out += utf8;
            i += 3;
        }
    }
    return out;
}

bool drawn_contains(const std::string& text, const char* part) {
    std::string want;
    // Blanks are dropped here because the drawn text has none: "Play now" is searched as
    // "Playnow".
    for (const char* p = part; *p; ++p)
        if (*p != ' ') want += *p;
    return text.find(want) != std::string::npos;
}

ReadbackUi::ReadbackUi(float width, float height) : width_(width), height_(height), imgui_(width, height) {
    launcher_debug_init_script("wait-item:never");
}

ReadbackUi::~ReadbackUi() { launcher_debug_init_script(nullptr); }

std::string ReadbackUi::frame(const std::function<void()>& draw) {
    imgui_.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width_, height_));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
    });
    launcher_debug_begin_frame();  // this frame's items become the ones looked up
    return drawn_text();
}

bool ReadbackUi::has(const char* label) {
    float x, y;
    return launcher_debug_item_center(label, &x, &y);
}

bool ReadbackUi::click(const char* label, const std::function<void()>& draw) {
    float x, y;
    if (!launcher_debug_item_center(label, &x, &y)) return false;
    frame(draw);  // auto-resizing windows settle a frame late
    // Looked up again, since the settling frame may have moved or removed the item.
    if (!launcher_debug_item_center(label, &x, &y)) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    // Hovers for a frame before the button goes down.
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    return true;
}
