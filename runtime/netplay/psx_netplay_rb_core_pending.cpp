// psx_netplay_rb_core_pending.cpp — PENDING: the least of the controller core (state, binding,
// engine callbacks, load choice) the message side needs, until the controller core replaces it.
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_core.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/host_time.h"
#include "runtime/netplay/netplay_digest.h"

HvntRollback* g_rb;
HvbeSnapRing* g_snaps;
int g_bound;
uint32_t g_epoch;
uint32_t g_episode_count;
int32_t g_last_begin_mismatch = -1;
uint32_t g_pending_load_tick, g_pending_load_valid;
uint32_t g_pending_resume_valid;
uint32_t g_episode_snap_applied, g_needs_advance, g_empty_span_verify_pending;
uint32_t g_auth_snap_through, g_replay_catchup_cap;
uint32_t g_rewind_cooldown_until, g_promote_sweep;
uint32_t g_pin_valid, g_pin_tick;
uint64_t g_pin_size;
uint8_t* g_pin_data;
uint64_t g_rb_rtt_ema_ms;
int64_t g_last_commit_epoch = -1, g_peer_commit_epoch = -1;
uint32_t g_peer_commit_tick, g_peer_nack_floor, g_bl_fork_cap, g_bl_mismatch_streak;
uint32_t g_abort_wire_class = 1, g_abort_wire_realign_tick, g_abort_from_peer;
int64_t g_peer_abort_last_epoch = -1;
uint32_t g_episode_baseline_matched;
HvntRbQuorum g_post_q;
uint32_t g_local_post_sent, g_peer_post_ok, g_post_digest, g_post_av, g_peer_post_digest, g_peer_post_av,
    g_post_target;

namespace {
// The structure is copied, but its cells are pointers, so the owner's later changes to session,
// seat or CPU are seen without binding again.
PsxRbBinding g_b;
uint64_t (*s_clock)(void);

bool host_save_state(void*, uint32_t) { return false; }
// Nothing is restored here: the tick is parked as a pending load. True therefore means the request
// was accepted, not that the machine state has changed.
bool host_load_state(void*, uint32_t tick) {
    g_pending_load_tick = tick;
    g_pending_load_valid = 1;
    return true;
}
bool host_advance_sim(void*) { return false; }
// Without a CPU the result is 0, which cannot be told from a digest that happens to be 0.
uint32_t host_state_digest(void*) { return rb_cpu() ? netplay_core_digest(rb_cpu()) : 0; }
uint32_t host_hash_confirm_through(void*) { return hvnt_hc_resolved_through(rb_hc()); }
// Sources are tried from most to least real: wire input, then recorded history, then an invented
// idle row. The first that succeeds fills out, so an invented row never replaces a recorded one.
bool host_get_input_row(void*, uint32_t seat, uint32_t tick, HvntInputFrame* out) {
    if (!out || !rb_history()) return false;
    if (rb_promote_wire_input(int(seat), tick, out)) return true;
    if (hvnt_ih_get(rb_history(), int(seat), tick, out)) return true;
    return hvnt_ih_invent_idle(rb_history(), int(seat), tick, out) != 0;
}
void host_hash_confirm_promote(void*, uint32_t) {}

// Returns the fields to the same values as their definitions, which are not all zero: epochs and
// the last mismatch go to -1, the abort class to 1. The binding and the test clock are left alone,
// so a start after a shutdown needs no new bind.
void reset_all() {
    hvnt_rb_destroy(g_rb);
    g_rb = nullptr;
    hvbe_snap_ring_destroy(g_snaps);
    g_snaps = nullptr;
    rb_pin_clear();
    g_epoch = g_episode_count = 0;
    g_last_begin_mismatch = -1;
    g_pending_load_tick = g_pending_load_valid = g_pending_resume_valid = 0;
    g_episode_snap_applied = g_needs_advance = g_empty_span_verify_pending = 0;
    g_auth_snap_through = g_replay_catchup_cap = g_rewind_cooldown_until = g_promote_sweep = 0;
    g_rb_rtt_ema_ms = 0;
    g_last_commit_epoch = g_peer_commit_epoch = -1;
    g_peer_commit_tick = g_peer_nack_floor = g_bl_fork_cap = g_bl_mismatch_streak = 0;
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = g_abort_from_peer = 0;
    g_peer_abort_last_epoch = -1;
    g_episode_baseline_matched = 0;
    rb_watermark_reset();
    rb_nack_reset();
    rb_follow_reset();
    rb_baseline_reset();
    rb_begin_reset();
    rb_pump_reset();
    clear_episode_wire_state();
}
}  // namespace

// A null clock returns rb_now_ms to the host's monotonic time.
void rb_test_set_clock(uint64_t (*clock)(void)) { s_clock = clock; }

