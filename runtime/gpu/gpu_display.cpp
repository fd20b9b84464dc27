// gpu_display.cpp — the display description, pixel readout and 24-bit staging (see gpu_display.h).
#include "runtime/gpu/gpu_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/crt_color_lut.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

// Turns the display registers in g_gpu into a GpuDisplayInfo, then reads VRAM through that
// description as 8-bit RGB or packed ARGB. 15-bit pixels go through a lazily built colour table or
// plain bit expansion, and 24-bit pixels are read as bytes along a VRAM row. Staging a 24-bit
// picture fills the frame with black, draws its rows one by one, then blanks the right edge. The
// row step refreshes the movie flag in g_gpu that the edge step reads, so the rows must come
// first.
int32_t s_screen_kind_cfg = 0;
// A null table is a valid result meaning plain expansion, so this flag, not the pointer, tells
// whether the table has been built.
bool s_screen_lut_init = false;
ColorLut* s_screen_lut = nullptr;

// Scanline limits of the visible window: vend - vstart equals fh (256 - 16 = 240, 308 - 20 = 288),
// and full is twice fh for 480-line modes.
struct VerticalConstants {
    int32_t vstart, vend, reference, fh, full;
};
constexpr VerticalConstants kNtsc = {16, 256, 272, 240, 480};
constexpr VerticalConstants kPal = {20, 308, 326, 288, 576};

const ColorLut* screen_lut() {
    if (!s_screen_lut_init) {
        // Set before the build, so a table that cannot be created is not tried again for each
        // pixel.
        s_screen_lut_init = true;
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
        int32_t kind = s_screen_kind_cfg;
        screen_kind_from_name(vessik_env_record().gpu.screen.text, &kind);
        if (kind != 0) {
            const ColorLutSettings settings = {kind, -1.0, 0};
            s_screen_lut = color_lut_create(&settings);
            if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
                color_lut_destroy(s_screen_lut);
                s_screen_lut = nullptr;
            }
        }
    }
    return s_screen_lut;
}

// Repeats the top three bits at the bottom so that the range fills 0 to 255: 31 gives 248 | 7 =
// 255, 16 gives 128 | 4 = 132.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

const uint8_t* vram_row_bytes(const uint16_t* image, int y) {
    return reinterpret_cast<const uint8_t*>(image + size_t(y & 511) * kVramWidth);
}

// Dot clocks per pixel of the horizontal mode: 10, 8, 5, 4, or 7 in the 368-pixel mode. The
// divisors are constants so that each division compiles to a multiply (the widescreen margin asks
// the width per guest instruction).
inline int32_t dots_to_pixels(int32_t dots, int32_t hres2, int32_t hres1) {
    if (hres2) return dots / 7;
    switch (hres1 & 3) {
    case 0: return dots / 10;
    case 1: return dots / 8;
    case 2: return dots / 5;
    default: return dots / 4;
    }
}

inline int32_t display_width_of(const GpuState& g) {
    static constexpr int32_t kNominal[4] = {256, 320, 512, 640};
    // An empty or inverted range has no usable span, so the mode's nominal width stands in.
    if (g.h_display_x1 >= g.h_display_x2) return g.hres2 ? 368 : kNominal[g.hres1 & 3];
    // Rounds to the nearest multiple of 4: 2560 dots in the 368 mode give 365, then 364. A span
    // too short for one step becomes 4, and 640 is the ceiling.
    const int32_t w = (dots_to_pixels(g.h_display_x2 - g.h_display_x1, g.hres2, g.hres1) + 2) & ~3;
    return w == 0 ? 4 : std::min(w, 640);
}

void width_of(GpuDisplayInfo* d) { d->width = display_width_of(g_gpu); }

