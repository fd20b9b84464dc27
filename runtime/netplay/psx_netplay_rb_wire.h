// psx_netplay_rb_wire.h — the message side of the rollback controller: how an episode begins
// (by this side as leader, or following a peer's BEGIN), how it is aborted, the per-frame pump that
// takes the peers' control messages in the session's queue order, the baseline handshake with the
// pinned baseline, follow refusals (NACKs) with joint recovery offers, and the agreed watermark with
// the resolved-tick exchange.
//
// Private to the controller's sources (psx_netplay_rb*.cpp): the state declared here is the
// controller's module state for these concerns, each group defined in the source that owns it.
// Peers are untrusted: every tick, seat and tag that arrives is checked before it is used, stale or
// duplicate messages are dropped, early ones are stashed in fixed slots. Emulation thread only.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_frame.h"
#include "libs/netplay/hvnt_rb_quorum.h"

// ---- RB_SYNC kinds and flags ----
enum : uint8_t {
    RB_SYNC_FOLLOW_NACK = 0,
    RB_SYNC_BEGIN = 1,
    RB_SYNC_ABORT = 2,
    RB_SYNC_COMMIT = 3,
    RB_SYNC_CONTENT = 4,
};
enum : uint8_t {
    RB_BEGIN_LIGHT = 0x01,
    RB_BEGIN_REREPLAY = 0x02,
    RB_BEGIN_MEDIA_KF = 0x04,
    RB_BEGIN_JOINT = 0x10,
};
enum : uint8_t {
    RB_NACK_PLAIN = 0x00,
    RB_NACK_OFFER = 0x10,
    RB_NACK_OFFER_KF = 0x14,
    RB_NACK_JOINT_NO_OFFER = 0x20,
};

// Episode tag: (counter << 3) | originating seat.
inline uint32_t rb_tag_make(uint32_t counter, uint32_t seat) { return (counter << 3) | (seat & 7u); }
inline uint32_t rb_tag_seat(uint32_t tag) { return tag & 7u; }

// Ticks of rewind cooldown an abort of this class puts on the receiver.
uint32_t rb_abort_cooldown_ticks(uint32_t abort_class);

// ---- follower bookkeeping (psx_netplay_rb_follow.cpp) ----
struct RbBeginSeen {
    uint32_t tag[8];
    uint8_t seen[8];
    uint8_t refused[8];
};
struct RbBeginRecord {
    uint32_t valid;
    uint32_t epoch, mismatch, load, target;
    int32_t slot;
    uint8_t flags;
};
extern RbBeginSeen g_begin_seen;
extern RbBeginRecord g_stash_begin;
extern uint32_t g_stash_begin_logged;
extern RbBeginRecord g_join;
extern uint32_t g_joining;

void begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot,
                    uint8_t flags);
void apply_stashed_begin(void);
// Runs a pending join once the session's tick has passed its load tick (no episode active).
void rb_run_pending_join(void);
void rb_follow_reset(void);

// ---- follow NACKs and joint recovery (psx_netplay_rb_nack.cpp) ----
struct RbFollowNack {
    uint32_t pending;
    uint32_t epoch, mismatch, load, target;
    int32_t slot;
    uint32_t sends;
};
struct RbJoint {
    uint32_t recovery;
    uint32_t mismatch, target;
    uint32_t slot;
    uint32_t load, load_valid;
    uint32_t transfer, reopen;
};
extern RbFollowNack g_follow_nack;
extern RbJoint g_joint;

int follow_refuse_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot,
                       const char* reason);
int send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot,
                     int log);
int joint_offer_below(uint32_t start, uint32_t limit, uint32_t* out);
int joint_retained_load(uint32_t load, uint32_t limit);
int joint_recovery_enabled(void);
// The tick this side has resolved through, as a NACK reports it (0 when none).
uint32_t rb_resolved_frontier(void);
// The pump's handling of a peer's NACK of this side's own episode.
void rb_on_peer_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier,
                            uint8_t flags, int sender);
