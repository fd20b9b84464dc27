// ws_view.cpp — the camera view anchor of native-wide mode (see ws_view.h).
#include "runtime/gpu/widescreen/ws_view.h"

#include <algorithm>

#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"

extern "C" {

// Splits the extra picture width of native-wide mode between the left and right edges.
// ws_view_sample derives a split from guest memory, or gpu_ws_set_manual_view_anchor from a given
// shift, and both store it with a frame stamp. ws_view_current hands it out while the stamp is
// fresh and otherwise gives an even split. ws_view_packet first tries the arena node, then the
// layer ranges, and draw_area_host_x_bounds widens the drawing area by the result.
int32_t ws_view_bounds_override = 0, ws_view_bounds_min = 0, ws_view_bounds_max = 0;
WsView ws_view = {};
uint32_t ws_view_frame = 0xFFFFFFFFu;
WsViewLayer ws_view_layers[kWsViewLayers] = {};

}  // extern "C"

namespace {

// The marker in the last word of a host-arena background node ("QMHP").
constexpr uint32_t kBg2dArenaMarker = 0x514D4850u;

bool camera_configured() {
    return ws_view_camera_addr != 0 && ws_view_min_addr != 0 && ws_view_max_addr != 0 && ws_view_active_addr != 0;
}

// A view source is configured and native-wide draws this frame's picture at a narrow enough width.
bool view_applies() {
    return (ws_view_manual || camera_configured()) && ws_mode == 2 && !ws_frame_native_43() && ws_disp_w() <= 384;
}

// A view stamped in frame 9 still serves frame 10, but not frame 11.
bool fresh(uint32_t stamp) {
    const uint32_t now = ws_frame();
    return stamp == now || stamp + 1 == now;
}

WsView symmetric(int32_t o) { return {o, o, 0, 0, 0}; }

// The view a host-arena node carries for itself, when the current packet is one.
bool arena_packet_view(WsView* view) {
    if (g_bg2d_host_size == 0) return false;
    // The command address lies one word into its node, so the node starts at a - 4. With a = base
    // + 36 that is base + 32, the second 32-byte node.
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu, r = a - 4, base = g_bg2d_host_base;
    if (a < base + 4 || (r - base) % 32 != 0 || r - base > g_bg2d_host_size - 32 || r == 0) return false;
    const uint32_t marker = psx_read_word(r + 28) & 0x7FFFFFFFu;
    if (marker != kBg2dArenaMarker && marker != kBg2dArenaMarker + 1) return false;
    const uint32_t raw = psx_read_word(r + 16);
    // The marker plus one means a signed 16-bit shift in the low half: 0x1234FFFB reads as -5. The
    // plain marker uses the whole word.
    const int32_t v = marker == kBg2dArenaMarker + 1 ? static_cast<int16_t>(raw & 0xFFFF) : static_cast<int32_t>(raw);
    const int32_t fl = static_cast<int32_t>(psx_read_word(r + 20)), fr = static_cast<int32_t>(psx_read_word(r + 24));
    int32_t left = v - fl, total = 0;
    if (ws_mode == 2) {
        const bool native = gpu_ws_present_native_43() != 0;
        const int32_t o = ws_nw_configured_offset();
        // Solves shift = left + fill_left - offset for left. With o = 40, v = 10 and no fill, left
        // is 50 and right gets the other 30.
        left = v + (native ? 0 : o) - fl;
        total = native ? 0 : 2 * o;
    }
    *view = {left, total - left - fl - fr, v, fl, fr};
    return true;
}

}  // namespace

extern "C" {

void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr) {
    ws_view_manual = 0;
    ws_view_bounds_override = 0;
    ws_view_frame = 0xFFFFFFFFu;
    ws_view = {};
    ws_view_camera_addr = camera_addr;
    ws_view_min_addr = min_addr;
    ws_view_max_addr = max_addr;
    ws_view_active_addr = active_addr;
    gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int on, int min, int max) {
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    // An inverted range is stored but leaves the override off, and the return value tells the
    // caller so.
    ws_view_bounds_override = on != 0 && min <= max;
    return ws_view_bounds_override;
}

