// startup.cpp — `main`'s start-up: one long sequence on the main thread (see startup.h).
//
// Sections:
//   1. Module state and the player messages (launcher_warning, refuse_start)
//   2. Early start-up: retired switches, start-up log, plugin audit, crash handlers
//   3. game.toml: location, loading, application to the runtime
//   4. settings.toml, memory cards, game options, the launcher decision
//   5. whirlkart_main: the order of the stages
// The session itself (disc, BIOS, memory, renderer, devices, guest run, end) is session.cpp.
#include "runtime/host/startup.h"
#include "runtime/config/env/env_record.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/video_live.h"
#include "runtime/host/regional.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vessik_build_identity.h"
#include "launcher/launcher_theme.h"
#include <SDL.h>

#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/host_bridge/player_settings_apply.h"
#include "runtime/config/config_hash.h"
#include "runtime/config/config_loader.h"
#include "runtime/config/game_options.h"
#include "runtime/config/game_options_toml.h"
#include "runtime/host/game_sites_push.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/host_frame.h"
#include "runtime/config/legacy_player_settings.h"
#include "runtime/config/project_paths.h"
#include "runtime/config/start_refusal.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/game_mode.h"
#include "runtime/core/host_overlay.h"
#include "runtime/core/interp_report.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/bios_phase_report.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/projection_scale_config.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/host/boot_switches.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/disc_roster.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/host_events.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/command_line.h"
#include "runtime/config/host_paths.h"
#include "runtime/state/launch_timing.h"
#include "runtime/host/codegen_setup.h"
#include "runtime/host/launcher_handoff.h"
#include "runtime/host/mod_provider_table.h"
#include "launcher/ui/launcher_run.h"
#include "runtime/platform/sdl_video.h"
#include "runtime/host/post_effect_setup.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/session.h"
#include "runtime/host/session_video.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_plugin_audit.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/devices/cdrom.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_startup.h"
#include "runtime/native/overlay_preserve.h"
#include "runtime/netplay/netplay_config.h"
#include "runtime/platform/console.h"
#include "runtime/platform/message_box.h"
#include "runtime/platform/path.h"
#include "runtime/ui/runtime_ui_render.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/text_xlate.h"

namespace fs = std::filesystem;

// =================================================================================================
// 1. Module state and the player messages
// =================================================================================================

extern "C" {
int g_main_argc = 0;
char** g_main_argv = nullptr;
const char* g_active_config_path = nullptr;
}

int s_player_message_seq = 0;
std::string s_player_message_title;
std::string s_player_message_text;

namespace {
// The mounted disc of the drive's roster, for the mods' disc-file reads (none without a roster).
const char* roster_mounted_disc_path() { return cdrom_disc_roster_path(cdrom_disc_selected()); }
int roster_mounted_disc_index() { return cdrom_disc_selected(); }

// The execution mode of this build (its identity comes from vessik_build_identity.h).
constexpr const char* kExecutionMode = "ENHANCED";

std::string s_config_path_text;  // storage behind g_active_config_path
}  // namespace

void launcher_warning(const char* title, const std::string& text) {
    ++s_player_message_seq;
    s_player_message_title = title ? title : "";
    s_player_message_text = text;
    std::fprintf(stderr, "%s: %s\n", s_player_message_title.c_str(), text.c_str());
    if (!g_headless && !g_hidden_window) {
        // The box holds the game while the player reads it: no freeze is told of that wait.
        const int paused = freeze_heartbeat_paused();
        freeze_heartbeat_set_paused(1);
        platform_message_box(PlatformMessageKind::warning, s_player_message_title.c_str(), text.c_str());
        freeze_heartbeat_set_paused(paused);
    }
}

int refuse_start(const char* code, const char* title, const std::string& text, int seq) {
    if (seq == s_player_message_seq) {
        psx_start_refusal_set(code, title, text.c_str());
        if (!g_headless && !g_hidden_window) platform_message_box(PlatformMessageKind::warning, title, text.c_str());
    } else {
        psx_start_refusal_set(code, s_player_message_title.c_str(), s_player_message_text.c_str());
    }
    std::fprintf(stderr, "vessik: start refused (%s)\n", code);
    psx_crash_trace_set_exit_origin("start_refused");
    return 1;
}

// =================================================================================================
// 2. Early start-up
// =================================================================================================