// One repetition of a pending refusal per pump, 24 sends in all.
void rb_repeat_follow_nack(void);
void rb_nack_reset(void);

// ---- agreed watermark and resolved ticks (psx_netplay_rb_watermark.cpp) ----
struct RbWatermark {
    uint32_t agreed_valid;
    uint32_t agreed_span_lo;
    uint32_t agreed_through;
    uint32_t local_advertised_through;
    uint64_t peer_resolved_hb_last_ms;
    uint32_t peer_frontier[16];
    uint32_t peer_resolved_through;
    uint32_t peer_resolved_gate_expired;
    uint64_t peer_resolved_wait_t0_ms;
    uint32_t past_frontier_sticky;
    uint64_t post_tip_hold_holdoff_t0_ms;
};
extern RbWatermark g_wm;

void advertise_agreed_resolved(uint32_t tick);
void apply_peer_resolved(int seat, uint32_t tick);
int peer_resolved_gate_blocks(uint32_t want);
void advance_agreed_watermark_from_hc(void);
void heal_agreed_watermark_if_aged_out(void);
void raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t newest, uint32_t interval,
                                          const char* label, uint32_t hc);
// Applies every queued RB_RESOLVED.
void rb_take_resolved_messages(void);
// Re-advertises the local resolved tick at most every 100 ms while the peers are behind it.
void rb_readvertise_resolved(void);
void rb_watermark_reset(void);

// ---- baseline handshake and pinned baseline (psx_netplay_rb_baseline.cpp) ----
struct RbBaselineStash {
    uint32_t valid, epoch, load, core, ready, av, ext;
};
struct RbBaselineState {
    uint32_t local_sent;
    uint32_t local_ready_sent;
    uint32_t local_digest, local_av, local_aux;
    uint32_t peer_ok, peer_ready;
    uint32_t peer_digest, peer_av, peer_aux;
    uint64_t handshake_ms;
    uint64_t last_burst_ms;
    uint64_t last_seal_rexmit_ms;
    uint32_t first_ready_burst_done;
    uint32_t wait_peer_logged, rexmit_logged, seal_rexmit_logged;
    uint32_t log_valid;
    uint32_t log_epoch, log_load, log_core, log_av, log_ext, log_ready;
};
extern RbBaselineState g_bl;
extern HvntRbQuorum g_bl_q;
extern RbBaselineStash g_stash_bl_seat[8];
extern uint32_t g_stash_bl_logged;

void pin_baseline_from_ring(uint32_t tick);
int pin_baseline_from_cpu(uint32_t tick);
void rb_pin_clear(void);
void enter_awaiting_baseline(void);
void maybe_send_baseline(void);
void send_baseline_burst(int ready, int retransmit);
void accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready,
                          uint32_t av, uint32_t ext);
void apply_stashed_baseline(void);
void rb_bl_publish(void);
int choose_load_fork_cap_heal_bypass(uint32_t mismatch, uint32_t* out_load);
// Keeps a baseline of an epoch that is not active yet in the sender's slot.
void rb_stash_baseline(int sender, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready,
                       uint32_t av, uint32_t ext);
void rb_baseline_reset(void);

// ---- begin, abort and the episode's wire state (psx_netplay_rb_begin.cpp) ----
struct RbEpisodeWire {
    uint64_t seal_wait_ms;
    uint64_t verify_wait_ms;
    uint64_t replay_progress_ms;
    uint64_t last_begin_rexmit_ms;
    uint32_t begin_sent_once;
    uint32_t begin_rexmit_logged;
    uint32_t seal_export_logged;
    uint32_t verify_wait_logged;
    uint32_t post_ignore_logged_target;
    uint32_t post_ignore_logged;
};
extern RbEpisodeWire g_ew;

