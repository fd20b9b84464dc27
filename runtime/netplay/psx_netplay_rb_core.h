// psx_netplay_rb_core.h — PENDING: what the message side needs of the controller's state and
// lifecycle, until the controller core's own header replaces it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_rb_quorum.h"
#include "psx_cpu.h"
#include "runtime/netplay/netplay_session.h"

// Pointers are enough for these types here; HvntRbQuorum needs its full header because g_post_q is
// held by value.
typedef struct HvntSession HvntSession;
typedef struct HvntRollback HvntRollback;
typedef struct HvntHashConfirm HvntHashConfirm;
typedef struct HvntInputHistory HvntInputHistory;
typedef struct HvntInputFrame HvntInputFrame;
struct HvbeSnapRing;

extern HvntRollback* g_rb;
extern HvbeSnapRing* g_snaps;
extern int g_bound;
extern uint32_t g_epoch;
extern uint32_t g_episode_count;
// Signed so that -1 can mean none, as tick 0 is a real tick.
extern int32_t g_last_begin_mismatch;
// The flag tells a pending load of tick 0 from no pending load.
extern uint32_t g_pending_load_tick, g_pending_load_valid;
extern uint32_t g_pending_resume_valid;
extern uint32_t g_episode_snap_applied, g_needs_advance, g_empty_span_verify_pending;
extern uint32_t g_auth_snap_through, g_replay_catchup_cap;
extern uint32_t g_rewind_cooldown_until, g_promote_sweep;
extern uint32_t g_pin_valid, g_pin_tick;
extern uint64_t g_pin_size;
extern uint8_t* g_pin_data;
extern uint64_t g_rb_rtt_ema_ms;
// Wider than the 32-bit g_epoch and signed, so the starting value -1 differs from every real
// epoch, 0 included.
extern int64_t g_last_commit_epoch, g_peer_commit_epoch;
extern uint32_t g_peer_commit_tick, g_peer_nack_floor, g_bl_fork_cap, g_bl_mismatch_streak;
extern uint32_t g_abort_wire_class, g_abort_wire_realign_tick, g_abort_from_peer;
extern int64_t g_peer_abort_last_epoch;
extern uint32_t g_episode_baseline_matched;
extern HvntRbQuorum g_post_q;
extern uint32_t g_local_post_sent, g_peer_post_ok, g_post_digest, g_post_av, g_peer_post_digest, g_peer_post_av,
    g_post_target;

// The session is read through its cell on each call and can be null, so test the result each time
// instead of keeping the pointer.
HvntSession* rb_session(void);
HvntHashConfirm* rb_hc(void);
HvntInputHistory* rb_history(void);
CPUState* rb_cpu(void);
uint64_t rb_now_ms(void);
// A computed timestamp of 0 is stored as 1 (0 means unset).
inline uint64_t rb_stamp(uint64_t ms) { return ms ? ms : 1; }
// The attribute lets the compiler check arguments against the format; messages carry no trailing
// newline.
void rb_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
uint32_t rb_snap_interval(void);
uint32_t rb_local_seat(void);
int rb_seat_count(void);       // 2 without the cell
int rb_seat_count_cell(void);  // 0 without the cell
uint32_t rb_sim_tick(void);
// Nonzero only when both integrity cells are bound; an unbound word reads as 0, which a real word
// may also be.
int rb_integrity_bound(void);
uint32_t rb_integrity_word(int index);
uint32_t rb_wire_tick_for_sim(uint32_t tick);
// Nonzero means out holds the row; on 0 the caller goes on to the input history.
int rb_promote_wire_input(int seat, uint32_t tick, HvntInputFrame* out);
uint32_t pick_snap_resume_pc(const CPUState* cpu);
void rb_note_pin_core(uint32_t tick, uint32_t core, uint32_t live_pc, uint32_t snap_pc);
// Writes out only when it returns 1, so the caller must not read it after a 0.
int choose_load_tick_inner(uint32_t mismatch, uint32_t* out);
void maybe_enter_replay(void);
void arm_replay_tick(uint32_t tick);
int rb_boot_digests_synced(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_timesync_on_episode_boundary(void);
int psx_netplay_defer_recovery_for_transfer(uint32_t mismatch, int seat);
int psx_netplay_collective_transfer_active(void);


extern "C" {
int psx_netplay_rb_begin_rewind(uint32_t mismatch, int seat);
void psx_netplay_rb_pump(void);
uint32_t psx_netplay_rb_baseline_fork_cap(void);
}
