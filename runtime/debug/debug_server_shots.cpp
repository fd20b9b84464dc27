// debug_server_shots.cpp — the debug server's screenshot commands: the displayed picture at VRAM or
// internal resolution, widened by native-wide, VRAM bands and the on-screen text layer, written as
// PNG files on this machine (the reply carries the path and size, never pixels), and the staging of
// a shot the OpenGL presenter takes at its next swap.
//
// Every command converts its source to packed RGB rows and encodes them with png_write_channels. A
// client path must pass debug_path_allowed (relative without "..", or under the working or the
// temporary folder), else "path refused"; echoed paths are JSON-escaped. Buffers live for one
// command; a file opened before a later failure is closed and stays.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/gpu/png_writer.h"
#include "runtime/gpu/present_shot.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/ui/osd.h"

namespace {

// Larger displays are cut at the right and bottom, not scaled down: a 700 by 240 display gives a
// 640 by 240 picture. The internal-resolution shot applies the same limits before it multiplies by
// the scale.
constexpr int kFileMaxW = 640, kFileMaxH = 512;
// Both limits count 32-bit pixels, not bytes, and both fit the int that gr_wide_dump_full takes as
// its capacity.
constexpr uint64_t kWideHiresPixels = 67108864;  // a 256 MiB buffer
constexpr uint64_t kWideFullPixels = 4194304;    // a 16 MiB buffer

// The path argument (511 characters at most) or the default; false after "path refused".
bool path_arg(int id, const char* line, const char* fallback, char (&path)[512]) {
    // A missing or empty path takes the default, which then passes the same check as a client
    // path. Because path is a reference to the array, sizeof gives 512 and not the size of a
    // pointer.
    if (!json_get_str(line, "path", path) || !path[0]) std::snprintf(path, sizeof path, "%s", fallback);
    if (debug_path_allowed(path)) return true;
    // The reply goes out here, so a caller that gets false must return without sending another
    // one.
    debug_server_send_error(id, "path refused");
    return false;
}

// Used as a temporary inside a send call, where it lives until the whole call ends, so the text
// pointer stays valid while the reply is formatted. A path of 511 characters that each gain a
// backslash needs 1022 bytes and a terminator, which fits.
struct Escaped {
    char text[1100];
    explicit Escaped(const char* s) { json_escape_string(text, sizeof text, s); }
};

// Encodes rgb to an open file and closes it; the error text or null.
const char* encode_and_close(std::FILE* f, const uint8_t* rgb, unsigned w, unsigned h, const char* encode_error) {
    // The result is kept until the file is closed, so success and failure both release the handle.
    const int ok = png_write_channels(f, rgb, w, h);
    std::fclose(f);
    return ok ? nullptr : encode_error;
}

// Opens, converts and encodes 32-bit pixels; the error text or null.
const char* write_xrgb(const char* path, const uint32_t* px, unsigned w, unsigned h) {
    std::vector<uint8_t> rgb;
    try {
        // The buffer is allocated and filled before fopen, so an allocation failure neither
        // creates a file nor empties an existing one.
        rgb.resize(size_t(w) * h * 3);
    } catch (...) {
        return "alloc failed";
    }
    png_xrgb_to_rgb(px, uint64_t(w) * h, rgb.data());
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return "cannot open file";
    return encode_and_close(f, rgb.data(), w, h, "png encode failed");
}

// The size test matters beyond the empty picture: widths and heights are later cast to unsigned
// types, where a negative value would become a huge allocation.
bool display_on(const GpuDisplayInfo& d) { return !d.disabled && d.width > 0 && d.height > 0; }

void reply_size(int id, const char* path, int w, int h) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id,
                          Escaped(path).text, w, h);
}

// The picture of a display description, pixel by pixel from the CPU copy of VRAM.
const char* write_display_pixels(const char* path, const GpuDisplayInfo& d, int w, int h) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return "cannot open file";
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3));
    if (!rgb) {
        std::fclose(f);
        return "alloc failed";
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are packed without padding, three bytes a pixel. At width 320, the pixel x = 5,
            // y = 2 starts at (2 * 320 + 5) * 3 = 1935.
            uint8_t* p = rgb + (size_t(y) * size_t(w) + size_t(x)) * 3;
            gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
        }
    const char* err = encode_and_close(f, rgb, unsigned(w), unsigned(h), "png encode failed");
    std::free(rgb);
    return err;
}

