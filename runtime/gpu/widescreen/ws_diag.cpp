// ws_diag.cpp — the engine's debug snapshot, the census of drawing commands and its CSV dump
// (see ws_diag.h).
#include "runtime/gpu/widescreen/ws_diag.h"

#include <cstdio>

#include "runtime/core/frame_count.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_native43.h"

extern "C" {

// Gathers decisions, stamps and counters kept by the other widescreen modules into one flat
// struct, and turns the ring of drawing-command records into CSV text. The three variables here
// are the ring's shared state: a switch, the buffer and a count of records ever written. The dump
// works out from the count alone which records still exist, so the count must keep rising and is
// never reduced to a slot index.
int32_t ws_census_on = 0;
WsCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;

// Touches neither the buffer nor the count, so records taken earlier can still be dumped after
// switching off.
int gpu_ws_census_set(int on) {
    ws_census_on = on != 0;
    return ws_census_on;
}

void gpu_ws_get_debug(WsDebugInfo* out) {
    if (out == nullptr) return;
    WsDebugInfo d{};
    d.scaled = ws_xnum != ws_xden;
    // Set before scaled_active, which combines it with the scaled flag.
    d.native_43 = ws_mode == 0 ? 0 : ws_frame_native_43();
    d.scaled_active = d.scaled && !d.native_43;
    d.game_mode = ws_game_mode();
    d.x_margin = psx_ws_x_margin();
    // The guard widens an existing margin but never creates one: margin 53 with guard 32 gives 85,
    // margin 0 gives 0.
    d.activation_margin = d.x_margin > 0 ? d.x_margin + ws_activation_guard_pixels : 0;
    d.xnum = ws_xnum;
    d.xden = ws_xden;
    d.mode = ws_mode;
    d.nw_extra = ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0;
    d.view_enabled = ws_view_enabled();
    WsView v;
    ws_view_current(&v);
    d.view[0] = v.reveal_left;
    d.view[1] = v.reveal_right;
    d.view[2] = v.shift;
    d.view[3] = v.fill_left;
    d.view[4] = v.fill_right;
    d.frame = s_frame_count;
    d.bg2d_host_generation = g_bg2d_host_generation;
    d.last_tag_stamp = ws_last_tag_stamp;
    d.last_3d_stamp = ws_last_3d_stamp;
    d.gte_prev_verts = ws_gte_prev_verts;
    d.sust_world3d_stamp = ws_sust_world3d_stamp;
    d.ovh_prev = ws_ovh_prev;
    d.sust_ovh_stamp = ws_sust_ovh_stamp;
    d.auto_ui_squash = int32_t(ws_auto_ui_squash);
    d.auto_ui_in_place = int32_t(ws_auto_ui_in_place);
    d.auto_ui_dense = int32_t(ws_auto_ui_dense);
    d.ui_prepass_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : int32_t(ws_ui_prepass_rank);
    d.auto_ui_candidates = ws_auto_ui_candidate_count;
    d.auto_ui_transforms = ws_auto_ui_transform_count;
    // Filled in the order of ConeOutcome in ws_evaluators.cpp, so the index of each copy below
    // must follow that enum.
    uint64_t cone[8];
    gpu_ws_aspect_cone_totals(cone, d.cone_queue_highwater);
    d.cone_calls = cone[0];
    d.cone_43_identity = cone[1];
    d.cone_vanilla_keep = cone[2];
    d.cone_visible_keep = cone[3];
    d.cone_guard_keep = cone[4];
    d.cone_hysteresis_keep = cone[5];
    d.cone_outside_reject = cone[6];
    d.cone_queue_reject = cone[7];
    gpu_ws_angle_stats(&d.angle_calls, &d.angle_43_identity, &d.angle_max_vanilla, &d.angle_max_widened);
    const WsBackdropDetector& b = ws_bdx;
    const uint32_t f = uint32_t(s_frame_count);
    // The sustained flag counts only if it belongs to the latest hit and that hit is at most 6
    // frames old. The unsigned difference survives stamp wrap: a hit at 0xFFFFFFFE seen at frame 3
    // is 5 frames old.
    d.backdrop_sustained = b.sustained && b.sustained_frame == b.last_hit_frame && f - b.last_hit_frame <= 6;
    d.bdx_frame = b.eval_frame;
    d.bdx_rects = b.eval_rects;
    d.bdx_last_hit = b.last_hit_frame;
    d.bdx_canonical = b.canonical;
    d.bdx_hit = b.hit;
    d.bdx_min_x = b.eval_rects ? b.eval_min_x : 0;
    d.bdx_max_x = b.eval_rects ? b.eval_max_x : 0;
    d.bdx_offset = b.eval_offset;
    d.bdx_coverage = b.coverage;
    d.bdx_left = b.left_coverage;
    d.bdx_right = b.right_coverage;
    d.bdx_evaluations = b.evaluations;
    d.bdx_hits = b.hits;
    *out = d;
}

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    if (ws_census == nullptr) return 0;
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    // Once the ring has wrapped, only its newest records remain: with 2,097,152 slots and
    // 3,000,000 written, the loop starts at record 902,848. Masking n to find the slot needs a
    // power-of-two size.
    const uint64_t kept = ws_census_seq < kWsCensusRecords ? ws_census_seq : kWsCensusRecords;
    int rows = 0;
    for (uint64_t n = ws_census_seq - kept; n < ws_census_seq; ++n) {
        const WsCensusRecord& r = ws_census[n & (kWsCensusRecords - 1)];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", unsigned(r.frame), unsigned(r.source),
                     int(int16_t(r.scratch_176)), int(int16_t(r.scratch_186)), int(r.x), int(r.y), int(r.min_x),
                     int(r.max_x), int(int16_t(r.draw_area_left)), unsigned(r.command), unsigned(r.tagged));
        ++rows;
    }
    // A file that could not be written completely (a full disk) is a failure, not a dump.
    const bool failed = std::ferror(f) != 0;
    // The error flag is read before closing because the stream is gone afterwards. Closing flushes
    // buffered rows, so it can fail on its own, and it comes first in the test so that the file is
    // closed on both paths.
    if (std::fclose(f) != 0 || failed) return -1;
    return rows;
}

}  // extern "C"
