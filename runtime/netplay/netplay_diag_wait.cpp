// netplay_diag_wait.cpp — the admission wait text of a running session (netplay_diag.h). Apart from
// the diagnostics file so that the session pump's diagnostics step does not pull in the rollback
// controller.
#include <cstdio>

#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_host_gate.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/state/savestate_requests.h"

extern "C" {

// Collects the state that can hold back a frame and hands it to np_diag_compose_wait as one
// NpDiagWait record. The values come from g_np, the session's statistics, the content and host
// gate queries and the rollback controller. Both numeric outputs are zeroed before the session
// test, so the early "inactive" return leaves them defined.
void psx_netplay_admit_wait_info(char* buf, size_t size, uint32_t* sim_tick, uint32_t* remote_lead) {
    if (sim_tick) *sim_tick = 0;
    if (remote_lead) *remote_lead = 0;
    if (!g_np.active || !g_np.session) {
        if (buf && size) std::snprintf(buf, size, "inactive");
        return;
    }
    HvntSessionStats st{};
    hvnt_session_get_stats(g_np.session, &st);
    if (sim_tick) *sim_tick = st.sim_tick;
    if (remote_lead) *remote_lead = uint32_t(st.remote_lead);
    NpDiagWait w{};
    // The session's own stall name and the scheduler's tag below are separate sources;
    // np_diag_compose_wait gets both and picks the text.
    w.stall_name = hvnt_admit_stall_name(int(st.last_stall));
    w.barrier_state = uint32_t(g_np.barrier_state);
    w.savestate_pending = savestate_pending();
    w.ready_seen = g_np.ready_seen;
    w.load_applied = g_np.load_applied;
    w.guest_memcard = g_np.guest_memcard;
    w.cards_synced = g_np.cards_synced;
    w.xfer_done = st.xfer_done;
    w.xfer_total = st.xfer_total;
    w.content_on = 1;
    w.content_mismatch = np_content_mismatch();
    w.content_settled = np_content_settled();
    // Without a registered host profile the gate counts as open and np_host_gate_ready is not
    // asked. Admission in the driver uses the same rule, so the text agrees with what blocks
    // there.
    const bool armed = psx_netplay_host_profile_registered() != 0;
    w.gate_open = !armed || np_host_gate_ready(np_content_host_gate());
    w.gate_text = np_host_gate_error(np_content_host_gate());
    w.rollback = g_np.rollback;
    w.rb_episode_active = psx_netplay_rb_active();
    w.rb_phase = psx_netplay_rb_phase();
    w.sched_tag = psx_netplay_admit_stall_tag();
    np_diag_compose_wait(&w, buf, size);
}

}  // extern "C"
