// sw_present.cpp — the software presentation path (see sw_present.h).
//
// The renderer, texture and staging buffer are made on demand and live until the process ends;
// the texture and the buffer only grow. Screenshots are taken from the rendered output before the
// present and written as PNG with stored (uncompressed) deflate blocks, which keeps the writer small
// and free of dependencies.
#include "runtime/host/sw_present.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "runtime/debug/diagnostics.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/present_cadence.h"
#include "runtime/platform/sdl_video.h"
#include "runtime/state/crc32.h"
#include "runtime/ui/osd.h"
#include "vessik_byte_order.h"

extern "C" {
// The texture and the sizes below describe capacity, not the current frame: a frame fills the
// top-left corner and the source rectangle picks out that part.
SDL_Texture* sdl_texture;
int sdl_texture_width, sdl_texture_height;
uint32_t* sdl_pixel_buf;
// Counted in 32-bit pixels, not bytes.
uint64_t sdl_pixel_buf_capacity;
// The filter last set on the texture by sw_present_frame: 1 nearest, 0 not nearest, -1 unknown,
// which makes the next frame set it again.
int s_sw_scale_nearest = -1;
// True while the texture still holds a presented frame that sw_present_hold_redraw may show again
// with the two rectangles below.
bool s_sw_hold_valid;
WsRect s_sw_hold_src, s_sw_hold_dst;
// Result of the latest finished capture. It is written before s_present_shot_seq advances, so a
// caller reads it after seeing the count change.
int s_present_shot_ok;
int g_video_aa;
int g_video_depth24_trailing_margin = 8;
int s_netplay_sw_gpu_locked, s_netplay_gl_present, s_netplay_sim_native_scale;
}

namespace {

std::vector<uint32_t> black_pad;
// Guards the pending flag and the path, which form a single request slot.
std::mutex s_present_shot_mtx;
bool s_present_shot_pending;
char s_present_shot_path[512];
std::atomic<int> s_present_shot_seq{0};

// Any one of the three flags makes this path work at scale 1, whatever g_video_scale says.
bool netplay_flag() { return s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale; }

SDL_FRect frect(const WsRect& r) { return SDL_FRect{float(r.x), float(r.y), float(r.w), float(r.h)}; }

// The length field counts the data alone, while the CRC covers the type and the data. That is why
// `start` is taken after the length has been appended.
void png_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
    vessik_append_be32(out, uint32_t(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), data, data + length);
    vessik_append_be32(out, crc32_compute(out.data() + start, out.size() - start));
}

}  // namespace

extern "C" {

// ---- Renderer, texture, buffer ---------------------------------------------------------------------
int ensure_sdl_present_texture(int width, int height) {
    if (sdl_texture && sdl_texture_width >= width && sdl_texture_height >= height) return 0;
    if (!sdl_renderer) return -1;
    // Each side keeps the larger of old and new, so frames that alternate between wide and tall
    // settle on one texture. With 640x576 in place, a request for 1280x480 makes 1280x576.
    const int w = std::max(width, sdl_texture_width), h = std::max(height, sdl_texture_height);
    SDL_Texture* t = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!t) {
        std::fprintf(stderr, "vessik: SDL_CreateTexture %dx%d failed: %s\n", w, h, SDL_GetError());
        return -1;
    }
    psx_sdl_texture_scale_nearest(t, !g_video_aa);
    // The old texture is released only once its replacement exists, so a failed creation leaves
    // the previous texture and its sizes usable.
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    sdl_texture = t;
    sdl_texture_width = w;
    sdl_texture_height = h;
    // The filter set above ignores the frame's colour depth, so the remembered value is dropped
    // and sw_present_frame chooses again.
    s_sw_scale_nearest = -1;
    return 0;
}

