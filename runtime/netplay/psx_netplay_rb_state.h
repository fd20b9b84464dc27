// psx_netplay_rb_state.h — the rollback controller's module state and the helpers its sources share
// (lifecycle and queries, snapshot schedule, load, resume, replay and verify, boot gate, begin and
// abort, pump and intake, following, baselines, refusals, watermark). Private to the controller's
// own sources under runtime/netplay/psx_netplay_rb*; everyone else uses psx_netplay_rb.h.
//
// All of it lives on the emulation thread. Millisecond timestamps of 0 mean "unset": a clock
// reading of 0 is stored as 1 (`rb_now_ms`).
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_rb_quorum.h"
#include "libs/netplay/hvnt_rollback.h"
#include "runtime/netplay/psx_netplay_rb.h"

namespace psx_rb {

// ---- constants ----
constexpr uint32_t kRingDepth = 40;
constexpr uint32_t kTipDenseCap = 24;
constexpr uint32_t kMediaCrcCap = 32;
constexpr uint32_t kMaxEpisodeSpan = 24;   // target - load outside joint recovery
constexpr uint32_t kLoadSearchDepth = 255;  // ticks below the search start
constexpr uint32_t kSealChunkRows = 24;
constexpr uint32_t kJointMaxSpan = 63;     // target - load in joint recovery
constexpr uint32_t kPeerAheadDepth = 4;     // target - load of a light peer-ahead episode
constexpr uint64_t kBeginRexmitMs = 40;
constexpr uint64_t kTipHoldHoldoffMs = 300;  // after a tip hold, no episode loads past the resolved tick
constexpr uint64_t kReplayStallMs = 5000;
constexpr uint64_t kSealTimeoutMs = 4000;
constexpr uint64_t kVerifyTimeoutMs = 4000;

// RB_SYNC kinds.
enum RbSyncKind : uint8_t {
    kRbFollowNack = 0,
    kRbBegin = 1,
    kRbAbort = 2,
    kRbCommit = 3,
    kRbContent = 4,
};

// A control message as the controller reads it; `from` is the sending seat.
struct RbSyncMessage {
    uint32_t w0, w1, w2, w3;  // w0 is the episode tag (the "epoch")
    uint8_t seat_byte, kind, flags;
    int from;
};

// ---- bound cells and owned objects ----
extern PsxRbBinding g_b;
extern int g_bound;
extern HvntRollback* g_rb;
extern HvbeSnapRing* g_snaps;
extern PsxRbMachine g_machine;

// ---- episode numbering ----
extern uint32_t g_epoch;          // local episode counter; tag = (counter << 3) | originating seat
extern uint32_t g_episode_count;  // episodes committed
extern int32_t g_last_begin_mismatch;

// ---- pending save, load and resume ----
extern uint32_t g_pending_save_tick, g_pending_save_valid;
extern uint32_t g_pending_load_tick, g_pending_load_valid;
extern uint32_t g_pending_resume_pc, g_pending_resume_valid;
// The machine holds the state a load restored at this tick and the guest has not resumed into it
// yet; set when a load arms its resume, cleared when the resume is consumed.
extern uint32_t g_unresumed_load_tick, g_unresumed_load_valid;

// ---- episode progress ----
extern uint32_t g_episode_snap_applied, g_episode_load_tick, g_needs_advance;
// An episode ended while its armed replay frame of this tick was still to be closed: if that
// frame has run, the live game takes it as its own tick (`psx_netplay_rb_finish_frame`).
extern uint32_t g_orphan_frame_tick, g_orphan_frame_valid;
extern uint32_t g_empty_span_verify_pending;
extern uint32_t g_auth_snap_through;  // snapshots through this tick came from resimulation
extern uint32_t g_replay_catchup_cap;
extern uint32_t g_episode_baseline_matched;

extern uint32_t g_last_good_bb_pc;  // the sticky resume PC

// ---- rewind pacing ----
extern uint32_t g_rewind_cooldown_until;
extern int g_promote_sweep;

// ---- pinned baseline (an owned heap copy of one snapshot) ----
extern uint32_t g_pin_valid, g_pin_tick;
extern size_t g_pin_size;
extern uint8_t* g_pin_data;

// ---- tip dense FIFO ----
extern uint32_t g_tip_dense_fifo[kTipDenseCap];
extern uint32_t g_tip_dense_fifo_head, g_tip_dense_fifo_n;

// ---- media checksum ring ----
struct RbMediaCrc {
    uint32_t tick, size, crc;
};
extern RbMediaCrc g_media_crc[kMediaCrcCap];
extern uint32_t g_media_crc_head, g_media_crc_n, g_media_crc_peer_match_through;

extern uint64_t g_rb_rtt_ema_ms;

// ---- begin bookkeeping of the follower ----
struct RbBeginSeen {
    uint32_t tag;
    uint8_t seen, refused;
    uint8_t aborted;  // the tag's episode ended in an abort (this side's or one a peer announced)
};
struct RbFollow {
    RbBeginSeen begin_seen[HVNT_RB_SEATS];
    uint32_t stash_valid;
    RbSyncMessage stash_begin;
    uint64_t stash_rexmit_ms;
    uint32_t peer_progress_tip[HVNT_RB_SEATS];
};
extern RbFollow g_follow;

// ---- wire bookkeeping of the active episode (clear_episode_wire_state) ----
struct RbBaselineReport {
    uint32_t sent, digest, av, aux, ready;
};
struct RbEpisodeWire {
    // Notes per seat: baselines {core, av, ext, 0}, POSTs {tip, core, av, 0}.
    HvntRbQuorum bl_q, post_q;
    RbBaselineReport local_bl, peer_bl;
    uint32_t peer_baseline_ok, peer_baseline_ready;
    uint32_t local_post_sent, peer_post_ok;
    uint32_t post_target, post_digest, post_av;
    uint32_t peer_post_digest, peer_post_av;
    uint64_t seal_wait_ms, verify_wait_ms, replay_progress_ms, baseline_handshake_ms;
    uint64_t last_baseline_burst_ms, last_seal_rexmit_ms, last_begin_rexmit_ms;
    uint32_t begin_rexmit_logged, seal_export_logged, seal_wait_logged, ready_timeout_logged;
    uint32_t post_rexmit_logged;
    uint32_t media_kf_episode, media_kf_ready, media_kf_host_armed, media_kf_sending;
};
extern RbEpisodeWire g_wire;

// ---- peer frontier and agreed watermark ----
struct RbWatermark {
    uint32_t peer_frontier[16];
    uint32_t peer_resolved_through;
    uint32_t agreed_span_lo, agreed_through, agreed_valid;
    uint32_t local_advertised_through;
    uint64_t peer_resolved_hb_last_ms, peer_resolved_wait_t0_ms;
    uint32_t peer_resolved_gate_expired, past_frontier_sticky;
};
extern RbWatermark g_wm;
extern int64_t g_last_commit_epoch, g_peer_commit_epoch;  // -1 when none
extern uint32_t g_peer_commit_tick, g_peer_nack_floor;
extern uint32_t g_bl_fork_cap, g_fork_streak, g_fork_streak_tick, g_bl_mismatch_streak;

// ---- abort announcement ----
extern uint32_t g_abort_wire_class, g_abort_wire_realign_tick, g_abort_from_peer;
extern int64_t g_peer_abort_last_epoch;

// ---- joint recovery and follow refusals ----
struct RbJoint {
    uint32_t recovery, reopen, load_valid, load, mismatch, target, host_kf_transfer;
};
extern RbJoint g_joint;
extern uint32_t g_follow_nack_pending;

// ---- tip hold, tip extension and ownership (psx_netplay_rb_tiphold.cpp, psx_netplay_rb_tipextend.cpp,
// psx_netplay_rb_ownership.cpp) ----
// The open hold at the tip: how long it may last, its quiet clock and the corrections it absorbed.
struct RbTipHold {
    uint32_t until;              // the hold may last until the simulation reaches this tick
    uint64_t enter_ms;           // when the hold began
    uint64_t quiet_t0_ms;        // start of the current quiet period (0 = none)
    uint32_t block_quiet;        // a quiet commit is blocked (wire reconciliation saw a refused correction)
    uint32_t coalesce_n;         // corrections absorbed into this hold
    uint32_t rereplay_pending;   // a re-replay was deferred
    uint32_t rereplay_from;      // tick the deferred re-replay restarts from (0 = the tip)
    uint32_t rereplay_mismatch;  // earliest corrected tick of the deferred re-replay (0 = none)
};
extern RbTipHold g_tip_hold;
extern uint32_t g_tip_extend_from_tick;  // the tip the current extension started from (0 = none)
// Ownership chains: consecutive episodes that replay from one tip towards the confirmed frontier.
struct RbOwnership {
    uint32_t chain_hops;          // episodes chained since the chain's origin
    uint32_t chain_origin_tip;    // tip where the chain started (0 = no chain)
    uint32_t chain;               // a chained begin is in progress
    uint32_t chain_frontier;      // the frontier that chained begin aims at
    uint32_t suppress_until_tip;  // no chain before this tip (0 = none)
    uint64_t suppress_until_ms;   // and none before this time (0 = none)
};
extern RbOwnership g_own;

int enter_tip_hold(uint32_t tip);  // 0 when the engine refuses
void finalize_tip_hold();
int tip_hold_try_finalize();
int flush_tip_hold_deferred_rereplay();
int tip_hold_wire_pending_release(uint32_t through);
int tip_hold_peek_buttons(int seat, uint32_t tick);
// Clears the hold and tip-extension state (a commit, an abort, the controller's start).
void rb_tip_hold_clear();
// The agreed watermark lo..through, valid, with the hash confirmation primed after it.
void rb_set_agreed(uint32_t lo, uint32_t through);
// The verify has to be redone: forgets the POSTs of this epoch.
void rb_reset_post_state();
// Ends the engine's episode and clears the hold and the episode's own state; the pin stays.
void rb_close_episode_state();
void schedule_episode_rereplay(uint32_t mismatch);
int ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char* reason, bool arm);
void rb_ownership_reset();
// The decision after a POST match at `tip`: Live, tip hold or an ownership chain.
void ownership_on_post_match(uint32_t tip);
// 1 when the live state at `tick` can serve as a re-replay's start (it was re-armed from there).
int tip_extend_keep_live(uint32_t tick);

