// netplay_hooks.h — the netplay session's and rollback self-check's entry points that the execution
// core calls at its safe points.
//
// The session's own entries (active, host, pump, ports, local view) are the netplay driver's
// (netplay_session.h), the determinism self-check's are psx_selfcheck.h; the snapshot poll, the
// null-PC recovery, the sticky PC and the replay count are the rollback controller's
// (psx_netplay_rb.h). The start diagnostics below are netplay_traces.cpp's.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/netplay_slots.h"  // psx_netplay_active and the hooks netplay registers
#include "runtime/netplay/psx_selfcheck.h"  // the self-check's entry points

extern "C" {

// Nonzero on the host of the running match.
int psx_netplay_is_host(void);
// Services the netplay session; called from the device service every 0x10000 guest cycles.
void psx_netplay_pump(void);
// The safe point's snapshot poll: takes the owed snapshot, then resumes after a load when one is due.
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
// Offers a safe PC when a resume after a restore is about to run at address 0; 1 with *pc set.
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc);
// Guest PC of the rollback's sticky block, 0 when none.
uint32_t psx_netplay_rb_sticky_bb_pc(void);
// Guest ticks the rollback spent re-simulating since the last call, then reset to 0.
uint64_t psx_netplay_rb_take_replay_ticks(void);
// This player's controller port (0-based) in a netplay session, -1 outside one.
int psx_netplay_local_port(void);
// The console pad port that this seat's local input drives in the running session; 0 without one.
int psx_netplay_input_player(void);
// A local view rectangle inside a w × h display, when the session supplies one (1), else 0.
int psx_netplay_local_view(int w, int h, int* x, int* y, int* lw, int* lh);
// The Start-bit timeline log (PSX_START_CONSUMER) and the Start-sample bisection log.
int psx_start_consumer_enabled(void);
uint64_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int port, uint64_t frame, uint16_t buttons);
int psx_start_bisect_enabled(void);
void psx_start_bisect_log(const char* tag, uint64_t tick, int host_start, int pad_start, int start_a, int start_b,
                          int flag_a, int flag_b, int flag_c);
// Leaves a running netplay session (the reason goes to the exit record).
void netplay_soft_exit(const char* reason);

}  // extern "C"
