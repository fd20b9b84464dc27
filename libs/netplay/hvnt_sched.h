// hvnt_sched.h — pacing and admission of a rollback session's ticks, and the remote-miss policy.
//
// Before each simulated tick is admitted the scheduler decides whether to run now or wait a
// little: it keeps the two machines in phase by small waits (time synchronisation), rebuilds the
// input cushion after a rollback episode, proposes a larger or smaller input delay D from measured
// input arrivals (automatic delay, the host only), and, when a remote seat's input for the needed
// wire tick is missing, decides whether to wait or to invent the frame now (hold the seat's last
// input) and correct it later by rollback. One module with module-level state; the runtime binds
// it to its session and rollback controller through `HvntSchedBinding`. Diagnostics go to standard
// error, prefixed "hvbe: ", rate-limited.
//
// Switches, read once per process (each HVBE_RB_* name first, its PSX_RB_* twin when unset or
// empty): ZERO_DELAY (0; non-zero selects legacy zero-delay consumption), TIMESYNC (1),
// AUTO_DELAY (1), ADAPT_DELAY (1; the freeze-driven delay bump), GAP1_INVENT (1; 0 selects the
// tip-stale rule for one-tick gaps), GAP1_GRACE_MS (adaptive; a fixed cap of 0..40 ms),
// INVENT_GRACE_MS (8; grace floor 0..200 ms, 0 disables grace); HVBE_CROSS_OS_PACING_DIAG (or
// PSX_NETPLAY_CROSS_OS_PACING_DIAG) set to exactly "1" enables the pacing line.
//
// Emulation thread only; nothing here locks or allocates.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_session.h"

extern "C" {

// Missing pointers read as 0 (no prediction pointer: unknown), missing callbacks as 0, false or
// null. Every callback gets `user`.
typedef struct HvntSchedBinding {
    HvntSession** session;   // the holder of the session pointer; the session may be absent
    uint32_t* delay;         // the runtime's input delay D, read and written
    int32_t* prediction;     // the prediction window P
    int32_t* local_seat;     // 0 is the host
    uint32_t force_turn;     // relay-only connectivity: raises the automatic-delay floor
    int32_t* rollback_floor; // when set and non-zero, a committed delay of 2 becomes 3
    void* user;
    int32_t (*now_ms)(void* user);  // a monotonic clock
    int32_t (*rtt_ms)(void* user);  // round-trip estimate; above 3 counts as measured
    bool (*episode_active)(void* user);
    bool (*tip_holding)(void* user);
    bool (*lockstep_no_invent)(void* user);
    bool (*media_active)(void* user);
    bool (*desync_hold)(void* user);
    const char* (*lockstep_stall_tag)(void* user);  // why invention is refused
    // True to hold admission; *text (may stay null) names why.
    bool (*pre_admit_hold)(void* user, uint32_t sim, uint32_t wire, const char** text);
    int32_t (*episode_count)(void* user);
    uint64_t (*replay_ticks_total)(void* user);
} HvntSchedBinding;

// Resets the session state, then copies the binding (null unbinds).
void hvnt_sched_bind(const HvntSchedBinding* binding);
void hvnt_sched_reset_session(void);

// Real-delay consumption (the default): simulation tick T plays wire tick T and the local sample
// is stored at T + D. Legacy zero-delay: tick T plays wire T + D.
bool hvnt_sched_real_delay_enabled(void);
uint32_t hvnt_sched_wire_for_sim(uint32_t sim);
// Takes the session's committed delay into D (0 and 1 change nothing).
void hvnt_sched_sync_delay_from_session(void);

// Before a tick is admitted: 1 to hold (the stall tag says why), 0 to go on.
int hvnt_sched_pre_admit(uint32_t sim, uint32_t wire, const HvntSessionStats* stats);
// A rollback episode began, ended or aborted: the cushion must be rebuilt.
void hvnt_sched_note_episode_boundary(void);
void hvnt_sched_timesync_on_episode_boundary(void);
// After a realignment that followed an aborted baseline: invention is allowed for 2.5 s even
// with an absurd remote lead.
void hvnt_sched_arm_absurd_invent_catchup(void);
// A misprediction found `age` ticks late: adds pacing debt.
void hvnt_sched_note_mispredict(uint32_t age);

// The reason admission is waiting (at most 79 characters; "" while admitting).
void hvnt_sched_set_admit_stall(const char* text);
void hvnt_sched_clear_admit_stall(void);
const char* hvnt_sched_admit_stall_tag(void);

// The input of remote `seat` for `wire` is missing: 1 to wait, 0 to invent (hold the seat's last
// input). `prediction` is the driver's window (2..16); `out_reason` (may be null) gets the
// reason's name, or null.
int hvnt_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const HvntSessionStats* stats,
                              int prediction, const char** out_reason);
// The remote input was found in time.
void hvnt_sched_note_remote_hit(void);
// After an admission: clears the stall tag and leaves a prediction-cap freeze.
void hvnt_sched_post_admit(bool log_stats);
// The short grace before inventing `wire` for `seat`: 1 to keep waiting, 0 to invent.
int np_invent_grace_stall_ex(int seat, uint32_t wire, int cap, bool count_expiry);

}  // extern "C"