namespace {

// The retired PGXP switches: the first one found on stops the start (exit code 1, no refusal). A
// retired switch is off exactly when it is empty, "0", "off", "false" or "no" in any letter case.
bool refuse_retired_pgxp_switch(int argc, char** argv) {
    const EnvHostSwitches& env = vessik_env_record().host;
    for (auto [name, flag] : {std::pair{"PSX_NATIVE_PRECISION_SLICES", &env.native_precision_slices},
                              std::pair{"PSX_PGXP_DATAFLOW", &env.pgxp_dataflow},
                              std::pair{"PSX_PGXP_OPERATIONS", &env.pgxp_operations}}) {
        if (!flag->on) continue;
        for (int i = 1; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--headless") || !std::strcmp(argv[i], "--headless-opengl")) g_headless = 1;
            if (!std::strcmp(argv[i], "--hidden-window")) g_hidden_window = 1;
        }
        if (env.headless.on) g_headless = 1;
        if (env.hidden_window.on) g_hidden_window = 1;
        launcher_warning("Deprecated PGXP method", VessikV4::precision::retired_switch_text(name));
        return true;
    }
    return false;
}

// `--audit-mod-plugins FOLDER...`: the folders up to the next option are audited; returns the exit
// code, or -1 when the option is absent.
int run_plugin_audit(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc && at < 0; ++i)
        if (!std::strcmp(argv[i], "--audit-mod-plugins")) at = i;
    if (at < 0) return -1;
    std::vector<std::string> folders;
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) folders.emplace_back(argv[i]);
    const VessikV4::ModPluginAudit audit = VessikV4::mod_audit_registered_plugins(folders);
    const std::vector<std::string> registered = VessikV4::mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", audit.manifests,
                audit.declared.size(), registered.size());
    for (const std::string& e : audit.manifest_errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    const bool pass = !folders.empty() && audit.manifest_errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

// =================================================================================================
// 3. game.toml
// =================================================================================================

// Where game.toml is: --game (a relative value names a file in the working folder when one is there,
// as the caller meant it; else it is looked up beside the executable and above it), else
// "<exe stem>.game.toml", else "game.toml" beside the executable or above it; empty when none.
std::string locate_game_config(const StartOptions& opts, const char* argv0) {
    if (opts.game_config_path) {
        const fs::path given = opts.game_config_path;
        if (!VessikV4::host_path_is_absolute(given)) {
            std::error_code ec;
            fs::path found = fs::exists(given, ec) ? VessikV4::host_absolute(given, ec) : fs::path();
            if (found.empty()) found = resolve_existing_runtime_path(opts.game_config_path, argv0);
            if (!found.empty()) return psx_path::utf8(found);
        }
        return opts.game_config_path;
    }
    fs::path p = exe_specific_game_config(argv0);
    if (p.empty()) p = resolve_existing_runtime_path("game.toml", argv0);
    return p.empty() ? std::string() : psx_path::utf8(p);
}

// The guest cycle scale's gate reads guest RAM through this: `width` bytes at a RAM address, one
// little-endian value; 0 outside RAM.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t width) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t off = address & 0x1FFFFFFFu;
    if (!ram || width == 0 || width > 4 || off + width > g_psx_ram_size) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= uint32_t(ram[off + i]) << (8 * i);
    return v;
}

void apply_guest_cycle_scale(const VessikV4::RuntimeConfig& rt) {
    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated ? 1 : 0);
    const EnvCoreSwitches& env = vessik_env_record().core;
    g_psx_gcs_batch = env.gcs_batch.value_or(rt.guest_cycle_scale_batch);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const VessikV4::GuestCycleScaleGate& g : rt.guest_cycle_scale_gates)
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    psx_guest_cycle_scale_set(uint32_t(rt.guest_cycle_scale));
    if (const int scale = saturated_int(env.guest_cycle_scale.value); scale > 0)
        psx_guest_cycle_scale_set(uint32_t(scale));
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, rt.guest_cycle_scale_gates.empty() ? "" : ", RAM gate",
                     rt.guest_cycle_scale_gated ? ", mod gate" : "", scale);
}

int clamp_pad_count(int players) { return players <= 0 ? 1 : players > 2 ? 2 : players; }

// [netplay] local_viewport_aspect as the frame loop's code: 1 16:9, 2 21:9, 3 adaptive, 4 fixed.
int local_viewport_aspect_code(const std::string& aspect) {
    return aspect == "16:9" ? 1 : aspect == "21:9" ? 2 : aspect == "adaptive" ? 3 : aspect == "fixed" ? 4 : 0;
}

