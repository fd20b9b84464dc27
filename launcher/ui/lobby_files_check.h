// lobby_files_check.h — what a lobby room checks before a match: that the local player has a
// usable game image ("Game ROM needed"), the same mods as the room ("Lobby Mods": the host picks
// them, a guest sees the room's plan, what it lacks, and downloads it), and the local files those
// mods take from the player's own copies of other games ("Mod files needed").
//
// Room data comes from the netplay callback table, local mod data from the model's mod provider;
// a missing slot or provider makes the lists empty rather than failing. The state kept between
// frames is whether "Later" was pressed on the game image and which missing files were last seen,
// so the files popup comes back only when more files become needed. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// One resource the local player still has to select for a room mod.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string package_name;
    HolvanLauncherCModResource resource;
};

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb);
// The labels of a ';'-separated list of "package/feature" tokens, joined by ", ".
std::string lobby_files_labels(LauncherModel* m, const char* needed);

// The "Game ROM needed" modal while `cannot_launch` holds (closed again once the image is fine).
void draw_lobby_game_image_modal(LauncherModel* m, const LauncherTheme& th, bool cannot_launch);
void lobby_pick_game_rom(LauncherModel* m);
// Forgets "Later" on the game image, so the next room asks again (leaving a room does this).
void lobby_files_forget_dismissal();
// The "Lobby Mods" modal while the model's `lobby_mods_open` is set; false when the room must draw
// nothing more this frame (the modal is up, or wanted without a provider).
bool draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                           bool is_host);
// The "Mod files needed" popup, drawn while the image is fine and the lobby mods modal is closed.
void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                                bool is_host);
