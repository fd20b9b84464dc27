// netplay_driver_state.h — the netplay driver's process-wide record, shared by the driver's own
// source files (start and admission, local input). Not for other modules: they ask the queries of
// netplay_session.h.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_session.h"
#include "psx_net_pad.h"

typedef struct HvntSession HvntSession;

struct PsxNetplayState {
    HvntSession* session;
    PsxNetPad latched_pad;
    uint32_t latched_valid;
    PsxNetPad live_pad;
    uint32_t live_valid;
    int active;
    int seats;
    int local_seat;  // equals `seats` for an observer
    int spectator;
    int host_spectates;
    int input_player_second;
    int admitted;  // the frame-admission latch
    uint32_t latched_this_tick;
    uint32_t latch_tick;
    int port_map_valid;
    int port_of_slot[3];
    int rollback;
    int is_host;
    int via_ice;      // one ICE agent
    int via_ice_hub;  // agents adopted from the lobby's ICE hub
    int have_turn;
    uint32_t input_delay;  // D, which the pacing scheduler may raise
    int prediction;
    uint32_t effective_session_id;
    uint64_t frames;
    uint32_t start_generation;
    uint32_t occupied_mask;
    char bind[64];
    char peer[64];
    int input_relay;  // the configuration's server relay
    // Where the match was arranged, for the diagnostics: "hosted_lobby" (one ICE agent through a
    // lobby room, with the lobby's address and room) or "direct_ip".
    char path_kind[16];
    char lobby_url[256];
    char room_id[64];
    // Rollback mode: every seat's applied input, the frame digests' confirmation and the save
    // integrity pair the controller's snapshots carry.
    HvntInputHistory input_history;
    HvntHashConfirm hash_confirm;
    uint32_t integrity[2];

    // Guest-save sandbox (netplay_cards.h): the save folder, card files and integrity pair to
    // restore after the match.
    int guest_sandbox_active;
    char saved_state_root[512];
    char saved_card_path[2][512];
    uint32_t saved_integrity[2];

    // Save/load barrier (netplay_barrier.h) and the memory-card sync of the match.
    int barrier_state;  // NpBarrierState
    uint32_t barrier_slot;
    int cards_synced;
    int cards_probe_sent;
    int guest_memcard;
    int cards_check_needed;
    int card_upload_sent;
    int host_card_sandbox_active;
    int host_card_had_path;
    int cards_sync_failed;  // a guest could not install the host's cards; ends the match
    int save_staged;
    int save_done_acked;
    uint32_t save_target_tick;
    int load_applied;
    int ready_seen;
    int load_committed;
    int load_apply_failed;
    int had_local_hash;
    int local_hash_verified;
    int hashed_slot;
    uint32_t hashed_size;
    uint32_t hashed_crc;
};

// Zeroed at shutdown except the start generation.
extern PsxNetplayState g_np;
// Seats other than the local one, set at start and kept after shutdown.
extern uint32_t g_np_peer_seats;
// psx_netplay_set_boot_identity's value; kept across starts (the disc of the session).
extern uint32_t g_np_boot_identity;

// The session pump: session, content negotiation and the host start gate.
void np_pump_session();
// What the pump runs after the link: the frame commits and the rollback controller. Start installs
// it; it lives apart so the execution core, which pumps the session, links without the devices.
extern void (*g_np_pump_tail)();

// The pad a session input row carries (the neutral pad, analog mode, for a missing or short row).
PsxNetPad np_row_pad(const HvntInputPacket& row);

// Forgets the local-input caches: applied pads and the local view.
void np_input_cold_reset();
// The pad last applied to seat `seat`'s port (seats 0..2), at any tick; false before the first.
bool np_last_applied_pad(int seat, PsxNetPad* out);
// Rollback mode: the history of `tick` onto the controller ports, and one seat's sealed frame onto
// its port (the controller's replay); both record the applied pads for the frame commits.
extern "C" {
void np_publish_hist_sio(uint32_t tick);
// After a rollback load of `tick`: each seat's buttons and sticks of `tick` from the input history
// back on its port (nothing else of the port changes, nothing is recorded as applied).
void np_restore_pads_from_history(uint32_t tick);
// Rollback mode: samples the local input of the session's current `tick` from the latest live pad.
void np_rb_produce_local_tip_for_sim(uint32_t tick);
// One seat's frame of a replayed or live tick onto its port and into the input history; the
// history's answer (1 stored, 0 refused).
int np_rb_apply_frame_slot(int seat, uint32_t tick, uint16_t buttons, int8_t lx, int8_t ly, uint8_t mode, uint8_t rx,
                            uint8_t ry, int authoritative);
}
