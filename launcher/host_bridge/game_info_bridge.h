// game_info_bridge.h — the host side of the launcher's game description for the PlayStation port.
//
// `ae_fill_psx_launcher_game_info` writes into a zeroed `HolvanLauncherCGameInfo` the console
// profile, the game's title and region, the host callbacks for disc, BIOS and memory-card checks,
// the feature offers this title makes, the host shortcut defaults, the mod provider (wrapped by
// the player-settings pages of player_settings.h) and the netplay offer. The start-up then adds
// the disc roster and the setup actions and runs the launcher; a rematch or another host of the
// launcher (the in-game menu's launcher view) fills a fresh record the same way. Beside it: the
// family's console-profile table and the mapping between the launcher's input-source kinds
// (0 none, 1 keyboard, 2 gamepad, 3 PS1 mouse, 4 GunCon) and the device text of settings.toml.
// Main thread only; pointers stored into the record stay valid while the launcher runs.
#pragma once

#include <string>

#include "launcher/capi/launcher_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"

// Runtime values the fill reads; the start-up sets them from the game's configuration.
extern int g_title_direct_shortcut;   // index of the shortcut on a dedicated pad button, -1 none;
                                      // its button is g_title_direct_button (pad_capture.h)
extern bool g_launcher_offer_frame_interpolation;  // [runtime] offer_frame_interpolation
extern bool g_launcher_offer_render_pipeline;      // [runtime] offer_render_pipeline
extern bool g_launcher_quick_controls;             // [runtime] quick_controls
extern std::string g_launcher_config_path;         // config.ini, empty when unknown
extern std::string g_launcher_keybinds_path;       // keybinds.ini, empty when unknown
// The mod runtime's launcher provider; null until mods exist, when the host's empty one is used.
extern const HolvanLauncherCModProvider* g_launcher_mod_base_provider;
// The netplay table the launcher is offered, installed by the netplay adapter (which stands beside
// the host, so the host cannot call it): each fill calls it for a table brought up to date; null,
// or a null answer, offers no netplay.
extern const HolvanLauncherCNetplayCallbacks* (*g_launcher_netplay_table)();

// The labels the fill hands out.
extern const char* const kPsxRendererLabels[3];
extern const char* const kPsxHostShortcutLabels[4];

void ae_fill_psx_launcher_game_info(HolvanLauncherCGameInfo* info, const char* title, const char* region,
                                    int player_count, int vulkan_offered, int lock_mode, int lock_device,
                                    int pad_mode, const char* const* language_labels, int language_count,
                                    int lan_lobby);

// Writes the console profile row of `console` (compared with each alias group, ASCII case
// folded); fields a row does not name are left alone; a null record is ignored.
void launcher_profile_apply(HolvanLauncherCGameInfo* info, const char* console);

// Equal ignoring the letter case of A-Z.
bool lps_streq_ci(const char* a, const char* b);

// Copies the mod package whose id is exactly `id` (from the mods' provider, wrapped like the
// launcher's) into `out`: 1 found, 0 not (also for a null or empty id or a provider without
// packages). Used by the netplay adapter's mod offers.
int ae_mod_package_get_by_id(const char* id, HolvanLauncherCModPackage* out);

// Appends the feature's options to `buffer` (384 bytes, holding a NUL-terminated text) as
// "=id~value+id~value..."; when they do not all fit the text is left as it was.
void ae_append_feature_options(char* buffer, const HolvanLauncherCModProvider* provider,
                               const HolvanLauncherCModFeature* feature);

namespace VessikV4 {
// The input-source kind of a device text (trimmed, letter case ignored).
int launcher_source_from_device(const std::string& device, bool mouse_allowed, bool guncon_allowed);
// The device text to store for a source kind, given the text stored so far.
std::string launcher_device_from_source(int kind, const std::string& stored, bool mouse_allowed,
                                        bool guncon_allowed);
// The text without leading and trailing white space.
std::string trim_launcher_device(const std::string& device);
}  // namespace VessikV4