void gpu_ws_set_manual_view_anchor(int on, int anchor) {
    if (on != 0) {
        ws_view_manual = 1;
        const int32_t o = ws_nw_configured_offset();
        // With a negative o the lower limit -o is positive, and std::clamp needs an upper limit
        // that is not below it.
        const int32_t s = std::clamp(anchor, -o, std::max(o, -o));
        ws_view = {o + s, o - s, s, 0, 0};
        // The stamp ages like a sampled one, so the anchor lapses after the next frame unless it
        // is renewed.
        ws_view_frame = ws_frame();
        const int e = ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384;
        gr_wide_set_view(e, s, 0, 0);
        return;
    }
    const bool was = ws_view_manual != 0;
    ws_view_manual = 0;
    if (was && ws_view_camera_addr == 0) {
        ws_view_frame = 0xFFFFFFFFu;
        gr_wide_set_view(0, 0, 0, 0);
    }
}

void ws_view_sample(void) {
    // Guest halfwords are signed, so 0xFFF0 is -16. The override replaces the bounds only; the
    // camera still comes from the guest.
    const int32_t max = ws_view_bounds_override ? ws_view_bounds_max : static_cast<int16_t>(psx_read_half(ws_view_max_addr));
    const int32_t min = ws_view_bounds_override ? ws_view_bounds_min : static_cast<int16_t>(psx_read_half(ws_view_min_addr));
    const int32_t cam = static_cast<int16_t>(psx_read_half(ws_view_camera_addr));
    const int32_t o = ws_nw_configured_offset();
    WsView v{};
    if (ws_mode == 2 && !ws_frame_native_43()) {
        if (o <= 0 || min > max || cam < min || cam > max) {
            v = symmetric(o);
        } else {
            const int32_t dl = cam - min, dr = max - cam, t = 2 * o;
            // Left takes up to its half, right takes what remains, then left absorbs what right
            // could not use. With o = 40, dl = 10 and dr = 200, the split is 10 and 70 and the
            // shift -30.
            const int32_t l0 = std::min(dl, o), r = std::min(t - l0, dr), l = std::min(t - r, dl);
            // In a level too narrow for both sides the rest becomes fill, an odd pixel going
            // right: o = 40, dl = 20, dr = 30 leaves 30, so 15 each.
            const int32_t rest = t - l - r, fl = rest / 2, fr = rest - fl;
            v = {l, r, l + fl - o, fl, fr};
        }
    }
    // The camera logic is idle (menus, cut scenes): the symmetric view.
    if (psx_read_byte(ws_view_active_addr) == 0) v = symmetric(ws_mode == 2 && !gpu_ws_present_native_43() ? o : 0);
    ws_view = v;
    ws_view_frame = ws_frame();
}

int ws_view_enabled(void) { return view_applies(); }

void ws_view_current(WsView* view) {
    if (view_applies() && fresh(ws_view_frame)) {
        *view = ws_view;
        return;
    }
    *view = symmetric(ws_mode == 2 && !ws_frame_native_43() ? ws_nw_configured_offset() : 0);
}

void ws_view_packet(WsView* view) {
    if (arena_packet_view(view)) return;
    if ((ws_view_manual || camera_configured()) && ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384) {
        const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
        for (const WsViewLayer& layer : ws_view_layers) {
            // The end is exclusive, so a zeroed entry matches no address. Where ranges overlap,
            // the first fresh entry wins.
            if (fresh(layer.frame) && layer.start <= a && a < layer.end) {
                *view = layer.view;
                return;
            }
        }
    }
    ws_view_current(view);
}

void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    const GpuState& g = g_gpu;
    *left = g.draw_area_left;
    *right = g.draw_area_right;
    if (ws_mode != 2 || ws_frame_native_43()) return;
    int32_t x = 0;
    if (!ws_local_viewport_draw_target(&x) && !ws_display_viewport_draw_target(&x) &&
        !gpu_framebuffer_origin(g.draw_area_left))
        return;
    const int32_t n = ws_nw_offset();
    if (n <= 0) return;
    WsView view;
    ws_view_packet(&view);
    // Bounds only grow here. With left 0, width 320, n = 40 and s = 10 they become -50 and 359;
    // with s = -10, -40 and 369.
    const int32_t s = view.shift;
    *left = std::min(*left, g.draw_area_left - n - std::max(s, 0));
    *right = std::max(*right, g.draw_area_left + ws_disp_w() + n - 1 - std::min(s, 0));
}

}  // extern "C"
