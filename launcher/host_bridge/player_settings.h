// player_settings.h — the player's runtime settings as three launcher pages, and their store.
//
// The launcher edits mod features through its mod provider table. The host wraps that table
// (`player_settings_provider`) so that, after the real mod features, three more features appear
// under the package "psx.runtime.settings": the pages "General", "Display" and "PGXP". Their
// options are the player settings: the seven typed members of `UserSettings` (fast boot, BIOS HLE,
// low-latency input, memory-card folder, mouse sensitivity and capture, projection scale) and the
// 42 extra settings of the catalogue. A change is validated, written to settings.toml at once (the
// whole file read, one value changed, the whole file written) and kept in a value cache for
// display; it applies at the next game launch.
//
// Order of calls at start-up: `player_settings_configure` (with the baseline of
// player_settings_apply.h) before the launcher opens; the game-info bridge installs the provider;
// after the launcher returns, `player_settings_merge` on the session's settings, then
// `apply_extra_player_settings`. Later hosts of the pages (the in-game menu's launcher view, the
// settings pages) call `player_settings_provider` on their own provider table the same way.
// Main thread only; the state is process-wide and unsynchronised.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "launcher/capi/launcher_mod_capi.h"
#include "runtime/config/player_settings_catalogue.h"
#include "runtime/config/user_settings.h"

// The package id of the three pages.
inline constexpr const char* kPlayerSettingsPackage = "psx.runtime.settings";
// Number of player settings: the seven typed members and the 42 extra rows.
inline constexpr int kPlayerSettingCount = 49;

// The provider to hand to the launcher: a wrapped copy of `base` with the three pages after its
// own features, or `base` itself when it is null or lacks a feature slot (no pages then). The copy
// is process-wide and rewritten by every call.
const HolvanLauncherCModProvider* player_settings_provider(const HolvanLauncherCModProvider* base);

// A provider of the host's own with no packages and no features, for a host without mods, so the
// pages still exist once wrapped.
const HolvanLauncherCModProvider* player_settings_empty_base_provider();

// Sets the settings path and seeds the value cache with `baseline`, then with the values
// settings.toml holds (which win); clears the last error.
void player_settings_configure(const std::filesystem::path& settings_path, std::map<std::string, std::string> baseline);

// Copies every player setting that settings.toml holds into `session` (not validated here; apply
// validates).
void player_settings_merge(VessikV4::UserSettings& session);

// Calls `fn(spec)` for the 49 settings: the seven typed members first, then the catalogue.
template <class Fn>
void each_player_setting(Fn&& fn);

// The setting whose id ("table.key") is `id`, or null.
const VessikV4::PlayerSettingSpec* player_setting_named(const std::string& id);

// The value text `settings` holds for `id`; false when it holds none.
bool player_setting_typed_get(const VessikV4::UserSettings& settings, const std::string& id, std::string& out);
// Stores `value` for `id`: the typed member (with its presence flag) or the extra-settings map.
void player_setting_typed_set(VessikV4::UserSettings& settings, const std::string& id, const std::string& value);

// A number as the pages show it: 17 significant digits, default notation (1.0 gives "1").
std::string player_setting_text(double value);
std::string player_setting_text(float value);
std::string player_setting_text(int value);

// The seven typed settings, in page order (projection scale first).
extern const VessikV4::PlayerSettingSpec kExistingPlayerSettings[7];

// The value cache and the last error, for tests and the later settings pages.
const std::map<std::string, std::string>& player_setting_values();
const std::string& player_settings_last_error();

template <class Fn>
void each_player_setting(Fn&& fn) {
    for (const VessikV4::PlayerSettingSpec& spec : kExistingPlayerSettings) fn(spec);
    for (const VessikV4::PlayerSettingSpec& spec : VessikV4::kExtraPlayerSettings) fn(spec);
}
