// ws_config.cpp — the widescreen engine's configuration and display geometry (see ws_config.h).
//
// Index:
//   1. state
//   2. setters
//   3. the widening margin, half width, layout width and origin
//   4. gameplay mode
//   5. GTE statistics and the screen-point grid
//   6. shutter, fixed frame, precise NCLIP
//   7. native-wide geometry
#include "runtime/gpu/widescreen/ws_config.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/config/env/env_record.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_split.h"

// ---------------------------------------------------------------------------------------------
// 1. State

extern "C" {

int32_t ws_mode = 0;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_margin_override = -1;
int32_t ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
int32_t ws_precise_nclip_cfg = 0;
WsScenePredicate s_ws_world_scene_predicate = nullptr;
WsScenePredicate s_ws_retained_scene_predicate = nullptr;
WsScenePredicate s_ws_native_scene_predicate = nullptr;
uint32_t ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0, ws_view_active_addr = 0;
int32_t ws_view_manual = 0;

constexpr uint32_t kStampsAgo = 1000;
uint32_t ws_gte_frame = 0xFFFFFFFFu, ws_gte_count = 0, ws_gte_prev_verts = 0;
WsWorldScale ws_world_scale = {0u - kStampsAgo, 0u - kStampsAgo};
uint32_t ws_last_world3d_stamp = 0u - kStampsAgo, ws_sust_world3d_stamp = 0u - kStampsAgo;
uint32_t ws_last_gte_stamp = 0u - kStampsAgo, ws_last_tag_stamp = 0u - kStampsAgo;
int32_t ws_gte_sxy_tracking = 0;
uint16_t ws_gte_sxy[512 * 1024] = {};

}  // extern "C"