// game.toml's shortcut on a dedicated pad button: rewind, the save-state menu, fast forward or
// its toggle becomes that one button (the launcher's Hotkeys page shows it as the default).
void apply_title_direct_shortcut(const std::string& name, const std::string& button, SessionSetup& s) {
    static const char* const kNames[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (name == kNames[i]) index = i;
    const int b = int(SDL_GameControllerGetButtonFromString(button.c_str()));
    if (index < 0 || b < 0 || b > 25) {
        std::fprintf(stderr, "vessik: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     name.c_str(), button.c_str());
        return;
    }
    g_title_direct_shortcut = index;
    g_title_direct_button = b;
    int* const hotkeys[4] = {&s.hotkey_pad_rewind, &s.hotkey_pad_save_state_menu, &s.hotkey_pad_fast_forward,
                             &s.hotkey_pad_fast_forward_toggle};
    *hotkeys[index] = 1000 + (1 << b);
}

// Copies what the session needs out of the loaded configuration. Throws what the steps throw.
void apply_game_config(const VessikV4::GameConfig& cfg, SessionSetup& s) {
    const VessikV4::RuntimeConfig& rt = cfg.runtime;
    s.game_name = cfg.name.empty() ? "Whirlkart" : cfg.name;
    s.game_id = cfg.id;
    s.game_region = cfg.region;
    s.players = cfg.players;
    g_offline_pad_count = clamp_pad_count(cfg.players);
    s.multitap = rt.has_multitap ? rt.multitap : true;
    s.has_disc_crc = cfg.has_disc_crc;
    s.disc_crc = cfg.disc_crc;

    VessikV4::required_disc_sha256() = cfg.required_disc_sha256;
    VessikV4::required_disc_fps() = cfg.required_disc_fps;
    s.audio_buffer_ms = rt.buffer_ms;
    // The netplay split screen: each player sees their own half, widened by the native-wide
    // renderer unless the title's own projection widens it.
    g_netplay_local_viewport = cfg.local_viewport == "vertical_split" ? 1 : 0;
    g_netplay_local_viewport_aspect = local_viewport_aspect_code(cfg.local_viewport_aspect);
    g_netplay_local_viewport_projection = cfg.local_viewport_renderer == "projection" ? 1 : 0;
    gpu_ws_set_local_viewport_width_sites(cfg.local_viewport_width_sites.data(),
                                          int(cfg.local_viewport_width_sites.size()));
    gpu_ws_set_local_viewport_native_wide(g_netplay_local_viewport && !g_netplay_local_viewport_projection);
    gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr, cfg.local_viewport_state_values.data(),
                                         int(cfg.local_viewport_state_values.size()));

    s.disc_roster = cfg.discs;
    s.program_discs = cfg.program_discs;
    g_disc_metadata_roster = cfg.discs;
    g_disc_serials = cfg.disc_serials;
    g_disc_netplay_fps = cfg.netplay_required_disc_fps;
    g_program_discs = cfg.program_discs;
    g_netplay_disc_expect.require_full_cue = cfg.netplay_require_cue;
    g_netplay_disc_expect.track_count = cfg.netplay_required_tracks;
    g_netplay_disc_expect.has_leadout = cfg.netplay_has_required_leadout_lba;
    g_netplay_disc_expect.leadout_lba = uint32_t(cfg.netplay_required_leadout_lba);
    g_netplay_disc_expect.toc_fingerprint = cfg.netplay_required_disc_fp;
    // Rooms carry a mod plan when the game asks for it, or when its netplay profile lets a room add
    // content; otherwise every match runs without mods.
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    VessikV4::mod_runtime_set_netplay_content_negotiation(cfg.content_negotiation ||
                                                         (profile && profile->content_feature_count > 0));
    const VessikV4::DiscRoster subset = VessikV4::disc_roster_program_subset(cfg.discs, cfg.program_discs);
    if (!cfg.program_discs.empty())
        std::printf("vessik: program of a %zu-disc set; this build boots %zu of them (first: set disc %d)\n",
                    cfg.discs.size(), subset.size(), int(cfg.program_discs.front()));
    if (!subset.empty()) s.disc_file = subset.front();

    s_picker_game_name = s.game_name;
    s_vesbios_allowed = rt.vesbios;
    g_lnch_expected_serial = cfg.id;
    g_lnch_has_crc = cfg.has_disc_crc;
    g_lnch_expected_crc = cfg.disc_crc;

    if (rt.has_memcard_dir) s.memcard_folder = rt.memcard_dir;
    VessikV4::set_user_settings_install_root(cfg.project_root);
    if (rt.has_window_title) s.window_title = rt.window_title;
    s.debug_port = rt.has_debug_port ? int(rt.debug_port) : 4370;
    s.language = rt.language;
    if (rt.has_disc_speed) s.disc_speed = rt.disc_speed;
    s.instant_max_per_frame = rt.has_instant_max_per_frame ? rt.instant_max_per_frame : 0;
    s.warm_cd_routes = rt.warm_cd_routes;

    if (rt.has_turbo_loads || rt.has_offer_turbo_loads) {
        const bool both = rt.has_turbo_loads && rt.has_offer_turbo_loads;
        std::printf("vessik: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                    "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    rt.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                    rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    }
    g_fast_loading_optout = rt.fast_loading_optout;
    if (rt.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 1;
        std::printf("vessik: turbo_audio_sink enabled (opt-in)\n");
    }

    configure_idle_skip(rt);

    psx_precise_slice_init_from_env();
    for (uint32_t site : cfg.vsync_query_event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : cfg.vsync_query_event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);

    g_video_renderer = rt.renderer;
    video_switches_from_game(rt);
    // The title's field of view; the player's settings and the environment may override it later.
    g_fov_scale = s.fov_scale = psx_projection_scale_load_config(cfg.config_path);
    post_effects_set_game_defaults(rt.bloom, psx_path::utf8(rt.post_shader));
    s.pgxp.geometry_correction = rt.geometry_correction;
    s.pgxp.perspective_texturing = rt.perspective_texturing;
    s.pgxp.cpu_mode = rt.pgxp_cpu_mode;
    s.pgxp.tolerance = float(rt.pgxp_tolerance);
    s.pgxp.tolerance_set = rt.has_pgxp_tolerance;
    s.pgxp.position_fallback = rt.pgxp_position_fallback;
    s.pgxp.position_fallback_set = rt.has_pgxp_position_fallback;
    s.pgxp.preserve_projection = rt.pgxp_preserve_projection;
    s.pgxp.mod_only_precision = rt.pgxp_mod_only;
    s.low_latency_input = rt.low_latency_input;
    if (rt.pad_modes_set) s.pad_mode = {rt.p1_pad_mode, rt.p2_pad_mode};
    if (rt.has_p1_device) s.pad_device[0] = rt.p1_device;
    if (rt.has_p2_device) s.pad_device[1] = rt.p2_device;
    if (rt.has_deadzone) s.deadzone = s.pad_deadzone[0] = s.pad_deadzone[1] = rt.deadzone;
    s.vsync = rt.vsync;
    s.render_thread = rt.render_thread;
    s.present_thread = rt.present_thread;
    s.aspect_num = rt.aspect_w;
    s.aspect_den = rt.aspect_h;
    s.auto_skip_fmv = rt.auto_skip_fmv;
    s.frame_interpolation = false;
    s.frame_interpolation_fps = rt.frame_interpolation_fps;
    g_title_select_shortcuts = rt.select_shortcuts ? 1 : 0;
    if (!rt.select_shortcuts) {
        s.hotkey_pad_rewind = s.hotkey_pad_save_state_menu = s.hotkey_pad_fast_forward = 0;
    }
    if (!rt.direct_shortcut.empty()) apply_title_direct_shortcut(rt.direct_shortcut, rt.direct_shortcut_button, s);
    apply_guest_cycle_scale(rt);
    VessikV4::push_game_site_tables(cfg);
    s.launcher_vulkan_available = cfg.offer_vulkan;
    if (rt.experimental_jogcon_force_feedback)
        std::printf("vessik: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");

    s.fast_boot = rt.fast_boot;
    s.bios_hle = rt.bios_hle;
    s.keep_bios_intro = rt.bios_hle_keep_intro;
    s.game_fast_boot = s.fast_boot;
    s.game_bios_hle = s.bios_hle;
    s.game_keep_bios_intro = s.keep_bios_intro;
    VessikV4::mod_runtime_set_hide_hidden_features(rt.hide_hidden_mod_features);
    s.vesbios_allowed = rt.vesbios;
    s.game_exe = psx_path::utf8(cfg.exe_path);
    s.entry_pc = cfg.entry_pc;
    s.load_address = cfg.load_address;
    s.hle_scheduler = rt.hle_scheduler;

    // Where the game's text image ends and overlays begin.
    uint32_t text_lo = s.text_image_lo;
    // The text image starts at the load address when that lies below the executable's own end (not
    // below a floor the settings move).
    const uint32_t exe_end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
    const uint32_t text_end = exe_end > 0x10000 ? exe_end : s.overlay_region_floor;
    const uint32_t floor = VessikV4::game_overlay_region_floor(cfg, s.overlay_region_floor,
                                                               vessik_env_record().native.overlay_region_floor);
    const uint32_t load_phys = cfg.load_address & 0x1FFFFFFFu;
    if (load_phys > 0x10000 && load_phys < text_end) text_lo = load_phys;
    s.overlay_region_floor = floor;
    s.text_image_lo = text_lo;
    std::printf("vessik: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n", floor, text_lo);
    s.overlay_cache = rt.overlay_cache;

    for (const VessikV4::RuntimeConfig::LanguageOption& l : rt.languages)
        s.languages.emplace_back(l.code, l.label.empty() ? l.code : l.label);
    s.multitap_analog = rt.multitap_analog;
    s.lock_mode = rt.lock_mode;
    s.lock_device = rt.lock_device;
    sio_set_legacy_cfg(rt.legacy_pad_config ? 1 : 0);
    s.game_pad_mode[0] = rt.p1_pad_mode;
    s.game_pad_mode[1] = rt.p2_pad_mode;
    // The game's controller lock: both modes locked to digital force digital pads.
    s.force_digital_pads = rt.lock_mode && rt.p1_pad_mode == 2 && rt.p2_pad_mode == 2;
    g_launcher_offer_frame_interpolation = rt.offer_frame_interpolation;
    g_launcher_offer_render_pipeline = rt.offer_render_pipeline;
    g_launcher_quick_controls = rt.quick_controls;
}

// What the overlay start-up worker gets from the game's configuration; used only when the
// configuration enables the overlay cache.
OverlayStartupParams s_overlay_params;

void fill_overlay_params(const VessikV4::GameConfig& cfg, const std::string& path) {
    const VessikV4::RuntimeConfig& rt = cfg.runtime;
    OverlayStartupParams& p = s_overlay_params;
    std::error_code ec;
    const fs::path absolute = VessikV4::host_absolute(fs::path(path), ec);
    p.project_root = VessikV4::find_project_root(ec ? fs::path(path) : absolute);
    p.game_id = cfg.id;
    p.capture_history = rt.overlay_capture_history;
    p.capture_persist_dir = rt.overlay_capture_persist_dir;
    p.config_hash = VessikV4::overlay_codegen_config_hash(cfg);
    p.native_block = rt.overlay_native_block;
    p.backend_choice = rt.overlay_backend;
    p.game_toml = path;
    p.has_compile_command = rt.has_overlay_autocompile_cmd;
    p.compile_command = rt.overlay_autocompile_cmd;
    p.has_tcc_compile_command = rt.has_overlay_autocompile_cmd_tcc;
    p.tcc_compile_command = rt.overlay_autocompile_cmd_tcc;
}

}  // namespace

bool load_and_apply_game_config(const std::string& path, SessionSetup& s) {
    try {
        const VessikV4::GameConfig cfg = VessikV4::load_game_config(path);
        apply_game_config(cfg, s);
        fill_overlay_params(cfg, path);
        // A configuration without a serial (a test disc's) names only the game, not an empty serial.
        std::printf("vessik: loaded game config %s (%s%s%s)\n", path.c_str(), cfg.name.c_str(),
                    cfg.id.empty() ? "" : ", ", cfg.id.c_str());
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vessik: failed to load --game %s: %s\n", path.c_str(), e.what());
        const std::string text = "This program could not read its configuration file and cannot start.\n\n" + path +
                                 "\n\n" + e.what();
        psx_start_refusal_set("config_unreadable", "Configuration could not be read", text.c_str());
        psx_crash_trace_set_exit_origin("start_refused");
        return false;
    }
}

namespace {

// =================================================================================================
// 4. settings.toml, memory cards, game options, the launcher decision
// =================================================================================================

// A settings.toml that cannot be used is moved aside (".bad", or ".bad.1" to ".bad.9" when earlier
// copies are there) so its text is not lost when the next save writes a fresh file. The warning names
// what is wrong: a syntax error, a file that could not be read (the disk, its permissions), or a
// table name holding a value of another type; the two last also carry the reason, so that a player
// without a console sees it.
void set_aside_broken_settings(const fs::path& settings_path, const VessikV4::UserSettings& broken,
                               bool wrong_shape) {
    const VessikV4::SettingsSetAside aside = VessikV4::set_aside_user_settings(settings_path);
    if (!aside.removed.empty())
        std::fprintf(stderr, "vessik: removed %s, the oldest of ten kept copies of a broken settings.toml, to keep "
                     "this one\n", psx_path::utf8(aside.removed).c_str());
    const std::string detail = aside.moved ? "The broken file was preserved as:\n" + psx_path::utf8(aside.kept)
                                           : "The broken file was left at:\n" + psx_path::utf8(settings_path) +
                                                 "\n(it could not be moved aside: " + aside.error + ")";
    const std::string ignored =
        ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n";
    const std::string fresh = "or set your options again from the launcher (a fresh settings.toml will be written).";
    if (!broken.read_failed && !wrong_shape) {
        // The syntax error's place is on standard error already: the legacy-settings step reads the
        // file first and says why it could not.
        launcher_warning("Settings file ignored", "settings.toml has a TOML syntax error" + ignored + detail +
                                                      "\n\nFix the syntax error and restore the file, " + fresh);
        return;
    }
    const std::string what = broken.read_failed ? "settings.toml could not be read"
                                                : "settings.toml holds a value where a table such as [video] belongs";
    launcher_warning("Settings file ignored", what + ignored + broken.parse_error + "\n\n" + detail +
                                                  "\n\nFix or restore the file, " + fresh);
}

// A folder in the place of settings.toml holds no broken settings to set aside: it may be anything
// of the player's, so nothing is moved and the start stops with the reason (no setting could be
// kept). Returns the exit code, or -1 when settings.toml is not a folder.
int refuse_settings_folder(const fs::path& settings_path) {
    std::error_code ec;
    if (!fs::is_directory(settings_path, ec)) return -1;
    const std::string path = psx_path::utf8(settings_path);
    std::fprintf(stderr, "vessik: %s is a folder, not a settings file\n", path.c_str());
    return refuse_start("settings_folder", "Settings file is a folder",
                        "The settings file of this game is a folder, so no setting could be read or kept and the "
                        "game does not start.\n\n" + path +
                            "\n\nMove or rename that folder; a fresh settings.toml is written at the next start.",
                        s_player_message_seq);
}

// settings.toml as start-up uses it: the reader's record, or, when a table name holds a value of
// another type (the one error the reader passes on), a record marked unusable with the library's
// message. Either way a file that cannot be used is moved aside and the start goes on without it.
VessikV4::UserSettings load_player_settings(const fs::path& settings_path) {
    VessikV4::UserSettings user;
    bool wrong_shape = false;
    try {
        user = VessikV4::load_user_settings(settings_path);
    } catch (const std::exception& e) {
        user.parse_failed = wrong_shape = true;
        user.parse_error = e.what();
    }
    for (const std::string& line : user.warnings) std::fprintf(stderr, "vessik: %s\n", line.c_str());
    if (!user.parse_failed) return user;
    set_aside_broken_settings(settings_path, user, wrong_shape);
    return VessikV4::UserSettings{};
}

// Below 1 gives 1; otherwise at most 5, rounded to the nearest tenth (halves up); not finite gives 4.
double fast_forward_preference(double v) {
    if (!std::isfinite(v)) return 4.0;
    if (v < 1.0) return 1.0;
    return std::floor(std::min(v, 5.0) * 10.0 + 0.5) / 10.0;
}

}  // namespace

void apply_user_settings(const VessikV4::UserSettings& u, StartOptions& o, SessionSetup& s, const char* argv0) {
    if (u.has_skip_launcher) s.skip_launcher_setting = u.skip_launcher;
    player_renderer_from_settings(u.has_renderer ? u.renderer : -1, g_video_renderer, s.launcher_vulkan_available);
    if (u.has_window_width) s.window_width = u.window_width;
    if (u.has_fov_scale) {
        if (std::isfinite(u.fov_scale) && u.fov_scale > 0.0 && u.fov_scale <= 8.0)
            s.fov_scale = u.fov_scale;
        else
            std::fprintf(stderr, "vessik: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         u.fov_scale);
    }
    if (const EnvReal& env = vessik_env_record().host.gte_fov_scale; env.set()) {
        if (!parse_fov_scale(env, s.fov_scale))
            std::fprintf(stderr, "vessik: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", env.text);
    }
    if (u.has_auto_skip_fmv) s.auto_skip_fmv = u.auto_skip_fmv;
    if (u.has_turbo_loads && u.turbo_loads)
        std::printf("vessik: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    if (u.legacy_launch_keys_dropped)
        std::printf("vessik: settings.toml holds fast_boot/bios_hle lines that an earlier launcher wrote by itself; "
                    "they are ignored and the game's own values are used. The lines are dropped on the next settings "
                    "save. To choose a value yourself, add the line again after that save.\n");
    if (u.has_fast_boot) s.fast_boot = u.fast_boot;
    if (u.has_bios_hle) s.bios_hle = u.bios_hle;
    if (u.has_fullscreen) s.fullscreen = u.fullscreen;
    if (u.has_aspect_ratio) {
        s.aspect_num = u.aspect_width;
        s.aspect_den = u.aspect_height;
    }
    // The defaults follow the Select shortcuts as the game and the player's extra settings left them.
    if (u.has_rewind_pad) s.hotkey_pad_rewind = validated_pad_code(u.rewind_pad, hotkey_pad_default(0));
    if (u.has_save_state_menu_pad)
        s.hotkey_pad_save_state_menu = validated_pad_code(u.save_state_menu_pad, hotkey_pad_default(1));
    if (u.has_fast_forward_speed) s.fast_forward_preference = fast_forward_preference(u.fast_forward_speed);
    if (u.has_fast_forward_mode) s.fast_forward_toggle_mode = u.fast_forward_toggle;
    if (u.has_fast_forward_pad)
        s.hotkey_pad_fast_forward = validated_pad_code(u.fast_forward_pad, hotkey_pad_default(2));
    if (u.has_fast_forward_toggle_pad)
        s.hotkey_pad_fast_forward_toggle = validated_pad_code(u.fast_forward_toggle_pad, hotkey_pad_default(3));
    if (u.has_bios_path && !o.bios_selected && !u.bios_path.empty()) {
        o.bios_path = psx_path::utf8(anchor_on_exe_dir(argv0, u.bios_path));
        o.bios_selected = true;
    }
    if (u.has_disc_path && !o.disc_path) {
        // A remembered disc that another program of the game boots keeps this program's own disc.
        const fs::path remembered = resolve_persisted_disc_path(u.disc_path, exe_dir_from_argv(argv0));
        if (!disc_belongs_to_other_program(remembered)) {
            s.disc_file = remembered;
            if (const int index = VessikV4::disc_roster_index(g_disc_metadata_roster, remembered); index >= 0)
                s.disc_slot = index + 1;
        }
    }
    if (u.has_disc_selected && !s.disc_roster.empty())
        s.disc_slot = std::min<int>(std::max<int>(u.disc_selected, 1), int(s.disc_roster.size()));
    if (u.has_memcard_dir) s.memcard_folder = anchor_card_path(argv0, u.memcard_dir);
    if (u.has_card1) s.card1_path = anchor_card_path(argv0, u.card1);
    if (u.has_card2) s.card2_path = anchor_card_path(argv0, u.card2);
    if (u.has_enable1) s.card1_enabled = u.enable1;
    if (u.has_enable2) s.card2_enabled = u.enable2;
    if (u.has_multitap) s.multitap = u.multitap;
    if (u.has_deadzone) s.deadzone = u.deadzone;
    for (size_t i = 0; i < s.pad_device.size(); ++i) {
        if (u.has_device[i]) s.pad_device[i] = u.device[i];
        if (u.has_mode[i]) s.pad_mode[i] = u.mode[i];
        if (u.has_player_deadzone[i]) s.pad_deadzone[i] = u.player_deadzone[i];
    }
    if (u.has_language) s.language = u.language;
    g_offline_pad_count = clamp_pad_count(s.players);
    if (u.has_low_latency_input) s.low_latency_input = u.low_latency_input;
    if (u.has_vsync) s.vsync = u.vsync;
    if (u.has_render_thread) s.render_thread = u.render_thread;
    if (u.has_present_thread) s.present_thread = u.present_thread;
    if (u.has_frame_interpolation) s.frame_interpolation = false;
    if (u.has_frame_interpolation_fps) s.frame_interpolation_fps = u.frame_interpolation_fps;
    s.fast_boot_from_settings = u.has_fast_boot;
    s.bios_hle_from_settings = u.has_bios_hle;
    if (u.has_player_name) s.player_name = u.player_name;
    if (u.has_lobby_url) s.lobby_url = u.lobby_url;
    if (u.has_multitap_analog) s.multitap_analog = u.multitap_analog;
    if (u.has_audio_device) s.audio_device = u.audio_device;
    // The mouse as the player left it, whether or not the launcher runs first.
    if (u.has_mouse_sensitivity) g_mouse_sensitivity = u.mouse_sensitivity;
    if (u.has_mouse_capture) g_mouse_capture_wanted = u.mouse_capture;
}

namespace {

// After the settings: the game's controller lock, the legacy rules, then the environment's late
// overrides.
void apply_legacy_rules_and_overrides(SessionSetup& s) {
    // A locked game plays with its own pad modes, and with both digital the multitap's pads are
    // digital too.
    g_controller_mode_locked = s.lock_mode;
    if (s.lock_mode) s.pad_mode = {s.game_pad_mode[0], s.game_pad_mode[1]};
    if (s.force_digital_pads) {
        s.multitap_analog = false;
        sio_set_multitap_analog(0);
    }
    if (s.auto_skip_fmv) {
        std::printf("vessik: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        s.auto_skip_fmv = false;
    }
    if (s.frame_interpolation || s.frame_interpolation_fps) {
        std::printf("vessik: Legacy frame interpolation is retired; ignoring the legacy Settings value\n");
        s.frame_interpolation = false;
        s.frame_interpolation_fps = 0;
    }
    if (s.aspect_num != 4 || s.aspect_den != 3) {
        std::printf("vessik: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", s.aspect_num,
                    s.aspect_den);
        s.aspect_num = 4;
        s.aspect_den = 3;
    }
    const EnvHostSwitches& env = vessik_env_record().host;
    if (env.low_latency_input.set()) s.low_latency_input = saturated_int(env.low_latency_input.value) != 0;
    if (env.vsync.set()) s.vsync = saturated_int(env.vsync.value);
    apply_render_thread_overrides(s);
}

// --memcard-dir: the folder is created; a folder that cannot be made refuses the start.
bool settle_memcard_folder(const StartOptions& o, SessionSetup& s, const char* argv0) {
    if (o.memcard_dir) {
        fs::path dir = platform_path_from_utf8(o.memcard_dir);
        if (!VessikV4::host_path_is_absolute(dir)) dir = exe_dir_from_argv(argv0) / dir;
        dir = dir.lexically_normal();
        s.card1_path.clear();
        s.card2_path.clear();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            const std::string why = ec ? ec.message() : "not a folder";
            std::fprintf(stderr, "vessik: cannot create --memcard-dir %s: %s\n", psx_path::utf8(dir).c_str(),
                         why.c_str());
            refuse_start("memcard_dir", "Save folder could not be created",
                         "The folder for memory cards could not be created, so the game cannot start.\n\n" +
                             psx_path::utf8(dir) + "\n\n" + why,
                         s_player_message_seq);
            return false;
        }
        s.memcard_folder = dir;
        std::printf("vessik: CLI writable-state directory = %s\n", psx_path::utf8(dir).c_str());
    }
    if (s.memcard_folder.empty()) s.memcard_folder = exe_dir_from_argv(argv0);
    return true;
}

// The game's persistent options, bound to their guest RAM fields and saved at exit.
void arm_game_options(const std::string& game_config_path, const SessionSetup& s) {
    std::vector<VessikV4::GameOption> options;
    try {
        options = VessikV4::load_game_options(fs::path(game_config_path).parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vessik: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.empty()) return;
    std::vector<uint32_t> addrs;
    std::vector<int> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    for (const VessikV4::GameOption& opt : options) {
        addrs.push_back(opt.addr);
        sizes.push_back(int(opt.size));
        names.push_back(opt.name.c_str());
        mins.push_back(opt.has_range ? int32_t(opt.min) : INT_MIN);
        maxs.push_back(opt.has_range ? int32_t(opt.max) : INT_MAX);
    }
    const std::string file = psx_path::utf8(s.memcard_folder / ((s.game_id.empty() ? "game" : s.game_id) + ".options"));
    game_options_set_ram_reader(psx_read_byte);
    game_options_configure(file.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                           int(options.size()));
    std::printf("vessik: game options persistence armed (%d field(s)) -> %s\n", int(options.size()), file.c_str());
}

// Game mode (a console-like session such as gamescope): with a disc already set up the launcher
// is skipped and the game goes fullscreen.
void decide_game_mode(StartOptions& o, SessionSetup& s) {
    const EnvSwitchRecord& env = vessik_env_record();
    const EnvFlag& asked = env.host.game_mode;  // set and not empty decides: off exactly for "0"
    const PsxGameModeInput in = {asked.given() ? (asked.on ? 1 : 0) : -1, env.system.xdg_current_desktop.text,
                                 env.system.gamescope_wayland_display.text, env.system.steam_gamepad_ui.text,
                                 o.game_mode};
    const char* reason = "desktop";
    if (!psx_game_mode_detect(&in, &reason) || g_headless || g_hidden_window) return;
    std::error_code ec;
    const bool disc_set_up = o.disc_path != nullptr || (!s.disc_file.empty() && fs::exists(s.disc_file, ec));
    if (disc_set_up && !o.force_launcher) o.skip_launcher = true;
    if (o.skip_launcher) s.fullscreen = 1;
    std::printf("vessik: game mode (%s): fullscreen, %s\n", reason,
                o.skip_launcher ? "no launcher" : "launcher first (no disc set up yet)");
}

// The overlay start-up worker: at most one per process, joined before the session, and by its
// destructor on every other way out (an early return or an exception).
struct OverlayWorker {
    std::thread thread;
    std::exception_ptr error;

    OverlayWorker() = default;
    OverlayWorker(const OverlayWorker&) = delete;
    OverlayWorker& operator=(const OverlayWorker&) = delete;
    // The capture store the worker set up started the preserve writer; a start refused after it
    // (or any other way out) stops the writer, or the process could not end.
    ~OverlayWorker() {
        join();
        preserve_writer_stop();
    }

    void start(const OverlayStartupParams& params) {
        thread = std::thread([this, params] {
            try {
                overlay_startup_body(params);
            } catch (...) {
                error = std::current_exception();
            }
        });
    }
    // Every exit that may come while the worker runs joins it first.
    void join() {
        if (thread.joinable()) thread.join();
    }
    // The join before the session boot, timed; only here is the worker's error examined. Returns
    // false (after refusing the start) when the worker failed.
    bool join_for_session() {
        VessikV4::HostLaunchTimingScope scope(VessikV4::HostLaunchStage_OverlayJoin, nullptr, nullptr);
        join();
        if (!error) return true;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vessik: overlay cache init failed: %s\n", e.what());
            refuse_start("overlay_cache", "Game could not start",
                         std::string("The cache of compiled game code could not be prepared, so the game cannot "
                                     "start.\n\n") +
                             e.what(),
                         s_player_message_seq);
        } catch (...) {
            refuse_start("overlay_cache", "Game could not start",
                         "The cache of compiled game code could not be prepared, so the game cannot start.",
                         s_player_message_seq);
        }
        return false;
    }
};

// Whether the launcher runs before the session.
bool launcher_wanted(const StartOptions& o, const SessionSetup& s) {
    if (o.force_launcher) return true;
    if (vessik_env_record().host.no_launcher.on) return false;
    if (o.skip_launcher) return false;
    return !s.skip_launcher_setting;
}

// SDL's video and game controllers for the launcher, left initialised for the game window that
// opens after Play; every way out of the launcher that ends the process quits SDL.
int run_launcher(StartOptions& opts, SessionSetup& setup, const char* argv0, OverlayWorker& overlay) {
    launcher_boot_timing_mark("host:before_sdl_init");
    // Without SDL the start goes on as if the launcher had been skipped; the game window starts
    // SDL again itself.
    if (!psx_sdl_init_video() || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return kLauncherHandoffGoOn;
    launcher_boot_timing_mark("host:after_sdl_init");
    holvan_launcher_set_preserve_sdl(1);
    return launcher_handoff(opts, setup, argv0, [&] {
        overlay.join();
        SDL_Quit();
    });
}

}  // namespace

// =================================================================================================
// 5. whirlkart_main
// =================================================================================================

namespace {

int start_and_run(int argc, char** argv) {
    platform_console_init();  // before anything prints
    vessik_env_record();      // the switches, read once here, before any thread starts
    g_main_argc = argc;
    g_main_argv = argv;
    const char* argv0 = argc > 0 ? argv[0] : nullptr;

    // A question about the program itself is answered before anything starts.
    if (answer_usage_or_version(argc, argv, kExecutionMode)) return 0;

    if (refuse_retired_pgxp_switch(argc, argv)) return 1;
    if (const int regional = VessikV4::regional::startup(argc, argv); regional != -1) return regional;

    std::fprintf(stderr, "vessik: main() entered\n");
    // Paths are UTF-8 byte strings on this host, so there is no code page to warn about.
    std::fprintf(stderr, "vessik: execution=%s identity=%s\n", kExecutionMode, vessik_build_identity());
    std::fflush(stderr);
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    // The in-game menu's software renderer draws in the launcher's colours.
    holvan_runtime_ui_set_theme_source(launcher_theme_for_game);

    if (const int audit = run_plugin_audit(argc, argv); audit >= 0) return audit;
    // The BIOS module root is known from the start, so launcher checks before the first BIOS
    // resolution already see the module route.
    s_bios_exe_dir = psx_path::utf8(exe_dir_from_argv(argv0));
    // A game's own colours (assets/theme_game.ini beside the executable) lie over every theme, the
    // launcher's and the in-game menus'; read once, before the launcher is considered.
    launcher_theme_load_game_overrides(
        platform_path_to_utf8(exe_dir_from_argv(argv0) / "assets" / "theme_game.ini").c_str());
    g_lnch_argv0 = argv0 ? argv0 : "";
    // A setup host whose product is built hands the start to it before anything else is set up.
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    bios_phase_report_install();
    // When the game starts, the interpreter closes its record of what ran before (the boot).
    g_fntrace_game_load_hook = dirty_ram_pc_table_game_load;
    overlay_autocapture_set_frame_counter(&s_frame_count);

    ArgumentStore store;
    StartOptions opts;
    psx_netplay_config_defaults(&opts.netplay);
    psx_netplay_apply_env(&opts.netplay);
    parse_command_line(argc, argv, opts, store);
    // The regional step chose this executable for a disc: that disc, unless --disc named one.
    if (!opts.disc_path && !VessikV4::regional::selected_disc.empty())
        opts.disc_path = VessikV4::regional::selected_disc.c_str();
    const bool bios_from_command_line = opts.bios_selected;

    SessionSetup setup;
    const std::string game_config_path = locate_game_config(opts, argv0);
    if (!game_config_path.empty()) {
        s_config_path_text = game_config_path;
        g_active_config_path = s_config_path_text.c_str();
        if (!load_and_apply_game_config(game_config_path, setup)) return 1;
    }
    setup.game_config_path = game_config_path;
    setup.bios_from_command_line = bios_from_command_line;
    // The first dispatch at the game's entry marks the game started (without one, nothing does).
    if (setup.entry_pc) fntrace_set_game_range(setup.entry_pc);

    // Player settings.
    const fs::path settings_path = exe_dir_from_argv(argv0) / "settings.toml";
    if (const int refused = refuse_settings_folder(settings_path); refused >= 0) return refused;
    std::string legacy_error;
    VessikV4::set_legacy_mod_state_reader(VessikV4::mod_read_saved_selections);
    if (!VessikV4::preserve_legacy_player_settings(settings_path, &legacy_error, fs::path(game_config_path)))
        std::fprintf(stderr, "vessik: legacy player settings were not preserved: %s\n", legacy_error.c_str());
    const VessikV4::UserSettings user = load_player_settings(settings_path);
    if (user.has_volume) host_volume_set(user.volume);
    psx_video_set_persisted(psx_path::utf8(settings_path).c_str(), user.frame_generation, user.render_thread,
                            user.present_thread);
    // The player may turn the Select shortcuts on only where the game has them.
    g_player_title_select_allowed = g_title_select_shortcuts;
    apply_extra_player_settings(user, setup.keep_bios_intro, setup.audio_buffer_ms);
    s_start_interactive = (g_headless || g_hidden_window)
                              ? false
                              : start_is_interactive(opts.force_launcher, opts.skip_launcher,
                                                     user.has_skip_launcher && user.skip_launcher);
    apply_user_settings(user, opts, setup, argv0);
    // The translation tables beside the program, in the configured language.
    text_xlate_init(psx_path::utf8(exe_dir_from_argv(argv0)).c_str(), setup.language.c_str());
    apply_player_precision_settings(user, setup);
    apply_legacy_rules_and_overrides(setup);
    if (!settle_memcard_folder(opts, setup, argv0)) return 1;
    if (!game_config_path.empty()) arm_game_options(game_config_path, setup);

    {
        // The mods folder beside the program: its catalog and the player's saved selection.
        std::string why;
        const fs::path disc = opts.disc_path ? platform_path_from_utf8(opts.disc_path) : setup.disc_file;
        if (!VessikV4::mod_runtime_initialize(exe_dir_from_argv(argv0) / "mods", setup.game_id, setup.entry_pc, disc,
                                              &why))
            std::fprintf(stderr, "vessik: mods unavailable: %s\n", why.c_str());
        VessikV4::mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
        mod_runtime_enable_disc_patches();
        mod_runtime_set_mounted_disc_resolver(roster_mounted_disc_path, roster_mounted_disc_index);
        // The launcher's mod screens and a netplay room's mod plan read the packages found here.
        g_launcher_mod_base_provider = mod_runtime_launcher_provider();
    }
    OverlayWorker overlay;
    if (setup.overlay_cache) {
        s_overlay_params.exe_dir = exe_dir_from_argv(argv0);
        overlay.start(s_overlay_params);
    }
    if (opts.launcher_disc_check) {
        overlay.join();
        return run_launcher_disc_check(opts, setup);
    }
    decide_game_mode(opts, setup);
    if (launcher_wanted(opts, setup)) {
        const int ended = run_launcher(opts, setup, argv0, overlay);
        if (ended != kLauncherHandoffGoOn) return ended;
    }
    if (!overlay.join_for_session()) return 1;

    return run_session(opts, setup, argc, argv);
}

}  // namespace

int whirlkart_run_guarded(int (*body)(int, char**), int argc, char** argv) {
    std::string what;
    try {
        return body(argc, argv);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception of unknown type";
    }
    std::fprintf(stderr, "vessik: unexpected error: %s\n", what.c_str());
    return refuse_start("internal_error", "Game could not start", "An unexpected error stopped the game:\n\n" + what,
                        s_player_message_seq);
}

int whirlkart_main(int argc, char** argv) { return whirlkart_run_guarded(start_and_run, argc, argv); }
