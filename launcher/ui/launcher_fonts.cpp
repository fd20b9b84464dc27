// launcher_fonts.cpp — the font build and style of launcher_fonts.h.
#include "launcher/ui/launcher_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/ui/hvui_kit.h"

// The OpenGL3 backend of Debian's libimgui (its font texture is re-created after a build).
bool ImGui_ImplOpenGL3_CreateFontsTexture();
void ImGui_ImplOpenGL3_DestroyFontsTexture();

namespace {

int g_builds = 0;

bool readable(const char* path) {
    if (!path || !*path) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

}  // namespace

void launcher_style_from_theme(const LauncherTheme& th) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th.space_lg, th.space_lg);
    style.WindowRounding = th.radius_lg;
    style.ChildRounding = th.radius_lg;
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.FramePadding = ImVec2(th.space_md, th.space_sm);
    style.ItemSpacing = ImVec2(th.space_md, th.space_sm);
    style.FrameRounding = th.radius_sm;
    style.GrabRounding = th.radius_sm;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = hvui_vec4(th.text);
    c[ImGuiCol_TextDisabled] = hvui_vec4(th.text_muted);
    c[ImGuiCol_WindowBg] = hvui_vec4(th.background);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = hvui_vec4(th.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = hvui_vec4(th.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = hvui_vec4(th.control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] =
        c[ImGuiCol_ScrollbarGrabHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] =
            hvui_vec4(th.control_hovered);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = hvui_vec4(th.accent);
    c[ImGuiCol_NavHighlight] = hvui_vec4(th.focus_ring);
    ImGui::GetStyle() = style;
}

bool apply_scale(const LauncherTheme& th, float scale, const char* main_font, const char* japanese_font,
                 const char* symbols_font, const char* emoji_font) {
    (void)emoji_font;  // its glyphs lie above U+FFFF, which this ImGui cannot name
    if (scale <= 0.0f) scale = 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    const float px = th.font_size * scale;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont* main = nullptr;
    // ImGui asserts on a file it cannot open, so every face is tried for reading first.
    if (readable(main_font)) main = atlas->AddFontFromFileTTF(main_font, px, &cfg, kMainRanges);
    bool main_ok = main != nullptr;
    auto add_default = [&] {
        ImFontConfig def;
        def.SizePixels = px;
        return atlas->AddFontDefault(&def);
    };
    if (!main) main = add_default();
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    if (readable(japanese_font)) atlas->AddFontFromFileTTF(japanese_font, px, &merge, atlas->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    if (readable(symbols_font)) atlas->AddFontFromFileTTF(symbols_font, px, &merge, kSymbolRanges);
    if (!atlas->Build()) {
        // A face that opened but did not rasterise: the built-in font alone.
        atlas->Clear();
        main = add_default();
        main_ok = false;
        atlas->Build();
    }
    io.FontGlobalScale = 1.0f / scale;
    io.FontDefault = main;
    ++g_builds;
    if (io.BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    launcher_style_from_theme(th);
    return main_ok;
}

int launcher_fonts_build_count() { return g_builds; }

void emoji_display(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    std::snprintf(out, out_size, "%s", text ? text : "");
}

void emoji_restore(const char* text, char* out) {
    if (!out) return;
    std::snprintf(out, 1024, "%s", text ? text : "");
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char plain[1024], shown[1024];
    emoji_restore(data->Buf, plain);
    emoji_display(plain, shown, sizeof shown);
    if (!std::strcmp(shown, data->Buf)) return 0;
    const int len = static_cast<int>(std::strlen(shown));
    if (len >= data->BufSize) return 0;
    // The cursor stays after the same text: the part before it, converted alike, gives its place.
    char before[1024], before_plain[1024], before_shown[1024];
    const int cursor = std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, 1023));
    std::memcpy(before, data->Buf, static_cast<size_t>(cursor));
    before[cursor] = '\0';
    emoji_restore(before, before_plain);
    emoji_display(before_plain, before_shown, sizeof before_shown);
    const int at = static_cast<int>(std::strlen(before_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
    return 0;
}