namespace {

// Before the GPU is attached: a 320 x 240 display at the origin, switched on; no split seen.
void detached_display(GpuDisplayInfo* out) {
    *out = GpuDisplayInfo{};
    out->width = 320;
    out->height = out->frame_height = 240;
}
int32_t detached_width() { return 320; }
void detached_split_ages(int* left, int* right) { *left = *right = 255; }
void nothing() {}
int no_movie() { return 0; }
const WsGpuPort kDetached = {detached_display, detached_width, detached_split_ages, nothing, nothing, nothing, no_movie};
const WsGpuPort* s_port = &kDetached;
bool s_pgxp_pending = false;  // the PGXP rule changed while no GPU was attached

int32_t s_full_2d = 0;
int32_t s_gte_game_mode_cfg = 0;
uint32_t s_gameplay_state_addr = 0;
int32_t s_gameplay_state_count = 0;
uint32_t s_gameplay_state_values[16] = {};
uint32_t s_shutter_open_q16 = 0x10000;
int32_t s_fixed_frame_on = 0;
uint64_t s_wide_geometry = 0;  // per-side margin << 32 | total width
uint64_t s_gte_projections = 0;


// A usable display for the split-screen geometry: not 24-bit, not off, an even width above 1 and a
// visible height.
bool split_display(GpuDisplayInfo* info) {
    ws_display_info(info);
    return !info->depth24 && !info->disabled && info->width > 1 && info->width % 2 == 0 && info->height != 0;
}

// The split-screen branch of the half width and layout width: the local player's half of the
// display, when the display is usable and widening it leaves more than one pixel.
bool local_half(int32_t* width) {
    GpuDisplayInfo info;
    // The configuration switch first: the gate's own tests read the GPU and guest memory.
    if (!ws_local_viewport_cfg || !ws_local_viewport_gate() || !split_display(&info) || ws_split_excess(info.width) <= 1) return false;
    *width = info.width;
    return true;
}

// The scaled-mode widening of half width h, (h x (xden - xnum) + xnum / 2) / xnum truncating. The
// last answer is kept: the margin is asked per guest instruction and its inputs change only with
// the display mode or the configuration.
int32_t ratio_margin(int32_t h) {
    static int32_t last_h = 0, last_num = 0, last_den = 0, last_margin = 0;
    if (h != last_h || ws_xnum != last_num || ws_xden != last_den) {
        last_margin = (h * (ws_xden - ws_xnum) + ws_xnum / 2) / ws_xnum;
        last_h = h;
        last_num = ws_xnum;
        last_den = ws_xden;
    }
    return last_margin;
}

// The native 4:3 test and the half width, shared by their exported forms and the margin, which
// guest code asks per listed instruction.
inline bool native_43() { return gpu_ws_present_native_43() != 0; }

inline int half_width() {
    int32_t split_w = 0;
    if (ws_local_viewport_cfg && local_half(&split_w)) {  // the switch first: no call without it
        const int h = split_w / 2;
        return h < 64 ? 160 : h / 2;  // a quarter of the split display
    }
    const int32_t w = s_port->display_width();
    return w < 64 ? 160 : w / 2;
}

int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

extern "C" {

void ws_gpu_port_install(const WsGpuPort* port) {
    s_port = port != nullptr ? port : &kDetached;
    // Start-up installs the game's switches before the GPU exists: a precise-NCLIP switch set then
    // still needs PGXP, which only the attached GPU can switch on.
    if (s_port != &kDetached && s_pgxp_pending) {
        s_pgxp_pending = false;
        s_port->pgxp_rederive();
    }
}
int ws_movie_recent(void) { return s_port->movie_recent(); }

void ws_display_info(GpuDisplayInfo* out) { s_port->display_info(out); }
void ws_split_ages(int* left, int* right) { s_port->split_ages(left, right); }

uint32_t ws_frame(void) { return static_cast<uint32_t>(s_frame_count); }

void ws_config_reset_stamps(uint32_t stamp) {
    ws_world_scale = {stamp, stamp};
    ws_last_world3d_stamp = ws_sust_world3d_stamp = ws_last_gte_stamp = ws_last_tag_stamp = stamp;
    ws_gte_frame = 0xFFFFFFFFu;
}

int ws_frame_native_43(void) { return native_43(); }

int ws_aspect_wider(void) { return ws_cfg_num * 3 > ws_cfg_den * 4; }

// ---------------------------------------------------------------------------------------------
// 2. Setters

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, uint8_t hud_sprt, int mode) {
    ws_mode = mode;
    ws_cfg_num = num <= 0 ? 4 : num;
    ws_cfg_den = den <= 0 ? 3 : den;
    if (mode == 1) {
        const int a = ws_cfg_den * 4, b = ws_cfg_num * 3, g = gcd(a, b);
        ws_xnum = a / g;
        ws_xden = b / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    s_port->sync_target();
}

void gpu_ws_configured(int* num, int* den, int* mode) {
    if (num) *num = ws_cfg_num;
    if (den) *den = ws_cfg_den;
    if (mode) *mode = ws_mode;
}

void gpu_ws_set_margin_override(int px) { ws_margin_override = px; }
void gpu_ws_set_cull_guard_pixels(int px) { ws_cull_guard_pixels = std::clamp(px, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int px) { ws_activation_guard_pixels = std::clamp(px, 0, 256); }
void gpu_ws_set_full_2d(int on) { s_full_2d = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { s_gte_game_mode_cfg = on != 0; }
int ws_gte_game_mode_enabled(void) { return s_gte_game_mode_cfg; }

void gpu_ws_set_precise_nclip(int on) {
    ws_precise_nclip_cfg = on != 0;
    s_pgxp_pending = s_port == &kDetached;
    s_port->pgxp_rederive();
}

void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int count) {
    s_gameplay_state_addr = address;
    s_gameplay_state_count = values == nullptr ? 0 : std::clamp(count, 0, 16);
    std::copy(values, values + s_gameplay_state_count, s_gameplay_state_values);
}

void psx_mod_set_world_scene_predicate(WsScenePredicate fn) { s_ws_world_scene_predicate = fn; }
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn) { s_ws_native_scene_predicate = fn; }

void psx_mod_set_retained_scene_predicate(WsScenePredicate fn) {
    s_port->reset_scene_hold();
    s_ws_retained_scene_predicate = fn;
    ws_world_scale.last = ws_world_scale.sustained = ws_frame() - kStampsAgo;
}

void gpu_ws_set_shutter_open(uint32_t q16) { s_shutter_open_q16 = std::min<uint32_t>(q16, 0x10000u); }
void ws_set_shutter_q16(int32_t q16) { gpu_ws_set_shutter_open(static_cast<uint32_t>(q16)); }

int gpu_ws_set_fixed_frame(int on) {
    s_fixed_frame_on = on != 0;
    return s_fixed_frame_on;
}
void ws_set_fixed_frame(int on) { gpu_ws_set_fixed_frame(on); }

void gpu_ws_note_wide_present(int margin, int width) {
    if (margin > 0 && width > 0) s_wide_geometry = uint64_t(uint32_t(margin)) << 32 | uint32_t(width);
}
void ws_forget_wide_present(void) { s_wide_geometry = 0; }

int gpu_ws_set_gte_sxy_tracking(int on) {
    ws_gte_sxy_tracking = on != 0;
    return ws_gte_sxy_tracking;
}

// ---------------------------------------------------------------------------------------------
// 3. The widening margin, half width, layout width and origin

int32_t psx_ws_x_margin(void) {
    if (ws_local_view_only && !ws_local_view_scope) return 0;
    if (ws_margin_override >= 0) return ws_margin_override;
    if (ws_mode == 2) {
        if (!ws_aspect_wider()) return 0;
        const int32_t o = ws_nw_configured_offset();
        return (ws_view_anchor_in_use() ? 2 * o : o) + ws_cull_guard_pixels;
    }
    if (ws_xnum == ws_xden) return 0;
    if (ws_mode == 1 && native_43()) return 0;
    return ratio_margin(half_width()) + ws_cull_guard_pixels;
}

int ws_cull_half_width(void) { return half_width(); }

int ws_disp_w(void) {
    int32_t split_w = 0;
    if (local_half(&split_w)) return split_w / 2;
    const int32_t w = s_port->display_width();
    return w == 0 ? 320 : w;
}

int gpu_ws_display_width(void) { return ws_disp_w(); }

int ws_disp_x(void) {
    int32_t x = 0;
    return ws_shared_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

// ---------------------------------------------------------------------------------------------
// 4. Gameplay mode

int ws_game_mode(void) {
    if (ws_mode == 2 && s_ws_world_scene_predicate != nullptr && s_ws_world_scene_predicate() != 0) return 1;
    if (ws_local_viewport_cfg && ws_local_viewport_native && ws_split_recent() && ws_split_state_gate()) return 1;
    if (s_gameplay_state_addr != 0 && s_gameplay_state_count != 0) {
        const uint32_t state = psx_read_word(s_gameplay_state_addr);
        return std::find(s_gameplay_state_values, s_gameplay_state_values + s_gameplay_state_count, state) !=
               s_gameplay_state_values + s_gameplay_state_count;
    }
    if (ws_force_2d() || s_full_2d) return 1;
    const uint32_t frame = ws_frame();
    if (s_gte_game_mode_cfg && frame - ws_last_gte_stamp <= 45) return 1;
    return frame - ws_last_tag_stamp <= 2;
}

// ---------------------------------------------------------------------------------------------
// 5. GTE statistics and the screen-point grid

void psx_ws_note_gte_project(uint32_t n) {
    s_gte_projections += n;
    const uint32_t frame = ws_frame();
    if (frame != ws_gte_frame) {
        ws_gte_prev_verts = frame == ws_gte_frame + 1 ? ws_gte_count : 0;
        ws_gte_frame = frame;
        ws_gte_count = 0;
    }
    const uint32_t count = ws_gte_count + n;
    ws_gte_count = count;
    if (count >= 512) {
        if (frame != ws_world_scale.last) {
            if (frame == ws_world_scale.last + 1) ws_world_scale.sustained = frame;
            ws_world_scale.last = frame;
        }
        if (s_gte_game_mode_cfg) ws_last_gte_stamp = frame;
    } else {
        if (s_gte_game_mode_cfg) {
            if (count <= 2) return;
            ws_last_gte_stamp = frame;
        }
        if (count <= 47) return;
    }
    if (frame != ws_last_world3d_stamp) {
        if (frame == ws_last_world3d_stamp + 1) ws_sust_world3d_stamp = frame;
        ws_last_world3d_stamp = frame;
    }
}

uint64_t psx_ws_gte_projection_count(void) { return s_gte_projections; }

namespace {
uint32_t sxy_cell(int x, int y) { return ((uint32_t(y) + 256) & 0x1FF) * 1024 + ((uint32_t(x) + 512) & 0x3FF); }
}  // namespace

void gpu_ws_note_gte_sxy(int x, int y) {
    if (!ws_gte_sxy_tracking || ws_xnum == ws_xden || (ws_mode != 0 && ws_frame_native_43())) return;
    ws_gte_sxy[sxy_cell(x, y)] = static_cast<uint16_t>((ws_frame() & 0xFFFF) | 0x8000);
}

int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!ws_gte_sxy_tracking) return 0;
    const int32_t c = static_cast<int16_t>(ws_gte_sxy[sxy_cell(x, y)]);
    return c != 0 && ((ws_frame() - static_cast<uint32_t>(c)) & 0x7FFF) <= 8;
}

// ---------------------------------------------------------------------------------------------
// 6. Shutter, fixed frame, precise NCLIP

uint32_t gpu_ws_shutter_open(void) { return s_shutter_open_q16; }

int gpu_ws_fixed_frame_geometry(int* margin, int* width) {
    if (!s_fixed_frame_on || ws_mode != 2 || !ws_aspect_wider()) return 0;
    int32_t m = static_cast<int32_t>(s_wide_geometry >> 32), w = static_cast<int32_t>(s_wide_geometry & 0xFFFFFFFFu);
    if (m <= 0 || w <= 0) {
        const int64_t num = ws_cfg_num, den = ws_cfg_den;
        const int64_t mm = (960 * num - 1276 * den) / (8 * den);  // round(120 x num / den - 160)
        if (mm <= 0) return 0;
        m = static_cast<int32_t>(mm);
        w = 2 * m + 320;
    }
    if (margin) *margin = m;
    if (width) *width = w;
    return 1;
}

int ws_full_2d_enabled(void) { return s_full_2d; }

// PSX_WS_FORCE_2D, read once per process.
int ws_force_2d(void) {
    static const int on = vessik_env_record().gpu.ws_force_2d.on;
    return on;
}

int ws_view_anchor_in_use(void) { return ws_view_manual || ws_view_camera_addr != 0; }

int gpu_ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg && psx_ws_x_margin() > 0; }
int ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg; }

