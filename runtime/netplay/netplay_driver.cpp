// netplay_driver.cpp — start and shutdown of the netplay session, its pump, frame admission and the
// driver's queries (see netplay_session.h).
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_session.h"
#include "runtime/config/env/env_record.h"
#include "runtime/devices/sio.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_cards.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_diag.h"
#include "runtime/netplay/netplay_traces.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_ice.h"
#include "runtime/netplay/netplay_log.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_recovery.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/netplay_wire_reconcile.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_sched.h"
#include "runtime/state/savestate_store.h"


namespace {

// Runs one netplay session whose state lives in g_np. Start checks the configuration, opens the
// transport and begins content negotiation, and marks the session active after the last point of
// refusal. From then on a caller polls for admission, runs the frame and finishes it: polling sets
// g_np.admitted, finishing commits the tick, lets the rollback controller act, advances the
// session and clears the flag. While a frame is refused, the stall tag tells why. Shutdown
// releases the session and zeroes g_np except for the start generation.
CPUState* s_cpu;
void (*s_force_sw_gpu)(void);
char s_last_error[192];
// Set when the rollback controller queues a live realignment; the live frame end clears it before
// its pump and reads it after.
bool s_frame_abandoned;

// A refusal is also the lobby's last error, which the launcher shows when the match could not start.
void set_last_error(const char* text) {
    std::snprintf(s_last_error, sizeof s_last_error, "%s", text ? text : "");
    // Clearing the local text with "" or null leaves the lobby's last error alone, so a new start
    // does not wipe what the launcher may still show.
    if (s_last_error[0]) psx_lobby_set_last_error(s_last_error);
}

void set_stall(const char* tag) { np_sched_set_admit_stall(tag); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// An empty text passes, since a content identity is optional at this point; otherwise it must be
// exactly 64 hexadecimal digits. The cast matters because isxdigit is undefined for negative char
// values.
bool hex_text_ok(const char* t) {
    const size_t n = std::strlen(t);
    if (n == 0) return true;
    if (n != 64) return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit((unsigned char)t[i])) return false;
    return true;
}

// Multitap off, both ports connected and configuration-capable, as a session expects its pads.
void keep_pads_connected() {
    // The multitap goes off first, because the loop below asks for each port whether it sits on
    // the tap.
    sio_set_multitap(0);
    for (int port = 0; port < 2; ++port) {
        sio_connect_pad(port);
        sio_set_pad_config_capable(port, sio_pad_on_multitap(port) ? sio_get_multitap_analog() : 1);
    }
}

bool gate_ready() { return np_host_gate_ready(np_content_host_gate()) != 0; }
// Readiness counts only while a host profile is registered, so callers test armed and not ready
// together.
bool gate_armed() { return psx_netplay_host_profile_registered() != 0; }

// The controller's view of the driver: cells it reads at every use, so a restart needs no rebind.
CPUState* s_rb_cpu_cell;
int32_t s_rb_seats_cell;
uint32_t s_rb_local_seat_cell;
int32_t s_rb_delay_cell;

// Copies the CPU pointer, seats, local seat and delay into static cells and hands out their
// addresses. g_np must be filled before this call, and the CPU must be bound before the start,
// because a later psx_netplay_bind_cpu does not reach the cell.
void bind_rollback_controller() {
    s_rb_cpu_cell = s_cpu;
    s_rb_seats_cell = g_np.seats;
    s_rb_local_seat_cell = uint32_t(g_np.local_seat);
    s_rb_delay_cell = g_np.input_delay;
    PsxRbBinding b{};
    b.session_cell = &g_np.session;
    b.cpu_cell = &s_rb_cpu_cell;
    b.input_history = &g_np.input_history;
    b.hash_confirm = &g_np.hash_confirm;
    b.integrity_cells[0] = &g_np.integrity[0];
    b.integrity_cells[1] = &g_np.integrity[1];
    b.seat_count_cell = &s_rb_seats_cell;
    b.local_seat_cell = &s_rb_local_seat_cell;
    b.input_delay_cell = &s_rb_delay_cell;
    b.publish_history = np_publish_hist_sio;
    b.apply_frame_slot = np_rb_apply_frame_slot;
    b.restore_pads = np_restore_pads_from_history;
    psx_netplay_rb_bind(&b);
    psx_netplay_rb_start();
}

// Binds the pacing scheduler to the session's cells. Relay-only connectivity raises its delay
// floor: PSX_NET_FORCE_TURN starting with 1 forces it, one starting with 0 overrides the setting.
void bind_scheduler(bool configured_turn) {
    const EnvFlag& v = vessik_env_record().netplay.net_force_turn;
    // The environment's "on" wins outright, while its "off" only cancels the configured setting:
    // configured with "off" gives false, not configured with "on" gives true.
    const bool turn = v.on || (configured_turn && !v.off);
    HvntSchedBinding b{};
    b.session = &g_np.session;
    b.delay = &g_np.input_delay;
    b.prediction = &g_np.prediction;
    b.local_seat = &g_np.local_seat;
    b.force_turn = turn ? 1 : 0;
    np_sched_bind(&b);
}

// A rewind to 16 ticks back every N ticks on the host, to prove that a replay lands on the same
// machine (`PSX_RB_DET_SELFTEST`=N).
void det_selftest(uint32_t tick) {
    // The interval is read once, and values outside 1 to 99999 switch the test off. With 60 the
    // first rewind comes at tick 120 and goes back to 104, since ticks below 64 are skipped.
    static const uint32_t every = [] {
        const long long n = vessik_env_record().netplay.rb_det_selftest.value;  // strtol's reading, 0 unset
        return n > 0 && n < 100000 ? uint32_t(n) : 0u;
    }();
    if (!every || !g_np.is_host || tick < 64 || tick % every != 0) return;
    // A rewind started while the controller is replaying, holding a tip or waiting for a load
    // would cut into that work, so the turn is skipped, not postponed.
    if (psx_netplay_rb_active() || psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending()) return;
    np_log_line("vessik: rb det-selftest rewind mismatch=%u", tick - 16);
    psx_netplay_rb_begin_rewind(tick - 16, g_np.seats > 1 ? 1 : 0);
}

// Delay-sync admission: the session alone decides whether the tick may run. On a refusal the pads
// are set up again, so the guest does not lose its controllers while it waits.
bool np_try_admit_gameplay() {
    const uint32_t tick = hvnt_session_sim_tick(g_np.session);
    if (hvnt_session_try_admit(g_np.session, tick)) {
        g_np.admitted = 1;
        return true;
    }
    keep_pads_connected();
    return false;
}

// The CD bisect's state line for `tick`, once per tick inside its window.
void cd_bisect_crumb(uint32_t tick) {
    // The CPU is tested first because the second call may use up the tick's one line; without a
    // CPU it stays untaken.
    if (s_cpu && np_cd_bisect_take_crumb_tick(tick)) np_cd_bisect_tick(s_cpu, tick);
}

// Buttons are active low, so 0xFFFF means none pressed; 0x80 is the centre of a stick axis.
constexpr PsxNetPad kLocalNeutral{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};

// The last invented buttons of seats 0 and 1, for the pad log's "invent" edges.
struct InventEdges {
    uint16_t buttons[2];
    bool have[2];
};
InventEdges s_invent_edges;

void note_invented(int seat, uint32_t tick, uint16_t buttons) {
    if (seat < 0 || seat > 1 || !np_pad_diag_enabled()) return;
    // The first invented value of a seat has nothing to be compared with, so it is just
    // remembered; an edge is logged from the second value on, and only when the buttons differ.
    if (s_invent_edges.have[seat] && s_invent_edges.buttons[seat] != buttons)
        np_pad_log_edge("invent", seat, tick, s_invent_edges.buttons[seat], buttons);
    s_invent_edges.buttons[seat] = buttons;
    s_invent_edges.have[seat] = true;
}

// The local seat's pad for `wire`: what it sent, else the latched pad, else the neutral pad.
PsxNetPad local_pad(uint32_t wire) {
    HvntInputPacket sent{};
    // The packet already sent comes first, because the peers run this tick on it; using a newer
    // latched pad in its place would make the local machine diverge.
    if (hvnt_session_peek_input(g_np.session, g_np.local_seat, wire, &sent) == 1) return np_row_pad(sent);
    return g_np.latched_valid ? g_np.latched_pad : kLocalNeutral;
}

// During a tip hold past the invention slack, inputs may not be predicted and nobody may hold a
// button, so the held tip stays what every peer saw: the stall tag when admission must wait.
const char* tip_hold_refusal(uint32_t tick, uint32_t wire) {
    const uint32_t rereplay = psx_netplay_rb_tip_hold_rereplay_from();
    // The signed difference keeps the comparison right when the tick counter wraps. With a
    // rereplay start of 100, tick 100 passes and tick 101 is deferred; a start of 0 means there is
    // none.
    if (rereplay && int32_t(rereplay - tick) < 0) return "tip_hold_deferred";
    // Up to the episode target plus the slack, admission is free. With target 200 and slack 2,
    // tick 202 passes and tick 203 is the first to be checked seat by seat.
    const uint32_t edge = psx_netplay_rb_episode_target() + uint32_t(psx_netplay_rb_tip_hold_invent_slack());
    if (int32_t(edge - tick) >= 0) return nullptr;
    for (int seat = 0; seat < g_np.seats; ++seat) {
        PsxNetPad pad;
        if (seat == g_np.local_seat) {
            pad = local_pad(wire);
        } else {
            HvntInputPacket row{};
            if (hvnt_session_peek_remote_input(g_np.session, seat, wire, &row) != 1) return "tip_hold_remote";
            pad = np_row_pad(row);
        }
        if (pad.buttons != 0xFFFF) return "tip_hold_buttons";
    }
    return nullptr;
}

// Rollback admission: every seat's frame of the tick is the received input or, when the
// scheduler allows, the seat's last input held (an invented frame the wire reconciliation settles
// later).
bool np_try_admit_rollback() {
    HvntSession* s = g_np.session;
    const uint32_t tick = hvnt_session_sim_tick(s);
    psx_netplay_rb_lockstep_no_invent();
    np_sched_sync_delay_from_session();
    // A failed preparation ends the attempt before the input history is touched, so the next poll
    // can simply try the same tick again.
    if (!hvnt_session_prepare_local_tip(s, tick)) {
        set_stall("prepare_tip");
        return false;
    }
    const uint32_t wire = np_sched_wire_for_sim(tick);
    HvntSessionStats st{};
    hvnt_session_get_stats(s, &st);
    // A nonzero answer means wait. No tag is set here, unlike the refusals around it.
    if (np_sched_pre_admit(tick, wire, &st)) return false;
    if (psx_netplay_rb_tip_holding()) {
        if (const char* tag = tip_hold_refusal(tick, wire)) {
            set_stall(tag);
            return false;
        }
    }
    // Decide every seat before storing any: a wait leaves the history of the tick untouched.
    HvntInputFrame frames[HVNT_IH_SEATS];
    bool invent[HVNT_IH_SEATS] = {};
    // The local arrays have HVNT_IH_SEATS entries, so the seat count is capped to keep both loops
    // inside them.
    const int seats = g_np.seats < HVNT_IH_SEATS ? g_np.seats : HVNT_IH_SEATS;
    for (int seat = 0; seat < seats; ++seat) {
        if (seat == g_np.local_seat) {
            const PsxNetPad pad = local_pad(wire);
            netplay_ih_pad_to_frame(&pad, tick, 0, &frames[seat]);
            continue;
        }
        HvntInputPacket row{};
        if (hvnt_session_peek_remote_input(s, seat, wire, &row) == 1) {
            np_sched_note_remote_hit();
            const PsxNetPad pad = np_row_pad(row);
            netplay_ih_pad_to_frame(&pad, tick, 0, &frames[seat]);
            continue;
        }
        // A nonzero result means the missing input may not be invented and the tick has to wait.
        // The prediction limit is kept within 2 to 16: 1 becomes 2 and 20 becomes 16.
        if (np_sched_on_remote_miss(seat, tick, wire, &st, clamp(g_np.prediction, 2, 16), nullptr)) return false;
        invent[seat] = true;
    }
    bool invented = false;
    for (int seat = 0; seat < seats; ++seat) {
        if (invent[seat]) {
            HvntInputFrame f{};
            // An invented seat gets no hvnt_ih_put: the hold-last call works on the history
            // itself, and its output is used here just for the pad log.
            hvnt_ih_invent_hold_last(&g_np.input_history, seat, tick, &f);
            note_invented(seat, tick, f.buttons);
            invented = true;
        } else {
            hvnt_ih_put(&g_np.input_history, seat, &frames[seat]);
        }
    }
    np_sched_post_admit(invented);
    // Publishing comes after the loop, when the frames of all seats have been settled, so the
    // ports do not show a mix of this tick and an earlier one.
    np_publish_hist_sio(tick);
    g_np.admitted = 1;
    return true;
}

// A load waits for the frame boundary that applies it: every frame up to there runs on the inputs
// at hand, a missing remote input held from its last, so no side stalls short of the boundary.
bool np_admit_toward_load() {
    HvntSession* s = g_np.session;
    const uint32_t tick = hvnt_session_sim_tick(s);
    // The tag is set before the work so that it names the wait if the attempt fails; a failed tip
    // preparation replaces it with a narrower one, and success clears it.
    set_stall("load_barrier_rb");
    if (!hvnt_session_prepare_local_tip(s, tick)) {
        set_stall("load_barrier_prepare_tip");
        keep_pads_connected();
        return false;
    }
    const uint32_t wire = np_sched_wire_for_sim(tick);
    // Inputs are taken in this order: the local pad, the received row, in delay-sync the pad last
    // applied to the seat, and last the hold from the history. Unlike normal rollback admission, a
    // missing remote input does not make this path wait.
    const int seats = g_np.seats < HVNT_IH_SEATS ? g_np.seats : HVNT_IH_SEATS;
    for (int seat = 0; seat < seats; ++seat) {
        PsxNetPad pad;
        HvntInputPacket row{};
        int predicted = 0;
        if (seat == g_np.local_seat) {
            pad = local_pad(wire);
        } else if (hvnt_session_peek_remote_input(s, seat, wire, &row) == 1) {
            pad = np_row_pad(row);
        } else if (!g_np.rollback && np_last_applied_pad(seat, &pad)) {
            // Delay-sync rows never enter the history: hold what the seat's port last showed.
            predicted = 1;
        } else {
            HvntInputFrame held{};
            hvnt_ih_invent_hold_last(&g_np.input_history, seat, tick, &held);
            continue;
        }
        HvntInputFrame frame{};
        netplay_ih_pad_to_frame(&pad, tick, predicted, &frame);
        hvnt_ih_put(&g_np.input_history, seat, &frame);
    }
    np_publish_hist_sio(tick);
    g_np.admitted = 1;
    set_stall("");
    return true;
}

}  // namespace

