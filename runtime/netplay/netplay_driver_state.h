// netplay_driver_state.h — the netplay driver's process-wide record, shared by the driver's own
// source files (start and admission, local input). Not for other modules: they ask the queries of
// netplay_session.h.
#pragma once

#include <cstdint>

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
    uint8_t input_delay;
    int prediction;
    uint32_t effective_session_id;
    uint64_t frames;
    uint32_t start_generation;
    uint32_t occupied_mask;
    char bind[64];
    char peer[64];
};

// Zeroed at shutdown except the start generation.
extern PsxNetplayState g_np;
// Seats other than the local one, set at start and kept after shutdown.
extern uint32_t g_np_peer_seats;

// The session pump: session, content negotiation and the host start gate.
void np_pump_session();
// Sets the admission-stall tag.
void np_set_admit_stall(const char* tag);

// Forgets the local-input caches: applied pads and the local view.
void np_input_cold_reset();
