// psx_netplay_rb_least.cpp — LEAST FORM of the rollback controller's begin and abort, pump,
// following and baseline pieces: just enough for the snapshot, load, resume, replay and verify
// sources to run. The begin/abort, pump and intake, follow, baseline, refusal and watermark sources
// replace these bodies one by one; nothing here begins an episode or reads a control message.
#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/scheduler.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {

void rb_send_sync(uint8_t kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t seat_byte,
                  uint8_t flags) {
    if (HvntSession* s = rb_session()) hvnt_session_send_rb_sync(s, w0, w1, w2, w3, seat_byte, kind, flags);
}

void clear_episode_wire_state() {
    const uint32_t tag = episode_tag();
    const uint32_t peers = psx_netplay_peer_seats();
    g_wire = RbEpisodeWire{};
    hvnt_rb_quorum_reset(&g_wire.bl_q, peers, tag);
    hvnt_rb_quorum_reset(&g_wire.post_q, peers, tag);
}

void abort_episode(const char* reason) {
    rb_log("vessik: rb episode ABORT — %s", reason);
    const bool active = g_rb && hvnt_rb_is_active(g_rb);
    if (active && rb_session() && !g_abort_from_peer)
        for (int i = 0; i < 3; ++i)
            rb_send_sync(kRbAbort, episode_tag(), g_abort_wire_class, g_abort_wire_realign_tick, 0, 0, 0);
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = 0;
    if (!g_live_realign_pending) g_pending_load_valid = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    g_episode_snap_applied = 0;
    g_needs_advance = 0;
    g_episode_baseline_matched = 0;
    g_tip_extend_prime_tick = g_tip_extend_rereplay = 0;
    psx_scheduler_top_level_resume_clear();
    clear_episode_wire_state();
    g_ownership_skip_snap = 0;
    g_replay_catchup_cap = 0;
    if (g_rb && hvnt_rb_is_active(g_rb)) {
        hvnt_rb_set_phase(g_rb, HVNT_RB_ABORTED);
        hvnt_rb_session_reset(g_rb);
    }
}

void export_local_seals() {}
void maybe_rexmit_begin() {}
void rb_bl_publish() {}

void enter_awaiting_baseline() {
    if (!g_rb) return;
    hvnt_rb_set_phase(g_rb, HVNT_RB_AWAITING_BASELINE);
    g_wire.baseline_handshake_ms = rb_now_ms();
}

void maybe_send_baseline() {}
void send_ready_burst(bool) {}

int rb_arm_rows_ready(uint32_t tick) {
    if (!g_rb || !hvnt_rb_inputs_sealed(g_rb) || !hvnt_rb_tick_in_sealed_span(g_rb, tick)) return 1;
    const int seats = g_bound && g_b.seat_count_cell ? rb_seat_count() : 0;
    for (int seat = 0; seat < seats; ++seat) {
        if (hvnt_rb_seat_row_authoritative(g_rb, uint32_t(seat), tick)) continue;
        static RbLatch latch;
        if (rb_latch(latch, tick))
            rb_log("vessik: rb arm wait rows sim=%u slot=%d (seat row not authoritative — waiting for peer seals)",
                   tick, seat);
        return 0;
    }
    return 1;
}

// Captures the live machine at `tick` into the ring and pins that snapshot.
int pin_baseline_from_cpu(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_snaps || !rb_have_integrity()) return 0;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (!pc) return 0;
    CPUState copy = *cpu;
    copy.next_pc = pc;
    if (!g_machine.snap_save(g_snaps, tick, &copy, rb_integrity(0), rb_integrity(1))) return 0;
    return pin_baseline_from_ring(tick);
}

int peer_resolved_gate_blocks(uint32_t) { return 0; }

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

void psx_netplay_rb_pump(void) {}

int psx_netplay_rb_begin_rewind(uint32_t, int) { return 0; }

}  // extern "C"
