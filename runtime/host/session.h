// session.h — the game session of `main`: the values start-up gathered for it and the stretch that
// boots it, runs the guest and ends the run.
//
// `SessionSetup` holds what start-up copied out of game.toml and the player's settings (the
// session set-up values and the player's start choices); `run_session` is the rest of `main`:
// disc, mods, BIOS, guest memory, renderer, devices, window, input and audio, the guest context, the
// guest run through `psx_scheduler_run`, the exit trace and the shutdown. When a match launched from
// the lobby ends back in its room, the session is torn down with the lobby kept, the launcher opens
// on its netplay screens, and its Play starts the next session (a rematch) in this process. Called
// once by whirlkart_main (runtime/host/startup.cpp). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_cpu.h"
#include "runtime/config/runtime_config.h"
#include "runtime/config/user_settings.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/host/command_line.h"

// Number of local pads offered offline (the game's player count clamped to 1..2).
extern int g_offline_pad_count;

struct SessionSetup {
    std::string game_config_path;  // empty: the runtime runs without a game configuration
    std::string game_name = "Whirlkart";
    std::string game_id;
    std::string game_region;
    int players = 1;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::vector<std::filesystem::path> disc_roster;  // [game] discs
    std::vector<int32_t> program_discs;              // 1-based positions this build boots
    int disc_slot = 1;
    std::filesystem::path disc_file;
    std::filesystem::path memcard_folder;
    std::filesystem::path card1_path, card2_path;
    bool card1_enabled = true, card2_enabled = true;
    bool multitap = true;
    std::string window_title;
    int debug_port = 4370;
    std::string language = "en";
    std::string disc_speed;
    int instant_max_per_frame = 0;
    std::vector<VessikV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    int audio_buffer_ms = 180;
    std::string audio_device;  // the player's output device; empty: the system default
    PgxpSessionConfig pgxp{};  // the precision settings the session is armed with
    bool launcher_vulkan_available = false;
    bool skip_launcher_setting = false;
    bool fast_boot = false, bios_hle = false, keep_bios_intro = false;
    // The game's own boot switches, before the player's settings: what a netplay match boots with.
    bool game_fast_boot = false, game_bios_hle = false, game_keep_bios_intro = false;
    bool vesbios_allowed = true;
    bool bios_from_command_line = false;
    bool hle_scheduler = true;
    std::string game_exe;
    uint32_t entry_pc = 0, load_address = 0;
    uint32_t overlay_region_floor = VessikV4::kOverlayRegionFloorDefault, text_image_lo = 0x10000;
    bool overlay_cache = false;

    // The session's look and controls: the game's defaults, then the player's settings.
    int window_width = 0;
    double fov_scale = 1.0;
    int fullscreen = 0;
    int aspect_num = 4, aspect_den = 3;
    bool low_latency_input = true;
    // The two local players: device text ("keyboard", "none", "gamepad", a device GUID, ...), pad
    // mode (1 analog, 2 digital, 3 NeGcon) and analog dead zone (below 0: the global one, which is
    // 3277 when below 0 itself).
    std::array<std::string, 2> pad_device = {"keyboard", "none"};
    std::array<int, 2> pad_mode = {1, 1};
    std::array<int, 2> pad_deadzone = {-1, -1};
    int deadzone = -1;
    int vsync = 1;
    bool auto_skip_fmv = false;
    bool frame_interpolation = false;
    int frame_interpolation_fps = 0;
    int hotkey_pad_rewind = 1272, hotkey_pad_save_state_menu = 2040, hotkey_pad_fast_forward = 1528,
        hotkey_pad_fast_forward_toggle = 0;
    double fast_forward_preference = 4.0;
    bool fast_forward_toggle_mode = false;
    // OpenGL's render and present threads (started on the first presented frame).
    bool render_thread = false, present_thread = false;
    int render_thread_frames = 2, present_thread_slots = 3;