// ---------------------------------------------------------------------------------------------
// 7. Native-wide geometry

int ws_nw_configured_offset(void) {
    if (ws_mode != 2 || !ws_aspect_wider()) return 0;
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    if (ws_local_viewport_cfg && ws_split_recent() && ws_split_state_gate()) {
        GpuDisplayInfo info;
        if (split_display(&info)) {
            const int64_t e = ws_split_excess(info.width);
            if (e > 1) return static_cast<int>(e / 2);
        }
    }
    const int64_t d = ws_disp_w();
    return static_cast<int>(((3 * num - 4 * den) * d + 4 * den) / (8 * den));
}

int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

int ws_native_wide_active(void) { return ws_mode == 2 && !ws_frame_native_43(); }

int ws_nw_offset(void) { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }

int ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

int ws_nw_present_width(void) {
    if (ws_local_viewport_cfg && ws_mode == 2 && ws_aspect_wider() && ws_split_recent() && ws_split_state_gate()) {
        GpuDisplayInfo info;
        if (split_display(&info)) {
            const int64_t e = ws_split_excess(info.width);
            if (e > 1) return info.width / 2 + static_cast<int>(e & ~int64_t{1});
        }
    }
    const int d = ws_disp_w();
    return ws_native_wide_active() ? d + 2 * ws_nw_configured_offset() : d;
}

}  // extern "C"

namespace {
// The GTE's notes and the precise-NCLIP question, through the devices' record, in place before main runs.
[[maybe_unused]] const bool s_device_services_registered = [] {
    DeviceGpuServices s{};
    s.ws_note_gte_project = psx_ws_note_gte_project;
    s.ws_note_gte_sxy = gpu_ws_note_gte_sxy;
    s.ws_precise_nclip_enabled = gpu_ws_precise_nclip_enabled;
    device_gpu_services_register(&s);
    return true;
}();
}  // namespace