void height_of(GpuDisplayInfo* d) {
    const GpuState& g = g_gpu;
    const VerticalConstants& k = g.video_mode ? kPal : kNtsc;
    const int32_t y1 = g.v_display_y1, y2 = g.v_display_y2;
    const bool depth = g.display_depth & 1, v480 = g.vres != 0;
    d->pad_top = d->skip_top = d->screen_offset_y = 0;
    if (y1 >= y2) {
        d->height = d->frame_height = v480 ? 480 : 240;
        return;
    }
    const int32_t y1c = y1 < k.vstart ? k.vstart : std::min(y1, k.vend);
    const int32_t y2c = y2 < k.vstart ? k.vstart : std::min(y2, k.vend);
    // A range wholly outside the window clamps to one edge: NTSC 260 to 300 becomes 256 to 256.
    // Only 24-bit mode keeps a frame size here, so staging still has a frame to blacken.
    if (y2c <= y1c) {
        d->height = 0;
        d->frame_height = v480 ? (depth ? k.full : 0) : (depth ? k.fh : 0);
        return;
    }
    // VRAM's first row belongs to y1, so lines cut off above the window must be skipped in VRAM:
    // NTSC y1 = 10 gives clip = 6.
    const int32_t h = y2c - y1c, top = y1c - k.vstart, clip = y1 < k.vstart ? k.vstart - y1 : 0;
    // Distance of the picture's middle from the reference middle: NTSC 32 to 256 gives (288 - 272)
    // / 2 = 8 rows down.
    const int32_t c = (y1c + y2c - k.reference) / 2;
    if (!v480 && !depth) {
        d->height = d->frame_height = h;
        d->screen_offset_y = c;
    } else if (!v480) {
        d->frame_height = k.fh;
        d->pad_top = std::min(top, k.fh);
        d->skip_top = clip;
        d->height = top < k.fh ? std::min(k.fh - d->pad_top, h) : 0;
        d->screen_offset_y = c;
    } else if (!depth) {
        // Each scanline counts as two rows, capped at the 512 rows VRAM has: PAL's 288 lines would
        // give 576.
        d->height = d->frame_height = std::min(2 * h, 512);
        d->screen_offset_y = 2 * c;
    } else {
        d->frame_height = k.full;
        d->pad_top = std::min(2 * top, k.full);
        d->skip_top = 2 * clip;
        d->height = 2 * top < k.full ? std::min(k.full - 2 * top, 2 * h) : 0;
        d->screen_offset_y = 2 * c;
    }
}

// A new movie stream (the decoder active again) starts with no row uploaded.
bool movie_streaming() {
    GpuState& g = g_gpu;
    const int active = mdec_recently_active(10);
    if (active) {
        // Cleared only when streaming starts. Clearing on each call would hide rows uploaded since
        // the last one.
        if (!g.s_d24_streaming) std::memset(g.s_d24_rows, 0, sizeof g.s_d24_rows);
        g.s_d24_streaming = active;
        return true;
    }
    g.s_d24_streaming = 0;
    return false;
}

}  // namespace

