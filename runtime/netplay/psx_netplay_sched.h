// psx_netplay_sched.h — the scheduler gate: the runtime's only door to the netplay library's
// pacing and admission scheduler.
//
// `np_sched_bind` binds the scheduler to the running session's cells (session holder, input delay,
// prediction window, local seat, relay-only flag) and installs the gate callbacks, which answer the
// scheduler's questions from the rollback controller. Every other `np_sched_*` call forwards to the
// library operation of the same name, so nothing else in the runtime calls the scheduler directly.
// The driver binds at session start and unbinds at shutdown. Emulation thread only.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_sched.h"

extern "C" {

// Binds to the first five fields of `binding` (session, delay, prediction, local seat,
// force_turn) with the gate callbacks below; the rest of `binding` is ignored. Null unbinds.
void np_sched_bind(const HvntSchedBinding* binding);

void np_sched_reset_session(void);
uint32_t np_sched_wire_for_sim(uint32_t sim);
bool np_sched_real_delay_enabled(void);
void np_sched_sync_delay_from_session(void);
int np_sched_pre_admit(uint32_t sim, uint32_t wire, const HvntSessionStats* stats);
int np_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const HvntSessionStats* stats, int prediction,
                            const char** out_reason);
void np_sched_note_remote_hit(void);
void np_sched_post_admit(bool log_stats);
void np_sched_set_admit_stall(const char* text);
void np_sched_clear_admit_stall(void);
const char* np_sched_admit_stall_tag(void);
void np_sched_note_mispredict(uint32_t age);
void np_sched_note_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);

// The gate callbacks (each ignores `user`).
int32_t np_gate_now_ms(void* user);
int32_t np_gate_rtt_ms(void* user);
bool np_gate_episode_active(void* user);
bool np_gate_tip_holding(void* user);
bool np_gate_lockstep_no_invent(void* user);
// Why invention is refused: the movie state that forbids it.
const char* np_gate_lockstep_stall_tag(void* user);
bool np_gate_media_active(void* user);
bool np_gate_desync_hold(void* user);
// Holds the first tick after boot (simulation tick 1, no episode) until the peers' tick-0 digests
// agree, naming "boot_dig0_wait".
bool np_gate_pre_admit_hold(void* user, uint32_t sim, uint32_t wire, const char** text);
int32_t np_gate_episode_count(void* user);
uint64_t np_gate_replay_ticks_total(void* user);

}  // extern "C"
