// psx_netplay_rb_wire.h — the message side of the rollback controller: how an episode begins
// (by this side as leader, or following a peer's BEGIN), the per-frame pump that takes the peers'
// control messages in the session's queue order, the baseline handshake, follow refusals (NACKs)
// with joint recovery offers, and the agreed watermark with the resolved-tick exchange.
//
// Private to the controller's sources (psx_netplay_rb*.cpp), beside psx_netplay_rb_state.h: the
// state declared here belongs to these concerns only, each group defined in the source that owns it.
// Peers are untrusted: every tick, seat and tag that arrives is checked before it is used, stale or
// duplicate messages are dropped, early ones are stashed in fixed slots. Emulation thread only.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_frame.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {

// ---- RB_SYNC kinds and flags ----
enum : uint8_t {
    RB_SYNC_FOLLOW_NACK = kRbFollowNack,
    RB_SYNC_BEGIN = kRbBegin,
    RB_SYNC_ABORT = kRbAbort,
    RB_SYNC_COMMIT = kRbCommit,
    RB_SYNC_CONTENT = kRbContent,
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

inline uint32_t rb_tag_make(uint32_t counter, uint32_t seat) { return (counter << 3) | (seat & 7u); }
inline uint32_t rb_tag_seat(uint32_t tag) { return tag & 7u; }

// Ticks of rewind cooldown an abort of this class puts on the receiver.
uint32_t rb_abort_cooldown_ticks(uint32_t abort_class);
// Clears every group below (the controller's start, shutdown and cold reset).
void rb_message_side_reset();

// ---- following (psx_netplay_rb_follow.cpp) ----
struct RbBeginRecord {
    uint32_t valid;
    uint32_t epoch, mismatch, load, target;
    int32_t slot;
    uint8_t flags;
};
extern RbBeginRecord g_join;  // a BEGIN whose load tick this side has not reached yet
extern uint32_t g_joining;
extern uint32_t g_stash_begin_logged;

void begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot, uint8_t flags);
void apply_stashed_begin();
// Runs a pending join once the session's tick has passed its load tick (no episode active).
void rb_run_pending_join();
void rb_follow_reset();
// The episode of `tag` ended in an abort (this side's or a peer's): later copies of its BEGIN are
// dropped, and a stash or pending join of it is forgotten.
void rb_follow_note_aborted(uint32_t tag);

// ---- follow NACKs and joint recovery (psx_netplay_rb_nack.cpp) ----
// The refusal being repeated (pending while g_follow_nack_pending is set).
struct RbFollowNack {
    uint32_t epoch, mismatch, load, target;
    int32_t slot;
    uint32_t sends;
};
extern RbFollowNack g_follow_nack;
extern uint32_t g_joint_slot;

int follow_refuse_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot,
                       const char* reason);
int send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot, int log);
int joint_offer_below(uint32_t start, uint32_t limit, uint32_t* out);
int joint_retained_load(uint32_t load, uint32_t limit);
int joint_recovery_enabled();
// The tick this side has resolved through, as a NACK reports it (0 when none).
uint32_t rb_resolved_frontier();
// The pump's handling of a peer's NACK of this side's own episode.
void rb_on_peer_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, uint8_t flags,
                            int sender);
// One repetition of a pending refusal per pump, 24 sends in all.
void rb_repeat_follow_nack();
void rb_nack_reset();
// Ends a running joint recovery (admission holds while one runs) and says why.
void rb_end_joint_recovery(const char* why);
// A joint recovery that has had no episode for this long ends: the other side parked it, or its
// retry never reached this side.
constexpr uint64_t kJointIdleMs = 4000;
// Once per pump: ends a joint recovery that has gone `kJointIdleMs` without an episode.
void rb_joint_recovery_upkeep(uint64_t now);

// ---- agreed watermark and resolved ticks (psx_netplay_rb_watermark.cpp) ----
void advertise_agreed_resolved(uint32_t tick);
void apply_peer_resolved(int seat, uint32_t tick);
void advance_agreed_watermark_from_hc();
void heal_agreed_watermark_if_aged_out();
void raise_agreed_to_newest_interval_snap(uint32_t oldest, uint32_t newest, uint32_t interval, const char* label,
                                          uint32_t hc);
// Applies every queued RB_RESOLVED.
void rb_take_resolved_messages();
// Re-advertises the local resolved tick at most every 100 ms while the peers are behind it.
void rb_readvertise_resolved();

// ---- baseline handshake (psx_netplay_rb_baseline.cpp) ----
struct RbBaselineStash {
    uint32_t valid, epoch, load, core, ready, av, ext;
};
// The handshake's one-shot latches and change-only log of one episode.
struct RbBaselineLatches {
    uint32_t first_ready_burst_done;
    uint32_t wait_peer_logged, rexmit_logged, seal_rexmit_logged;
    uint32_t log_valid;
    uint32_t logged[6];  // epoch, load, core, av, ext, ready of the last logged baseline
};
extern RbBaselineLatches g_bl_latch;
extern RbBaselineStash g_stash_bl_seat[8];
extern uint32_t g_stash_bl_logged;