// ---- tip hold, tip extension, ownership, realignment (their own sources come later) ----
extern uint32_t g_live_realign_pending;
extern uint32_t g_tip_extend_prime_tick, g_tip_extend_rereplay;
extern uint32_t g_ownership_skip_snap;
extern uint64_t g_post_tip_hold_holdoff_t0_ms;
// True within the holdoff after a tip hold; the holdoff is over once the clock went backwards.
inline bool rb_in_tip_hold_holdoff(uint64_t now) {
    return g_post_tip_hold_holdoff_t0_ms && now >= g_post_tip_hold_holdoff_t0_ms &&
           now - g_post_tip_hold_holdoff_t0_ms < kTipHoldHoldoffMs;
}

// ---- realignment, FMV windows and media keyframes (psx_netplay_rb_realign.cpp,
// psx_netplay_rb_fmv.cpp, psx_netplay_rb_media_kf.cpp) ----
// Consecutive resimulation core divergences at one simulation tick.
extern uint32_t g_resim_diverge_streak, g_resim_diverge_tick;
// The FMV state machine, its desync hold and the post-FMV heal. Ticks are simulation ticks; 0 = unset.
struct RbFmv {
    uint32_t was_in_fmv;                 // media was active at the last check
    uint32_t media_lo, media_hi;         // first and last tick with media active
    uint32_t media_end_sim;              // tick at which media was last seen ending
    uint32_t settle_until;               // end + 24
    uint32_t lockstep_until;             // no inventing before this tick
    uint32_t lockstep_released;          // released after the cores matched (or gave up)
    uint32_t core_match_streak;          // confirmed matching ticks since media ended
    uint32_t confirm_seen;               // highest confirmed tick counted into the streak
    uint32_t unmatched_desync, unmatched_desync_arm_sim;
    uint32_t heal_sticky_until, heal_fork_tick;
    uint32_t heal_loop_count, heal_loop_fork;
    uint32_t request_heal;               // the next begin is a heal keyframe episode
    uint32_t heal_kf;                    // the running episode is a heal keyframe episode
    uint32_t platform_nondet, platform_keep_tick;
    uint32_t platform_kf_next_sim, platform_kf_stream_count;
    uint32_t platform_accepted_fork;
};
extern RbFmv g_fmv;
// Clears the FMV state and the realignment streaks (the controller's start and shutdown).
void rb_fmv_reset();
void rb_realign_reset();
// The FMV state machine; every window query runs it first.
void rb_fmv_tick_settle();
int rb_in_fmv_defer_rewind_window();
int rb_post_fmv_heal_eligible();
// 1 while `tick` is below the heal's sticky end and the peers' inputs lead ours.
int rb_post_fmv_heal_sticky_invent_hold(uint32_t tick);
// Keeps the live state of a fork the post-FMV heal cannot mend (`live` 0 means the tip) and
// schedules the host's keyframe stream.
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char* reason);
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char* reason);
void rb_clear_fmv_desync_hold(const char* reason);
// The leader's heal loop of a begin: 1 refuses the begin (a heal storm); otherwise the target may
// become the load tick (an apply-only heal episode).
int rb_post_fmv_heal_begin(uint32_t mismatch, uint32_t load, uint32_t* target);
// Forgets everything learned about ticks after a realign tick.
void realign_invalidate_evidence(uint32_t tick);
// Media keyframes: the load tick's keyframe sealed from the local copy, or installed from bytes
// (pinned and stored in the ring); 1 when the keyframe is ready.
int rb_media_kf_seal_local(uint32_t tick);
int rb_install_media_kf_bytes(uint32_t tick, const uint8_t* bytes, size_t size);
void rb_media_kf_env_reload();
void rb_media_kf_reset();
// Forgets the keyframe probes answered. They belong to the session, whose host may still repeat one
// after a netplay load restarted the controller, so only a match's start and end call this.
void rb_media_kf_forget_probes();

