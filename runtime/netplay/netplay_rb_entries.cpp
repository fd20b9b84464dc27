// netplay_rb_entries.cpp — the driver's entries that the rollback controller calls: digest
// confirmation, the sync messages the host start gate held back, and the resume PC of a snapshot
// (see netplay_session.h). Apart from netplay_queries.cpp so that the execution core's questions do
// not pull the controller in.
#include "libs/netplay/hvnt_hash_confirm.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_host_gate.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_state.h"

extern "C" {

int psx_netplay_hash_confirm_through(uint32_t tick) {
    return g_np.active && hvnt_hc_confirm_through(&g_np.hash_confirm, tick) ? 1 : 0;
}

int psx_netplay_match_settled_through(uint32_t tick) {
    if (!g_np.active) return 0;
    if (!g_np.rollback) {
        // Delay-sync: a peer has played through `tick` once it asks for the tick this side holds
        // back; meanwhile this side's inputs and confirmations keep going out for a peer still
        // short of the last ticks.
        if (!g_np.session) return 1;
        const uint32_t held = hvnt_session_sim_tick(g_np.session);
        return hvnt_session_hold_at(g_np.session, held) && int32_t(held - tick) > 0 ? 1 : 0;
    }
    const bool idle = !psx_netplay_rb_active() && !psx_netplay_rb_load_pending() && !psx_netplay_rb_tip_holding();
    if (idle && psx_netplay_hash_confirm_through(tick)) return 1;
    static uint64_t s_last_repeat_ms;
    const uint64_t now = psx_rb::rb_now_ms();
    if (now < s_last_repeat_ms || now - s_last_repeat_ms >= 16) {
        s_last_repeat_ms = now;
        np_repeat_recent_frame_commits();
    }
    return 0;
}

int psx_netplay_take_deferred_rb_sync(uint32_t* w0, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint8_t* seat,
                                      uint8_t* kind, uint8_t* index, int* from) {
    if (!w0 || !w1 || !w2 || !w3 || !seat || !kind || !index || !from) return 0;
    NpHostDeferred d;
    if (!np_host_gate_take_deferred(np_content_host_gate(), &d)) return 0;
    *w0 = d.words[0];
    *w1 = d.words[1];
    *w2 = d.words[2];
    *w3 = d.words[3];
    *seat = d.seat;
    *kind = d.kind;
    *index = d.index;
    *from = int(d.from);
    return 1;
}

uint32_t psx_netplay_snap_resume_hint(const CPUState* cpu) { return psx_rb::pick_snap_resume_pc(cpu, 0); }

}  // extern "C"
