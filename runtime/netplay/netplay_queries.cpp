// netplay_queries.cpp — the driver's record, the session pump and the questions the rest of the
// machine asks about the running match (see netplay_session.h). Kept apart from start and
// admission, which drive the controller ports, so the execution core's calls need nothing else.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_traces.h"
#include "runtime/netplay/netplay_ice.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_sched.h"

PsxNetplayState g_np;
uint32_t g_np_peer_seats;
uint32_t g_np_boot_identity;

void (*g_np_pump_tail)();

void np_pump_session() {
    if (!g_np.session) return;
    drain_lobby_signals(g_np.session, g_np.via_ice_hub, g_np.via_ice);
    hvnt_session_pump(g_np.session);
    if (hvnt_session_state_busy(g_np.session))
        for (int i = 0; i < 12; ++i) hvnt_session_pump(g_np.session);
    if (g_np_pump_tail) g_np_pump_tail();
    np_content_pump();
    psx_netplay_diag_tick();
}

extern "C" {

int np_seat_port(int seat) {
    if (seat < 0) return -1;
    if (g_np.port_map_valid) return seat < 3 ? g_np.port_of_slot[seat] : -1;
    return g_np.host_spectates ? seat - 1 : seat;
}

int psx_netplay_is_running(void) { return g_np.session && hvnt_session_is_running(g_np.session) ? 1 : 0; }
int psx_netplay_is_host(void) { return g_np.active && g_np.local_seat == 0 ? 1 : 0; }
int psx_netplay_is_spectator(void) { return g_np.session && g_np.spectator ? 1 : 0; }
int psx_netplay_host_spectates(void) { return g_np.session && g_np.host_spectates ? 1 : 0; }
int psx_netplay_local_slot(void) { return g_np.active ? g_np.local_seat : -1; }
int psx_netplay_seat_count(void) { return g_np.active ? g_np.seats : 0; }
uint32_t psx_netplay_peer_seats(void) { return g_np_peer_seats; }
int psx_netplay_rollback_mode(void) { return g_np.active && g_np.rollback ? 1 : 0; }
int psx_netplay_effective_delay(void) { return g_np.active ? g_np.input_delay : 0; }
int psx_netplay_effective_prediction(void) { return g_np.active ? g_np.prediction : 0; }
uint32_t psx_netplay_occupied_mask(void) { return g_np.active ? g_np.occupied_mask : 0; }
HvntSession* psx_netplay_session(void) { return g_np.session; }
int psx_netplay_input_player(void) { return g_np.active && g_np.input_player_second ? 1 : 0; }
int psx_netplay_local_port(void) {
    if (!g_np.active || g_np.spectator || g_np.local_seat > 2) return -1;
    return np_seat_port(g_np.local_seat);
}
int psx_netplay_is_resimulating(void) { return psx_netplay_rb_is_resimulating(); }
uint32_t psx_netplay_sim_tick(void) { return g_np.session ? hvnt_session_sim_tick(g_np.session) : 0; }
const char* psx_netplay_admit_stall_tag(void) { return np_sched_admit_stall_tag(); }

void psx_netplay_pump(void) { np_pump_session(); }

int psx_netplay_remote_lead(void) {
    if (!g_np.session) return 0;
    HvntSessionStats st{};
    hvnt_session_get_stats(g_np.session, &st);
    return st.remote_lead;
}
int psx_netplay_input_delay(void) {
    if (!g_np.session) return 2;
    HvntSessionStats st{};
    hvnt_session_get_stats(g_np.session, &st);
    return st.delay ? st.delay : 2;
}


int psx_netplay_catchup_budget(void) {
    if (!g_np.active) return 0;
    if (psx_start_bisect_no_catchup()) return 0;
    const EnvInt& v = vessik_env_record().netplay.net_catchup_cap;  // digits alone, 1..64
    if (!v.ok || uint64_t(v.value) < 1 || uint64_t(v.value) > 64) return 0;
    const int cap = int(v.value);
    int gap = psx_netplay_remote_lead() - psx_netplay_input_delay();
    if (gap < 0) gap = 0;
    return gap < cap ? gap : cap;
}

void psx_netplay_catchup_consume_frame(void) {}

uint32_t psx_netplay_running_liveness_timeout_ms(void) {
    if (!g_np.session) return 1500;
    if (psx_netplay_sim_tick() <= 47) return 0;
    // A save or load barrier may hold the peer's frames back far longer than any liveness window.
    if (g_np.barrier_state != kNpBarrierIdle) return 0;
    // No stall of the scheduler's is exempt: in each the waiting side pumps, and so does a live peer
    // (a prediction-cap freeze is what a side that lost its peer runs into), so only a peer that is
    // gone falls silent.
    static const uint32_t timeout = [] {
        const long long ms = vessik_env_record().netplay.net_liveness_ms.value_or(0);
        return ms >= 500 && ms <= 60000 ? uint32_t(ms) : 1500u;
    }();
    return timeout;
}

int psx_netplay_peer_disconnected(uint32_t timeout_ms) {
    return g_np.session ? hvnt_session_peer_disconnected(g_np.session, timeout_ms) : 0;
}
void psx_netplay_touch_peer_liveness(void) {
    if (g_np.session) hvnt_session_touch_peer_liveness(g_np.session);
}

}  // extern "C"

extern "C" {

// "lan", "ice" (one agent) or "ice_hub" (agents adopted for a host relay); "none" without a session.
const char* psx_netplay_transport_name(void) {
    if (!g_np.active) return "none";
    return g_np.via_ice_hub ? "ice_hub" : g_np.via_ice ? "ice" : "lan";
}

int psx_netplay_ice_failed(void) {
    return g_np.active && (g_np.via_ice || g_np.via_ice_hub) &&
           hvnt_session_ice_state(g_np.session) == HVNT_ICE_FAILED;
}

}  // extern "C"