// ---- boot digest gate ----
struct RbBootGate {
    uint32_t local_valid, local_core, peer_valid, peer_core, synced;
    uint32_t mismatch_since_ms, mismatch_local, mismatch_peer, last_rexmit_ms;
    uint32_t wait_kind_logged, mismatch_logged;
};
extern RbBootGate g_boot_dig0;

// ---- replay statistics and the resimulation audit ----
extern uint64_t g_stat_replay_ticks, g_stat_replay_ticks_total;
extern uint32_t s_resim_audit_valid, s_resim_audit_sim, s_resim_audit_core;

// ---- log latches ----
// Prints a line once per key (a tick, a tag, a value); `rb_latch` answers 1 the first time a
// key is seen since the last reset.
struct RbLatch {
    uint64_t key;
    bool armed;
};
bool rb_latch(RbLatch& latch, uint64_t key);
inline void rb_latch_reset(RbLatch& latch) { latch = RbLatch{}; }
// The snapshot, load and pin log latches. The controller's start clears them all, so that every
// match logs afresh; a successful save also clears `failed` and `deferred`.
struct RbSnapLatches {
    RbLatch drop, deferred, failed, ok;
    RbLatch load_raise, load_clamp, load_clamp_gate, fmv_defer, pin_skew;
};
extern RbSnapLatches g_snap_latches;

