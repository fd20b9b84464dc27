// runtime_ui_render.cpp — the runtime menu's software renderer and pointer hit-testing (see
// runtime_ui_render.h).
//
// Sections: the 5 x 7 font; painting (rect, outline, draw_text); the layout shared by drawing and
// hit-testing (runtime_layout); the toast; the menu frame; pointer input.
#include "runtime/ui/runtime_ui_render.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- The 5 x 7 font ----

// A glyph written as seven space-separated rows of five columns, top row first ('#' set, '.'
// clear), packed so that row r is bits 5r..5r + 4 with bit 4 the leftmost column.
constexpr uint64_t glyph(const char (&rows)[42]) {
    uint64_t mask = 0;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            if (rows[r * 6 + c] == '#') mask |= uint64_t(1) << (5 * r + (4 - c));
    return mask;
}

constexpr uint64_t kFallback = 0x100420A2Eull;  // a question mark, for characters without a glyph

// Characters 32..95; lower case draws as upper case, everything else as the fallback. A few
// punctuation marks the menus never show hold the fallback too (the semicolon, which help texts
// use, has its own).
constexpr uint64_t kGlyphs[64] = {
    0,  // ' '
    glyph("..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.."),  // !
    kFallback,  // "
    glyph(".#.#. ##### .#.#. .#.#. .#.#. ##### .#.#."),  // #
    kFallback,  // $
    glyph("##..# ##..# ...#. ..#.. .#... #..## #..##"),  // %
    kFallback,  // &
    glyph("..#.. ..#.. .#... ..... ..... ..... ....."),  // '
    glyph("...#. ..#.. .#... .#... .#... ..#.. ...#."),  // (
    glyph(".#... ..#.. ...#. ...#. ...#. ..#.. .#..."),  // )
    kFallback,  // *
    glyph("..... ..#.. ..#.. ##### ..#.. ..#.. ....."),  // +
    glyph("..... ..... ..... ..... .##.. ..#.. .#..."),  // ,
    glyph("..... ..... ..... ##### ..... ..... ....."),  // -
    glyph("..... ..... ..... ..... ..... .##.. .##.."),  // .
    glyph("....# ....# ...#. ..#.. .#... #.... #...."),  // /
    glyph(".###. #...# #..## #.#.# ##..# #...# .###."),  // 0
    glyph("..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."),  // 1
    glyph(".###. #...# ....# ...#. ..#.. .#... #####"),  // 2
    glyph("##### ...#. ..#.. ...#. ....# #...# .###."),  // 3
    glyph("...#. ..##. .#.#. #..#. ##### ...#. ...#."),  // 4
    glyph("##### #.... ####. ....# ....# #...# .###."),  // 5
    glyph("..##. .#... #.... ####. #...# #...# .###."),  // 6
    glyph("##### ....# ...#. ..#.. .#... .#... .#..."),  // 7
    glyph(".###. #...# #...# .###. #...# #...# .###."),  // 8
    glyph(".###. #...# #...# .#### ....# ...#. .##.."),  // 9
    glyph("..... .##.. .##.. ..... .##.. .##.. ....."),  // :
    glyph("..... .##.. .##.. ..... .##.. ..#.. .#..."),  // ;
    glyph("...#. ..#.. .#... #.... .#... ..#.. ...#."),  // <
    glyph("..... ..... ##### ..... ##### ..... ....."),  // =
    glyph(".#... ..#.. ...#. ....# ...#. ..#.. .#..."),  // >
    glyph(".###. #...# ....# ...#. ..#.. ..... ..#.."),  // ?
    kFallback,  // @
    glyph(".###. #...# #...# ##### #...# #...# #...#"),  // A
    glyph("####. #...# #...# ####. #...# #...# ####."),  // B
    glyph(".###. #...# #.... #.... #.... #...# .###."),  // C
    glyph("###.. #..#. #...# #...# #...# #..#. ###.."),  // D
    glyph("##### #.... #.... ####. #.... #.... #####"),  // E
    glyph("##### #.... #.... ####. #.... #.... #...."),  // F
    glyph(".###. #...# #.... #.### #...# #...# .####"),  // G
    glyph("#...# #...# #...# ##### #...# #...# #...#"),  // H
    glyph(".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."),  // I
    glyph("..### ...#. ...#. ...#. ...#. #..#. .##.."),  // J
    glyph("#...# #..#. #.#.. ##... #.#.. #..#. #...#"),  // K
    glyph("#.... #.... #.... #.... #.... #.... #####"),  // L
    glyph("#...# ##.## #.#.# #.#.# #...# #...# #...#"),  // M
    glyph("#...# #...# ##..# #.#.# #..## #...# #...#"),  // N
    glyph(".###. #...# #...# #...# #...# #...# .###."),  // O
    glyph("####. #...# #...# ####. #.... #.... #...."),  // P
    glyph(".###. #...# #...# #...# #.#.# #..#. .##.#"),  // Q
    glyph("####. #...# #...# ####. #.#.. #..#. #...#"),  // R
    glyph(".#### #.... #.... .###. ....# ....# ####."),  // S
    glyph("##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),  // T
    glyph("#...# #...# #...# #...# #...# #...# .###."),  // U
    glyph("#...# #...# #...# #...# #...# .#.#. ..#.."),  // V
    glyph("#...# #...# #...# #.#.# #.#.# #.#.# .#.#."),  // W
    glyph("#...# #...# .#.#. ..#.. .#.#. #...# #...#"),  // X
    glyph("#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."),  // Y
    glyph("##### ....# ...#. ..#.. .#... #.... #####"),  // Z
    glyph(".###. .#... .#... .#... .#... .#... .###."),  // [
    kFallback,  // backslash
    glyph(".###. ...#. ...#. ...#. ...#. ...#. .###."),  // ]
    kFallback,  // ^
    glyph("..... ..... ..... ..... ..... ..... #####"),  // _
};

uint64_t glyph_for(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    return (c >= 32 && c <= 95) ? kGlyphs[c - 32] : kFallback;
}

// Characters are the bytes below 128; the others are neither drawn nor counted.
int text_chars(const char* s) {
    int n = 0;
    for (; s && *s; ++s) n += (unsigned char)*s < 128;
    return n;
}

// ---- Painting ----

struct Target {
    uint8_t* base;
    int w, h;
    size_t stride;
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(base + size_t(y) * stride); }
};

