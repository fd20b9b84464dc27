// lobby_settings.h — how a lobby room's match runs: the "Lobby Settings" modal (where the room can
// be reached, the relay, the match settings block) and the host's match start, which picks the
// input delay and prediction from the players' latencies unless the host fixed them by hand.
//
// The host edits the match settings in the model and sends each change to the room at once;
// guests see the room's values, read again every frame. Values read from the room are clamped
// (delay 2..20 frames, prediction 2..16). UI thread only.
#pragma once

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;


// The "Lobby Settings" modal, while the model's `lobby_settings_open` is set.
void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                               bool is_host);
// The MATCH SETTINGS block; its controls are disabled for guests.
void draw_lobby_match_settings(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                               bool is_host);

// The highest measured latency of the other members, spectators included (0 when none).
int np_lobby_max_peer_rtt_ms(const HolvanLauncherCNetplayCallbacks* cb);
// The input delay chosen for a peer round trip of `rtt_ms`: stepped for rollback, the round trip
// in frames plus a jitter pad for delay-sync.
int lobby_auto_input_delay(int rtt_ms, bool rollback);
// The rollback prediction window that goes with an input delay.
int lobby_auto_input_prediction(int input_delay);

// The host's Start: true when the room accepted the start request.
bool np_lobby_start(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb);