// Formats and prints one "vessik: rb ..." line to standard error and flushes it.
void rb_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- binding helpers ----
HvntSession* rb_session();
CPUState* rb_cpu();
int rb_seat_count();       // *seat_count_cell, 2 without it
uint32_t rb_local_seat();  // 0 without the cell
uint32_t rb_sim_tick();    // the session's tick, 0 without one
bool rb_have_integrity();
uint32_t rb_integrity(int i);
// Host milliseconds, never 0.
uint64_t rb_now_ms();
// Environment switches (read once per process).
uint32_t rb_snap_interval();
uint32_t rb_snap_dense();
bool rb_media_kf_enabled();
// Reads the switches again on their next use (tests change them between cases).
void rb_env_reload();

inline uint32_t rb_phase() { return g_rb ? hvnt_rb_get_phase(g_rb) : 0; }
inline uint32_t episode_tag() { return g_rb ? hvnt_rb_get_epoch_id(g_rb) : 0; }

// ---- snapshots and the pinned baseline ----
void pin_free();
// Copies the ring's snapshot of `tick` into the pinned baseline; 1 when pinned.
int pin_baseline_from_ring(uint32_t tick);
void tip_dense_fifo_clear();
void tip_dense_push(uint32_t tick);
void media_crc_clear();
void media_crc_record(uint32_t tick, const uint8_t* data, size_t size);
bool media_crc_has(uint32_t tick);  // for tests

