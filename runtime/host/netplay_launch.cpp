// netplay_launch.cpp — the netplay start configuration from the lobby's launch (see netplay_launch.h).
#include "runtime/host/netplay_launch.h"

#include <algorithm>
#include <cstdio>

// Turns a lobby launch record into the netplay configuration that a match starts with.
// netplay_config_from_launch copies the record field by field and asks netplay_launch_slots for
// the seat count. The hooks start out null, and a caller has to test them first, as is done for
// the ICE hub.
bool g_netplay_from_lobby = false;
NetplayRematchHooks g_netplay_rematch;
int (*g_netplay_launch_ice_hub)(int host_relay) = nullptr;
bool (*g_netplay_mod_commit)(const std::filesystem::path& disc, std::string* error) = nullptr;
int (*g_netplay_answer_query)(const char* query_path, const HolvanLauncherCSettings* settings,
                              const char* default_disc) = nullptr;
NetplaySessionBiosHooks g_netplay_session_bios;

namespace {
int flag(int32_t v) { return v ? 1 : 0; }
}  // namespace

int netplay_launch_slots(const HolvanLauncherCNetplayLaunch& launch, int game_players) {
    // This cap is applied last, so it also wins over the local slot. With a spectating host, 2
    // planned seats and local slot 2 give 3.
    const int limit = 2 + flag(launch.host_spectates);
    const int n = launch.plan_seat_count, s = launch.local_slot;
    if (n > 1) return std::min(limit, n > s ? n : s + 1);
    // Reached when the plan names 0 or 1 seats. A seat count below 2 is ignored as well:
    // seat_count 0 with a one-player game gives 2.
    int r = launch.seat_count >= 2 ? launch.seat_count : std::max(2, game_players);
    if (s >= r) r = s + 1;
    return std::min(limit, r);
}

bool netplay_config_from_launch(PsxNetplayConfig& cfg, const HolvanLauncherCNetplayLaunch& launch, int game_players) {
    g_netplay_from_lobby = launch.enabled != 0;
    if (!launch.enabled) return false;
    cfg.enabled = 1;
    cfg.slot = launch.local_slot;
    cfg.input_player = launch.input_player;
    cfg.session_id = uint32_t(launch.session_id);
    cfg.delay = launch.input_delay;
    cfg.prediction = launch.input_prediction;
    cfg.spectator = flag(launch.spectator);
    cfg.spectator_slot = launch.spectator_relay_slot;
    cfg.server_relay = flag(launch.force_input_relay);
    cfg.host_relay = flag(launch.relay);
    // The hook receives the flag already reduced to 0 or 1, so host_relay must be set first.
    cfg.ice_host_relay = g_netplay_launch_ice_hub ? flag(g_netplay_launch_ice_hub(cfg.host_relay)) : 0;
    cfg.force_turn = flag(launch.force_turn);
    cfg.rollback = flag(launch.rollback);
    cfg.guest_memcard = flag(launch.guest_memcard);
    cfg.host_spectates = flag(launch.host_spectates);
    cfg.port_map_valid = flag(launch.seat_plan_valid);
    for (int i = 0; i < 3; ++i) cfg.port_of_slot[i] = cfg.port_map_valid ? launch.seat_plan[i] : -1;
    cfg.occupied_mask = uint32_t(launch.plan_mask);
    // The precision bounds the read to the source array, so text that fills it without a
    // terminator is not overrun.
    std::snprintf(cfg.bind, sizeof cfg.bind, "%.*s", int(sizeof launch.bind), launch.bind);
    std::snprintf(cfg.peer, sizeof cfg.peer, "%.*s", int(sizeof launch.peer), launch.peer);
    cfg.slots = netplay_launch_slots(launch, game_players);
    // The plan's own count is kept even where slots was raised to fit the local slot.
    cfg.player_count = launch.plan_seat_count > 0 ? launch.plan_seat_count : cfg.slots;
    std::printf("vessik: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", cfg.slot,
                cfg.slots, unsigned(cfg.occupied_mask), cfg.bind, cfg.peer, unsigned(cfg.session_id));
    std::fflush(stdout);
    return true;
}