struct Colours {
    uint32_t panel, control_hovered, border, accent2, text, text_muted;
};

uint32_t to_argb(const LngColor& c) {
    auto channel = [](float f) -> uint32_t {
        float v = f * 255.0f;
        if (!(v > 0.0f)) return 0;  // negative or NaN
        return v >= 255.0f ? 255u : uint32_t(v);
    };
    return 0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

struct Span {
    int x0, y0, x1, y1;
};

// The part of the w x h rectangle at (x, y) inside the target; false when none.
bool clip(const Target& t, int x, int y, int w, int h, Span& out) {
    out.x0 = std::max(x, 0);
    out.y0 = std::max(y, 0);
    out.x1 = int(std::min<long long>((long long)x + w, t.w));
    out.y1 = int(std::min<long long>((long long)y + h, t.h));
    return out.x0 < out.x1 && out.y0 < out.y1;
}

// A blend as tables: per channel the result depends only on the old value, so three 256-entry
// tables turn each pixel into three lookups (blends cover most of the target every frame).
struct BlendLut {
    uint32_t r[256], g[256], b[256];
};

// Per channel (a x colour + (255 - a) x old) / 255, opaque.
void blend_lut(BlendLut& lut, uint32_t colour, int a) {
    const uint32_t inv = uint32_t(255 - a);
    const uint32_t cr = uint32_t(a) * ((colour >> 16) & 0xFF), cg = uint32_t(a) * ((colour >> 8) & 0xFF),
                   cb = uint32_t(a) * (colour & 0xFF);
    for (uint32_t v = 0; v < 256; ++v) {
        lut.r[v] = 0xFF000000u | ((cr + inv * v) / 255) << 16;
        lut.g[v] = ((cg + inv * v) / 255) << 8;
        lut.b[v] = (cb + inv * v) / 255;
    }
}

// `first`, then `second`, in one table.
void blend_lut_then(BlendLut& lut, const BlendLut& first, const BlendLut& second) {
    for (uint32_t v = 0; v < 256; ++v) {
        lut.r[v] = second.r[(first.r[v] >> 16) & 0xFF];
        lut.g[v] = second.g[(first.g[v] >> 8) & 0xFF];
        lut.b[v] = second.b[first.b[v]];
    }
}

void apply_lut(const Target& t, const Span& s, const BlendLut& lut) {
    for (int yy = s.y0; yy < s.y1; ++yy) {
        uint32_t* p = t.row(yy);
        for (int xx = s.x0; xx < s.x1; ++xx) {
            const uint32_t old = p[xx];
            p[xx] = lut.r[(old >> 16) & 0xFF] | lut.g[(old >> 8) & 0xFF] | lut.b[old & 0xFF];
        }
    }
}

// Fills the clipped w x h rectangle at (x, y) with `colour`, blended by alpha a below 255, opaque
// at 255; alpha 0 leaves it alone.
void rect(const Target& t, int x, int y, int w, int h, uint32_t colour, int a = 255) {
    Span s;
    if (a <= 0 || !clip(t, x, y, w, h, s)) return;
    colour |= 0xFF000000u;
    if (a >= 255) {
        for (int yy = s.y0; yy < s.y1; ++yy) {
            uint32_t* p = t.row(yy) + s.x0;
            int n = s.x1 - s.x0, i = 0;
            for (; i + 4 <= n; i += 4) p[i] = p[i + 1] = p[i + 2] = p[i + 3] = colour;
            for (; i < n; ++i) p[i] = colour;
        }
        return;
    }
    BlendLut lut;
    blend_lut(lut, colour, a);
    apply_lut(t, s, lut);
}

// A border `th` pixels thick along the inside of the w x h rectangle at (x, y).
void outline(const Target& t, int x, int y, int w, int h, int th, uint32_t colour) {
    th = std::min({th, w, h});
    if (th <= 0) return;
    rect(t, x, y, w, th, colour);
    rect(t, x, y + h - th, w, th, colour);
    rect(t, x, y + th, th, h - 2 * th, colour);
    rect(t, x + w - th, y + th, th, h - 2 * th, colour);
}

// Text at scale d from (x, y): each set glyph bit a d x d block, 6d per character; stops at the
// first character whose glyph would pass `right`.
void draw_text(const Target& t, int x, int y, int d, uint32_t colour, int right, const char* s) {
    for (; s && *s; ++s) {
        const unsigned char c = (unsigned char)*s;
        if (c >= 128) continue;
        if (x + 5 * d > right) return;
        const uint64_t g = glyph_for(c);
        for (int r = 0; r < 7 && g; ++r)
            for (int col = 0; col < 5; ++col)
                if (g >> (5 * r + (4 - col)) & 1) rect(t, x + col * d, y + r * d, d, d, colour);
        x += 6 * d;
    }
}

int text_width(const char* s, int d) { return 6 * d * text_chars(s); }

// ---- Layout ----

enum PointerTarget : int32_t {
    kNone = 0,
    kRow = 1,
    kMinus = 2,
    kPlus = 3,
    kButtons = 4,  // 4 + index of Back, Up, Down, Close
};

constexpr const char* kButtonLabels[4] = {"Back", "Up", "Down", "Close"};

struct Layout {
    int d;
    bool touch;
    int panel_x, panel_y, panel_w, panel_h;
    int inner_l, inner_r;
    int sub_line, header_h, row_h, footer_y, visible;
    size_t first;  // the first visible row
    int btn_w, btn_h, btn_y;
    const char* subtitle;
    char page_title[256];
};

int scale_for(int height) { return std::max(1, height / 224); }

int button_x(const Layout& L, int i) { return L.panel_x + 8 * L.d + i * (L.btn_w + 4 * L.d); }

// The layout of the model on a width x height target, as drawn and as hit-tested.
void runtime_layout(const HolvanRuntimeUi* ui, int width, int height, Layout& L) {
    const int d = scale_for(height);
    L.d = d;
    L.touch = (ui->config.flags & HOLVAN_RUNTIME_UI_FLAG_TOUCH) != 0;
    L.panel_w = std::max(1, std::min(244 * d, width - 12 * d));
    L.panel_x = (width - L.panel_w) / 2;
    L.panel_y = 6 * d;
    L.panel_h = height - 12 * d;
    L.inner_l = L.panel_x + 8 * d;
    L.inner_r = L.panel_x + L.panel_w - 8 * d;
    // Inside a folder the page title stands in the subtitle's place.
    if (ui->in_section && ui->folder_depth > 0) {
        holvan_runtime_ui_page_title(ui, L.page_title, sizeof L.page_title);
        L.subtitle = L.page_title;
    } else {
        L.subtitle = ui->config.subtitle ? ui->config.subtitle : "";
    }
    const char* title = ui->config.title ? ui->config.title : "Settings";
    const int needed = 6 * d * (text_chars(title) + text_chars(L.subtitle)) + 4 * d;
    // Side by side, title and subtitle need 6d a character and 4d between; when they do not fit
    // the header grows a 10d line, an over-long title alone included.
    L.sub_line = L.panel_w - 16 * d < needed ? 10 * d : 0;
    L.header_h = 38 * d + L.sub_line;
    L.row_h = (L.touch ? 26 : 15) * d;
    L.footer_y = height - 12 * d + 6 * d - (L.touch ? 32 : 28) * d;
    L.visible = std::max(1, (L.footer_y - L.header_h) / L.row_h);
    const size_t selected = holvan_runtime_ui_view_selected_row(ui);
    L.first = selected < size_t(L.visible) ? 0 : selected - size_t(L.visible) + 1;
    L.btn_w = (L.panel_w - 16 * d - 12 * d) / 4;
    L.btn_h = 22 * d;
    L.btn_y = L.footer_y + d;
}

int band_y(const Layout& L, int k) { return L.header_h - 3 * L.d + k * L.row_h; }

bool steppable(const HolvanRuntimeUiItem* item) {
    return item && (item->kind == HOLVAN_RUNTIME_UI_TOGGLE || item->kind == HOLVAN_RUNTIME_UI_RANGE ||
                    item->kind == HOLVAN_RUNTIME_UI_CHOICE);
}

// The -/+ boxes of a touch-layout row and where its value starts.
struct RowBoxes {
    int minus_x, plus_x, value_x, box_y, size;
};

RowBoxes row_boxes(const Layout& L, int k, const char* value) {
    const int d = L.d;
    RowBoxes b;
    b.size = 22 * d;
    b.plus_x = L.inner_r - b.size;
    b.value_x = b.plus_x - 8 * d - text_width(value, d);
    b.minus_x = b.value_x - 8 * d - b.size;
    b.box_y = band_y(L, k) + (L.row_h - b.size) / 2;
    return b;
}

bool inside(int x, int y, int rx, int ry, int rw, int rh) { return x >= rx && x < rx + rw && y >= ry && y < ry + rh; }

// ---- The toast ----

void render_toast_argb(const HolvanRuntimeUi* ui, const Target& t, int d, const Colours& c) {
    const char* lines[8];
    int lengths[8];
    bool first_is_title = ui->toast_title[0] != '\0';
    int n = 0;
    if (first_is_title) {
        lines[n] = ui->toast_title;
        lengths[n++] = int(std::strlen(ui->toast_title));
    }
    for (const char* s = ui->toast_body; *s && n < 8;) {
        const char* nl = std::strchr(s, '\n');
        const int len = nl ? int(nl - s) : int(std::strlen(s));
        lines[n] = s;
        lengths[n++] = len;
        if (!nl) break;
        s = nl + 1;
    }
    if (n == 0) return;
    int widest = 0;
    char line[320];
    for (int i = 0; i < n; ++i) {
        std::memcpy(line, lines[i], size_t(lengths[i]));
        line[lengths[i]] = '\0';
        widest = std::max(widest, text_width(line, d));
    }
    const int bw = std::min(widest + 8 * d, t.w - 2 * d);
    const int bx = (t.w - bw) / 2, by = 4 * d, bh = 9 * d * n + 6 * d;
    rect(t, bx, by, bw, bh, c.panel, int(230.0f * ui->backdrop_opacity));
    outline(t, bx, by, bw, bh, std::max(1, d / 2), c.accent2);
    for (int i = 0; i < n; ++i) {
        std::memcpy(line, lines[i], size_t(lengths[i]));
        line[lengths[i]] = '\0';
        const int y = i == 0 ? 8 * d : 17 * d + 9 * d * (i - 1);
        const uint32_t colour = (i == 0 && first_is_title) ? c.accent2 : c.text;
        draw_text(t, bx + 4 * d, y, d, colour, bx + bw - 4 * d, line);
    }
}

// ---- The menu frame ----

HolvanRuntimeUiThemeSource g_theme_source = nullptr;

constexpr const char* kListHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
constexpr const char* kPagesHint = "UP/DOWN SELECT  ENTER OPEN  ESC CLOSE";

// The hint on two lines of `width`: it breaks between its clauses (parted by two blanks) when it
// has them, else between its words, so that a help sentence is shown whole rather than cut at the
// panel's edge. What the second line cannot hold is left off by whole clauses; a single clause or
// word too long for a line stays whole (the drawing clips it).
struct HintLines {
    std::string first, second;
};
HintLines fitted_hint(const char* hint, int d, int width) {
    const std::string text = hint ? hint : "";
    const std::string gap = text.find("  ") != std::string::npos ? "  " : " ";
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t next = text.find(gap, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + gap.size();
    }
    HintLines lines;
    std::string* line = &lines.first;
    for (const std::string& part : parts) {
        const std::string longer = line->empty() ? part : *line + gap + part;
        if (line->empty() || text_width(longer.c_str(), d) <= width) {
            *line = longer;
            continue;
        }
        if (line == &lines.second) break;
        line = &lines.second;
        *line = part;
    }
    return lines;
}

// Right-aligned to `right`, never left of `left`.
int right_aligned(const char* s, int d, int left, int right) { return std::max(left, right - text_width(s, d)); }

void draw_rows(const HolvanRuntimeUi* ui, const Target& t, const Layout& L, const Colours& c) {
    const int d = L.d;
    const size_t count = holvan_runtime_ui_view_row_count(ui);
    const size_t selected = holvan_runtime_ui_view_selected_row(ui);
    HolvanRuntimeUiRow row;
    for (int k = 0; k < L.visible && L.first + size_t(k) < count; ++k) {
        const size_t index = L.first + size_t(k);
        if (!holvan_runtime_ui_view_row(ui, index, &row)) break;
        const bool sel = index == selected;
        const int y = L.header_h + k * L.row_h;
        if (sel) rect(t, L.panel_x + 4 * d, band_y(L, k), L.panel_w - 8 * d, L.row_h, c.control_hovered);
        if (!row.item) {  // a section or a folder
            draw_text(t, L.inner_l, y, d, sel ? c.text : c.text_muted, L.inner_r - 12 * d, row.label);
            draw_text(t, L.inner_r - 5 * d, y, d, sel ? c.accent2 : c.text_muted, L.inner_r, ">");
            continue;
        }
        const bool lit = sel && row.enabled;
        const uint32_t row_colour = lit ? c.text : c.text_muted;
        const uint32_t value_colour = lit ? c.accent2 : row_colour;
        if (L.touch && steppable(row.item)) {
            const RowBoxes b = row_boxes(L, k, row.value);
            const int sign_dy = (23 * d - 8 * d) / 2;
            outline(t, b.minus_x, b.box_y, b.size, b.size, d, c.border);
            outline(t, b.plus_x, b.box_y, b.size, b.size, d, c.border);
            draw_text(t, b.minus_x + 8 * d, b.box_y + sign_dy, d, row_colour, b.minus_x + b.size, "-");
            draw_text(t, b.plus_x + 8 * d, b.box_y + sign_dy, d, row_colour, b.plus_x + b.size, "+");
            draw_text(t, b.value_x, y, d, value_colour, b.plus_x - 8 * d, row.value);
            draw_text(t, L.inner_l, y, d, row_colour, b.minus_x, row.label);
        } else {
            const int vx = right_aligned(row.value, d, L.inner_l, L.inner_r);
            draw_text(t, vx, y, d, value_colour, L.inner_r, row.value);
            draw_text(t, L.inner_l, y, d, row_colour, vx - 8 * d, row.label);
        }
    }
}

const char* hint_text(const HolvanRuntimeUi* ui) {
    if (!ui->in_section) return kPagesHint;
    HolvanRuntimeUiRow row;
    if (!holvan_runtime_ui_view_row(ui, ui->row, &row)) return kListHint;
    if (row.item && row.item->help && row.item->help[0]) return row.item->help;
    if (!row.item) return "ENTER OPEN  ESC BACK";
    return kListHint;
}

// The whole target dimmed, then the panel blended over it; where the two meet one pass does both.
void draw_backdrop(const Target& t, const Layout& L, int dim_alpha, uint32_t panel, int panel_alpha) {
    Span inner;
    const bool both = dim_alpha > 0 && dim_alpha < 255 && panel_alpha > 0 && panel_alpha < 255 &&
                      clip(t, L.panel_x, L.panel_y, L.panel_w, L.panel_h, inner) && inner.x0 == L.panel_x &&
                      inner.y0 == L.panel_y && inner.x1 == L.panel_x + L.panel_w && inner.y1 == L.panel_y + L.panel_h;
    if (!both) {
        rect(t, 0, 0, t.w, t.h, 0xFF000000u, dim_alpha);
        rect(t, L.panel_x, L.panel_y, L.panel_w, L.panel_h, panel, panel_alpha);
        return;
    }
    BlendLut dim, over, combined;
    blend_lut(dim, 0xFF000000u, dim_alpha);
    blend_lut(over, panel, panel_alpha);
    blend_lut_then(combined, dim, over);
    Span s;
    if (clip(t, 0, 0, t.w, inner.y0, s)) apply_lut(t, s, dim);
    if (clip(t, 0, inner.y1, t.w, t.h - inner.y1, s)) apply_lut(t, s, dim);
    if (clip(t, 0, inner.y0, inner.x0, inner.y1 - inner.y0, s)) apply_lut(t, s, dim);
    if (clip(t, inner.x1, inner.y0, t.w - inner.x1, inner.y1 - inner.y0, s)) apply_lut(t, s, dim);
    apply_lut(t, inner, combined);
}

void render_menu(HolvanRuntimeUi* ui, const Target& t, const Colours& c) {
    Layout L;
    runtime_layout(ui, t.w, t.h, L);
    const int d = L.d;
    const float dim = 130.0f * ui->backdrop_dim / 0.5882353f;
    draw_backdrop(t, L, std::min(255, int(dim)), c.panel, int(238.0f * ui->backdrop_opacity));
    outline(t, L.panel_x, L.panel_y, L.panel_w, L.panel_h, d, c.accent2);

    const char* title = ui->config.title ? ui->config.title : "Settings";
    draw_text(t, L.inner_l, 14 * d, d, c.accent2, L.inner_r, title);
    if (L.subtitle[0])
        draw_text(t, right_aligned(L.subtitle, d, L.inner_l, L.inner_r), L.sub_line ? 24 * d : 14 * d, d, c.text_muted,
                  L.inner_r, L.subtitle);
    rect(t, L.inner_l, 30 * d + L.sub_line, L.panel_w - 16 * d, d, c.border);

    draw_rows(ui, t, L, c);

    if (!L.touch) {
        rect(t, L.inner_l, L.footer_y - 4 * d, L.panel_w - 16 * d, d, c.border);
        const HintLines hint = fitted_hint(hint_text(ui), d, L.inner_r - L.inner_l);
        draw_text(t, L.inner_l, L.footer_y + 3 * d, d, c.text_muted, L.inner_r, hint.first.c_str());
        // The second line shares its rows with the status, which keeps the right end while it shows.
        const bool status = ui->status_frames > 0 && ui->status[0];
        const int second_right = status ? right_aligned(ui->status, d, L.inner_l, L.inner_r) - 6 * d : L.inner_r;
        draw_text(t, L.inner_l, L.footer_y + 12 * d, d, c.text_muted, second_right, hint.second.c_str());
    } else {
        for (int i = 0; i < 4; ++i) {
            const int bx = button_x(L, i);
            outline(t, bx, L.btn_y, L.btn_w, L.btn_h, d, c.border);
            const char* label = kButtonLabels[i];
            draw_text(t, bx + (L.btn_w - text_width(label, d)) / 2, L.btn_y + (L.btn_h - 7 * d) / 2, d, c.text,
                      bx + L.btn_w, label);
        }
    }

    if (ui->status_frames > 0 && ui->status[0]) {
        const int y = L.touch ? L.footer_y + 24 * d : L.panel_y + L.panel_h - 12 * d;
        draw_text(t, right_aligned(ui->status, d, L.inner_l, L.inner_r), y, d, c.accent2, L.inner_r, ui->status);
    }
    if (ui->status_frames > 0) --ui->status_frames;

    if (holvan_runtime_ui_toast_visible(ui)) render_toast_argb(ui, t, d, c);
}

// ---- Pointer input ----

struct Hit {
    int32_t target;
    size_t row;
};

Hit hit_test(const HolvanRuntimeUi* ui, const Layout& L, int x, int y) {
    const int d = L.d;
    if (!inside(x, y, L.panel_x, L.panel_y, L.panel_w, L.panel_h)) return {kNone, 0};
    if (L.touch)
        for (int i = 0; i < 4; ++i)
            if (inside(x, y, button_x(L, i), L.btn_y, L.btn_w, L.btn_h)) return {kButtons + i, 0};
    const size_t count = holvan_runtime_ui_view_row_count(ui);
    for (int k = 0; k < L.visible && L.first + size_t(k) < count; ++k) {
        if (!inside(x, y, L.panel_x + 4 * d, band_y(L, k), L.panel_w - 8 * d, L.row_h)) continue;
        const size_t index = L.first + size_t(k);
        HolvanRuntimeUiRow row;
        if (!holvan_runtime_ui_view_row(ui, index, &row)) return {kNone, 0};
        if (row.item && !row.enabled && (ui->config.row_flags & HOLVAN_RUNTIME_UI_ROW_SKIP_DISABLED))
            return {kNone, 0};
        if (L.touch && steppable(row.item)) {
            const RowBoxes b = row_boxes(L, k, row.value);
            if (inside(x, y, b.minus_x, b.box_y, b.size, b.size)) return {kMinus, index};
            if (inside(x, y, b.plus_x, b.box_y, b.size, b.size)) return {kPlus, index};
        }
        return {kRow, index};
    }
    return {kNone, 0};
}

void clear_gesture(HolvanRuntimeUi* ui) {
    ui->pointer_down = 0;
    ui->pointer_target = 0;
    ui->pointer_row = 0;
}

void act_on_row(HolvanRuntimeUi* ui, int32_t target, size_t index) {
    if (!ui->in_section) {
        holvan_runtime_ui_enter_section(ui, index);
        return;
    }
    ui->row = index;
    if (target == kMinus || target == kPlus) {
        holvan_runtime_ui_adjust_current(ui, target == kPlus ? +1 : -1, 0, 0);
        return;
    }
    char name[8];
    const HolvanRuntimeUiItem* item = holvan_runtime_ui_page_entry(ui, index, name, sizeof name);
    if (!item) {
        if (ui->folder_depth < HOLVAN_RUNTIME_UI_MAX_FOLDER_DEPTH) holvan_runtime_ui_enter_folder(ui, index);
    } else if (item->kind == HOLVAN_RUNTIME_UI_TOGGLE || item->kind == HOLVAN_RUNTIME_UI_ACTION) {
        holvan_runtime_ui_adjust_current(ui, +1, 1, 0);
    }
}

}  // namespace

