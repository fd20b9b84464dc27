// netplay_ice.h — the netplay driver's ICE links: the single agent of an online start (its STUN
// and TURN servers from the lobby or the PSX_NET_* settings, relay-only when TURN is forced),
// the signals that agent trades through the lobby, and the host relay over ICE, which adopts the
// agents the lobby's waiting room already connected (kept in a stash between the lobby's hand-over
// and the start). Called by the driver's start, pump and shutdown on the main thread.
#pragma once

#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_config.h"

extern "C" {

// Takes over the agents of a handed-over launch: 1 when it took them, else 0.
int psx_netplay_ice_stash_from_lobby(void);
// 1 while the stash holds hub agents or a guest agent.
int psx_netplay_ice_stash_held(void);
// Destroys every stashed agent and empties the stash.
void psx_netplay_ice_stash_discard(void);

}  // extern "C"

// The session's outgoing-signal callback: forwards kind, flag and text to the lobby.
void host_on_signal(const HvntIceSignal* signal, void* user);
// Moves the lobby's waiting signals into the session's single agent (not those of the peer's
// waiting-room probe); on a hub link they are taken and dropped. Nothing without a session. With `pump_lobby` set (a single-agent ICE session) the
// lobby's connection is read first, at most every few milliseconds: nothing else reads it while a
// match runs.
void drain_lobby_signals(HvntSession* session, int via_ice_hub, int pump_lobby);

// Starts the single agent of `session` for a player in `local_seat` (or an observer): 0, or -4
// (refused or failed; logged). *have_turn tells whether a TURN server was configured.
int np_ice_start(HvntSession* session, const PsxNetplayConfig* cfg, int local_seat, int* have_turn);
// Creates the session over the stashed agents of a host relay: 0 with *out set, -2 when the
// session could not be created, -5 for a refusal, -6 when adoption failed, with *error_text the
// player's text for the lobby. Every stashed agent is gone afterwards on failure.
int np_ice_open_host_relay(const PsxNetplayConfig* cfg, int local_seat, int seats,
                           const HvntSessionConfig* sc, const HvntSessionCallbacks* cb,
                           HvntSession** out, const char** error_text);
// Forgets the servers and credentials of the last ICE start (the TURN password included).
void np_ice_reset(void);
// The STUN and TURN servers the last ICE start configured ("" and 0 when none); never the TURN
// credentials.
void np_ice_servers(const char** stun_host, uint32_t* stun_port, const char** turn_host, uint32_t* turn_port);