// Null unbinds, but a running controller and its ring stay until start or shutdown is called. Bind
// before start, which reads the session and seats from here.
void psx_netplay_rb_bind(const PsxRbBinding* binding) {
    g_b = binding ? *binding : PsxRbBinding{};
    g_bound = binding ? 1 : 0;
}

void psx_netplay_rb_start(void) {
    // Resetting comes before the check, so a start without binding or session still leaves no
    // objects from the previous run.
    reset_all();
    if (!g_bound || !rb_session()) return;
    g_snaps = hvbe_snap_ring_create(40);
    HvntRollbackConfig cfg{};
    // Seat and seat count are read once; later changes in their cells do not reach this controller
    // until the next start.
    cfg.local_seat = rb_local_seat();
    cfg.input_delay = 2;
    cfg.seats = uint32_t(rb_seat_count());
    cfg.tip_runway = 24;
    cfg.light_tip_max_depth = 24;
    HvntRollbackCallbacks cb{};
    cb.save_state = host_save_state;
    cb.load_state = host_load_state;
    cb.advance_sim = host_advance_sim;
    cb.state_digest = host_state_digest;
    cb.hash_confirm_through = host_hash_confirm_through;
    cb.input_row = host_get_input_row;
    cb.hash_confirm_promote = host_hash_confirm_promote;
    g_rb = hvnt_rb_create(&cfg, &cb);
}

void psx_netplay_rb_shutdown(void) { reset_all(); }

HvntSession* rb_session(void) { return (g_bound && g_b.session_cell) ? *g_b.session_cell : nullptr; }
HvntHashConfirm* rb_hc(void) { return g_b.hash_confirm; }
HvntInputHistory* rb_history(void) { return g_b.input_history; }
CPUState* rb_cpu(void) { return g_b.cpu_cell ? *g_b.cpu_cell : nullptr; }
uint64_t rb_now_ms(void) { return s_clock ? s_clock() : psx_host_mono_ms(); }
void rb_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
uint32_t rb_snap_interval(void) { return 16; }
uint32_t rb_local_seat(void) { return g_b.local_seat_cell ? *g_b.local_seat_cell : 0; }
// Clamped to 2 through 8: a cell holding 0 or 1 gives 2, and 12 gives 8.
int rb_seat_count(void) {
    const int n = g_b.seat_count_cell ? *g_b.seat_count_cell : 2;
    return n > 1 ? (n > 8 ? 8 : n) : 2;
}
// The raw value, unclamped, for callers that must tell a missing cell from a real count.
int rb_seat_count_cell(void) { return g_b.seat_count_cell ? *g_b.seat_count_cell : 0; }
uint32_t rb_sim_tick(void) { return rb_session() ? hvnt_session_sim_tick(rb_session()) : 0; }
int rb_integrity_bound(void) { return g_b.integrity_cells[0] && g_b.integrity_cells[1]; }
// The mask keeps any index within the two cells, so 2 reads cell 0 and 3 reads cell 1.
uint32_t rb_integrity_word(int i) { return g_b.integrity_cells[i & 1] ? *g_b.integrity_cells[i & 1] : 0; }
uint32_t rb_wire_tick_for_sim(uint32_t tick) { return tick; }
int rb_promote_wire_input(int, uint32_t, HvntInputFrame*) { return 0; }
uint32_t pick_snap_resume_pc(const CPUState* cpu) { return cpu ? cpu->next_pc : 0; }
void rb_note_pin_core(uint32_t, uint32_t, uint32_t, uint32_t) {}
// Finds the newest snapshot strictly before the mismatch, since the tick to be corrected must
// itself be replayed. At most 256 ticks are tried: for m = 1000 with an oldest tick of 600, the
// search runs from 999 down to 744. A mismatch at tick 0 has nothing before it and fails.
int choose_load_tick_inner(uint32_t m, uint32_t* out) {
    if (!g_snaps || m == 0) return 0;
    const uint32_t oldest = hvbe_snap_ring_oldest_tick(g_snaps);
    for (uint32_t t = m - 1; t >= oldest && m - 1 - t <= 255; --t) {
        if (hvbe_snap_ring_has(g_snaps, t)) {
            *out = t;
            return 1;
        }
        // The tick is unsigned, so decrementing 0 would wrap to the largest value and still pass
        // the test against oldest.
        if (t == 0) break;
    }
    return 0;
}
void maybe_enter_replay(void) {}
void arm_replay_tick(uint32_t) {}
int rb_boot_digests_synced(void) { return 0; }
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
int psx_netplay_defer_recovery_for_transfer(uint32_t, int) { return 0; }
int psx_netplay_collective_transfer_active(void) { return 0; }
