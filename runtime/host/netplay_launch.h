// netplay_launch.h — the netplay start configuration taken from the lobby's negotiated match launch
// (the launcher's Play with a lobby match), and the record that the match came from the lobby, so
// that a failure returns there instead of ending the process. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/capi/launcher_netplay_capi.h"
#include "runtime/netplay/netplay_config.h"

// Set while the running match came from the lobby.
extern bool g_netplay_from_lobby;
// Whether a launch with this host-relay flag runs over the host's ICE hub. The launcher's netplay
// adapter, which knows the room, installs it when it prepares the launcher; null means never.
extern int (*g_netplay_launch_ice_hub)(int host_relay);
// Commits the mods a netplay match runs with (the room's plan, or none) for `disc`: false with the
// reason on failure. The process entry installs the netplay adapter's commit; while it is null a
// netplay session commits the player's own selection like any other.
extern bool (*g_netplay_mod_commit)(const std::filesystem::path& disc, std::string* error);
// Answers a --netplay-query file into "<query_path>.answer" from the settings record and the disc
// text: 0, or 1 when the answer could not be written. The netplay adapter installs it when it offers
// itself to the launcher; while it is null this build has no netplay to answer from.
extern int (*g_netplay_answer_query)(const char* query_path, const HolvanLauncherCSettings* settings,
                                     const char* default_disc);
// The launcher adapter's session BIOS of a lobby match (token "vesbios", "scph1001" or empty, and the
// retail image's CRC-32) and the withdrawal of its pending launch. The adapter installs them when it
// is offered to the launcher; while `set` is null no match carries a session BIOS.
struct NetplaySessionBiosHooks {
    void (*set)(const char* token, uint32_t crc) = nullptr;
    const char* (*token)() = nullptr;
    uint32_t (*crc)() = nullptr;
    void (*clear_pending_launch)() = nullptr;
};
extern NetplaySessionBiosHooks g_netplay_session_bios;

// The netplay adapter's part of a rematch, installed by the process entry: readying the room for
// the next match, leaving an automatch room after its match (1 when it was left: no host to play
// again with), and leaving the room when the player closes the launcher. Null: nothing to do.
struct NetplayRematchHooks {
    void (*prepare)() = nullptr;
    int (*leave_automatch)() = nullptr;
    void (*leave)() = nullptr;
};
extern NetplayRematchHooks g_netplay_rematch;

// The seat count of a launch: at most 2 players plus the spectating host. `game_players` is the
// game's own player count ([game] players).
int netplay_launch_slots(const HolvanLauncherCNetplayLaunch& launch, int game_players);

// Copies what a valid launch carries into `cfg` (the rest keeps its defaults, environment and
// command-line values), sets `g_netplay_from_lobby` and prints the seat line; an invalid launch only
// clears `g_netplay_from_lobby`. True when the launch was valid.
bool netplay_config_from_launch(PsxNetplayConfig& cfg, const HolvanLauncherCNetplayLaunch& launch, int game_players);