// The pump's part past the link: the peers' frame commits and the rollback controller, only once
// content is agreed and the start gate is open, so control messages reach the controller in order.
void pump_commits_and_controller() {
    // Start installs this function as the pump's tail. While the gate, a mismatch or an open
    // agreement blocks it, peer commits are left undrained. Commits are drained before the
    // controller runs, and the barrier is pumped in both modes.
    if ((gate_armed() && !gate_ready()) || np_content_mismatch() || !np_content_settled()) return;
    np_drain_peer_frame_commits();
    if (g_np.rollback && hvnt_session_is_running(g_np.session)) {
        np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
    }
    np_barrier_pump();
}

extern "C" {

void psx_netplay_bind_cpu(CPUState* cpu) { s_cpu = cpu; }
void psx_netplay_set_boot_identity(uint32_t identity) { g_np_boot_identity = identity; }
void psx_netplay_bind_force_sw_gpu(void (*force_sw_gpu)(void)) { s_force_sw_gpu = force_sw_gpu; }
const char* psx_netplay_last_error(void) { return s_last_error; }
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

// Clears state that is kept outside g_np. Without it, the first invented input of a new session
// could be logged as an edge against the previous session's buttons.
void psx_netplay_cold_reset(void) {
    s_invent_edges = InventEdges{};
    np_input_cold_reset();
    np_frame_commit_reset();
    np_rollback_reconcile_reset();
    psx_netplay_rb_cold_reset();
    np_traces_cold_reset();
}

// Returns 0 on success. Refusals give -1 for a disabled or missing configuration, an uncommitted
// title profile or a bad spectator slot, -2 when the session cannot be created, -3 for a failed
// LAN start, -4 without a transport, -5 for content identity or negotiation and -6 for the host
// profile; ICE and relay failures pass their own code through. Once a session exists, a refusing
// path here has to destroy it before returning.
int psx_netplay_start(const PsxNetplayConfig* cfg_in) {
    if (!cfg_in || !cfg_in->enabled) return -1;
    if (!cfg_in->host_profile_started) {
        set_last_error("Host simulation profile startup is required.");
        np_log_line("vessik: netplay refused: Host simulation profile startup is required.");
        return -6;
    }
    if (psx_mod_netplay_profile() && !psx_mod_netplay_is_active()) {
        np_log_line("vessik: title netplay profile was not committed");
        return -1;
    }
    // Work goes on in a copy, so switching rollback off below does not change the caller's
    // configuration.
    PsxNetplayConfig cfg = *cfg_in;
    if (cfg.rollback && !psx_mod_netplay_rollback_supported()) {
        cfg.rollback = 0;
        np_log_line("vessik: trusted netplay profile forces delay-sync");
    }
    // The refusals above leave a running session alone; from here on it is gone, even if the new
    // start is refused later.
    if (g_np.session || g_np.active) psx_netplay_shutdown();
    set_last_error("");
    set_stall("");
    if (!psx_netplay_host_profile_registered()) {
        np_log_line("vessik: required host profile registration missing");
        set_last_error("host_profile_startup_missing");
        return -6;
    }
    np_input_cold_reset();
    psx_netplay_recovery_reset();

    // Two seats play unless the host spectates, where the slots are limited to 2 or 3: 5 slots
    // become 3 seats.
    const int seats = cfg.host_spectates ? clamp(cfg.slots, 2, 3) : 2;
    g_np.host_spectates = cfg.host_spectates ? 1 : 0;
    g_np.port_map_valid = cfg.port_map_valid ? 1 : 0;
    for (int i = 0; i < 3; ++i) g_np.port_of_slot[i] = cfg.port_map_valid ? cfg.port_of_slot[i] : -1;
    if (cfg.port_map_valid) {
        char line[128] = "vessik: netplay slot->port map:";
        for (int i = 0; i < seats && i < 3; ++i) {
            const size_t n = std::strlen(line);
            std::snprintf(line + n, sizeof line - n, " %d->%d", i, cfg.port_of_slot[i]);
        }
        np_log_line("%s", line);
    }

    HvntSessionConfig sc{};
    sc.seats = uint8_t(seats);
    int local = clamp(cfg.slot, 0, seats - 1);
    if (cfg.spectator) {
        // The slot is later stored in 8 bits, so 256 would turn into 0, and it must lie past the
        // playing seats. With 2 seats, slot 1 is refused and slot 2 is accepted.
        if (cfg.spectator_slot < 1 || cfg.spectator_slot > 255 || cfg.spectator_slot < seats) {
            np_log_line("vessik: spectator without a usable relay slot (%d, seats=%d) — refusing to start",
                     cfg.spectator_slot, seats);
            return -1;
        }
        // An observer's local seat is one past the last player, so its bit falls outside the
        // occupied mask and no player's seat is treated as its own.
        local = seats;
        sc.relay_seat = uint8_t(cfg.spectator_slot);
    }
    sc.local_seat = uint8_t(local);
    int delay = clamp(cfg.delay, 0, 20);
    // Rollback raises delays of 1 to 4 to 5, but an explicit 0 stays 0.
    if (cfg.rollback && delay >= 1 && delay <= 4) {
        np_log_line("vessik: rb session delay floor %u → 5 (rollback min)", unsigned(delay));
        delay = 5;
    }
    sc.input_delay = uint8_t(delay);
    sc.input_slack = 3;
    sc.session_id = psx_mod_netplay_session_id(cfg.session_id ? cfg.session_id : 1);
    sc.magic = 0x48564E54u;

    const uint32_t full = (1u << seats) - 1;
    // A zero mask means that all seats are taken. A given mask gains the local player's bit and
    // loses bits beyond the seats: with 2 seats and local seat 1, 0x5 becomes 0x7 and then 0x3.
    uint32_t mask = cfg.occupied_mask ? cfg.occupied_mask : full;
    if (cfg.occupied_mask && !cfg.spectator) mask |= 1u << local;
    mask &= full;
    if (mask != full) np_log_line("psx_netplay: occupied_mask=0x%x (sparse seats get local neutral inputs)", mask);
    sc.seat_mask = mask;

    if (!hex_text_ok(cfg.content_hex)) {
        np_log_line("vessik: netplay content identity is not 64 hexadecimal digits — refusing to start");
        return -5;
    }
    char identity[65];
    // A result of 1 is success, 0 means the identity could not be formed, and other values mean it
    // could not be bound to the host profile; the last two return different codes.
    if (const int formed = np_content_session_identity(cfg.content_hex, identity); formed != 1) {
        np_log_line("vessik: netplay content identity could not be %s — refusing to start",
                 formed == 0 ? "formed" : "bound to the host profile");
        return formed == 0 ? -5 : -6;
    }

    // From here 0 is the LAN transport, 1 is ICE and 2 is the host relay over ICE; a negative
    // value ends the start before a session exists.
    const int transport = resolve_transport(&cfg);
    if (transport < 0) return -4;
    if (psx_netplay_host_profile_loopback_only()) {
        if (!psx_netplay_direct_loopback_scope(&cfg)) {
            const char* text = "This qualified profile requires direct numeric loopback endpoints.";
            np_log_line("vessik: netplay refused: %s; restart with a common qualified profile.", text);
            set_last_error(text);
            return -6;
        }
    }
    HvntSessionCallbacks cb{};
    cb.sample_local = host_sample_local;
    cb.publish = host_publish;
    if (transport == 1) cb.emit_signal = host_on_signal;
    cb.user = &g_np;
    HvntSession* session = nullptr;
    int have_turn = 0;
    if (transport == 2) {
        const char* error_text = "";
        // This path creates the session itself and returns it through the pointer, so there is
        // nothing to destroy here when it fails.
        const int r = np_ice_open_host_relay(&cfg, local, seats, &sc, &cb, &session, &error_text);
        if (r != 0) {
            if (error_text[0]) set_last_error(error_text);
            return r;
        }
    } else {
        session = hvnt_session_create(&sc, &cb);
        if (!session) return -2;
        int r = 0;
        if (transport == 1)
            r = np_ice_start(session, &cfg, local, &have_turn);
        else if (hvnt_session_start_lan(session, cfg.bind, cfg.peer[0] ? cfg.peer : nullptr) != 0)
            r = -3;
        if (r != 0) {
            hvnt_session_destroy(session);
            return r;
        }
    }
    // The value 9 lies outside the playing seats, of which there are at most three, so an observer
    // does not negotiate under a player's number.
    const uint32_t content_seat = cfg.spectator ? 9u : uint32_t(local);
    if (np_content_start(session, cfg.rollback, identity, mask, content_seat) != 1) {
        // Starting with a null session serves as the reset. It comes before the destroy so that
        // content negotiation no longer holds the session when it goes away.
        np_content_start(nullptr, 0, nullptr, 0, 0);
        hvnt_session_destroy(session);
        np_log_line("vessik: netplay content negotiation could not start — refusing to start");
        return -5;
    }
    if (gate_armed() && np_content_host_gate()->error != 0) {
        const char* text = np_host_gate_error(np_content_host_gate());
        np_log_line("vessik: netplay refused: %s; restart with a common qualified profile.", text);
        set_last_error(text);
        np_content_start(nullptr, 0, nullptr, 0, 0);
        hvnt_session_destroy(session);
        return -6;
    }

    // No refusal follows this point, so the renderer is switched and g_np marked active only for a
    // session that really starts.
    if (s_force_sw_gpu) s_force_sw_gpu();
    g_np_pump_tail = pump_commits_and_controller;
    g_np.session = session;
    g_np.active = 1;
    g_psx_netplay_session_active = 1;
    g_np.rollback = cfg.rollback ? 1 : 0;
    g_np.seats = seats;
    g_np.local_seat = local;
    g_np.spectator = cfg.spectator ? 1 : 0;
    g_np.occupied_mask = mask;
    g_np_peer_seats = mask & ~(1u << local);
    if (g_np.host_spectates)
        np_log_line("vessik: HOST SPECTATES - slot 0 runs the match with a muted pad; %d pad port(s) at session slot - 1",
                 seats - 1);
    if (g_np.spectator)
        np_log_line("vessik: SPECTATING - simulating %d seat(s) from the wire, relay slot %u, contributing no input",
                 seats, unsigned(cfg.spectator_slot));
    g_np.input_player_second = cfg.input_player == 1 ? 1 : 0;
    g_np.input_delay = uint32_t(delay);
    g_np.prediction = clamp(cfg.prediction, 2, 16);
    g_np.effective_session_id = sc.session_id;
    g_np.is_host = local == 0 ? 1 : 0;
    g_np.via_ice = transport == 1 ? 1 : 0;
    g_np.via_ice_hub = transport == 2 ? 1 : 0;
    g_np.have_turn = have_turn;
    hvnt_hc_reset(&g_np.hash_confirm);
    const uint32_t peers = mask & ~(1u << local);
    // peers & (peers - 1) is nonzero only when at least two bits are set. Peers 0b110 are passed
    // on as the mask, while a single peer 0b010 gives 0.
    hvnt_hc_set_peer_mask(&g_np.hash_confirm, (peers & (peers - 1)) ? peers : 0);
    hvnt_ih_reset(&g_np.input_history, seats);
    np_frame_commit_reset();
    np_rollback_reconcile_reset();
    // The scheduler keeps pointers into g_np, so later changes to the session, delay or prediction
    // reach it without another bind.
    bind_scheduler(cfg.force_turn != 0);
    savestate_get_integrity(&g_np.integrity[0], &g_np.integrity[1]);
    if (g_np.rollback) {
        // Must come after the seats, local seat, delay and integrity pointers are set, because the
        // binding copies or refers to them.
        bind_rollback_controller();
        np_log_line("vessik: netplay mode=rollback (D=%d P=%d invent+contract)", delay, g_np.prediction);
    }
    int max_port = -1;
    if (g_np.port_map_valid)
        for (int i = 0; i < seats && i < 3; ++i) max_port = g_np.port_of_slot[i] > max_port ? g_np.port_of_slot[i] : max_port;
    // A port map turns the multitap on when a slot uses a port above 1: ports 0 and 1 leave it
    // off, ports 0 and 2 turn it on. Without a map it stays off, since more than two seats occur
    // only when the host spectates.
    sio_set_multitap(g_np.port_map_valid ? (max_port > 1) : !(g_np.host_spectates || seats <= 2));
    g_np.latched_valid = g_np.live_valid = 0;
    g_np.admitted = 0;
    np_barrier_reset();
    g_np.guest_memcard = cfg.guest_memcard ? 1 : 0;
    // Seat 0 driving port 2 cannot upload to itself: it keeps its own card 2 and checks as without.
    g_np.cards_check_needed = !g_np.guest_memcard || np_card_uploader() == 0;
    // Observers sit outside the seats that the card check reaches.
    g_np.cards_synced = g_np.spectator;
    ++g_np.start_generation;
    std::snprintf(g_np.bind, sizeof g_np.bind, "%s", cfg.bind);
    std::snprintf(g_np.peer, sizeof g_np.peer, "%s", transport == 0 ? cfg.peer : "(ice)");
    g_np.input_relay = cfg.server_relay ? 1 : 0;
    const PsxLobbyJoinInfo* room = psx_lobby_join_info();
    if (transport == 1 && psx_lobby_connected() && psx_lobby_in_lobby() && room && room->joined) {
        std::snprintf(g_np.path_kind, sizeof g_np.path_kind, "hosted_lobby");
        std::snprintf(g_np.lobby_url, sizeof g_np.lobby_url, "%s", psx_lobby_default_url());
        std::snprintf(g_np.room_id, sizeof g_np.room_id, "%s", room->lobby_id);
        // In a hosted lobby the lobby's host flag replaces the earlier rule that local seat 0 is
        // the host.
        g_np.is_host = psx_lobby_is_host() ? 1 : 0;
    } else {
        std::snprintf(g_np.path_kind, sizeof g_np.path_kind, "direct_ip");
    }
    psx_netplay_release_pads();
    psx_netplay_diag_set_topology(psx_netplay_transport_name(), 1, cfg.player_count > 0 ? cfg.player_count : seats,
                                  seats);
    np_log_line("psx_netplay: started transport=%s slot=%d input_player=%d session=%u delay=%u force_input_relay=%d "
             "force_turn=%d bind=%s peer=%s mode=%s",
             psx_netplay_transport_name(), local, cfg.input_player, sc.session_id, unsigned(delay),
             cfg.server_relay ? 1 : 0, cfg.force_turn ? 1 : 0, cfg.bind, g_np.peer,
             cfg.rollback ? "rollback" : "delay-sync");
    return 0;
}

// Takes things down in dependency order: the controller and the scheduler let go of their pointers
// into g_np first, the peers get a goodbye while the session still exists, content is detached,
// and then the session is destroyed. It can run without a session, as the null test shows.
void psx_netplay_shutdown(void) {
    if (g_np.rollback) psx_netplay_rb_shutdown();
    np_sched_bind(nullptr);
    psx_netplay_diag_reset();
    if (g_np.session) {
        hvnt_session_send_bye(g_np.session);
        np_content_start(nullptr, 0, nullptr, 0, 0);
        hvnt_session_destroy(g_np.session);
    }
    np_ice_reset();
    np_leave_sandboxes();
    // The generation is carried over the memset so that it keeps counting across sessions;
    // otherwise each start would get the number 1 again.
    const uint32_t generation = g_np.start_generation;
    std::memset(&g_np, 0, sizeof g_np);
    g_np.start_generation = generation;
    g_psx_netplay_session_active = 0;
    set_stall("");
    psx_netplay_cold_reset();
}

// Returns 1 when a frame may run, which includes having no session and a frame admitted earlier;
// neither case pumps the link. Otherwise the session is pumped once and the conditions are tested
// from the outside in: link, host gate, content, barrier, pending load, then the rule of the mode.
// The first that fails decides the stall tag.
int psx_netplay_poll_admit(void) {
    if (!g_np.active || !g_np.session) return 1;
    if (g_np.admitted) return 1;
    np_pump_session();
    if (!hvnt_session_is_running(g_np.session)) {
        psx_netplay_release_pads();
        return 0;
    }
    if (gate_armed() && !gate_ready()) {
        set_stall(np_host_gate_error(np_content_host_gate()));
        return 0;
    }
    if (np_content_mismatch()) {
        set_stall("content_mismatch");
        return 0;
    }
    if (!np_content_settled()) {
        set_stall("content_agreement");
        return 0;
    }
    // The return value tells whether the barrier has decided this poll, and admit holds that
    // decision. When it has no say, the poll goes on to the normal rules.
    if (int admit = 0; np_barrier_admit(&admit)) {
        if (admit) set_stall("");
        return admit;
    }
    if (g_np.barrier_state == kNpLoadApplying) return np_admit_toward_load() ? 1 : 0;
    if (g_np.rollback) {
        // While the controller admits frames itself, the scheduler's checks are bypassed. The flag
        // is cleared first, so a refused try leaves nothing admitted, and a success still produces
        // the local input for the session's tick.
        if (psx_netplay_rb_admits_frames()) {
            g_np.admitted = 0;
            if (!psx_netplay_rb_try_admit()) return 0;
            np_rb_produce_local_tip_for_sim(hvnt_session_sim_tick(g_np.session));
            g_np.admitted = 1;
            set_stall("");
            return 1;
        }
        return np_try_admit_rollback() ? 1 : 0;
    }
    if (np_try_admit_gameplay()) {
        set_stall("");
        return 1;
    }
    return 0;
}

int psx_netplay_live_realign_admit(void) {
    if (!g_np.active || !g_np.session) return 1;
    if (gate_armed() && !gate_ready()) return 0;
    // A realignment between two frames resumes into a frame of its own, admitted as any other.
    if (g_np.rollback && !g_np.admitted && g_np.barrier_state == kNpBarrierIdle) return np_try_admit_rollback() ? 1 : 0;
    return 1;
}

// Both parts are needed: the cleared flag makes the next poll admit afresh, and s_frame_abandoned
// tells psx_netplay_finish_frame, which may be waiting on its pump, not to advance the session.
void psx_netplay_abandon_running_frame(void) {
    g_np.admitted = 0;
    s_frame_abandoned = true;
}

void psx_netplay_finish_frame(void) {
    if (!g_np.active || !g_np.session) return;
    // A replay has its own ending: input from the wire is reconciled before the controller is
    // pumped, the controller finishes the frame, and the session is not advanced. The frame
    // counter still goes up, so it counts replayed frames too.
    if (g_np.rollback && psx_netplay_rb_is_resimulating()) {
        // A replayed frame: the session stays at its tick while the controller walks the span.
        const uint32_t tick = hvnt_session_sim_tick(g_np.session);
        hvnt_session_pump(g_np.session);
        if (hvnt_session_is_running(g_np.session)) np_rollback_reconcile_wire();
        np_rb_produce_local_tip_for_sim(tick);
        psx_netplay_rb_pump();
        psx_netplay_rb_ownership_step();
        psx_netplay_rb_finish_frame();
        np_emit_frame_commit(tick);
        cd_bisect_crumb(tick);
        np_drain_peer_frame_commits();
        ++g_np.frames;
        g_np.admitted = 0;
        return;
    }
    // A second call for the same frame stops here, so the session cannot advance twice for one
    // admission.
    if (!g_np.admitted) return;
    const uint32_t tick = hvnt_session_sim_tick(g_np.session);
    // The commit is sent while the machine still holds the state this tick produced; after the
    // controller has run, a loaded snapshot could be in its place.
    np_emit_frame_commit(tick);
    // The crumb shows the tick as it ran, before the controller may take or load a snapshot.
    cd_bisect_crumb(tick);
    if (g_np.rollback) {
        // Cleared right before the pump so that the test after it reacts only to a realignment
        // queued by this frame.
        s_frame_abandoned = false;
        if (psx_netplay_rb_tip_holding() && hvnt_session_is_running(g_np.session)) np_rollback_reconcile_wire();
        psx_netplay_rb_pump();
        // A realignment queued here replaced this frame's timeline: the frame neither takes a
        // snapshot nor advances, and the loaded tick's successor is admitted at the barrier.
        if (s_frame_abandoned) return;
        // The snapshot is requested before the self-test can start a rewind, and the poll comes
        // last because it works on the CPU record; without one it is skipped.
        psx_netplay_rb_request_snap(tick);
        det_selftest(tick);
        if (s_cpu) psx_netplay_rb_poll(s_cpu, 0);
    }
    // Advancing ends the tick, so it follows everything that names the current one. The delay is
    // then read again, and clearing the flag makes the next poll seek a new admission.
    hvnt_session_advance(g_np.session);
    np_sched_sync_delay_from_session();
    ++g_np.frames;
    g_np.admitted = 0;
}

// Without a session there is nothing to wait on, so the call returns at once with the active flag.
int psx_netplay_wait_recv(int ms) { return g_np.session ? hvnt_session_wait_recv(g_np.session, ms) : g_np.active; }

}  // extern "C"
