// gpu_sw_internal.h — the software rasteriser's shared state and pixel pipeline, for its own files.
//
// gpu_sw_state.cpp owns the state; the primitive files read it. The pixel pipeline is inline here so
// that every span loop compiles down to its own tight loop: the per-primitive decisions (blend
// mode, mask bits, texture page and window, modulation) are taken once into small records before a
// primitive is drawn, and the per-pixel work is a handful of integer operations on them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "runtime/gpu/gpu_vram_dirty.h"

namespace gpu_sw {

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr int kVramPixels = kVramWidth * kVramHeight;
inline constexpr int kWideSlots = 4;
// Primitive coordinates beyond this magnitude (in target pixels) are not drawn: far outside any
// surface, and it keeps the fixed-point edge arithmetic and line stepping bounded for wild input.
inline constexpr int64_t kMaxCoord = 1 << 20;

// --- State (defined in gpu_sw_state.cpp) ----------------------------------------------------------
// The rasteriser's whole state in one record: the bound VRAM, the drawing state the setters leave,
// the high-resolution and native-wide surfaces. There is one (the console has one VRAM): the
// backend table hands it to its entries as their state record, and the rasteriser's own files reach
// it as g_sw. The initial values are the program-load values.
struct SwRenderer {
    uint16_t* vram = nullptr;
    int scale = 1;
    uint16_t* hr = nullptr;  // the high-resolution surface, hr_w x hr_h, while the scale is 2..4
    int hr_w = kVramWidth, hr_h = kVramHeight;
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = 0, clip_y2 = 0;  // drawing area, inclusive
    int offset_x = 0, offset_y = 0;
    int semi_trans_enabled = 0, semi_trans_mode = 0;
    int mask_set_bit = 0, mask_check_bit = 0;
    uint8_t tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    uint8_t mod_r = 0, mod_g = 0, mod_b = 0;
    int raw_texture = 0;
    int texture_filter_req = 0, texture_filter = 0;
    int faithful_authority = 0;
    int precise_valid = 0;
    int precise_x16[3] = {}, precise_y16[3] = {};
    int perspective_valid = 0;
    float perspective_q[3] = {};
    uint32_t perspective_triangles = 0;
    int uv_lim[4] = {0, 0, 255, 255};  // u_min, v_min, u_max, v_max
    int wide_w = 0, wide_off = 0;
    uint16_t* wide_surf[kWideSlots] = {};
    int wide_base[kWideSlots] = {-1, -1, -1, -1};
    uint16_t* wide_cur = nullptr;
    int wide_cur_base = 0;
    int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
};
extern SwRenderer g_sw;

// The binding and drawing-state setters on a record (gpu_sw_state.cpp): the backend table's entries
// apply them to the record they are handed, the sw_* calls to g_sw.
int init(SwRenderer& s, uint16_t* vram);
void set_texture_filter(SwRenderer& s, int on);
void set_precise_triangle(SwRenderer& s, int enable, int x0, int y0, int x1, int y1, int x2, int y2);
void set_perspective_triangle(SwRenderer& s, int enable, float q0, float q1, float q2);
void set_semi_transparency(SwRenderer& s, int enabled, int mode);
void set_mask_bits(SwRenderer& s, int set, int check);
void set_texture_window(SwRenderer& s, uint32_t word);
void set_color_modulation(SwRenderer& s, int r, int g, int b, int raw);
void set_draw_area(SwRenderer& s, int x1, int y1, int x2, int y2);
void get_draw_area(const SwRenderer& s, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
void set_draw_offset(SwRenderer& s, int x, int y);

// Frees every wide surface and clears the target (configuration and scale changes).
void wide_free_all();

// On (the default): the fast paths draw, the vector span kernels among them. Off: only the
// portable loops do, drawing the same pixels; the rasteriser's tests compare the two.
extern bool g_fast_paths;

// --- Raster targets --------------------------------------------------------------------------------
// One surface a primitive is drawn into. [x_begin, x_end) x [y_begin, y_end) is the clip rectangle
// intersected with the surface, so a span clipped to it is always safe to write.
struct SwTarget {
    uint16_t* pixels;
    int width;  // also the row stride
    int height;
    int scale;
    int clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive, target pixels
    int x_begin, x_end, y_begin, y_end;
    bool mark_dirty;  // the bound VRAM with dirty tracking on: stored rows are marked
    bool settle;      // the high-resolution surface: pending fills are written before a row is drawn
};

// --- Pending fills of the high-resolution surface ----------------------------------------------
// A fill leaves the whole tiles it covers (kTile pixels of one surface row) pending: it records
// each one's colour, and the tile is written when something first draws into it, copies it or
// reads it (the readout, the state image), or never, when another fill covers it first. A frame's
// clear so costs only the tiles the frame then draws into. The pixels anyone sees are the same.
inline constexpr int kTileShift = 6;
inline constexpr int kTile = 1 << kTileShift;
inline constexpr int kMaxTiles = 64;  // per row: 4096 pixels at scale 4
extern uint64_t g_hr_pending[kVramHeight * 4];                   // per surface row, bit k: tile k pending
extern uint16_t g_hr_pending_colour[kVramHeight * 4][kMaxTiles];  // the colour of each pending tile

// The tiles under columns [x0, x1) of a surface row, 0 <= x0 < x1 <= g_sw.hr_w.
inline uint64_t tiles_of(int x0, int x1) {
    return (~uint64_t{0} << (x0 >> kTileShift)) & (~uint64_t{0} >> (63 - ((x1 - 1) >> kTileShift)));
}

// Writes the pending fills of `tiles` of surface row y.
void settle_tiles(int y, uint64_t tiles);

// Writes the pending fills under columns [x0, x1) of surface row y (an empty range: none).
inline void settle(int y, int x0, int x1) {
    if (x0 >= x1) return;
    const uint64_t t = g_hr_pending[y] & tiles_of(x0, x1);
    if (t) settle_tiles(y, t);
}

// The same for w columns from x and h rows from y, each wrapping at the surface's edges.
void settle_wrapped(int64_t x, int64_t y, int64_t w, int64_t h);
void settle_all();
// Forgets every pending fill: the surface's pixels were replaced whole.
void forget_pending();

// One row of a fill: columns [x0, x1) of surface row y take colour.
void fill_hr_row(int y, int x0, int x1, uint16_t colour);

// The clip corners may lie anywhere (the wide view's pads come as given); they are held to the
// surface's neighbourhood.
SwTarget make_target(uint16_t* pixels, int width, int height, int scale, int64_t cx1, int64_t cy1, int64_t cx2,
                     int64_t cy2);
SwTarget vram_target();
SwTarget hr_target();    // only while g_sw.hr is set
SwTarget wide_target();  // only while g_sw.wide_cur is set

// Column shift of the current wide target: a VRAM x lands at scale * (x + wide_shift()).
inline int64_t wide_shift() { return int64_t{g_sw.view_shift} + g_sw.wide_off - g_sw.wide_cur_base; }

// Backdrop stretch of a VRAM x about the backdrop's centre, for the wide target; `stretch_active`
// tells whether it applies to the primitive being drawn.
bool stretch_active();
int64_t stretch_x(int64_t x);

// round(s * p / 65536) of a 16.16 position, halves away from zero.
inline int64_t precise_round(int s, int p) {
    const int64_t v = int64_t{s} * p;
    return v >= 0 ? (v + 0x8000) >> 16 : -((0x8000 - v) >> 16);
}

inline bool coord_ok(int64_t v) { return v >= -kMaxCoord && v <= kMaxCoord; }

// The hot row loops are also compiled for the wider vector units of newer x86-64 processors
// (AVX2, AVX-512) and the loader picks the copy the processor runs. The copies do the same IEEE
// single-precision and integer operations lane for lane (no contraction), so every processor
// draws the same pixels. Left out where the loader cannot pick (other systems, the checkers).
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SW_WIDE_LANES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SW_WIDE_LANES
#endif

// Stores n copies of colour from p on, at the speed of memory: memset when both bytes are the
// same (black, white), else the widest stores the processor has. Short runs (a small triangle's
// rows) stay a plain loop in the caller.
void fill_row_long(uint16_t* p, int64_t n, uint16_t colour);
inline void fill_row(uint16_t* p, int64_t n, uint16_t colour) {
    if (n >= 32) return fill_row_long(p, n, colour);
    for (int64_t i = 0; i < n; ++i) p[i] = colour;
}

// out[j] keeps its value where keep[j] is 0xFFFF and takes in[j] | set where it is 0, in vector
// lanes: whole runs of a masked copy or of a row whose transparent pixels keep theirs.
void store_kept(uint16_t* out, const uint16_t* in, const uint16_t* keep, int count, uint16_t set);

// --- Pixel pipeline ------------------------------------------------------------------------------
// The per-primitive part of the store sequence.
struct PixelMode {
    int semi;        // blend mode of the pixels that blend, -1 when none do
    uint16_t check;  // 0x8000 while the mask check is on: destinations with bit 15 are kept
    uint16_t set;    // 0x8000 while the mask set is on: every stored pixel gets bit 15
};

inline PixelMode current_pixel_mode() {
    return PixelMode{g_sw.semi_trans_enabled ? g_sw.semi_trans_mode : -1,
                     static_cast<uint16_t>(g_sw.mask_check_bit ? 0x8000 : 0),
                     static_cast<uint16_t>(g_sw.mask_set_bit ? 0x8000 : 0)};
}

// Semi-transparency of source f over destination b, per 5-bit channel; bit 15 of the result clear.
inline uint16_t blend(uint16_t b, uint16_t f, int mode) {
    int br = b & 31, bg = (b >> 5) & 31, bb = (b >> 10) & 31;
    const int fr = f & 31, fg = (f >> 5) & 31, fb = (f >> 10) & 31;
    switch (mode) {
    case 0: br = (br + fr) >> 1; bg = (bg + fg) >> 1; bb = (bb + fb) >> 1; break;
    case 1: br = std::min(br + fr, 31); bg = std::min(bg + fg, 31); bb = std::min(bb + fb, 31); break;
    case 2: br = std::max(br - fr, 0); bg = std::max(bg - fg, 0); bb = std::max(bb - fb, 0); break;
    case 3:
        br = std::min(br + (fr >> 2), 31);
        bg = std::min(bg + (fg >> 2), 31);
        bb = std::min(bb + (fb >> 2), 31);
        break;
    default: br = fr; bg = fg; bb = fb; break;
    }
    return static_cast<uint16_t>(br | (bg << 5) | (bb << 10));
}

// Untextured store: colour as given (blended when semi-transparency is on). False when the mask
// check kept the destination.
inline bool store_untextured(uint16_t* d, uint16_t colour, const PixelMode& m) {
    const uint16_t dst = *d;
    if (dst & m.check) return false;
    const uint16_t c = m.semi >= 0 ? blend(dst, colour, m.semi) : colour;
    *d = static_cast<uint16_t>(c | m.set);
    return true;
}

// Textured store of a fetched, non-transparent texel whose colour is already modulated (or raw).
inline bool store_textured(uint16_t* d, uint16_t texel, uint16_t colour, const PixelMode& m) {
    const uint16_t dst = *d;
    if (dst & m.check) return false;
    const uint16_t stp = texel & 0x8000;
    const uint16_t c = (stp && m.semi >= 0) ? blend(dst, colour, m.semi) : colour;
    *d = static_cast<uint16_t>(c | stp | m.set);
    return true;
}

// Modulation: each channel min(31, (m * t) >> 4), so 16 is neutral. The same rule serves the global
// 5-bit modulation and the per-vertex colours (31 whenever m * t > 511).
inline uint16_t modulate(uint16_t t, int mr, int mg, int mb) {
    const int r = std::min(31, (mr * (t & 31)) >> 4);
    const int g = std::min(31, (mg * ((t >> 5) & 31)) >> 4);
    const int b = std::min(31, (mb * ((t >> 10) & 31)) >> 4);
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// A texture page as a primitive samples it: page origin, depth, CLUT row and window, taken once.
struct Texture {
    const uint16_t* vram;
    const uint16_t* clut;  // the CLUT's VRAM row
    int clut_x;
    int page_x;   // VRAM x of the page
    int page_y;   // 0 or 256
    int depth;    // 0 4-bit, 1 8-bit, 2 15-bit
    int u_and, u_or, v_and, v_or;  // texture window as AND/OR masks (identity when off)
    bool window;  // a window mask is non-zero
};

Texture make_texture(uint16_t tpage, int clut_x, int clut_y);

// Where texel (u, v), each 0..255, lives: the VRAM index of its word (through window and page) and,
// for indexed depths, the bit position of its index in that word.
template <int kDepth>
inline int texel_word(const Texture& t, int u, int v) {
    u = (u & t.u_and) | t.u_or;
    v = (v & t.v_and) | t.v_or;
    const int row = ((v + t.page_y) & 0x1FF) << 10;
    if constexpr (kDepth == 0) return row | ((t.page_x + (u >> 2)) & 0x3FF);
    else if constexpr (kDepth == 1) return row | ((t.page_x + (u >> 1)) & 0x3FF);
    else return row | ((t.page_x + u) & 0x3FF);
}

template <int kDepth>
inline int texel_shift(const Texture& t, int u) {
    u = (u & t.u_and) | t.u_or;
    if constexpr (kDepth == 0) return (u & 3) * 4;
    else if constexpr (kDepth == 1) return (u & 1) * 8;
    else return 0;
}

// The texel of a word: through the CLUT for indexed depths.
template <int kDepth>
inline uint16_t texel_at(const Texture& t, int word, int shift) {
    if constexpr (kDepth == 0) return t.clut[(t.clut_x + ((t.vram[word] >> shift) & 0xF)) & 0x3FF];
    else if constexpr (kDepth == 1) return t.clut[(t.clut_x + ((t.vram[word] >> shift) & 0xFF)) & 0x3FF];
    else return t.vram[word];
}

// Point fetch of texel (u, v), each 0..255, through window, page and CLUT.
template <int kDepth>
inline uint16_t fetch(const Texture& t, int u, int v) {
    return texel_at<kDepth>(t, texel_word<kDepth>(t, u, v), texel_shift<kDepth>(t, u));
}

inline uint16_t fetch_any(const Texture& t, int u, int v) {
    switch (t.depth) {
    case 0: return fetch<0>(t, u, v);
    case 1: return fetch<1>(t, u, v);
    default: return fetch<2>(t, u, v);
    }
}

// Bilinear fetch at (u, v) in texel units (the caller adds the sample bias), honouring the clamp
// window g_sw.uv_lim; 0x0000 when the texel under the sample point is transparent.
uint16_t fetch_bilinear(const Texture& t, float u, float v);

// Sample-point bias of bilinear filtering for a target scale.
inline float bilinear_bias(int scale) { return 0.5f / static_cast<float>(std::max(scale, 1)) - 0.015625f; }

// Float-to-int conversion toward zero that stays defined for wild values (gives 0 for them).
inline int trunc_int(float f) { return (f > -1.0e9f && f < 1.0e9f) ? static_cast<int>(f) : 0; }

// Bilinear clamp window of a rectangle for one axis (start, signed extent): g_sw.uv_lim[axis] and
// g_sw.uv_lim[axis + 2], axis 0 for u and 1 for v.
void rect_axis_limits(int start, int64_t extent, int axis);

// Before columns [x0, x1) of a target row are drawn; `whole`: every one of them is overwritten
// whatever it held, so the pending fills of the tiles they cover entirely are dropped unwritten.
void settle_span(int y, int x0, int x1, bool whole);
inline void settle_row(const SwTarget& t, int y, int x0, int x1, bool whole = false) {
    if (t.settle && x0 < x1 && (g_hr_pending[y] & tiles_of(x0, x1))) settle_span(y, x0, x1, whole);
}

// Marks a target row as stored into (VRAM rows only, while tracking).
inline void note_row(const SwTarget& t, int y) {
    if (t.mark_dirty) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
}

// How a textured rectangle colours its texels: page, store mode and modulation, taken once.
struct RectDraw {
    Texture tex;
    PixelMode mode;
    bool raw;
    int mr, mg, mb;
};

RectDraw current_rect_draw(uint16_t clut_x, uint16_t clut_y, uint16_t tpage);

// A w x h textured rectangle at (x, y) in target pixels, texture origin (u, v): one texel per VRAM
// pixel, so each texel covers a scale x scale block of the target.
void raster_textured_rect(const SwTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u, int v,
                          const RectDraw& d);

// --- Readout ---------------------------------------------------------------------------------------
// A VRAM pixel as presented: 0xFF000000 | R8 << 16 | G8 << 8 | B8, each channel (c << 3) | (c >> 2);
// the mask bit is ignored.
inline uint32_t readout_pixel(uint16_t p) {
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

void convert_row(uint32_t* out, const uint16_t* in, int n);

}  // namespace gpu_sw