// The frame widened by native-wide (shared with capture marks); the error text or null.
const char* write_wide_png_impl(const char* path, int* out_w, int* out_h) {
    const int extra = ws_nw_extra();
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d)) return "display disabled";
    const int scale = std::max(1, gr_scale());
    int width = gpu_ws_netplay_local_viewport_width(), x = 0;
    // A positive local viewport width replaces both the width and the left edge. Otherwise the
    // picture is the display plus the extra columns, starting at the display's own x: 320 + 108 at
    // scale 2 gives W = 856.
    if (width > 0) {
        x = gpu_ws_netplay_local_viewport_base_x();
    } else {
        width = d.width + extra;
        x = d.display_x;
    }
    const int W = width * scale, H = d.height * scale;
    std::vector<uint32_t> px;
    try {
        px.resize(size_t(W) * size_t(H));
    } catch (...) {
        return "alloc failed";
    }
    // The pitch is in bytes, hence W * 4, while x, y and the height are passed unscaled. A failure
    // returns before the file is opened.
    if (gr_render_wide_display(px.data(), W * 4, x, d.display_y, d.height) < 1)
        return "no wide surface for displayed buffer";
    if (const char* err = write_xrgb(path, px.data(), unsigned(W), unsigned(H))) return err;
    // The sizes are stored after the file is written, so on failure the caller's variables keep
    // their values. Either pointer may be null.
    if (out_w) *out_w = W;
    if (out_h) *out_h = H;
    return nullptr;
}

void wide_shot(int id, const char* path) {
    gr_sync_cpu_vram();
    if (!gr_wide_supported()) return debug_server_send_error(id, "active backend has no wide compositor");
    int w = 0, h = 0;
    if (const char* err = write_wide_png_impl(path, &w, &h)) return debug_server_send_error(id, err);
    reply_size(id, path, w, h);
}

void screenshot_file(int id, const char* path) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d)) return debug_server_send_error(id, "display disabled");
    // write_display_pixels reads the CPU copy of VRAM, so the copy is brought up to date first.
    // With depth24 set it is read as it stands.
    if (!d.depth24) gr_sync_cpu_vram();
    const int w = std::min(d.width, kFileMaxW), h = std::min(d.height, kFileMaxH);
    if (const char* err = write_display_pixels(path, d, w, h)) return debug_server_send_error(id, err);
    reply_size(id, path, w, h);
}

}  // namespace

// Passes straight through to the shared routine. The path check, the VRAM sync and the backend
// check belong to the command route, so a caller that needs them must make them first.
extern "C" const char* write_wide_png(const char* path, int* out_width, int* out_height) {
    return write_wide_png_impl(path, out_width, out_height);
}

void debug_cmd_screenshot(int id, const char* line) {
    // Decided once, so the default file name and the route taken agree.
    const bool wide = gr_wide_supported() && ws_nw_extra() > 0;
    char path[512];
    if (!path_arg(id, line, wide ? "psx_wide.png" : "psx_screenshot.png", path)) return;
    if (wide)
        wide_shot(id, path);
    else
        screenshot_file(id, path);
}

void debug_cmd_screenshot_file(int id, const char* line) {
    char path[512];
    if (path_arg(id, line, "psx_screenshot.png", path)) screenshot_file(id, path);
}

void debug_cmd_wide_shot(int id, const char* line) {
    char path[512];
    if (path_arg(id, line, "psx_wide.png", path)) wide_shot(id, path);
}

void debug_cmd_screenshot_hires(int id, const char* line) {
    char path[512];
    if (!path_arg(id, line, "psx_screenshot_hires.png", path)) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (!display_on(d)) return debug_server_send_error(id, "display disabled");
    if (d.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    // The unclamped scale is kept because it decides below whether the readback is tried at all.
    // The clamped one sizes the buffer.
    const int raw_scale = gr_scale(), scale = std::max(1, raw_scale);
    const int w = std::min(d.width, kFileMaxW), h = std::min(d.height, kFileMaxH);
    int W = scale * w, H = scale * h, reported = scale;
    std::vector<uint32_t> px;
    try {
        // Sized for the scaled picture, which also leaves room for the unscaled fallback, since
        // scale is at least 1.
        px.assign(size_t(W) * size_t(H), 0);
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    bool got = false;
    if (raw_scale > 1) {
        int ow = 0, oh = 0;
        // A readback counts only when it has exactly the expected size. Otherwise the rows in px
        // would not match W and the picture would come out skewed.
        got = gr_read_display_hires(d.display_x, d.display_y, w, h, px.data(), W * H, &ow, &oh) > 0 && ow == W &&
              oh == H;
    }
    if (!got) got = gr_render_display_hires(px.data(), W * 4, d.display_x, d.display_y, w, h) >= W * H;
    // The last resort draws at native size into the start of the same buffer. W, H and the
    // reported scale must change with it: 320 by 240 at scale 4 falls from 1280 by 960 to 320 by
    // 240, scale 1.
    if (!got && gr_render_display(px.data(), w * 4, d.display_x, d.display_y, w, h) >= w * h) {
        got = true;
        W = w;
        H = h;
        reported = 1;
    }
    if (!got) return debug_server_send_error(id, "no display surface");
    if (const char* err = write_xrgb(path, px.data(), unsigned(W), unsigned(H))) return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id,
                          Escaped(path).text, W, H, reported);
}

uint64_t debug_wide_hires_capacity(int rows, int scale) {
    // The presented wide picture's width: in a split screen only the local half is widened.
    const uint64_t want = uint64_t(std::max(0, rows)) * uint64_t(scale) * uint64_t(std::max(0, ws_nw_present_width())) *
                          uint64_t(scale);
    // The result is at least kWideHiresPixels and stays below 268435456, so it fits an int. 480
    // rows at scale 16 and width 640 want 7680 * 10240 = 78643200 pixels, which is returned as is;
    // 480 rows at scale 4 and width 428 want 3287040 and get the default. A want at or over the
    // upper limit also gets the default.
    return want > kWideHiresPixels && want < 268435456ull ? want : kWideHiresPixels;
}

void debug_cmd_screenshot_wide_hires(int id, const char* line) {
    char path[512];
    if (!path_arg(id, line, "psx_screenshot_wide_hires.png", path)) return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.height <= 0) return debug_server_send_error(id, "display disabled");
    const int base_x = json_get_int(line, "base_x", d.display_x);
    const int scale = std::max(1, gr_scale());
    // The rows are counted from the top of VRAM down to the end of the display, because the dump
    // holds the whole surface and the displayed band is cut out afterwards.
    const uint64_t cap = debug_wide_hires_capacity(d.display_y + d.height, scale);
    std::vector<uint32_t> px;
    try {
        px.resize(size_t(cap));
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    int sw = 0, sh = 0;
    if (gr_wide_dump_full(px.data(), int(cap), &sw, &sh, base_x) <= 0 || sw <= 0 || sh <= 0)
        return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
    const int first = std::max(0, d.display_y * scale);
    // Limits the band to the rows the surface has. With display_y 400, height 240, scale 2 and a
    // surface of 1024 rows, first is 800 and rows is min(480, 224) = 224.
    const int rows = std::min(d.height * scale, sh - first);
    if (rows <= 0) return debug_server_send_error(id, "display band outside the surface");
    if (const char* err = write_xrgb(path, px.data() + size_t(first) * size_t(sw), unsigned(sw), unsigned(rows)))
        return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id,
                          Escaped(path).text, sw, rows, scale);
}