extern "C" {

void gpu_get_display_info(GpuDisplayInfo* out) {
    const GpuState& g = g_gpu;
    out->display_x = g.display_area_x;
    out->display_y = g.display_area_y;
    width_of(out);
    height_of(out);
    out->depth24 = g.display_depth & 1;
    out->disabled = g.display_disabled;
}

int32_t gpu_display_width(void) { return display_width_of(g_gpu); }

int gpu_display_is_depth24(void) { return g_gpu.display_depth & 1; }

void gpu_display_pixel_rgb_in(const uint16_t* image, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b) {
    if (info->depth24) {
        // display_x counts 16-bit words and x counts 3-byte pixels: display_x 4 and x 2 give byte
        // 8 + 6 = 14. A pixel that would cross byte 2047 is black, whereas the 15-bit path below
        // wraps around.
        const int o = (info->display_x & 1023) * 2 + x * 3;
        if (o < 0 || o + 2 > 2047) {
            *r = *g = *b = 0;
            return;
        }
        const uint8_t* row = vram_row_bytes(image, info->display_y + y);
        *r = row[o];
        *g = row[o + 1];
        *b = row[o + 2];
        return;
    }
    const uint16_t px = image[size_t((info->display_y + y) & 511) * kVramWidth + size_t((info->display_x + x) & 1023)];
    if (const ColorLut* lut = screen_lut()) {
        color_lut_map555(lut, px, r, g, b);
        return;
    }
    *r = expand5(px & 31);
    *g = expand5((px >> 5) & 31);
    *b = expand5((px >> 10) & 31);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
    gpu_display_pixel_rgb_in(vram, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

void gpu_set_screen_kind(int kind) {
    if (kind >= 4 || kind < 0) kind = 0;
    // The same kind again keeps the table. A new one only marks it stale, and the next 15-bit
    // pixel read rebuilds it.
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        s_screen_lut_init = false;
    }
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, uint32_t count) {
    const int vy = info->display_y + row;
    if (movie_streaming() && !g_gpu.s_d24_rows[vy & 511]) {
        std::fill(out, out + count, 0xFF000000u);
        return;
    }
    const int dx = info->display_x & 1023, bx = dx * 2;
    // Whole pixels left in the row: from byte 0, 2045 / 3 + 1 = 682. At dx 1023 only two bytes
    // remain, but -1 / 3 truncates to 0 and the formula would yield 1, hence the special case.
    const uint32_t n = std::min(dx == 1023 ? 0u : uint32_t((2045 - bx) / 3 + 1), count);
    const uint8_t* bytes = vram_row_bytes(vram, vy);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes + bx + 3 * i;
        out[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    std::fill(out + n, out + count, 0xFF000000u);
}

uint32_t gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, uint32_t image_width,
                                   uint32_t right_margin) {
    if (!out || image_width == 0 || info->frame_height <= 0 || info->pad_top >= info->frame_height) return 0;
    std::fill(out, out + size_t(info->frame_height) * image_width, 0xFF000000u);
    const uint32_t n = uint32_t(std::max(0, std::min(info->frame_height - info->pad_top, info->height)));
    // The frame is already black here, so 0 means no picture rows, not an untouched buffer.
    if (n == 0) return 0;
    for (uint32_t r = 0; r < n; ++r)
        gpu_depth24_present_row(info, info->skip_top + int(r), out + size_t(info->pad_top + int(r)) * image_width,
                                image_width);
    if (image_width > 7 && right_margin > 0 && right_margin < image_width) {
        uint32_t e = image_width - right_margin;
        const GpuState& g = g_gpu;
        const int32_t dx = info->display_x & 1023;
        // Right of a movie's upload span VRAM still holds what the game drew before the movie: it
        // is blanked while the movie plays (the rows above have just said whether it does). A
        // still picture shows every pixel its transfers stored, wherever and whenever they came.
        if (g.display_depth && g.s_d24_streaming && dx < g.s_d24_upload_x1) {
            // Words to bytes, then to whole pixels: a span ending at 480 with dx 0 gives 960 / 3 =
            // 320. It can only move the blanked edge further left.
            uint32_t a = uint32_t(g.s_d24_upload_x1 - dx) * 2;
            if (a > 2) {
                a /= 3;
                if (a < image_width) e = std::min(e, a);
            }
        }
        for (uint32_t r = 0; r < n; ++r) {
            uint32_t* row = out + size_t(info->pad_top + int(r)) * image_width;
            std::fill(row + e, row + image_width, 0xFF000000u);
        }
    }
    return n;
}

// Counts how many of the pixels starting at VRAM word x lie wholly inside the uploaded span. With
// the span ending at 480, x 0 and count 400 give 320, while x 479 leaves two bytes and gives 0. In
// 15-bit mode count comes back unchanged.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count) {
    const GpuState& g = g_gpu;
    if (!g.display_depth || count == 0) return count;
    if (int32_t(x & 1023) >= g.s_d24_upload_x1) return 0;
    const uint32_t a = uint32_t(g.s_d24_upload_x1 - int32_t(x & 1023)) * 2;
    return a <= 2 ? 0 : std::min(a / 3, count);
}

// With the end at 0, gpu_depth24_rgb_limit returns 0 for any x in 24-bit mode until a new span is
// recorded.
void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }
int32_t gpu_depth24_present_hold_tick(void) { return g_gpu.s_d24_present_skip; }
void gpu_depth24_on_savestate_loaded(void) { g_gpu.s_d24_present_hold = g_gpu.s_d24_present_skip = 0; }

}  // extern "C"
