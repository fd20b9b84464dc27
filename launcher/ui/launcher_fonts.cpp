// launcher_fonts.cpp — the font build and style of launcher_fonts.h.
#include "launcher/ui/launcher_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "launcher/shell/launcher_emoji.h"
#include "launcher/shell/launcher_emoji_flags.h"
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

// One rendered emoji sequence. Sprites live for the process; only their pixels are re-rendered
// when the font size changes.
struct EmojiSprite {
    std::string seq;  // the UTF-8 bytes it stands for, as found in the text
    uint32_t code_point = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width × height × 4, rows top to bottom
    bool ready = false;
    int glyph = -1;  // custom rectangle in the font atlas
};

int g_emoji_px = 0;  // sprite height in atlas pixels; 0 until the first font build
std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
bool g_emoji_announced = false;

// Renders the sprite's sequence at the current size; true when it has pixels.
bool render_sprite(EmojiSprite& s) {
    s.rgba.clear();
    s.ready = false;
    HolvanEmojiBitmap bm{};
    if (!holvan_emoji_render(s.seq.data(), s.seq.size(), g_emoji_px, &bm)) return false;
    const size_t bytes = static_cast<size_t>(bm.width) * bm.height * 4;
    s.rgba.assign(bm.rgba, bm.rgba + bytes);
    s.width = bm.width;
    s.height = bm.height;
    s.ready = true;
    holvan_emoji_free(&bm);
    g_emoji_sprite_bytes += bytes;
    return true;
}

// Gives every ready sprite a glyph of the main font (before the atlas is built).
void add_sprite_glyphs(ImFontAtlas* atlas, ImFont* main, float face_px) {
    for (EmojiSprite& s : g_emoji_sprites) {
        s.glyph = -1;
        if (!s.ready || !main) continue;
        s.glyph = atlas->AddCustomRectFontGlyph(main, static_cast<ImWchar>(s.code_point), s.width, s.height,
                                                static_cast<float>(s.width + 1),
                                                ImVec2(0.0f, (face_px - static_cast<float>(s.height)) / 2.0f));
    }
}

// Copies the sprites' pixels into their packed rectangles of the built atlas.
void fill_sprite_glyphs(ImFontAtlas* atlas) {
    unsigned char* pixels = nullptr;
    int atlas_w = 0, atlas_h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &atlas_w, &atlas_h);
    if (!pixels) return;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (!s.ready || s.glyph < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph);
        if (!r || !r->IsPacked()) continue;
        const int rows = std::min(s.height, static_cast<int>(r->Height));
        const int cols = std::min(s.width, static_cast<int>(r->Width));
        for (int i = 0; i < rows; ++i)
            std::memcpy(pixels + (static_cast<size_t>(r->Y + i) * atlas_w + r->X) * 4,
                        s.rgba.data() + static_cast<size_t>(i) * s.width * 4, static_cast<size_t>(cols) * 4);
    }
}

// Re-renders every sprite when the sprite size changed.
void resize_sprites(int px) {
    if (px == g_emoji_px) return;
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
        s.rgba.clear();
        s.ready = false;
        if (g_emoji_sprite_bytes <= kEmojiSpriteByteLimit) render_sprite(s);
    }
}

// Appends the UTF-8 form of `cp` (below U+10000 here) when it fits before the last byte.
bool put_code_point(uint32_t cp, char* out, size_t out_size, size_t* at) {
    char b[3];
    size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    }
    if (*at + n > out_size - 1) return false;
    std::memcpy(out + *at, b, n);
    *at += n;
    return true;
}

// Copies as much of `src` as fits before the output's last byte; false when it was cut.
bool put_bytes(const char* src, size_t n, char* out, size_t out_size, size_t* at) {
    const size_t room = out_size - 1 - *at;
    const size_t k = std::min(n, room);
    std::memcpy(out + *at, src, k);
    *at += k;
    return k == n;
}

// The sprite for a sequence, made on first sight; null when none can be shown.
const EmojiSprite* sprite_for(const char* seq, size_t n) {
    std::string key(seq, n);
    if (auto it = g_emoji_lookup.find(key); it != g_emoji_lookup.end()) {
        const EmojiSprite& s = g_emoji_sprites[static_cast<size_t>(it->second)];
        return s.ready ? &s : nullptr;
    }
    if (static_cast<int>(g_emoji_sprites.size()) >= kEmojiSpriteMax || g_emoji_sprite_bytes > kEmojiSpriteByteLimit)
        return nullptr;
    EmojiSprite s;
    s.seq = key;
    s.code_point = kEmojiSpriteFirst + static_cast<uint32_t>(g_emoji_sprites.size());
    if (render_sprite(s)) g_emoji_atlas_dirty = true;
    g_emoji_lookup.emplace(std::move(key), static_cast<int>(g_emoji_sprites.size()));
    g_emoji_sprites.push_back(std::move(s));
    const EmojiSprite& made = g_emoji_sprites.back();
    return made.ready ? &made : nullptr;
}

const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0};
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
    // Sprites are drawn at the faces' pixel size, so they scale with the text.
    resize_sprites(static_cast<int>(px + 0.5f));
    add_sprite_glyphs(atlas, main, px);
    if (!atlas->Build()) {
        // A face that opened but did not rasterise: the built-in font alone.
        atlas->Clear();
        main = add_default();
        main_ok = false;
        add_sprite_glyphs(atlas, main, px);
        atlas->Build();
    }
    fill_sprite_glyphs(atlas);
    g_emoji_atlas_dirty = false;
    if (!g_emoji_announced) {
        g_emoji_announced = true;
        std::fprintf(stderr, "[hvui] color emoji backend: %s; flags: %s\n", holvan_emoji_backend_name(),
                     holvan_emoji_flags_available() ? "bundled sheet" : "provider");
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

bool emoji_atlas_dirty() { return g_emoji_atlas_dirty; }

int emoji_sprite_count() { return static_cast<int>(g_emoji_sprites.size()); }

void emoji_display(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    size_t at = 0;
    if (text) {
        const size_t len = std::strlen(text);
        size_t pos = 0, start = 0, n = 0;
        while (pos < len) {
            const bool found = holvan_emoji_scan(text, len, pos, &start, &n) == 1 && n > 0;
            const size_t plain_end = found ? start : len;
            if (!put_bytes(text + pos, plain_end - pos, out, out_size, &at) || !found) break;
            const EmojiSprite* s = g_emoji_px > 0 ? sprite_for(text + start, n) : nullptr;
            if (s ? !put_code_point(s->code_point, out, out_size, &at) : !put_bytes(text + start, n, out, out_size, &at))
                break;
            pos = start + n;
        }
    }
    out[at] = '\0';
}

void emoji_restore(const char* text, char* out) {
    if (!out) return;
    constexpr size_t kOut = 1024;
    size_t at = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    const size_t len = std::strlen(reinterpret_cast<const char*>(p));
    for (size_t i = 0; i < len;) {
        const unsigned char b = p[i];
        size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        if (i + n > len) n = 1;
        const char* piece = reinterpret_cast<const char*>(p + i);
        size_t piece_len = n;
        if (n == 3) {
            const uint32_t cp = (b & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            if (cp >= kEmojiSpriteFirst && cp < kEmojiSpriteFirst + g_emoji_sprites.size()) {
                const std::string& seq = g_emoji_sprites[cp - kEmojiSpriteFirst].seq;
                piece = seq.data();
                piece_len = seq.size();
            }
        }
        if (at + piece_len > kOut - 1) break;
        std::memcpy(out + at, piece, piece_len);
        at += piece_len;
        i += n;
    }
    out[at] = '\0';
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
