// netplay_host_modal.h — the Host Lobby modal, this machine's addresses a room can advertise, the
// network settings file, a read-only copyable text field, and the netplay commands of the
// launcher's script driver.
//
// The network settings file "network settings" keeps the lobby server address, the preferred
// address and the port between runs: three lines "lobby_url=", "preferred_ip=", "preferred_port=".
// It lies in the netplay folder of the save folder (where a match keeps its guest saves), which the
// host names before the launcher opens; until then "saves/netplay" of the working folder. It is
// optional when read and written best effort. UI thread only.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The folder of the network settings file (created when the file is written), and the file.
void np_set_network_settings_folder(const char* folder);
const char* np_network_settings_path(void);

// Drawn every frame by the view router; shows itself while `host_modal_open` is set.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th);
// Rebuilds `local_addresses` and chooses the advertised address (`lobby_public_address`).
void np_refresh_host_ip(LauncherModel* m);
// Writes the network settings file; reads it (a missing file changes nothing).
void np_save_network_settings(const LauncherModel* m);
void np_load_network_settings(LauncherModel* m);
// The port a text names: 1..65535 written in decimal digits only, else -1.
int np_port_value(const char* text);
// Whether Create Lobby may be pressed: a port of 1..65535, a known address and a usable disc.
bool np_host_form_ready(const LauncherModel* m);
// Why the host's PLAY of the current room is not available yet (the first reason), or null.
const char* np_room_start_blocker(const LauncherModel* m);
// Leaves the current room for the lobby list, which asks for the rooms again.
void np_leave_room(LauncherModel* m);
// Asks the lobby to start the room's match: true when the request was sent.
bool np_room_start(LauncherModel* m);
// One scripted netplay command ("host=ip:port", "join=address,bind", "online-host=lobby URL",
// "online-join=lobby URL", "rollback=0|1", "delay=frames", "chat=text", "wait-chat=n",
// "wait-players=n", "wait-rtt=ms", "leave", "play", "wait-start", "panel=..."): 1 done, 0 not yet
// (ask again next frame), -1 refused.
int np_debug_lan_command(LauncherModel* m, const char* command);
