// netplay_traces.h — developer traces for hunting desynchronisations between peers, compared side
// by side between two peers' logs on standard error: the CD bisect window (PSX_RB_CD_BISECT,
// PSX_RB_CD_BISECT_ARM), the start-gesture switches (PSX_START_BISECT*, PSX_START_CONSUMER) and
// the pad edges and traces with their verdicts on Start doubles (PSX_RB_PAD_LOG, PSX_RB_PAD_TRACE).
// Every switch is read on first use and kept for the process. Main thread only.
//
// The start consumer and start bisect entries the frame loop calls are declared in
// netplay_hooks.h; the CD bisect query in netplay_session.h.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/config/env/env_record.h"

extern "C" {

// The CD bisect settings read from PSX_RB_CD_BISECT and PSX_RB_CD_BISECT_ARM.
struct NpCdBisect {
    int enabled;
    uint32_t lo, hi;    // inclusive window, 150..250 unless the value names one
    uint32_t arm_span;  // 48 unless the arm variable gives 1..4095
};
// Fills `out` from the two switches: the window's "lo-hi" (on when set, not empty and not starting
// with 0) and the arm span's leading number.
void np_cd_bisect_parse(const EnvText& value, const EnvInt& arm, NpCdBisect* out);
// 1 when the bisect covers `tick`: inside the window, or below `arm_until`. Without a session
// (`active` 0) only a window from 0 or an arming covers.
int np_cd_bisect_covers(const NpCdBisect* b, int active, uint32_t tick, uint32_t arm_until);
// The exclusive end of an arming at `tick` for `span` ticks (0: the configured span), saturated.
uint32_t np_cd_bisect_arm_end(const NpCdBisect* b, uint32_t tick, uint32_t span);

// Extends the bisect over `span` ticks from `tick` (the rollback's resume while media plays).
void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span);
// 1 (once per tick) when the frame end should print the crumb line of finished tick `tick`.
int np_cd_bisect_take_crumb_tick(uint32_t tick);
// The crumb line of finished tick `tick`: CD-ROM controller, MDEC and core digest details.
void np_cd_bisect_tick(const CPUState* cpu, uint32_t tick);

// Forgets the arming (the netplay cold reset).
void np_traces_cold_reset(void);

// The start bisect's step switches, each 1 when its variable is exactly 1.
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);

// ---- pad diagnostics (PSX_RB_PAD_LOG, PSX_RB_PAD_TRACE) ----
// 1 when either pad switch is exactly 1.
int np_pad_diag_enabled(void);
// The verdict of a Start press `gap` ticks after a Start release: "pulse" (gap <= 2),
// "multipress" (3..60), else null.
const char* np_pad_gap_verdict(uint32_t gap);
// A pad edge at stage `name` ("local", "stage", "dev", "sio", ...); Start is bit 3, active low.
void np_pad_log_edge(const char* name, int seat, uint32_t tick, uint16_t old_buttons, uint16_t new_buttons);
// After a rollback snapshot load: both ports' traced applications become the ports' buttons
// (`ports`); for a local seat 0 or 1 (else -1) the local path's previous buttons become `sample`,
// the seat's port traces `merged`, and a sample without Start forgets the Start-release watch.
void np_pad_traces_seed_after_load(const uint16_t ports[2], int seat, uint16_t sample, uint16_t merged);
// The raw device sample the admission barrier read (trace switch, active session).
void psx_netplay_pad_trace_dev(int card, int fallback, int sdl_start, uint16_t buttons);

// The trace points of the local input path, each printing only when its buttons changed (or at
// its first use). A sample latched as tick `tick`'s local input of `seat` (the pad-log edge
// "local" and the trace "stage"):
void np_pad_trace_stage(int seat, uint32_t tick, uint16_t buttons);
// A sample that arrived after the tick's latch (trace "live-only").
void np_pad_trace_live_only(uint32_t tick, uint16_t buttons);
// The local tip produced for `tick`, consuming wire tick `wire` (trace "tip-produce"), with the
// verdict for a Start press that no staged sample holds.
void np_pad_trace_tip_produce(uint32_t tick, uint32_t wire, uint16_t buttons);
// A pad applied to console port `port` for `seat` at `tick` (pad-log edge and trace "sio"), with
// the verdicts for a Start press applied twice in one tick and for one applied `delay` ticks after
// its staging.
void np_pad_trace_sio(int seat, int port, uint32_t tick, uint16_t buttons, int delay);

}  // extern "C"
