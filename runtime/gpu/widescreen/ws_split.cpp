// ws_split.cpp — split-screen and netplay local viewports (see ws_split.h): the configuration, the
// gate, the layout and the width sites, which the execution core's site answers reach, so that they
// read the GPU only through the engine's GPU port. The trace and the drawing side are in
// ws_split_draw.cpp.
//
// Index:
//   1. state
//   2. the split ages and the state gate
//   3. the gate and the layout
//   4. netplay local viewport
//   5. width sites, local views
#include "runtime/gpu/widescreen/ws_split.h"

#include <algorithm>

#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/ws_config.h"

// ---------------------------------------------------------------------------------------------
// 1. State

extern "C" {

int32_t ws_local_viewport_cfg = 0;
int32_t ws_local_viewport_slot = 0;
int32_t ws_local_viewport_native = 0;
uint32_t ws_local_viewport_state_addr = 0;
int32_t ws_local_viewport_state_value_count = 0;
uint32_t ws_local_viewport_state_values[16] = {};
int32_t ws_local_view_only = 0, ws_local_view_scope = 0;

}  // extern "C"

namespace {

// A display the layout can use: not 24-bit, not off, a visible height and an even width.
bool layout_display(GpuDisplayInfo* info) {
    ws_display_info(info);
    return !info->depth24 && !info->disabled && info->height != 0 && info->width % 2 == 0;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// 2. The split ages and the state gate

int ws_split_recent(void) {
    int left = 255, right = 255;
    ws_split_ages(&left, &right);
    return left <= 8 && right <= 8;
}

int ws_split_state_gate(void) {
    const int32_t n = ws_local_viewport_state_value_count;
    if (ws_local_viewport_state_addr == 0 || n == 0) return 1;
    const uint32_t state = psx_read_word(ws_local_viewport_state_addr);
    return std::find(ws_local_viewport_state_values, ws_local_viewport_state_values + std::min(n, 16), state) !=
           ws_local_viewport_state_values + std::min(n, 16);
}

// ---------------------------------------------------------------------------------------------
// 3. The gate and the layout

int ws_local_viewport_gate(void) {
    return ws_local_viewport_cfg && ws_mode == 2 && ws_aspect_wider() && ws_split_recent() && ws_split_state_gate();
}

int64_t ws_split_excess(int32_t width) {
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    const int64_t wide = (width * num * 3 + den * 2) / (den * 4), half = width / 2;
    return std::max(wide, half) - half;
}

}  // extern "C"

namespace {

// The gate, then the layout with the origin of the half `slot` names (1: the right-hand one).
int layout_for_slot(int32_t slot, int32_t* x, int32_t* half, int32_t* wide, int32_t* pad) {
    GpuDisplayInfo info;
    if (!ws_local_viewport_gate() || !layout_display(&info)) return 0;
    const int32_t h = info.width / 2;
    const int64_t excess = ws_split_excess(info.width);
    const int32_t p = static_cast<int32_t>(excess / 2), w = h + 2 * p;
    if (excess <= 1 || h >= w) return 0;
    if (x) *x = info.display_x + (slot == 1 ? h : 0);
    if (half) *half = h;
    if (wide) *wide = w;
    if (pad) *pad = p;
    return 1;
}

}  // namespace

extern "C" {

int ws_local_viewport_layout(int32_t* x, int32_t* half, int32_t* wide, int32_t* pad) {
    return layout_for_slot(ws_local_viewport_slot, x, half, wide, pad);
}

int ws_shared_viewport_layout(int32_t* x, int32_t* half, int32_t* wide, int32_t* pad) {
    return layout_for_slot(0, x, half, wide, pad);
}

void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count) {
    if (values == nullptr || count <= 0) {
        ws_local_viewport_state_addr = 0;
        ws_local_viewport_state_value_count = 0;
        return;
    }
    ws_local_viewport_state_addr = addr;
    ws_local_viewport_state_value_count = std::min(count, 16);
    std::copy(values, values + ws_local_viewport_state_value_count, ws_local_viewport_state_values);
}

// ---------------------------------------------------------------------------------------------
// 4. Netplay local viewport

void gpu_ws_set_local_viewport_native_wide(int on) { ws_local_viewport_native = on != 0; }

int gpu_ws_netplay_local_viewport_base_x(void) {
    int32_t x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

int gpu_ws_netplay_local_viewport_width(void) {
    GpuDisplayInfo info;
    if (!ws_local_viewport_gate() || !layout_display(&info) || info.width < 2) return 0;
    const int32_t half = info.width / 2;
    const int64_t excess = ws_split_excess(info.width);
    const int32_t wide = half + 2 * static_cast<int32_t>(excess / 2);
    return excess > 1 && half < wide ? wide : 0;
}

int gpu_last_frame_vertical_split_screen(void) { return ws_split_recent() && ws_split_state_gate(); }

void gpu_vertical_split_debug(int* split, int* left_age, int* right_age) {
    if (split) *split = gpu_last_frame_vertical_split_screen();
    int left = 255, right = 255;
    ws_split_ages(&left, &right);
    if (left_age) *left_age = left;
    if (right_age) *right_age = right;
}

// ---------------------------------------------------------------------------------------------
// 5. Width sites, local views

uint32_t psx_ws_local_viewport_width(uint32_t value) {
    if (!ws_local_viewport_cfg || ws_mode != 1 || !ws_split_recent() || !ws_split_state_gate()) return value;
    GpuDisplayInfo info;
    ws_display_info(&info);
    const int64_t v = static_cast<int32_t>(value);
    if (v <= 0 || v * 2 != info.width) return value;
    return static_cast<uint32_t>((v * ws_xden + ws_xnum - 1) / ws_xnum);
}

void gpu_ws_set_local_view_only(int on) { ws_local_view_only = on != 0; }
int gpu_ws_local_view_only(void) { return ws_local_view_only; }
void gpu_ws_set_local_view_scope(int on) { ws_local_view_scope = on != 0; }

}  // extern "C"