void debug_cmd_wide_full(int id, const char* line) {
    char path[512];
    if (!path_arg(id, line, "psx_wide_full.png", path)) return;
    const int base_x = json_get_int(line, "base_x", 0), alpha = json_get_int(line, "alpha", 0);
    gr_sync_cpu_vram();
    std::vector<uint32_t> px;
    try {
        px.resize(kWideFullPixels);
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), int(kWideFullPixels), &w, &h, base_x) < 1 || w <= 0 || h <= 0)
        return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    if (alpha)
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            // Shows the top byte of the pixel as grey: 0x80112233 becomes 0x00808080.
            const uint32_t a = px[i] >> 24;
            px[i] = a << 16 | a << 8 | a;
        }
    if (const char* err = write_xrgb(path, px.data(), unsigned(w), unsigned(h))) return debug_server_send_error(id, err);
    reply_size(id, path, w, h);
}

void debug_cmd_dump_buffer(int id, const char* line) {
    char path[512];
    if (!path_arg(id, line, "psx_buffer.png", path)) return;
    const int y = json_get_int(line, "y", 0);
    gr_sync_cpu_vram();
    GpuDisplayInfo band{};
    // Brings y into 0 to 511 for negative input too, since % keeps the sign: -16 becomes 496 and
    // 700 becomes 188. The reply echoes y as the client sent it.
    band.display_y = ((y % 512) + 512) % 512;
    band.width = 512;
    band.height = 240;
    band.frame_height = 240;
    if (const char* err = write_display_pixels(path, band, 512, 240)) return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, Escaped(path).text, y);
}

void debug_cmd_host_osd_shot(int id, const char* line) {
    char path[512];
    // Unlike the other shots this one has no default name, so it does not go through path_arg.
    if (!json_get_str(line, "path", path) || !path[0]) return debug_server_send_error(id, "need path");
    if (!debug_path_allowed(path)) return debug_server_send_error(id, "path refused");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0)
        return debug_server_send_error(id, "no host OSD text image");
    const char* err = write_xrgb(path, px, unsigned(w), unsigned(h));
    // Opening and encoding failures share one text here, while "alloc failed" passes unchanged.
    if (err && std::strcmp(err, "alloc failed") != 0) err = "png write failed";
    if (err) return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void debug_cmd_present_shot(int id, const char* line) {
    char path[512];
    if (!path_arg(id, line, "psx_present_shot.png", path)) return;
    if (debug_server_host_headless() || (gr_caps() & GPU_CAP_PRESENTS_WITHOUT_READBACK))
        return debug_server_send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no "
                                           "present readback)");
    // Read before the request is staged, so the client gets the earlier value to compare with
    // later present_shot_seq replies. The reply says staged because no file has been written by
    // this command itself.
    const unsigned seq = present_shot_seq();
    present_shot_request(path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id,
                          Escaped(path).text, seq);
}

void debug_cmd_present_shot_seq(int id, const char*) {
    const unsigned seq = present_shot_seq();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%u}", id, seq, present_shot_ok());
}