bool ensure_sdl_pixel_buf_capacity(uint64_t pixels) {
    if (sdl_pixel_buf_capacity >= pixels) return true;
    // The bound keeps the byte count from wrapping where size_t is 32 bits. When realloc fails the
    // old block stays valid, so the pointer and capacity change only on success.
    void* p = pixels <= SIZE_MAX / 4 ? std::realloc(sdl_pixel_buf, size_t(pixels) * 4) : nullptr;
    if (!p) {
        std::fprintf(stderr, "vessik: failed to allocate %zu present pixels\n", size_t(pixels));
        return false;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    sdl_pixel_buf_capacity = pixels;
    return true;
}

// Builds the renderer, the texture and the staging buffer in that order, skipping whatever already
// exists. A call after a partial failure therefore resumes at the missing piece. Returns 0 when
// all three are present, otherwise -1.
int ensure_sw_sdl_present(void) {
    if (!sdl_window) return -1;
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
        if (sdl_renderer) {
            if (present_effective_swap_interval() != 0) psx_sdl_set_render_vsync(sdl_renderer, 1);
        } else {
            sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
        }
        if (!sdl_renderer) {
            std::fprintf(stderr, "vessik: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        const int scale = netplay_flag() ? 1 : g_video_scale;
        const int height = scale * 480;
        // The canvas is 480 lines per scale step and its width follows the aspect ratio, rounded
        // down. Scale 1 at 16:9 gives 16 * 480 / 9 = 853, and 4:3 gives 640.
        g_logical_w = scale * g_video_aspect_num * 480 / g_video_aspect_den;
        if (g_logical_w < 1) g_logical_w = 640;
        psx_sdl_set_logical_presentation(sdl_renderer, g_logical_w, height);
    }
    if (!sdl_texture) {
        const int w = netplay_flag() ? 640 : g_video_scale * 640, h = netplay_flag() ? 576 : g_video_scale * 576;
        if (ensure_sdl_present_texture(w, h) != 0) {
            std::fprintf(stderr, "vessik: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
            return -1;
        }
    }
    if (!sdl_pixel_buf) {
        // The scale is capped at 4 for the first staging allocation: 368640 is 640 * 576, so the
        // largest initial size is 16 * 368640 = 5898240 pixels. ensure_sdl_pixel_buf_capacity can
        // enlarge it later.
        const uint64_t s = uint64_t(std::min(g_video_scale, 4));
        const uint64_t pixels = netplay_flag() ? 368640 : s * s * 368640;
        if (!ensure_sdl_pixel_buf_capacity(pixels)) {
            std::fprintf(stderr, "vessik: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

uint32_t depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, uint32_t width) {
    const uint32_t r = gpu_depth24_stage_scanout(info, pixels, width, uint32_t(g_video_depth24_trailing_margin));
    // The blanking counter goes down only for a frame that was really staged. The picture is
    // overwritten with opaque black, yet the staging result is still returned, so the caller
    // presents it like any other frame. `pixels` must hold width * frame_height entries.
    if (r && width >= 8 && s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        const size_t n = size_t(width) * size_t(std::max(info->frame_height, 0));
        std::fill(pixels, pixels + n, 0xFF000000u);
    }
    return r;
}

// ---- Rectangles ------------------------------------------------------------------------------------
WsRect ws_shutter_closed_rect(WsRect rect, int64_t amount, int64_t total) {
    if (rect.w <= 0 || total <= 0) return WsRect{0, rect.y, rect.w, rect.h};
    // One bar per side, as the fraction amount / total of the width. For a width of 853, amount 40
    // and total 320, the bar is 106 and 641 columns stay open.
    int64_t bar = amount * rect.w / total;
    // Bars that would meet are cut back so that at least one column stays: width 640 gives bars of
    // 319 and leaves 2.
    if (2 * bar >= rect.w) bar = (rect.w - 1) >> 1;
    return WsRect{int32_t(bar), rect.y, int32_t(rect.w - 2 * bar), rect.h};
}

// Places the picture on the logical canvas. Unpinned frames fill it; pinned ones get a centred 4:3
// area. At scale 1 on an 853-wide canvas that area starts at x = 106 and is 640 wide.
WsRect sw_present_dest_rect(int s, int logical_w, bool pin, int fx, int fw, int vh) {
    const int L = s * 480;
    if (!pin) return WsRect{0, 0, logical_w, L};
    WsRect r{(logical_w - s * 640) / 2, 0, s * 640, L};
    // The comparison is true only when the canvas is wider than s * 640. The side bars then come
    // from fx / fw instead of the fixed 4:3 width.
    if (fx > 0 && s * 1920 < logical_w * 3) r = ws_shutter_closed_rect(WsRect{0, 0, logical_w, L}, fx, fw);
    if (vh < 240) {
        // Heights are measured against 240 lines: vh = 200 at scale 1 gives 400 rows starting at y
        // = 40. A quotient that would fall below one row becomes 1.
        r.h = vh * L < 240 ? 1 : vh * L / 240;
        r.y = (L - r.h) / 2;
    }
    return r;
}

// Width of the black bar on each side of an unpinned wide picture. Half of the `e` extra source
// columns is scaled to the destination: dw = 853, pw = 426, e = 106 gives 853 * 53 / 426 = 106.
// `shutter` is a fraction of 0x10000 that shrinks the bar: 0 keeps it whole, 0x8000 leaves 53, and
// 0x10000 or more removes it.
int64_t sw_native_wide_bar(int64_t dw, int64_t pw, int64_t e, uint32_t shutter) {
    if (shutter >= 0x10000 || pw <= 0 || dw <= 0 || e <= 1) return 0;
    int64_t bar = dw * (e / 2) / pw;
    // Keeps at least one column of picture between the two bars.
    if (2 * bar >= dw) bar = (dw - 1) / 2;
    return (bar * int64_t(0x10000 - shutter) + 0x8000) >> 16;
}

int psx_sdl_render_fill_rect(SDL_Renderer* renderer, const WsRect* rect) {
    const SDL_FRect r = frect(*rect);
    return psx_sdl_render_fill_frect(renderer, &r) ? 0 : -1;
}

int psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const WsRect* src, const WsRect* dst) {
    const SDL_FRect s = frect(*src), d = frect(*dst);
    return psx_sdl_render_texture(renderer, texture, &s, &d) ? 0 : -1;
}

// ---- Present ---------------------------------------------------------------------------------------
void software_present_with_telemetry(SDL_Renderer* renderer) {
    // Must come before SDL_RenderPresent, because SDL does not keep the back buffer's contents
    // valid after a present.
    software_present_capture(renderer);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, ow, oh, 0, 0);
    SDL_RenderPresent(renderer);  // reports no result: every present counts as made
    psx_video_telemetry_present(1);
}

// Uploads one staged frame, composes it with bars and the on-screen display, and presents it.
// False means nothing was presented: no frame, or no usable renderer or texture.
bool sw_present_frame(const SwFrame* f) {
    if (!f) return false;
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return false;
    if (!sdl_renderer || !sdl_texture) return false;
    const int W = f->width, H = f->height;
    // Sizes are raised to 1 because a texture cannot have a zero side. An empty frame then skips
    // the upload but still clears and presents.
    if (ensure_sdl_present_texture(std::max(1, W), std::max(1, H)) != 0) return false;
    const SDL_Rect up{0, 0, W, H};
    // The pitch of W * 4 means f->pixels must be tightly packed rows.
    if (W > 0 && H > 0) SDL_UpdateTexture(sdl_texture, &up, f->pixels, W * 4);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    gpu_timeline_note(6, 3, (uint32_t(info.display_y) << 16) | uint32_t(info.display_x & 0xFFFF));
    const int s = netplay_flag() ? 1 : g_video_scale;
    // Blackens the row just below the picture. With smooth scaling the bottom edge can blend in
    // that row, which may still hold pixels of an earlier, taller frame.
    if (W > 0 && H > 0 && H < s * 576) {
        black_pad.assign(size_t(W), 0xFF000000u);
        const SDL_Rect row{0, H, W, 1};
        SDL_UpdateTexture(sdl_texture, &row, black_pad.data(), W * 4);
    }
    const WsRect dst = sw_present_dest_rect(s, g_logical_w, f->pin, f->fixed_inset, f->fixed_total, f->staged_height);
    // 24-bit frames are always scaled with nearest; other frames follow g_video_aa.
    const int nearest = f->depth24 ? 1 : !g_video_aa;
    if (nearest != s_sw_scale_nearest) {
        psx_sdl_texture_scale_nearest(sdl_texture, nearest == 1);
        s_sw_scale_nearest = nearest;
    }
    // The clear covers everything outside dst, and the same draw colour is used by the bar fills
    // further down.
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    const WsRect src{0, 0, W, H};
    psx_sdl_render_copy(sdl_renderer, sdl_texture, &src, &dst);
    // The bars are painted over the copied picture, so they must follow the copy and come before
    // the on-screen display.
    if (!f->pin && !f->local_view) {
        const int64_t bar = sw_native_wide_bar(dst.w, f->present_width, ws_nw_extra(), f->shutter);
        if (bar > 0) {
            const WsRect l{dst.x, dst.y, int32_t(bar), dst.h}, r{int32_t(dst.x + dst.w - bar), dst.y, int32_t(bar), dst.h};
            psx_sdl_render_fill_rect(sdl_renderer, &l);
            psx_sdl_render_fill_rect(sdl_renderer, &r);
        }
    }
    host_osd_draw_sdl(sdl_renderer);
    // Only the rectangles are remembered; the pixels stay in the texture until the next upload.
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = true;
    latency_ring_mark(2);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    software_present_with_telemetry(sdl_renderer);
    const uint64_t t1 = SDL_GetPerformanceCounter(), freq = SDL_GetPerformanceFrequency();
    latency_ring_mark(3);
    netplay_note_present();
    const uint64_t ms = (t1 >= t0 && freq) ? (t1 - t0) * 1000 / freq : 0;
    // The order of the tests matters: a present is noted as slow only above 250 ms, and vsync is
    // switched off only once the value returned for it exceeds 2. The disabled state is recorded
    // only if the renderer accepted the change.
    if (!psx_present_vsync_disabled() && ms > 250 && psx_present_note_slow() > 2 &&
        psx_sdl_set_render_vsync(sdl_renderer, 0))
        psx_present_disable_vsync();
    return true;
}

// Presents the last frame again from the texture without a new upload, drawing the on-screen
// display afresh. False when no frame is being held.
bool sw_present_hold_redraw(void) {
    if (!sdl_renderer || !sdl_texture || !s_sw_hold_valid) return false;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    psx_sdl_render_copy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
    return true;
}

// Leaves the texture alone; it just blocks redraws until sw_present_frame succeeds again.
void sw_present_hold_clear(void) { s_sw_hold_valid = false; }

// ---- Screenshots -----------------------------------------------------------------------------------
int psx_present_request_screenshot(const char* path) {
    const int seq = s_present_shot_seq.load();
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path ? path : "");
    s_present_shot_pending = true;
    return seq;
}

int psx_present_screenshot_seq(void) { return s_present_shot_seq.load(); }

// `rgb` must hold height tightly packed rows of width * 3 bytes. The image goes into a single IDAT
// chunk as a zlib stream.
std::vector<uint8_t> png_encode_rgb(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type: RGB
    // Compression method, filter method and no interlacing.
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    png_chunk(png, "IHDR", ihdr, sizeof ihdr);

    // Each row carries one leading filter byte, so a 2x2 image has 2 * (6 + 1) = 14 raw bytes.
    const size_t row = size_t(width) * 3, raw_len = (row + 1) * size_t(height);
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;  // Adler-32 of the raw rows
    size_t in_block = 0;
    // Starts a stored block, which holds at most 65535 bytes: a flag byte that is 1 on the last
    // block, then the length and its complement. 70000 raw bytes become a block of 65535 with flag
    // 0 and one of 4465 with flag 1.
    auto open_block = [&](size_t remaining) {
        const uint16_t len = uint16_t(std::min<size_t>(remaining, 65535));
        z.push_back(remaining <= 65535 ? 1 : 0);
        vessik_append_le16(z, len);
        vessik_append_le16(z, uint16_t(~len));
        in_block = len;
    };
    size_t remaining = raw_len;
    auto put = [&](uint8_t byte) {
        // `remaining` must still include the byte about to be written here, or the block length
        // would be one short.
        if (in_block == 0) open_block(remaining);
        z.push_back(byte);
        --in_block;
        --remaining;
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    };
    // A deflate stream needs a final block even when it carries no data.
    if (raw_len == 0) open_block(0);
    for (int y = 0; y < height; ++y) {
        put(0);  // filter: none
        for (size_t x = 0; x < row; ++x) put(rgb[size_t(y) * row + x]);
    }
    // The checksum is big-endian, unlike the little-endian block lengths.
    vessik_append_be32(z, (b << 16) | a);
    png_chunk(png, "IDAT", z.data(), z.size());
    png_chunk(png, "IEND", nullptr, 0);
    return png;
}

bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height) {
    if (!path || !*path || !rgb || width <= 0 || height <= 0) return false;
    std::vector<uint8_t> png;
    try {
        png = png_encode_rgb(rgb, width, height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // The call stands before `&& ok` so that the flush and the close both run even after a failed
    // write. Success needs all three, since buffered data may first fail to reach the disk here.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Runs on every present and returns at once when no capture is pending. Otherwise it reads the
// output, writes the PNG and publishes the result.
void software_present_capture(SDL_Renderer* renderer) {
    char path[512];
    {
        std::unique_lock<std::mutex> lock(s_present_shot_mtx);  // throws std::system_error on failure
        if (!s_present_shot_pending) return;
        // The path is copied out so that reading back, encoding and writing happen without the
        // lock and do not hold up a new request.
        std::memcpy(path, s_present_shot_path, sizeof path);
        path[511] = '\0';
        s_present_shot_pending = false;
    }
    bool ok = false;
    int w = 0, h = 0;
    if (renderer && SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 && h > 0) {
        SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (argb && psx_sdl_render_read_output(renderer, argb->pixels, argb->pitch)) {
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(argb, SDL_PIXELFORMAT_RGB24, 0);
            if (rgb) {
                std::vector<uint8_t> packed;
                try {
                    packed.resize(size_t(w) * 3 * size_t(h));
                    // Surface rows may be padded to a pitch larger than w * 3, so they are copied
                    // one by one into the packed layout the encoder expects.
                    for (int y = 0; y < h; ++y)
                        std::memcpy(&packed[size_t(y) * w * 3], static_cast<const uint8_t*>(rgb->pixels) + size_t(y) * rgb->pitch,
                                    size_t(w) * 3);
                    ok = png_write_rgb(path, packed.data(), w, h);
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
                SDL_FreeSurface(rgb);
            }
        }
        if (argb) SDL_FreeSurface(argb);
    }
    // The result is stored first and the count raised second. A failed capture also raises the
    // count, so a caller waiting for it to change does not wait forever.
    s_present_shot_ok = ok ? 1 : 0;
    s_present_shot_seq.fetch_add(1);
}

}  // extern "C"