void send_baseline_burst(int ready, int retransmit);
void accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                          uint32_t ext);
void apply_stashed_baseline();
int choose_load_fork_cap_heal_bypass(uint32_t mismatch, uint32_t* out_load);
// Keeps a baseline of an epoch that is not active yet in the sender's slot.
void rb_stash_baseline(int sender, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                       uint32_t ext);
void rb_baseline_reset();

// ---- begin, abort and the episode's wire state (psx_netplay_rb_begin.cpp) ----
// The wire's one-shot flags of one episode beside g_wire.
struct RbWireLatches {
    uint32_t begin_sent_once;
    uint32_t verify_wait_logged;
    uint32_t post_ignore_logged, post_ignore_logged_target;
};
extern RbWireLatches g_wire_latch;
// A NACK showed the peer ahead: the next begin loads at `force_load` and runs a short reopen.
struct RbPeerAhead {
    uint32_t force_load;
    uint32_t light_episode;
};
extern RbPeerAhead g_peer_ahead;

// Starts the engine's episode (leader or follower), tells the scheduler of the boundary and
// clears the episode's wire state.
void rb_engine_begin(uint32_t tag, uint32_t mismatch, uint32_t load, uint32_t target, int seat, bool leader,
                     bool light);
void host_prefresh_seal_range(int seat, uint32_t first, uint32_t last);
// Raises the rewind cooldown to `until` (promote sweep, logged), or clears it.
void rb_cooldown_raise(uint32_t until, const char* reason);
void rb_cooldown_clear(const char* reason);
void rb_begin_reset();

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
// Files rows of an episode that has not begun yet (slot 7 is reused when all are taken).
void rb_stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first_row,
                        const HvntInputFrame* rows, int count);
// Applies the stashed rows of `epoch` and discards the rest.
void rb_unstash_seal_rows(uint32_t epoch);
void rb_pump_reset();

// ---- tip hold, tip extension and ownership chains (psx_netplay_rb_tiphold.cpp,
// psx_netplay_rb_tipextend.cpp, psx_netplay_rb_ownership.cpp) ----
// Re-checks an extension against a peer's COMMIT; 1 when it was acted on.
int maybe_abandon_tip_extend();
// The begin's absorption of a correction of the held seat (no quiet commit until it settles).
void rb_tip_hold_absorb();
// The pump's decision whether a tip hold ends now.
void rb_tip_hold_release();
// A chained begin in progress and the frontier it aims at (the begin path reads them).
int rb_ownership_chain_active();
uint32_t rb_ownership_chain_frontier();
void rb_ownership_chain_end();

// ---- media keyframes (psx_netplay_rb_media_kf.cpp) and FMV windows (psx_netplay_rb_fmv.cpp) ----
// 1 when media keyframes may be sent and awaited (the PSX_NET_FMV_MEDIA_KF switch).
int rb_media_kf_transfers();
int rb_media_kf_episode();
int rb_post_fmv_heal_kf();
int rb_post_fmv_heal_requested();
int rb_platform_nondet();
int rb_desync_hold();
int rb_in_fmv_lockstep_window();
void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until);
int rb_want_heal_kf(uint32_t mismatch, uint32_t load);
// The leader's FMV and media refusals before and after the load choice (logged); 1 refuses.
int rb_fmv_refuses_begin(uint32_t mismatch);
int rb_fmv_refuses_load(uint32_t mismatch, uint32_t load);
// Whether the leader's new episode is a media-keyframe episode (its flags set up).
int rb_begin_media_kf_episode(uint32_t mismatch, uint32_t load);
void rb_follow_media_kf_episode(int media, int heal, uint32_t mismatch);
void rb_media_kf_host_drive();
// The host's keyframe stream of a fork the post-FMV heal could not mend (each pump).
void rb_platform_kf_stream();
// ---- realignment (psx_netplay_rb_realign.cpp) ----
// Queues a live realignment to a tick whose snapshot (ring or pin) exists.
void schedule_live_realign(uint32_t tick, const char* reason);
// The common tick to realign to (0 when none).
uint32_t pick_realign_tip();
// 1 when a peer's ABORT naming `tick` was honoured with a realignment.
int honor_peer_abort_realign(uint32_t tick, int snap_applied, const char* reason);
// ---- what the driver supplies (psx_netplay_sched_gate.cpp, netplay_barrier.cpp) ----
// The scheduler's note of an episode boundary (its delay resynchronisation comes with it).
void psx_netplay_timesync_on_episode_boundary();
// The save and load barrier's hold on recoveries and on the pump while it transfers state.
int psx_netplay_defer_recovery_for_transfer(uint32_t mismatch, int seat);
int psx_netplay_collective_transfer_active();
// 1 while the barrier stops the pump: any barrier step but a host's save arm (until its hash probe).
int psx_netplay_barrier_holds_pump();

}  // namespace psx_rb
