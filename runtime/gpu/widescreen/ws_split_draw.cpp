// ws_split_draw.cpp — the drawing side of split-screen and netplay local viewports (see
// ws_split.h): the per-frame trace of drawing areas, the wide target of the local viewport, the
// drawing targets and the divider between the halves.
#include <algorithm>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"

extern "C" {

// Marks in g_gpu_split.this_frame which half of the display the current drawing area covers. One
// call can set at most the marks its area fits; the two halves normally come from separate calls,
// so the marks accumulate over the frame.
void split_trace_note_draw_area(void) {
    const GpuState& g = g_gpu;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int32_t w = info.width, h = info.height, dx = info.display_x;
    if (info.depth24 || info.disabled || w < 256 || h < 128 || w % 2 != 0) return;
    // The display must lie wholly inside the 1024 x 512 VRAM, so that mid and the right edge are
    // plain sums without wrapping.
    if (dx + w > 1024 || info.display_y + std::min(h, 512) > 512) return;
    if (g.draw_area_left >= g.draw_area_right || g.draw_area_top >= g.draw_area_bottom) return;
    // t is the slack in pixels allowed at each edge. Width 320 at display_x 0 gives mid 160 and t
    // 10: a left half starts at 10 or less and ends within 149..169, a right half starts within
    // 150..170 and ends at 309 or more.
    const int32_t mid = dx + w / 2, t = w > 287 ? w / 32 : 8;
    GpuSplitTrace& tr = g_gpu_split.this_frame;
    // A size change within the frame drops both marks, so halves seen under two different layouts
    // can't add up to one split. It must run before the new size is stored.
    if ((tr.disp_w != 0 && tr.disp_w != w) || tr.disp_h != h) tr.left_drawn = tr.right_drawn = 0;
    tr.disp_w = static_cast<uint16_t>(w);
    tr.disp_h = static_cast<uint16_t>(h);
    const int32_t left = g.draw_area_left, right = g.draw_area_right;
    if (left <= dx + t && mid - 1 - t <= right && right <= mid + t - 1) tr.left_drawn = 1;
    if (mid - t <= left && left <= mid + t && right >= dx + w - 1 - t) tr.right_drawn = 1;
}

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    ws_local_viewport_cfg = on != 0;
    // Any slot other than 1 counts as the left half.
    ws_local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

}  // extern "C"

namespace {

// The drawing area overlaps the viewport half that `layout` places.
int viewport_draw_target(int (*layout)(int32_t*, int32_t*, int32_t*, int32_t*), int32_t* x) {
    const GpuState& g = g_gpu;
    int32_t origin = 0, half = 0;
    if (!layout(&origin, &half, nullptr, nullptr) || half <= 0) return 0;
    // draw_area_right is inclusive while origin + half is one past the end. With origin 160 and
    // half 160, an area ending at 159 misses and one ending at 160 overlaps.
    if (origin > g.draw_area_right || origin + half <= g.draw_area_left || g.draw_area_top > g.draw_area_bottom) return 0;
    if (x) *x = origin;
    return 1;
}

}  // namespace

extern "C" {

int ws_local_viewport_draw_target(int32_t* x) { return viewport_draw_target(ws_local_viewport_layout, x); }
int ws_shared_viewport_draw_target(int32_t* x) { return viewport_draw_target(ws_shared_viewport_layout, x); }

// Tests against the whole display, without the split gate or a layout; x is written only on
// success.
int ws_display_viewport_draw_target(int32_t* x) {
    const GpuState& g = g_gpu;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.depth24 || info.disabled || info.height <= 0) return 0;
    if (g.draw_area_right < info.display_x || g.draw_area_left >= info.display_x + info.width) return 0;
    if (g.draw_area_bottom < info.display_y || g.draw_area_top >= info.display_y + std::min(info.height, 512)) return 0;
    if (x) *x = info.display_x;
    return 1;
}

int ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t attr, int flags) {
    if ((attr & 0xFFFF) != 0 || (flags & 1) != 0 || ws_mode != 2 || ws_frame_native_43()) return 0;
    if (!ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int32_t mid = info.display_x + info.width / 2;
    x0 += g_gpu.draw_offset_x;
    x1 += g_gpu.draw_offset_x;
    // After the draw offset the strip may be at most two pixels wide and must straddle mid within
    // one pixel: for mid 160, x0 is at least 159 and x1 at most 161. It must also span the full
    // display height.
    return x0 >= mid - 1 && x1 <= mid + 1 && x0 < x1 && y0 <= 0 && y1 >= info.height;
}

}  // extern "C"
