// Player settings: settings.toml and its record UserSettings.
//
// settings.toml holds the player's own choices (renderer and window, frame pacing switches, volume,
// hotkey pads, the launcher skip, the netplay name and lobby, the chosen BIOS and disc, memory
// cards, controllers, language, the per-title timing section and the extra player settings of the
// catalogue). Its values override game.toml's and the command line overrides both; start-up does
// that layering. Offered here: the record, the lenient reader `load_user_settings` and the writer
// `save_user_settings`.
//
// Callers: start-up (read after game.toml; a record that comes back with `parse_failed` makes it
// move the broken file aside), the launcher's results, the disc-tray hook, the netplay screens and
// the in-game menu. A caller that changes one thing loads the file, changes only its own members
// (setting their presence flags) and saves it back. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace VessikV4 {

// Per-player keys of the [controller] table, players 1..5. kAnalogKeys is read, never written.
inline constexpr std::array<const char*, 5> kDevKeys = {"p1_device", "p2_device", "p3_device",
                                                        "p4_device", "p5_device"};
inline constexpr std::array<const char*, 5> kModeKeys = {"p1_mode", "p2_mode", "p3_mode",
                                                         "p4_mode", "p5_mode"};
inline constexpr std::array<const char*, 5> kDzKeys = {"p1_deadzone", "p2_deadzone", "p3_deadzone",
                                                       "p4_deadzone", "p5_deadzone"};
inline constexpr std::array<const char*, 5> kAnalogKeys = {"p1_analog", "p2_analog", "p3_analog",
                                                           "p4_analog", "p5_analog"};

inline constexpr int kUserSettingsPlayers = 5;

// The player's settings. Almost every setting is a presence flag (has_...) and a value; the value
// means something only when its flag is set, and only set settings are written back.
struct UserSettings {
    bool has_volume = false;
    std::int32_t volume = 100; // [audio] 0..100
    bool has_audio_device = false;
    std::string audio_device;  // [audio] device: the output device's name (absent: the system default)

    // Extra player settings by id "table.key", value as text.
    std::map<std::string, std::string> extra_player_settings;

    bool legacy_builtin_settings_migrated = false; // the legacy player-settings migration has run
    bool parse_failed = false;       // the file exists but is not usable TOML; nothing else was read
    bool read_failed = false;        // with parse_failed: the file could not be read at all
    std::string parse_error;         // with parse_failed: why, as the reader or the TOML library says
    std::int32_t settings_format = 0; // format number of the file; 0 when absent or out of range
    bool legacy_launch_keys_dropped = false; // fast_boot/bios_hle of a pre-format-2 file ignored
    // One line per key that was there but of the wrong TOML type (so it counts as absent), in the
    // order the reader met them; start-up prints them. Never written back.
    std::vector<std::string> warnings;

    // [video]
    bool has_renderer = false;
    std::int32_t renderer = 1; // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    std::int32_t window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false; // retired: read, never written
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    std::int32_t fullscreen = 0; // 0 windowed, 1 borderless, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    std::int32_t vsync = 1; // 0 immediate, 1 on, 2 variable refresh, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    std::int32_t frame_interpolation_fps = 0;

    // [launcher], [netplay]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;

    // [video] aspect_ratio, adaptive_view
    bool has_aspect_ratio = false;
    std::int32_t aspect_width = 4;
    std::int32_t aspect_height = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;

    // [hotkeys]: gamepad hotkey codes
    bool has_rewind_pad = false;
    std::int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    std::int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    std::int32_t fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_mode = false;
    bool fast_forward_toggle = false; // false "hold", true "toggle"
    bool has_fast_forward_toggle_pad = false;
    std::int32_t fast_forward_toggle_pad = 0;

    // [bios], [disc], [memcard]
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    std::int32_t disc_selected = 1; // selected disc of a multi-disc set
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;

    // [controller], per player (index = player number - 1)
    std::array<bool, kUserSettingsPlayers> has_device{};
    std::array<std::string, kUserSettingsPlayers> device = {"keyboard", "none", "none", "none",
                                                            "none"};
    std::array<bool, kUserSettingsPlayers> has_mode{};
    std::array<std::int32_t, kUserSettingsPlayers> mode = {1, 1, 1, 1, 1}; // 1 analog 2 digital 3 negcon
    std::array<bool, kUserSettingsPlayers> has_player_deadzone{};
    std::array<std::int32_t, kUserSettingsPlayers> player_deadzone = {3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false; // dead zone for all players
    std::int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_mouse_sensitivity = false;
    double mouse_sensitivity = 1.0;
    bool has_mouse_capture = false;
    bool mouse_capture = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;

    // [localization], [brellow_timing]
    bool has_language = false;
    std::string language = "en";
    bool has_timing_mode = false;
    std::string timing_mode = "stock";
    bool has_extra_early = false;
    std::int32_t extra_early = 0; // 0..60
    bool has_extra_late = false;
    std::int32_t extra_late = 0; // 0..60

    bool operator==(const UserSettings&) const = default;
};

// Reads settings.toml. An empty path or a missing file gives the defaults with nothing present; a
// file that is not valid TOML gives the defaults with `parse_failed` set and the reason in
// `parse_error`; one that cannot be read whole (a read error, a folder) also sets `read_failed`. A
// key that is missing, of the wrong TOML type or outside its accepted values stays absent and
// reading goes on; each key of the wrong type adds a line to `warnings`. The one thing that throws:
// a table name ([video], [controller] ...) that holds a value of another type raises the TOML
// library's type error, so that the caller can move the file aside rather than treat the player's
// file as empty.
UserSettings load_user_settings(const std::filesystem::path& path);

// Writes settings.toml key by key (only present settings) through the atomic file writer, so that a
// crash mid-write leaves the previous file whole; a settings.toml that is a link is written where it
// leads, and one marked read-only is left alone (false). Returns true when the file was written
// completely.
// Refuses (false, nothing written) a record whose `parse_failed` is set: saving it would replace the
// player's broken file by defaults.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// Gives `into` every setting that it lacks and `from` holds, with its presence flag and value
// (the extra player settings id by id; the legacy migration mark when `from` has it), so that a
// record made from another source can be saved without dropping what the file held. What `into`
// holds stays as it is; the reader's own notes (parse failure, format, warnings) are not touched.
// A dead zone that the reader gave a player from the single dead zone counts as that player's own.
void fill_absent_user_settings(UserSettings& into, const UserSettings& from);
// Gives `into` every setting that `from` holds, over what `into` had; what `from` lacks stays as
// `into` has it.
void lay_user_settings_over(UserSettings& into, const UserSettings& from);

// Where a settings file that could not be used was put, so that no copy of the player's is lost.
struct SettingsSetAside {
    bool moved = false;
    std::filesystem::path kept;     // the file's new name, when moved
    std::filesystem::path removed;  // the oldest earlier copy, removed to make room; empty when none
    std::string error;              // why it stayed where it was, when not moved
};

// Moves the file at `path` to the first free name of "<name>.bad", "<name>.bad.1" ... "<name>.bad.9"
// (a name is free when nothing at all is there). When all ten are taken, the oldest of them (by
// modification time) is removed first and its name used. The move never replaces a file.
SettingsSetAside set_aside_user_settings(const std::filesystem::path& path);

} // namespace VessikV4