// ---- safe resume PCs ----
bool rb_resume_pc_valid(uint32_t pc);  // the safe resume PC test
uint32_t rb_remap_pair(uint32_t pc);   // a remapped pair's resume address, else pc
bool rb_in_bios_rom(uint32_t pc);
bool rb_in_game_ram(uint32_t pc);  // below the RAM size and past its first 4 KiB
// The controller's safe-point poll, installed while it runs; the core's poll reaches it through this.
extern void (*g_rb_safe_point)(CPUState* cpu, uint32_t hint_pc);
void note_good_bb_pc(uint32_t pc);
uint32_t pick_snap_resume_pc(const CPUState* cpu, uint32_t hint);
// Cycle-batch reset, resync and the front end's note after a snapshot load into `cpu`.
void rb_resync_after_load(CPUState* cpu);

// ---- the engine's save and input-row callbacks ----
int host_save_state(uint32_t tick);                                // 0, or -1 on any failure
int host_get_input_row(int seat, uint32_t tick, HvntInputFrame* out);  // 1 when produced
// The seat's wire input of `tick` promoted into the history; 1 with the frame in `out` (may be null).
int rb_promote_wire_input(int seat, uint32_t tick, HvntInputFrame* out);

// ---- load ----
int choose_load_tick_inner(uint32_t mismatch, uint32_t* out_tick);
void try_apply_pending_load(CPUState* cpu);

// ---- replay and verify ----
void maybe_enter_replay();
void arm_replay_tick(uint32_t tick);
void arm_rereplay_after_load(uint32_t load_tick);
void log_resim_tick_audit(uint32_t tick, const char* label);
// The core digest the resimulation audit records for the machine in `cpu`.
uint32_t rb_audit_core(const CPUState* cpu);
void enter_verify_at_tip(uint32_t tip);
// Compares every peer's POST with the local one once the quorum is complete.
void rb_check_post_quorum();
uint32_t rb_ready_budget_ms();

// ---- boot gate diagnostics ----
void log_cpu_digest_split(const CPUState* cpu, const char* label);

// ---- begin, abort and the episode's wire (begin and abort) ----
void abort_episode(const char* reason);
void clear_episode_wire_state();
void export_local_seals();
int rb_arm_rows_ready(uint32_t tick);
void maybe_rexmit_begin();
void rb_send_sync(uint8_t kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t seat_byte,
                  uint8_t flags);

// ---- baselines (baseline handshake) ----
void maybe_send_baseline();
int pin_baseline_from_cpu(uint32_t tick);
// 1 when the machine at `tick` (a replay's tip) has no PC a snapshot could resume at, and only that
// kept it from being pinned; the ring's snapshots of `tick` and later are dropped then.
int rb_tip_pin_unresumable(uint32_t tick);
void rb_bl_publish();
void enter_awaiting_baseline();
// Sends the local baseline again with its ready flag (a follower's or the initiator's GO).
void send_ready_burst(bool ready);

// ---- frame commits ----
// Frame commits restart after `tick`: the replay re-simulates from there.
void rb_anchor_frame_commits(uint32_t tick);

// ---- realignment, watermark, FMV ----
// Aborts the running episode after a state difference and realigns the peers on a common tick.
void abort_episode_realign(const char* reason);
// True while the controller is idle with a loaded state whose resume was dropped (an abort between
// the load and its resume); `realign_stranded_load` then queues a live realignment to that tick.
bool rb_stranded_load();
void realign_stranded_load();
int peer_resolved_gate_blocks(uint32_t tick);
bool rb_fmv_tick_unsafe_for_episode(uint32_t tick);
uint32_t fmv_media_snap_interval();

}  // namespace psx_rb