// Starts the engine's episode (leader or follower), tells the scheduler of the boundary and
// clears the episode's wire state.
void rb_engine_begin(uint32_t tag, uint32_t mismatch, uint32_t load, uint32_t target, int seat, bool leader,
                     bool light);
void abort_episode(const char* reason);
void clear_episode_wire_state(void);
void maybe_rexmit_begin(void);
void export_local_seals(void);
int rb_arm_rows_ready(uint32_t tick);
void host_prefresh_seal_range(int seat, uint32_t first, uint32_t last);
// Raises the rewind cooldown to `until` (promote sweep, logged), or clears it.
void rb_cooldown_raise(uint32_t until, const char* reason);
void rb_cooldown_clear(const char* reason);
void rb_begin_reset(void);

// ---- seal-row stash (psx_netplay_rb_pump.cpp) ----
struct RbSealStash {
    uint32_t valid;
    uint32_t epoch, base, target;
    uint8_t seat;
    uint32_t first_row;
    HvntInputFrame rows[24];
    uint16_t count;
};
extern RbSealStash g_stash_seal_rows[8];
extern uint32_t g_peer_progress_tip[8];
// Files rows of an episode that has not begun yet (slot 7 is reused when all are taken).
void rb_stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat,
                        uint32_t first_row, const HvntInputFrame* rows, int count);
// Applies the stashed rows of `epoch` and discards the rest.
void rb_unstash_seal_rows(uint32_t epoch);
void rb_pump_reset(void);

// ---- peer-ahead light episodes (psx_netplay_rb_begin.cpp) ----
struct RbPeerAhead {
    uint32_t force_load;     // a NACK showed the peer ahead: the next begin loads here
    uint32_t light_episode;  // the running episode is such a short reopen
};
extern RbPeerAhead g_peer_ahead;

// ---- pieces the controller does not run yet (psx_netplay_rb_least.cpp) ----
// Tip hold, ownership chains, realignment, tip extension, media keyframes and FMV windows are not
// built: their hooks answer "none", a matched POST goes live, and every abort is the plain abort.
int rb_media_kf_enabled(void);
int rb_media_kf_episode(void);
int rb_post_fmv_heal_kf(void);
int rb_post_fmv_heal_requested(void);
int rb_platform_nondet(void);
int rb_desync_hold(void);
int rb_in_fmv_lockstep_window(void);
int rb_fmv_tick_unsafe_for_episode(uint32_t tick);
void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until);
int rb_want_heal_kf(uint32_t mismatch, uint32_t load);
// The leader's FMV and media refusals before and after the load choice (logged); 1 refuses.
int rb_fmv_refuses_begin(uint32_t mismatch);
int rb_fmv_refuses_load(uint32_t mismatch, uint32_t load);
// Whether the leader's new episode is a media-keyframe episode (its flags set up).
int rb_begin_media_kf_episode(uint32_t mismatch, uint32_t load);
void rb_follow_media_kf_episode(int media, int heal, uint32_t mismatch);
void rb_media_kf_clear_episode(void);
void rb_media_kf_host_drive(void);
void rb_platform_kf_stream(void);
int rb_ownership_chain_active(void);
int rb_ownership_skip_snap(void);
uint32_t rb_ownership_chain_frontier(void);
void rb_ownership_chain_end(void);
int rb_live_realign_pending(void);
void rb_clear_live_realign(void);
void schedule_live_realign(uint32_t tick, const char* reason);
uint32_t pick_realign_tip(void);
int honor_peer_abort_realign(uint32_t tick, int snap_applied, const char* reason);
void abort_episode_realign(const char* reason);
int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat);
int maybe_abandon_tip_extend(void);
void finalize_tip_hold(void);
void rb_tip_hold_absorb(void);
void rb_tip_hold_release(void);
// Clears the tip-hold, tip-extension, ownership and heal groups an abort ends.
void rb_episode_end_hooks(void);
// A verified tip whose POSTs matched: the episode commits and live play goes on from the tip.
void ownership_on_post_match(uint32_t tip);
