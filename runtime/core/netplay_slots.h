// netplay_slots.h — what the machine knows of netplay: the word that says a session runs, and the
// hooks the netplay library registers at start-up for the execution core, the devices, the
// renderers, the mods and the loaders below it to call. Both live here, under all of their callers, so that
// none of them is tied to the netplay library. A program without it, or before it registered, runs
// as offline: every member is empty, and an empty member means nothing to pump or poll, never
// re-simulating, tick 0, no room.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

struct PsxLobbyMatchCaps;

extern "C" {

// Nonzero while a netplay session runs; psx_netplay_active answers it (inline: the dispatch and the
// safe point ask at every step).
extern int g_psx_netplay_session_active;
inline int psx_netplay_active(void) { return g_psx_netplay_session_active; }

// The netplay session's and rollback controller's entries that the machine calls; each member is the
// netplay function of the same name (runtime/netplay/netplay_hooks.h, netplay_session.h).
struct PsxNetplayHooks {
    // The device service's pump (every 0x10000 guest cycles while a session runs).
    void (*pump)(void);
    // The safe point's snapshot poll.
    void (*poll_snap)(CPUState* ctx, uint32_t pc);
    // A safe PC for a resume about to run at address 0; 1 with *pc set.
    int (*rb_recover_null_pc)(CPUState* ctx, uint32_t* pc);
    // The rollback's sticky block PC, 0 when none.
    uint32_t (*rb_sticky_bb_pc)(void);
    // 1 while the rollback controller re-simulates.
    int (*is_resimulating)(void);
    // The session's simulation tick.
    uint32_t (*sim_tick)(void);
    // 1 when the CD bisect diagnostic covers the current tick.
    int (*cd_bisect_active)(void);
    // The lobby room's match capabilities, which the mods' netplay commit checks its plan against.
    const PsxLobbyMatchCaps* (*lobby_match_caps)(void);
};
extern PsxNetplayHooks g_psx_netplay_hooks;

// Whether the rollback controller re-simulates: what the devices and loaders that hold back
// during a re-simulation ask.
inline int psx_netplay_hooked_resimulating(void) {
    return g_psx_netplay_hooks.is_resimulating && g_psx_netplay_hooks.is_resimulating();
}

}  // extern "C"
