// ws_backdrop.cpp — backdrop classes, the coverage grid's evaluation, the backdrop phase, the
// debug gate and the presentation questions (see ws_backdrop.h). The hooks of guest code at
// backdrop sites are in ws_backdrop_hooks.cpp, apart from the GPU's state.
#include "runtime/gpu/widescreen/ws_backdrop.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"

extern "C" {

// Decides for each GP0 primitive whether native-wide drawing treats it as backdrop, and answers
// the presentation's related questions. The drawing path feeds every command to the phase step,
// which notes the frame's first shaded polygon. The class query then weighs background tags, the
// debug gate, world roles, textured edges, the phase and ordinary tags, and the first rule that
// applies decides. Phase and source-range state carries a frame number and restarts when that
// number changes.
uint32_t s_bg_phase_frame = 0xFFFFFFFF;
int32_t s_bg_phase_over = 0;
uint32_t ws_last_3d_stamp = 0;
int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
uint32_t g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t bdg_src_frame = 0, g_bdg_src_lo = 0, g_bdg_src_hi = 0;

}  // extern "C"

namespace {

// Running counts for the frame in progress; the g_ pair changes only in the snapshot, so a reader
// sees finished totals.
uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;


// Bit 2 marks texturing in polygon commands: 0x2C passes, 0x28 does not.
bool textured_command(uint32_t cmd) { return (cmd >= 0x20 && cmd <= 0x3F) ? (cmd & 4) != 0 : cmd >= 0x64 && cmd <= 0x67; }

// A fresh background tag whose words are those tagged: 1. Stale and changed tags are counted.
bool background_tagged(uint32_t a, uint32_t f) {
    const GpuState& g = g_gpu;
    const int n = g.gp0_words_needed;
    // The source must be a word-aligned address in the first 2 MB; the mask ignores the top three
    // segment bits, so 0x80012340 passes and 0x1F800000 fails.
    if (n < 1 || n > 12 || (a & 0x1FE00003u) != 0) return false;
    const uint32_t key = psx_gpu_packet_key(a);
    if (key == 0) return false;
    // Dropping the two low bits spreads neighbouring words over neighbouring slots; the mask needs
    // kWsTagSlots to be a power of two.
    const uint32_t home = (key >> 2) & (kWsTagSlots - 1);
    for (uint32_t i = 0; i < kWsTagWindow; ++i) {
        const WsPacketTag& t = ws_background_tags[(home + i) & (kWsTagSlots - 1)];
        // An unused slot is skipped and does not end the probe, so a tag stored beyond a gap is
        // still found.
        if (!t.used || t.key != key) continue;
        WsTagStats& st = ws_background_tag_stats;
        if (!ws_tag_fresh(t.stamp, f)) {
            ++st.stale;
        } else if (t.words != uint32_t(n) || t.hash != ws_packet_hash(g.gp0_cmd_buf, t.words)) {
            // Same key but different words: the address now holds another primitive, so the old
            // tag must not apply.
            ++st.guard_mismatch;
        } else {
            ++st.hit;
            st.last_hit_frame = f;
            return true;
        }
        // The first slot with this key settles the answer, and no later duplicate is tried.
        return false;
    }
    return false;
}

bool world_role(uint32_t a) {
    // Roles are keyed by the word just before the command, hence the step back of 4.
    const WsPrimitiveRole* r = ws_role_find(psx_gpu_packet_key(a - 4));
    return r != nullptr && r->world != 0;
}

// The debug gate's decision for the current primitive.
int debug_gate(uint32_t a, uint32_t cmd) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const bool known = a != kNoSourceAddress;
    const bool textured = textured_command(cmd);
    const int tagged = ws_mode != 0 && known ? psx_ws_prim_is_tagged() : 0;
    bool match = false;
    switch (g_dbg_mode) {
    // The bounds compare against the address without its segment bits, and equal bounds match
    // nothing, so the initial 0, 0 selects no primitive.
    case 1: match = known && g_dbg_lo < g_dbg_hi && (a & 0x1FFFFFFF) >= g_dbg_lo && (a & 0x1FFFFFFF) <= g_dbg_hi; break;
    case 2: match = textured && (w[2] >> 16) == (g_dbg_clut & 0xFFFF); break;
    case 3: match = textured && ((w[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF); break;
    case 4: match = tagged != 0; break;
    case 5: match = textured && !tagged; break;
    case 6: match = textured; break;
    case 7: match = true; break;
    case 8: match = !textured; break;
    default: break;
    }
    if (!match) return 0;
    ++s_dbg_match_n;
    if (tagged) {
        ++s_dbg_match_tagged;
        // A tagged match keeps the class its tag gave; an untagged match is forced to 1.
        return tagged;
    }
    return 1;
}

}  // namespace

extern "C" {

// --- Phase ----------------------------------------------------------------------------------------

uint32_t ws_bg_phase_note(uint32_t cmd) {
    const uint32_t f = uint32_t(s_frame_count);
    // The first command of a new frame reopens the phase; after that, one shaded polygon closes it
    // until the frame number changes.
    if (f != s_bg_phase_frame) {
        s_bg_phase_frame = f;
        s_bg_phase_over = 0;
    }
    if (cmd >= 0x30 && cmd <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = f;
    }
    return f;
}

// --- Class ----------------------------------------------------------------------------------------

int psx_ws_prim_in_backdrop(void) {
    const GpuState& g = g_gpu;
    const uint32_t a = g.gp0_cmd_source_addr, f = uint32_t(s_frame_count), cmd = g.gp0_cmd_buf[0] >> 24;
    const bool known = a != kNoSourceAddress;
    // The unsigned difference admits three frames: tags last set in frame 100 count in 100 to 102,
    // not in 103.
    if (known && ws_background_tags_used && ws_mode == 2 && f - ws_background_tag_frame <= 2 &&
        !gpu_ws_present_native_43() && background_tagged(a, f))
        return 1;
    if (known) {
        if (bdg_src_frame != f) {
            bdg_src_frame = f;
            g_bdg_src_lo = g_bdg_src_hi = a;
        } else {
            g_bdg_src_lo = std::min(g_bdg_src_lo, a);
            g_bdg_src_hi = std::max(g_bdg_src_hi, a);
        }
    }
    if (g_dbg_mode != 0) return debug_gate(a, cmd);
    // A known world role must be tested before the phase rule, which would otherwise class early
    // world geometry as backdrop.
    if (known && world_role(a)) return 0;
    if (ws_nw_textured_edges && cmd >= 0x20 && cmd <= 0x3F && (cmd & 4)) return 2;
    // Repeats the restart from ws_bg_phase_note, so that a query arriving first in a frame does
    // not see the previous frame's closed phase.
    if (f != s_bg_phase_frame) {
        s_bg_phase_frame = f;
        s_bg_phase_over = 0;
    }
    // With this option on, position in the frame alone decides and no tag is needed.
    if (ws_nw_phase_backdrop) return s_bg_phase_over == 0 ? 1 : 0;
    if (s_bg_phase_over || ws_mode == 0 || !known) return 0;
    return psx_ws_prim_is_tagged();
}

void ws_backdrop_reset(void) {
    // Replacing the whole detector also drops its hit history and evaluation counters; background
    // tags and ws_last_3d_stamp stay as they are.
    ws_bdx = WsBackdropDetector{};
    s_bg_phase_frame = 0xFFFFFFFF;
    s_bg_phase_over = 0;
}

// --- Presentation ------------------------------------------------------------------------------

int gpu_ws_background_stretch_active(void) {
    return ws_background_tags_used && ws_native_wide_active() &&
                   uint32_t(s_frame_count) - ws_background_tag_frame <= 2
               ? 1
               : 0;
}

int gpu_ws_background_requires_full_composite(void) {
    // Unlike the stretch question, this one has no age limit on tags, and phase or flat backdrops
    // are enough without them.
    return ws_mode == 2 && ws_aspect_wider() &&
                   (ws_background_tags_used || ws_nw_phase_backdrop || ws_nw_flat_backdrop)
               ? 1
               : 0;
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
}

}  // extern "C"
