// psx_netplay_rb_schedule.cpp — which finished ticks get a snapshot and how it is taken at the
// interrupt check's safe point; the engine's save and input-row callbacks; the confirmed-input
// frontier and the no-invention rule; admission and closing of replayed frames.
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/scheduler.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_sched.h"
#include "vessik_byte_order.h"

namespace psx_rb {
namespace {

bool on_grid(uint32_t tick) {
    const uint32_t every = rb_snap_interval();
    return every <= 1 || tick % every == 0;
}

void arm_save(uint32_t tick) {
    g_pending_save_tick = tick;
    g_pending_save_valid = 1;
}

// The snapshot the safe point owes, taken with a resume PC the dispatcher can restart from.
void take_pending_save(CPUState* cpu, uint32_t hint_pc) {
    const uint32_t tick = g_pending_save_tick;
    if (HvntSession* s = rb_session()) {
        const uint32_t sim = hvnt_session_sim_tick(s);
        if (sim > tick) {
            if (rb_latch(g_snap_latches.drop, tick))
                rb_log("vessik: rb snap save DROP tick=%u — sim advanced to %u before a dispatchable PC (stale defer)",
                       tick, sim);
            g_pending_save_valid = 0;
            return;
        }
        // The simulation went back (a load or realignment): the machine no longer holds that tick's
        // state, and a snapshot taken now would carry an earlier state under its label.
        if (sim < tick) {
            if (rb_latch(g_snap_latches.drop, tick))
                rb_log("vessik: rb snap save DROP tick=%u — sim went back to %u before a dispatchable PC (stale defer)",
                       tick, sim);
            g_pending_save_valid = 0;
            return;
        }
    }
    const uint32_t pc = pick_snap_resume_pc(cpu, hint_pc);
    if (!pc) {
        // A replayed tick's snapshot from the mispredicted run no longer describes this timeline.
        if (g_rb && hvnt_rb_is_resimulating(g_rb)) hvbe_snap_ring_drop_tick(g_snaps, tick);
        if (rb_latch(g_snap_latches.deferred, tick))
            rb_log("vessik: rb snap save DEFERRED tick=%u — no dispatchable PC (hint=0x%08x cpu=0x%08x irq=0x%08x "
                   "check=0x%08x)",
                   tick, hint_pc, cpu->next_pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc());
        return;
    }
    CPUState copy = *cpu;
    copy.next_pc = pc;
    if (tick == 0) g_machine.canonicalize_pads(g_b.seat_count_cell ? *g_b.seat_count_cell : 2);
    if (!g_machine.snap_save(g_snaps, tick, &copy, rb_integrity(0), rb_integrity(1))) {
        if (rb_latch(g_snap_latches.failed, tick))
            rb_log("vessik: rb snap save FAILED tick=%u (ring stays empty until saves succeed)", tick);
        return;
    }
    note_good_bb_pc(pc);
    if (g_rb && hvnt_rb_is_resimulating(g_rb) && tick > g_auth_snap_through) g_auth_snap_through = tick;
    if (g_machine.media_playing()) {
        size_t size = 0;
        if (const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, tick, &size)) media_crc_record(tick, blob, size);
    }
    g_pending_save_valid = 0;
    rb_latch_reset(g_snap_latches.failed);
    rb_latch_reset(g_snap_latches.deferred);
    if (rb_latch(g_snap_latches.ok, tick))
        rb_log("vessik: rb snap save ok tick=%u pc=0x%08x interval=%u (count=%u)", tick, pc, rb_snap_interval(),
               hvbe_snap_ring_count(g_snaps));
}

// A seat's input as the session carries it: present, valid and at least 8 bytes.
bool wire_input(HvntSession* s, int seat, uint32_t tick, PsxNetPad* pad) {
    HvntInputPacket pkt{};
    const int got = seat == int(rb_local_seat()) ? hvnt_session_peek_input(s, seat, tick, &pkt)
                                                 : hvnt_session_peek_remote_input(s, seat, tick, &pkt);
    if (got != 1 || !pkt.valid || pkt.len < 8) return false;
    pad->buttons = vessik_le16(pkt.data);
    std::memcpy(pad->axes, pkt.data + 2, 4);
    pad->pad_type = pkt.data[6] > 3 ? 0 : pkt.data[6];
    pad->valid = 1;
    return true;
}

bool seat_confirmed(int seat, uint32_t tick) {
    if (rb_promote_wire_input(seat, tick, nullptr)) return true;
    HvntInputFrame f{};
    return hvnt_ih_get(g_b.input_history, seat, tick, &f) && f.present && !f.predicted;
}

RbLatch s_stall_latch;

// The frame ending now was armed as a replayed tick, but the episode ended before the frame was
// closed (a replay stall or a peer's abort taken while the frame ended). The frame ran, so the
// machine is at the end of that tick: the live game takes it as its own and moves past it, as a
// live frame's end does. Left at that tick, the next frame would run under the same tick again
// and every later tick would be labelled one short of the state it describes.
void close_orphaned_frame(HvntSession* s) {
    if (!g_orphan_frame_valid) return;
    const uint32_t tick = g_orphan_frame_tick;
    g_orphan_frame_valid = 0;
    // A load queued since (a realignment) replaces the machine and sets the tick itself.
    if (hvnt_session_sim_tick(s) != tick || hvnt_rb_is_active(g_rb) || psx_netplay_rb_load_pending()) return;
    rb_log("vessik: rb replayed frame sim=%u outlived its episode — kept as the live tick", tick);
    psx_netplay_rb_request_snap(tick);
    if (CPUState* cpu = rb_cpu()) psx_netplay_rb_poll(cpu, 0);
    hvnt_session_advance(s);
    np_sched_sync_delay_from_session();
}

// The episode's admission of the current frame: 1 when it runs (armed as a replayed tick).
int admit_episode_frame() {
    if (!g_bound) return 0;
    realign_stranded_load();
    const bool active = g_rb && hvnt_rb_is_active(g_rb);
    if (g_live_realign_pending || (g_pending_load_valid && !active)) {
        try_apply_pending_load(rb_cpu());
        return 0;
    }
    HvntSession* s = rb_session();
    if (!s || !active || g_pending_resume_valid) return 0;
    switch (hvnt_rb_get_phase(g_rb)) {
    case HVNT_RB_AWAITING_BASELINE:
        if (g_pending_load_valid) try_apply_pending_load(rb_cpu());
        maybe_send_baseline();
        maybe_enter_replay();
        return rb_phase() == HVNT_RB_REPLAY && g_needs_advance && !g_pending_resume_valid ? 1 : 0;
    case HVNT_RB_REPLAY: {
        if (g_pending_load_valid && !g_episode_snap_applied) {
            try_apply_pending_load(rb_cpu());
            // A load leaves its resume pending: the frame runs once the guest has jumped there.
            return g_needs_advance && !g_pending_resume_valid ? 1 : 0;
        }
        if (g_pending_resume_valid) return 0;
        if (g_needs_advance) return 1;
        const uint32_t sim = hvnt_session_sim_tick(s);
        const uint32_t target = hvnt_rb_get_target_tick(g_rb);
        if (target < sim) {
            if (rb_latch(s_stall_latch, 1))
                rb_log("vessik: rb try_admit stall sim=%u > target=%u (phase=Replay)", sim, target);
            return 0;
        }
        if (!rb_arm_rows_ready(sim)) return 0;
        arm_replay_tick(sim);
        rb_latch_reset(s_stall_latch);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

int rb_promote_wire_input(int seat, uint32_t tick, HvntInputFrame* out) {
    HvntSession* s = rb_session();
    if (!s || seat < 0 || !g_b.input_history) return 0;
    PsxNetPad pad{};
    // The wire carries sim ticks: a seat's input of tick t is sent as tick t.
    if (!wire_input(s, seat, tick, &pad)) return 0;
    HvntInputFrame f{};
    netplay_ih_pad_to_frame(&pad, tick, 0, &f);
    if (!hvnt_ih_promote(g_b.input_history, seat, &f)) return 0;
    if (out) *out = f;
    return 1;
}

int host_save_state(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_snaps || !rb_have_integrity()) return -1;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (!pc) return -1;
    CPUState copy = *cpu;
    copy.next_pc = pc;
    return g_machine.snap_save(g_snaps, tick, &copy, rb_integrity(0), rb_integrity(1)) ? 0 : -1;
}

int host_get_input_row(int seat, uint32_t tick, HvntInputFrame* out) {
    if (!out || !g_bound || !g_b.input_history) return 0;
    if (rb_promote_wire_input(seat, tick, out)) return 1;
    if (seat < 0) return 0;
    if (hvnt_ih_get(g_b.input_history, seat, tick, out) && out->present) return 1;
    return hvnt_ih_invent_idle(g_b.input_history, seat, tick, out) ? 1 : 0;
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

void psx_netplay_rb_request_snap(uint32_t tick) {
    // A frame's end is being closed: an orphaned replay frame from before is settled either way.
    g_orphan_frame_valid = 0;
    dirty_ram_irq_ambient_resync_after_restore();
    if (!g_bound || !g_snaps) return;
    if (g_pin_valid && g_pin_tick == tick) return;
    if (g_rb) {
        const uint32_t phase = hvnt_rb_get_phase(g_rb);
        if (hvnt_rb_is_active(g_rb) && hvnt_rb_get_load_tick(g_rb) == tick) return;
        if (hvnt_rb_is_resimulating(g_rb)) return arm_save(tick);
        if (g_auth_snap_through && g_auth_snap_through >= tick) return;
        if (phase == HVNT_RB_TIP_HOLD && rb_snap_dense() > 0) {
            tip_dense_push(tick);
            return arm_save(tick);
        }
    } else if (g_auth_snap_through && g_auth_snap_through >= tick) {
        return;
    }
    if (g_machine.media_playing()) {
        const uint32_t mi = fmv_media_snap_interval();
        if (mi > 1 && tick % mi != 0) return;
        return arm_save(tick);
    }
    // Live play between media: the grid, plus the dense window near the tip.
    if (!on_grid(tick)) {
        if (rb_snap_dense() == 0) return;
        tip_dense_push(tick);
    }
    arm_save(tick);
}

// A live realignment's load is not applied here but by the next frame's admission: a safe point
// lies inside a running frame (or at the end of one that is about to advance), and a load there
// would resume the loaded tick on the abandoned frame's pads, or leave the abandoned frame running
// on the loaded machine while the resumed frame waits for its inputs.
void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint_pc) {
    if (!g_bound || !g_snaps || !cpu) return;
    if (g_pending_save_valid && rb_have_integrity()) take_pending_save(cpu, hint_pc);
}

int psx_netplay_rb_try_admit(void) {
    if (admit_episode_frame()) return 1;
    // A frame the episode holds back shows the episode's phase as the reason it waits (a verify
    // waiting for the peers' POSTs, a replay waiting for its rows), not an unnamed stall.
    if (g_bound && g_rb && hvnt_rb_is_active(g_rb)) {
        char phase[24];
        np_sched_set_admit_stall(np_diag_rb_phase_name(rb_phase(), phase, sizeof phase));
    }
    return 0;
}

void psx_netplay_rb_finish_frame(void) {
    HvntSession* s = rb_session();
    if (s && g_rb && hvnt_rb_get_phase(g_rb) != HVNT_RB_REPLAY) return close_orphaned_frame(s);
    if (!s || !g_rb || !g_needs_advance) return;
    psx_scheduler_top_level_resume_clear();
    const uint32_t sim = hvnt_session_sim_tick(s);
    g_wire.replay_progress_ms = rb_now_ms();
    rb_log("vessik: rb finish_frame sim=%u target=%u", sim, hvnt_rb_get_target_tick(g_rb));
    log_resim_tick_audit(sim, "fin");
    psx_netplay_rb_request_snap(sim);
    if (CPUState* cpu = rb_cpu()) psx_netplay_rb_poll(cpu, cpu->next_pc);
    hvnt_session_advance(s);
    g_needs_advance = 0;
    psx_netplay_rb_ownership_step();
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    if (sim >= target) {
        enter_verify_at_tip(sim);
        return;
    }
    if (rb_phase() == HVNT_RB_REPLAY && sim + 1 <= target) {
        hvnt_session_set_sim_tick(s, sim + 1);
        if (rb_arm_rows_ready(sim + 1)) arm_replay_tick(sim + 1);
    }
}

uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start) {
    const uint32_t none = start ? start - 1 : 0;
    if (!g_bound || !g_b.input_history) return none;
    const int seats = g_b.seat_count_cell && *g_b.seat_count_cell > 0 ? rb_seat_count() : 2;
    uint32_t last = none;
    for (uint32_t t = start; t <= start + 127; ++t) {
        for (int seat = 0; seat < seats; ++seat)
            if (!seat_confirmed(seat, t)) return last;
        last = t;
    }
    return start + 127;
}

uint32_t psx_netplay_rb_confirmed_remaining(void) {
    HvntSession* s = rb_session();
    if (!s || !g_rb) return 0;
    const bool active = hvnt_rb_is_active(g_rb);
    if (!active && !hvnt_rb_is_resimulating(g_rb)) return 0;
    const uint32_t tick = hvnt_session_sim_tick(s);
    if (tick == 0xFFFFFFFFu) return 0;
    const uint32_t f = psx_netplay_rb_confirmed_frontier(tick + 1);
    const uint32_t r = f > tick ? f - tick : 0;
    if (!active) return r;
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    if (tick >= target) return 0;
    return r < target - tick ? r : target - tick;
}

// Inputs are never invented while media plays; the FMV windows that widen this come later.

}  // extern "C"