    // What the launcher shows and hands back: the game's languages (key, label), its controller
    // rules (with lock_mode the game's own two pad modes hold whatever the player settings say, and
    // no port is live; pads are forced digital when both are locked to digital), the player's name
    // and lobby, and the gamepad number the launcher gave each player (its instance id + 1, 0 when
    // the source is not a gamepad; index 0 is player 1).
    std::vector<std::pair<std::string, std::string>> languages;
    bool lock_mode = false, lock_device = false;
    int game_pad_mode[2] = {1, 1};
    bool force_digital_pads = false;
    bool multitap_analog = true;
    // While a lobby match runs with its room's aspect, language and multitap-analog choice, the
    // player's own values (`held`): a launcher opened after the match shows them, and they are
    // what settings.toml and game.toml keep.
    struct PlayersOwn {
        bool held = false;
        int aspect_num = 4, aspect_den = 3;
        std::string language;
        bool multitap_analog = true;
    } players_own;
    std::string player_name, lobby_url;
    int player_gamepad[2] = {0, 0};
    bool fast_boot_from_settings = false, bios_hle_from_settings = false;
};

// The analog dead zone of player `port` (0 or 1) as the session seats it: the player's own, or
// the global one when that is below 0 (3277 when the global one is below 0 too); within 0..32767.
int session_deadzone(const SessionSetup& s, int port);

// Seats both local players on the controller port with their devices, modes and dead zones, and
// sets whether the multitap's pads report analog mode.
void seat_session_controllers(const SessionSetup& setup, bool netplay);

// PSX_RENDER_THREAD, PSX_PRESENT_THREAD (on unless empty or starting with "0"),
// PSX_RENDER_THREAD_FRAMES (below 1: 2) and PSX_PRESENT_THREAD_SLOTS (below 1: 3) over the settings.
void apply_render_thread_overrides(SessionSetup& s);

// The guest clock, the guest-thread scheduler (its fibers, escapes and cached mode) and the frame
// counter as a new boot finds them, at the head of every session.
void reset_machine_for_boot();

// Session start of mods and title enhancements, before every session: puts every mod- and
// title-owned host setting back to the player's own values (the draw-distance clamp and the
// adaptive backdrop preload off, no mod immediate selected), activates the mod plugins and checks
// what they chose. False when the session must not start (the reason is printed).
bool begin_session_mods(bool netplay);

// The session's field-of-view scale handed to the GTE: H is divided by the scale, as 1000 over the
// scale in thousandths (at least 1); a scale of 1 (or not above 0) leaves H alone.
void apply_session_fov_scale(double scale);

// The player's precision settings of settings.toml ([video] geometry_correction,
// perspective_texturing, pgxp_cpu_mode, pgxp_culling, pgxp_tolerance, pgxp_position_fallback,
// pgxp_preserve_projection) over the game's, with the flags telling what the player set; forgets
// what game modules asked of PGXP in an earlier session.
void apply_player_precision_settings(const VessikV4::UserSettings& user, SessionSetup& s);

// Arms PGXP for the session once the renderer exists (texture correction is the GPU's); the
// environment's overrides are written back into `s.pgxp`. `decision`, when not null, receives the
// decision record (kPgxpDecisionCount ints).
PgxpSessionResult arm_session_precision(SessionSetup& s, bool netplay, int* decision = nullptr);

// Boots the session, runs the guest and returns the process exit code.
int run_session(StartOptions& opts, SessionSetup& setup, int argc, char** argv);

// The launcher disc-check mode (--launcher-disc-check): verifies the disc, prints one line and
// returns 0 when the disc is the right one, an ISO image and needs no hand-off, else 1.
int run_launcher_disc_check(const StartOptions& opts, const SessionSetup& setup);

// Writes psx_cps_exit_trace.json (the guest's final PC, RA, SP, the function-trace tail and a
// stack dump) to `path`; a file that cannot be created is skipped.
void write_exit_trace(const CPUState& cpu, const char* path);

// Orderly shutdown of the session's subsystems.
void shutdown_runtime();
