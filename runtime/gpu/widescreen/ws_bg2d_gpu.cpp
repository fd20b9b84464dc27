// ws_bg2d_gpu.cpp — the drawing path's side of the background layers (see ws_bg2d.h): which
// packets are nodes of the host arena, and the sibling title's margin clears at a stage start.
// Kept apart from the hooks so that guest code links them without the GPU.
#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_bg2d.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"

namespace {
uint32_t s_stage_frame = 0xFFFFFFFF;
}  // namespace

extern "C" {

uint32_t ws_bg2d_host_packet(void) {
    const uint32_t size = g_bg2d_host_size, base = g_bg2d_host_base, src = g_gpu.gp0_cmd_source_addr;
    if (size < 32 || src == kNoSourceAddress) return 0;
    const uint32_t a = src & 0x1FFFFFFF, node = a - 4;
    if (a < base + 4 || (node - base) % 32 != 0 || node - base > size - 32) return 0;
    const uint32_t mark = psx_read_word(a + 24) & 0x7FFFFFFF;
    return mark == kWsBg2dArenaMarker || mark == kWsBg2dArenaMarker + 1 ? node : 0;
}

void psx_ws_tolq_bg_stage_init(void) {
    const uint32_t f = uint32_t(s_frame_count);
    if (!ws_clear_reveal || ws_mode != 2 || f == s_stage_frame) return;
    ++g_tolq_void_generation;
    s_stage_frame = f;
    if (g_bg2d_host_size != 0) return;
    for (int i = 0; i < ws_fb_n && i < 4; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

}  // extern "C"
