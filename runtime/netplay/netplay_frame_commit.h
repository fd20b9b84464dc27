// netplay_frame_commit.h — frame commits: peers prove to each other, tick by tick, that their
// machines are still identical.
//
// At the end of every simulated tick the driver records the tick's digest parts; once the input
// every seat applied to that tick is final, the tick's core digest goes into the digest
// confirmation and to every peer as a frame commit. Received commits go into the same
// confirmation. A local and a peer digest that differ print the first divergence once and, on the
// host of a rollback match, start a state-resynchronising episode when the divergence persists
// (the fork recovery). A correction found on the wire rewinds the commit cursor so that the
// resimulated ticks are committed again.
//
// The session, CPU context, digest confirmation, input history and seats are those bound to the
// rollback controller (psx_netplay_rb.h). Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_net_pad.h"

extern "C" {

// Forgets every recorded tick, the cursor, the fork watch and the deferred rewind.
void np_frame_commit_reset(void);
// Records the pad applied to `seat` (0..7) at `tick`; `confirmed` when that input is final.
void np_record_applied_pad(uint32_t tick, int seat, const PsxNetPad* pad, int confirmed);
// Records the finished tick's digest parts, sends what became final and checks for divergence.
void np_emit_frame_commit(uint32_t tick);
// Sends every commit whose inputs are now final (at most 128 per call).
void np_flush_confirmed_frame_commits(void);
// Sends again the recent commits that have not yet gone out their full number of times (the frame
// end does this; a side that runs no frames while it waits for its peer calls it instead).
void np_repeat_recent_frame_commits(void);
// Takes the peers' received commits into the confirmation; returns 0.
int np_drain_peer_frame_commits(void);
void np_check_core_diverge(void);

// Commits restart after `tick` (a replay or a realignment re-simulates from there).
void psx_netplay_execution_anchor(uint32_t tick);
// In rollback mode, outside resimulation, moves the cursor past `tick` when it is not beyond it.
void psx_netplay_frame_commit_prime_after(uint32_t tick);
// 1 when a rewind began for the correction (or for an earlier deferred one), else 0.
int psx_netplay_requeue_correction(uint32_t mismatch_tick, int32_t seat);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
// 1 with the record of a confirmed input-row mismatch of the running session, else 0.
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local_checksum, uint32_t* remote_checksum);
// 1 with the tick and both core digests once the peers' machine states were found to differ
// (logged as the first core divergence), until the session's frame commits are reset.
int psx_netplay_core_divergence(uint32_t* tick, uint32_t* local_digest, uint32_t* peer_digest);
// The tick every peer has reported resolving through (0 without a session or before all reported).
uint32_t psx_netplay_resolved_through(void);

// The deferred rewind: one correction not yet resimulated (the wire reconciliation fires it).
int np_deferred_rewind_take(uint32_t* tick, int32_t* seat);
// Records (tick, seat) unless one at an earlier tick is already held.
void np_deferred_rewind_note(uint32_t tick, int32_t seat);
void np_deferred_rewind_clear(void);
// 1 the first time the held deferred rewind is announced.
int np_deferred_rewind_log_once(void);
// Clears every recorded tick from `tick` on and moves the cursor back to it.
void np_frame_commit_rewind_to(uint32_t tick);
// After a correction's rewind began: the running frame's admission is void once the controller
// admits the frames; a correction that only extended or ended a held tip leaves live play going on,
// and the frame is closed as any other.
void np_rewind_began_void_running_frame(void);

}  // extern "C"
