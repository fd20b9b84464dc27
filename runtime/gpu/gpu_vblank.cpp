// gpu_vblank.cpp — the per-VBlank work and the deferred present of netplay sessions (see gpu.h).
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/mods/mod_runtime.h"

namespace {

void (*vblank_callback)(void) = nullptr;
int32_t& s_present_pending = g_psx_deferred_presents;  // the interrupt check reads it in place
int32_t s_flushing_present = 0;

// Two game code addresses at which a netplay present is held back.
constexpr uint32_t kHoldPresentPcA = 0x8006CD54;
constexpr uint32_t kHoldPresentPcB = 0x800768C8;

void roll_draw_offset_stats() {
    GpuCounters& c = g_gpu_counters;
    // A frame that set no draw offset leaves the previous figures in place, so the "last" values
    // describe the latest frame that had any.
    if (c.doff_cnt_this) {
        c.doff_cnt_last = c.doff_cnt_this;
        c.doff_min_last = c.doff_min_this;
        c.doff_max_last = c.doff_max_this;
    }
    c.doff_cnt_this = 0;
    // The extremes start reversed, so the first offset of the new frame replaces both.
    c.doff_min_this = 2147483647;
    c.doff_max_this = -2147483647;
}

// Counts frames since a side was last drawn and stops at 255 instead of wrapping to 0, which would
// read as just drawn.
uint8_t age(uint8_t a, bool drawn) { return drawn ? 0 : a == 255 ? 255 : uint8_t(a + 1); }

void roll_split_trace() {
    GpuSplitState& s = g_gpu_split;
    s.last_frame = s.this_frame;
    const GpuSplitTrace& t = s.this_frame;
    // A new display size makes both ages 255, since drawing seen at the old size says nothing
    // about the new one. A width of 0 leaves the known size alone.
    if (t.disp_w && (t.disp_w != s.seen_w || t.disp_h != s.seen_h)) {
        s.left_age = s.right_age = 255;
        s.seen_w = t.disp_w;
        s.seen_h = t.disp_h;
    }
    s.left_age = age(s.left_age, t.left_drawn);
    s.right_age = age(s.right_age, t.right_drawn);
    s.this_frame = GpuSplitTrace{};
}

void arm_present() {
    // Presents do not pile up: several VBlanks before a flush leave one pending.
    if (s_present_pending <= 0) s_present_pending = 1;
}

}  // namespace

extern "C" {

void gpu_set_vblank_callback(void (*callback)(void)) { vblank_callback = callback; }

void gpu_vblank_tick(void) {
    GpuState& g = g_gpu;
    g.lcf ^= 1;
    gpu_timeline_note(1, uint32_t(g.lcf), 0);
    if (g.vertical_interlace) g.interlace_field = 1 - g.lcf;
    // Skip is taken before the hold counts down, so a hold of 2 skips this VBlank and the next,
    // and the third presents.
    g.s_d24_present_skip = g.s_d24_present_hold > 0;
    if (g.s_d24_present_hold > 0) --g.s_d24_present_hold;
    roll_draw_offset_stats();
    roll_split_trace();
    g.gpustat_poll_count = 0;
    if (g_psx_mod_gpu_hooks.on_vblank) g_psx_mod_gpu_hooks.on_vblank();
    psx_irq_raise(0, 0);
    if (!vblank_callback) return;
    if (psx_netplay_active()) {
        arm_present();
        return;
    }
    vblank_callback();
}

void gpu_vblank_flush_present(void) {
    // Returning early keeps the pending count, so a later flush can still present.
    if (s_flushing_present || s_present_pending <= 0 || psx_get_in_exception()) return;
    if (psx_netplay_active()) {
        if (sio_hold_present_for_card()) return;
        // The sources are tried in order until one gives a non-zero address. If none does, neither
        // hold address matches and the present goes ahead.
        uint32_t pc = psx_compiled_irq_resume_pc();
        if (!pc) pc = psx_last_irq_check_pc();
        if (!pc && g_psx_netplay_hooks.rb_sticky_bb_pc) pc = g_psx_netplay_hooks.rb_sticky_bb_pc();
        if (pc == kHoldPresentPcA || pc == kHoldPresentPcB) return;
    }
    s_flushing_present = 1;
    while (vblank_callback && s_present_pending > 0) {
        // Counted down before the call, so a present armed by the callback itself is kept and runs
        // in another turn of the loop.
        --s_present_pending;
        vblank_callback();
        psx_devices_horizon_touch();  // the host's frame may have changed devices behind the bus
    }
    // With no callback left there is nobody to present to, so the request is dropped.
    if (!vblank_callback && s_present_pending > 0) s_present_pending = 0;
    s_flushing_present = 0;
}

void gpu_vblank_arm_deferred_present(void) { arm_present(); }
bool gpu_vblank_present_pending(void) { return s_present_pending > 0; }
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }
void gpu_vblank_clear_deferred_present(void) { s_present_pending = s_flushing_present = 0; }

}  // extern "C"