extern "C" {

void holvan_runtime_ui_set_theme_source(HolvanRuntimeUiThemeSource source) { g_theme_source = source; }

void holvan_runtime_ui_render_argb8888(HolvanRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       size_t stride) {
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < size_t(width) * 4 || stride % 4 != 0) return;
    if (!ui->open && !holvan_runtime_ui_toast_visible(ui)) return;
    if (!g_theme_source) return;
    LauncherTheme theme{};
    if (!g_theme_source(&theme, ui->config.theme)) return;
    const Colours c{to_argb(theme.panel),  to_argb(theme.control_hovered), to_argb(theme.border),
                    to_argb(theme.accent2), to_argb(theme.text),           to_argb(theme.text_muted)};
    const Target t{reinterpret_cast<uint8_t*>(pixels), width, height, stride};
    if (ui->open) {
        render_menu(ui, t, c);
    } else {
        render_toast_argb(ui, t, scale_for(height), c);
    }
}

int holvan_runtime_ui_handle_pointer(HolvanRuntimeUi* ui, int width, int height, int x, int y, int phase) {
    if (!ui) return 0;
    if (phase < 0 || !ui->open) {
        clear_gesture(ui);
        return ui->open ? 1 : 0;
    }
    if (width <= 0 || height <= 0) return 1;
    Layout L;
    runtime_layout(ui, width, height, L);
    const Hit hit = hit_test(ui, L, x, y);
    if (phase > 0) {
        if (!ui->pointer_down) {
            ui->pointer_down = 1;
            ui->pointer_target = hit.target;
            ui->pointer_row = hit.row;
        }
        return 1;
    }
    const bool active = ui->pointer_down != 0;
    const bool is_row = hit.target >= kRow && hit.target <= kPlus;
    const bool same = active && hit.target == ui->pointer_target && (!is_row || hit.row == ui->pointer_row);
    clear_gesture(ui);
    if (!same || hit.target == kNone) return 1;
    if (hit.target >= kButtons) {
        const int button = hit.target - kButtons;
        if (button == 3) {
            holvan_runtime_ui_close(ui);
        } else {
            holvan_runtime_ui_handle_input(ui, HOLVAN_RUNTIME_UI_INPUT_BACK + button, 1, 0);
        }
        return 1;
    }
    act_on_row(ui, hit.target, hit.row);
    return 1;
}

}  // extern "C"
