// sw_present.h — the software presentation path: a picture staged on the CPU shown through SDL's
// 2D renderer. Owns the staging pixel buffer and the 24-bit staging, the renderer with its
// letterboxed logical size, the streaming texture, the per-frame draw (upload, destination
// rectangle, 4:3 pinning, fixed-frame shutter, scale mode, native-wide shutter bars, on-screen
// display), the picture kept for netplay holds, the present with telemetry and slow-present
// detection, and screenshots written as PNG files on request. Main thread, except the screenshot
// request, which any thread may make.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Texture;
struct SDL_Renderer;
struct GpuDisplayInfo;

struct WsRect {
    int32_t x, y, w, h;
};

// What the frame presentation hands the SDL present: the staged picture and its properties.
struct SwFrame {
    const uint32_t* pixels;
    int width, height;      // staged picture
    bool pin;               // inside a 4:3 area
    bool local_view;        // a netplay local view
    uint32_t shutter;       // Q16 open fraction of the native-wide extension
    int present_width;      // pw
    int fixed_inset, fixed_total;  // fixed-frame geometry (0: none)
    int staged_height;      // vh: the display's staged height before any cropping
    bool depth24;
};

extern "C" {

extern SDL_Texture* sdl_texture;
extern int sdl_texture_width, sdl_texture_height;
extern uint32_t* sdl_pixel_buf;
extern uint64_t sdl_pixel_buf_capacity;
extern int s_sw_scale_nearest;
extern bool s_sw_hold_valid;
extern WsRect s_sw_hold_src, s_sw_hold_dst;
extern int s_present_shot_ok;
extern int g_video_aa;
extern int g_video_depth24_trailing_margin;
extern int s_netplay_sw_gpu_locked, s_netplay_gl_present, s_netplay_sim_native_scale;

int ensure_sw_sdl_present(void);
int ensure_sdl_present_texture(int width, int height);
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels);
uint32_t depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, uint32_t width);
WsRect ws_shutter_closed_rect(WsRect rect, int64_t amount, int64_t total);
int psx_sdl_render_fill_rect(SDL_Renderer* renderer, const WsRect* rect);
int psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const WsRect* src, const WsRect* dst);
void software_present_with_telemetry(SDL_Renderer* renderer);
void software_present_capture(SDL_Renderer* renderer);
// The SDL frame present; false when nothing was shown.
bool sw_present_frame(const SwFrame* frame);

// The destination rectangle of a staged picture (s' is the presentation scale).
WsRect sw_present_dest_rect(int scale, int logical_w, bool pin, int fixed_inset, int fixed_total, int staged_height);
// Width of each native-wide shutter bar (0: none).
int64_t sw_native_wide_bar(int64_t dest_w, int64_t present_w, int64_t extra, uint32_t shutter);

// Asks the next SDL present to write a PNG screenshot at `path` (as the caller gives it; the
// caller confines it). Returns the completion count to wait beyond.
int psx_present_request_screenshot(const char* path);
int psx_present_screenshot_seq(void);

// Writes 8-bit RGB rows (width × 3 bytes each, packed) as an uncompressed PNG; false on any write
// failure.
bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height);
// The PNG bytes themselves.
std::vector<uint8_t> png_encode_rgb(const uint8_t* rgb, int width, int height);

// Netplay holds: shows the kept picture again (true when shown); forgets it for a new session.
bool sw_present_hold_redraw(void);
void sw_present_hold_clear(void);

}  // extern "C"
