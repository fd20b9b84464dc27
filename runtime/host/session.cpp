// session.cpp — the game session: boot, guest run and end of the run (see session.h).
//
// Sections:
//   1. Disc, mods and BIOS (once per process)
//   2. Session loop head: BIOS activation and guest memory
//   3. Renderer choice, devices and disc mounting
//   4. Window, input and audio (headless first)
//   5. Guest context and the guest run
//   6. End of the run: exit trace and shutdown
//   7. Rematch: a match from the lobby ends back in its room, and the next session follows
#include "runtime/host/session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "runtime/config/audio_sync.h"
#include "runtime/config/env/env_record.h"
#include "runtime/config/game_options.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/config/start_refusal.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/guest_cycle_profile.h"
#include "runtime/core/draw_distance.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/core/mod_controller_source.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/core/mod_pad_transform.h"
#include "runtime/core/program_set_lock.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/freeze_heartbeat.h"
#include "runtime/debug/host_sampler.h"
#include "runtime/core/bios_hle.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/fntrace.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/core/parity_trace.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/game_code.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/disc_boot_image.h"
#include "runtime/devices/disc_identity.h"
#include "runtime/devices/disc_path.h"
#include "runtime/host/menu_host.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/openxr_ready.h"
#include "runtime/host/pause_service.h"
#include "runtime/host/player_choices.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/menus.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu_shadow.h"
#include "runtime/gpu/gpu_boot.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/bios_resolution.h"
#include "runtime/host/boot_switches.h"
#include "runtime/devices/disc_content.h"
#include "runtime/host/disc_launch.h"
#include "runtime/host/debug_host_events.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/host/disc_roster.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/replay_host.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_activation.h"
#include "runtime/mods/mod_internal_resolution.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_widescreen.h"
#include "runtime/state/replay_frontend.h"
#include "runtime/state/replay_session.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/game_window.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/machine_image_host.h"
#include "runtime/host/text_image_guard.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/config/config_values.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/config/host_paths.h"
#include "runtime/state/launch_timing.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/session_video.h"
#include "runtime/host/startup.h"
#include "runtime/native/bios_registry.h"
#include "runtime/host/netplay_admission.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/host/netplay_match_end.h"
#include "runtime/host/launcher_handoff.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_handoff.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/platform/sdl_video.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/path.h"
#include "runtime/platform/thread.h"
#include "runtime/config/host_enhancements.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_texture.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "runtime/host/capture_frame.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/text_xlate.h"

namespace fs = std::filesystem;

int g_offline_pad_count = 2;
int s_emu_session = 0;

namespace {

constexpr uint32_t kResetVector = 0xBFC00000u;
constexpr uint32_t kResetSr = 0x00400000u;  // BEV set

// The one guest CPU context of the process; zeroed at every session start.
CPUState s_cpu;

}  // namespace

// The frame loop's widescreen refresh sets the GTE from g_fov_scale every frame once the game runs,
// so the session's value is stored there as well as handed to the GTE now.
void apply_session_fov_scale(double scale) {
    g_fov_scale = scale;
    if (scale > 0.0 && scale != 1.0)
        gte_set_fov_scale(1000, std::max(1, int(scale * 1000 + 0.5)));
    else
        gte_set_fov_scale(1, 1);
}

namespace {

// A flag of the player's extra settings ("true"/"false"); false when the player did not set it.
bool player_flag(const VessikV4::UserSettings& u, const char* id, int& value) {
    const auto it = u.extra_player_settings.find(id);
    if (it == u.extra_player_settings.end()) return false;
    value = it->second == "true";
    return true;
}

}  // namespace

void apply_player_precision_settings(const VessikV4::UserSettings& u, SessionSetup& s) {
    PgxpSessionConfig& p = s.pgxp;
    p.player_set_geometry = player_flag(u, "video.geometry_correction", p.geometry_correction);
    p.player_set_texture = player_flag(u, "video.perspective_texturing", p.perspective_texturing);
    p.player_set_cpu_mode = player_flag(u, "video.pgxp_cpu_mode", p.cpu_mode);
    player_flag(u, "video.pgxp_culling", p.player_culling);
    if (player_flag(u, "video.pgxp_position_fallback", p.position_fallback)) p.position_fallback_set = 1;
    player_flag(u, "video.pgxp_preserve_projection", p.preserve_projection);
    if (const auto it = u.extra_player_settings.find("video.pgxp_tolerance"); it != u.extra_player_settings.end()) {
        p.tolerance = std::strtof(it->second.c_str(), nullptr);
        p.tolerance_set = 1;
    }
    // What game modules asked of an earlier session does not carry over.
    psx_pgxp_session_reset();
}

PgxpSessionResult arm_session_precision(SessionSetup& s, bool netplay, int* decision_out) {
    PgxpSessionConfig config = s.pgxp;
    config.netplay_session = netplay;
    PgxpSessionResult result{};
    int own[kPgxpDecisionCount];
    int* decision = decision_out ? decision_out : own;
    psx_pgxp_session_arm(&result, &config, decision);
    // An environment override stands for the rest of the run.
    if (decision[kPgxpDecisionEnvGeometry] >= 0) s.pgxp.geometry_correction = decision[kPgxpDecisionEnvGeometry];
    if (decision[kPgxpDecisionEnvTexture] >= 0) s.pgxp.perspective_texturing = decision[kPgxpDecisionEnvTexture];
    if (decision[kPgxpDecisionEnvCpuMode] >= 0) s.pgxp.cpu_mode = decision[kPgxpDecisionEnvCpuMode];
    // The store ring names the guest PC of each store and the frame (the counter's low word).
    pgxp_set_trace_sources(&g_debug_last_store_pc, reinterpret_cast<int32_t*>(&s_frame_count));
    return result;
}

bool begin_session_mods(bool netplay) {
    psx_audio_sync_set_enabled(0);
    mod_controller_source_reset();
    mod_pad_transform_reset();
    // A card codec, keyboard seats and requests a mod made in an earlier session go with it, even
    // when this session is then refused.
    psx_mod_internal_resolution_reset();
    memcard_set_extension_codec(nullptr, nullptr);
    debug_server_request(0);
    psx_keybinds_clear_session_players();
    // The title hooks a mod may have set in an earlier session.
    psx_mod_set_draw_distance_clamp(0);
    mod_widescreen_reset_session();
    psx_mod_immediate_reset();
    psx_host_enh_reset();
    // Banks and packet arenas stay from session to session; the resolver and batching do not.
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(0);
    if (!mod_texture_banks_begin_session(0) || !psx_mod_memory_begin_session(0)) {
        std::fprintf(stderr, "vessik: cannot reset enhancement resources at session start\n");
        return false;
    }
    // In netplay a mod's netplay view may widen only the local player's view.
    gpu_ws_set_local_view_only(netplay && VessikV4::mod_runtime_netplay_view_active() ? 1 : 0);
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    // What the plugins of an earlier session asked of the host does not carry over.
    mod_setters_reset();
    static const ModBuiltinHostSetters kSetters = {psx_mod_set_disc_speed, psx_mod_set_load_acceleration,
                                                   psx_mod_set_bezel_artwork};
    mod_builtin_set_host_setters(&kSetters);
    // Plugins may select immediate values only while they are being activated.
    try {
        mod_runtime_activate_plugins();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vessik: mod plugin activation failed: %s\n", e.what());
        return false;
    }
    if (const char* error = mod_runtime_activation_error()) {
        std::fprintf(stderr, "vessik: %s\n", error);
        return false;
    }
    func_override_install();
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "vessik: immediate-selector enhancements are offline-only\n");
        return false;
    }
    // Save states are filed under the active mod set (the immediates' selections included, so this
    // follows activation); a session whose states could not be filed does not start.
    std::string scope, error;
    bool scoped = VessikV4::mod_runtime_savestate_scope(&scope, &error);
    if (scoped && !savestate_set_content_scope(scope.c_str())) {
        scoped = false;
        error = "the save-state store refused the scope";
    }
    if (!scoped) {
        savestate_set_content_scope("invalid");
        std::fprintf(stderr, "vessik: cannot establish save-state scope: %s\n", error.c_str());
        return false;
    }
    // A codec keeps part of each card outside the image that the peers agree on, so their cards
    // could differ.
    if (netplay && memcard_extension_codec_active()) {
        std::fprintf(stderr, "vessik: selected mod uses extended memory cards, which are unsupported in netplay\n");
        return false;
    }
    // Offline the whole picture is shown again; a match shows the local player's half.
    apply_netplay_local_viewport_aspect(netplay ? 1 : 0);
    frame_apply_mod_load_acceleration();
    return true;
}

void reset_machine_for_boot() {
    psx_cycles_reset_for_boot();
    // A rematch must not switch into the last session's parked guest-thread fibers.
    psx_scheduler_reset_for_boot();
    s_frame_count = 0;
}

int session_deadzone(const SessionSetup& s, int port) {
    const int global = s.deadzone < 0 ? 3277 : std::clamp(s.deadzone, 0, 32767);
    return s.pad_deadzone[size_t(port)] < 0 ? global : std::clamp(s.pad_deadzone[size_t(port)], 0, 32767);
}

void seat_session_controllers(const SessionSetup& s, bool netplay) {
    for (int port = 0; port < 2; ++port)
        seat_session_player(port, s.pad_device[size_t(port)], s.pad_mode[size_t(port)], session_deadzone(s, port));
    present_session_pads(netplay);
    // The multitap's pads follow the player's choice however the session started (the launcher's
    // hand-off sets the same value); a game locked to digital pads has already turned it off.
    sio_set_multitap_analog(s.multitap_analog && !s.force_digital_pads ? 1 : 0);
}

namespace {

// =================================================================================================
// 1. Disc, mods and BIOS
// =================================================================================================

// Returns an exit code when the start ends here, else -1.
// A session whose game configuration names no entry (the launcher's start without a game.toml)
// takes it from the disc's boot executable, as the loader does for a game.toml without one: save
// states, rewind, the runtime menu and the game-start marker are all keyed by it.
void adopt_disc_boot_entry(SessionSetup& s, const fs::path& disc) {
    PsxDiscBootEntry boot;
    if (s.entry_pc != 0 || disc.empty() || !psx_read_disc_boot_entry(psx_path::utf8(disc), &boot)) return;
    s.entry_pc = boot.entry_pc;
    s.load_address = boot.load_address;
    fntrace_set_game_range(boot.entry_pc);
}

int settle_disc(StartOptions& opts, SessionSetup& s, const char* argv0, fs::path& disc) {
    disc = s.disc_file;
    const bool game_in_use = !s.game_config_path.empty();
    if (opts.disc_path || !disc.empty() || game_in_use) {
        const int seq = s_player_message_seq;
        disc = resolve_disc_for_runtime(disc, opts.disc_path, s.game_id, argv0);
        if (disc.empty()) {
            if (!s_wrong_disc_sentence.empty())
                return refuse_start("wrong_disc", "Disc verification failed", s_wrong_disc_sentence, seq);
            if (game_in_use) {
                // A disc that was given and refused has had its message; the refusal takes its words.
                if (s_player_message_seq == seq) std::fprintf(stderr, "vessik: no disc image selected; exiting.\n");
                return refuse_start("no_disc", "No disc selected",
                                    "No disc image was selected, so the game cannot start.", seq);
            }
        }
    }
    {
        // The session's mod plan is settled before the guest boots; a plan that cannot be had
        // refuses the start rather than running the game with half of it.
        VessikV4::HostLaunchTimingScope scope(VessikV4::HostLaunchStage_RuntimeCommit, nullptr, nullptr);
        const int seq = s_player_message_seq;
        std::string why;
        if (opts.netplay.enabled && g_netplay_mod_commit) {
            // Every side of a match runs the room's mods (or none), never its own selection.
            if (!g_netplay_mod_commit(disc, &why)) {
                std::fprintf(stderr,
                             VessikV4::mod_runtime_netplay_content_negotiation()
                                 ? "vessik: cannot apply netplay mods: %s\n"
                                 : "vessik: cannot clear mods for netplay: %s\n",
                             why.c_str());
                return refuse_start("mods", "Mods could not be switched off",
                                    "A netplay match runs without mods, and they could not be switched off, so the "
                                    "match cannot start.\n\n" +
                                        why,
                                    seq);
            }
        } else if (!VessikV4::mod_runtime_commit(disc, &why, true)) {
            std::fprintf(stderr, "vessik: mod plan refused: %s\n", why.c_str());
            return refuse_start("mods_refused", "Mods could not be prepared",
                                "The selected mods could not be prepared, so the game cannot start.\n\n" + why, seq);
        }
        scope.ok = 1;
    }
    if (!disc.empty()) disc = platform_path_from_utf8(session_disc_path(disc));
    adopt_disc_boot_entry(s, disc);
    if (!begin_session_mods(opts.netplay.enabled != 0)) return 1;
    return -1;
}

// =================================================================================================
// 3. Renderer choice and devices
// =================================================================================================

void choose_renderer(bool netplay, int named) {
    static const char* const kNames[] = {"software", "opengl", "vulkan"};
    int backend = GR_BACKEND_SOFTWARE;
    const char* suffix = "";
    int requested = g_headless_opengl ? 1 : g_video_renderer;
    // A renderer the command line named and this kind of run cannot draw with is said once.
    const char* why = nullptr;
    if (g_headless_opengl && named >= 0 && named != 1)
        why = "--headless-opengl validates the OpenGL renderer in a hidden window";
    else if (g_headless && !g_headless_opengl && named > 0)
        why = "a headless run draws in software (--headless-opengl runs OpenGL in a hidden window)";
    if (why && !netplay) std::fprintf(stderr, "vessik: --renderer %s is not used: %s\n", kNames[named], why);
    if (g_headless && !g_headless_opengl) {
        if (requested != 0) suffix = " (headless)";
    } else {
        backend = requested == 2 ? GR_BACKEND_VULKAN : requested == 1 ? GR_BACKEND_OPENGL : GR_BACKEND_SOFTWARE;
        if (g_headless_opengl) suffix = " (hidden context)";
    }
    std::printf("vessik: renderer backend requested: %s%s\n", kNames[backend], suffix);
    gr_set_backend(backend);
    latency_ring_set_backend(kNames[backend]);
    gpu_init();
    session_internal_resolution();
    env_internal_resolution();
    env_supersample_and_post_aa();
    apply_session_render_scale(netplay);
    env_dynamic_resolution_min();
    session_host_look();
    session_video_switches();
}

// The drive runs at native speed through the BIOS and switches to the game's speed when the game
// starts: "instant" (the instant budget a frame), "4x", "2x", anything else native. A speed a mod
// chose for the session (the CD speed package) stands over the game's, and so does its budget.
void apply_disc_speed(const SessionSetup& s) {
    int divisor = s.disc_speed == "instant" ? 0 : s.disc_speed == "4x" ? 4 : s.disc_speed == "2x" ? 2 : 1;
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    if (g_mod_disc_instant_rate > 0)
        cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (s.instant_max_per_frame > 0)
        cdrom_set_instant_rate(s.instant_max_per_frame);
    if (divisor != 1)
        std::printf("vessik: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
}

// The boot serial of the mounted disc (empty without one), for the replay identity.
std::string s_boot_serial;

// Returns an exit code when the start ends here, else -1.
int bring_up_devices(SessionSetup& s, const fs::path& disc, bool netplay) {
    s_boot_serial.clear();
    apply_session_fov_scale(s.fov_scale);
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    seat_session_controllers(s, netplay);
    // The enhanced mix is verified against the console's while the game runs (the SPU's shadow).
    spu_shadow_set_enabled(session_enhanced_audio() ? 1 : 0);
    if (session_enhanced_audio()) std::printf("vessik: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();

    const std::string disc_text = psx_path::utf8(disc);
    cdrom_init(disc.empty() ? nullptr : disc_text.c_str());
    if (!disc.empty() && !cdrom_has_disc()) {
        const int seq = s_player_message_seq;
        std::string text = "The CD-ROM drive could not mount the disc image, so the game cannot start.\n\nSelected:\n" +
                           disc_text;
        const VessikV4::DiscPathResolution res = VessikV4::resolve_disc_path(disc);
        if (res.mount_path != disc) text += "\nMounted as:\n" + psx_path::utf8(res.mount_path);
        if (!res.note.empty()) text += "\n\n" + res.note;
        text += res.uses_cue ? "\n\nCheck that every FILE line of the cue sheet names a file next to it, or choose "
                               "the .bin itself."
                             : "\n\nChoose the disc's .cue, .bin, .iso or .chd image.";
        drop_mounted_disc_warnings();  // this message says all
        launcher_warning("Disc Could Not Be Mounted", text);
        return refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", text, seq);
    }
    warn_mounted_disc();
    s.disc_slot = hand_disc_roster_to_drive(disc, s.disc_slot);
    for (const VessikV4::RuntimeConfig::WarmCdRoute& r : s.warm_cd_routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), uint32_t(r.lbas.size()), r.instant_max_per_frame);
        std::printf("vessik: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", r.arm_lba, r.lbas.size(),
                    r.instant_max_per_frame);
    }
    int pal = 0;
    if (!disc.empty()) {
        const VessikV4::DiscIdentity id =
            VessikV4::identify_disc(disc, g_lnch_expected_serial, g_lnch_expected_crc, false, false, nullptr);
        pal = id.region == "PAL" ? 1 : 0;
        s_boot_serial = id.serial;
        if (!id.region.empty())
            std::printf("vessik: disc region %s (%s%s)\n", id.region.c_str(), id.serial.empty() ? "no serial" : "serial ",
                        id.serial.c_str());
    }
    gpu_set_power_on_video_mode(pal);
    if (!s.game_config_path.empty()) arm_text_image_guard(s.game_exe, s.load_address, disc_text);
    apply_disc_speed(s);

    if (!s.program_discs.empty()) {
        std::error_code ec;
        fs::create_directories(s.memcard_folder, ec);
        const int lock = psx_program_set_lock_acquire(psx_path::utf8(s.memcard_folder).c_str());
        if (lock < 0)
            return refuse_start("program_set_lock", "Memory cards unavailable",
                                "Exclusive access to this game's shared memory cards could not be established. Check "
                                "the saves folder's permissions and try again.",
                                s_player_message_seq);
        if (lock == 0) {
            const int seq = s_player_message_seq;
            const std::string text =
                "Another program of this game is running from this folder. They share the same memory cards, so "
                "only one can run at a time.\n\nClose the other one, then start this one again.";
            launcher_warning("Already running", text);
            return refuse_start("already_running", "Already running", text, seq);
        }
    }
    const std::string card1 = psx_path::utf8(s.card1_path), card2 = psx_path::utf8(s.card2_path);
    const PsxMemcardSlots slots = {card1.empty() ? nullptr : card1.c_str(), s.card1_enabled ? 1 : 0,
                                   card2.empty() ? nullptr : card2.c_str(), s.card2_enabled ? 1 : 0};
    if (const int failed = memcard_init_slots(psx_path::utf8(s.memcard_folder).c_str(), &slots)) {
        std::string text = "A memory card could not be opened, so the game starts without it. Its file was left as it "
                           "is; check it, then start again to use it.\n";
        for (int slot = 0; slot < 2; ++slot)
            if (failed & (1 << slot)) text += "\nCard " + std::to_string(slot + 1) + ": " + memcard_slot_problem(slot);
        launcher_warning("Memory card not loaded", text);
    }
    if (s_emu_session <= 1) {
        std::atexit(memcard_flush_all);
        std::atexit(game_options_save_now);
    }
    // The debug server, once the cards are open: "quit" runs the orderly shutdown.
    debug_server_set_shutdown_callback(shutdown_runtime);
    debug_host_events_install(g_headless);
    debug_server_apply_request(s.debug_port);
    machine_image_host_install();  // save states, rewind and rollback images of this machine
    return -1;
}

// =================================================================================================
// 4. Window, input and audio
// =================================================================================================

// The refusal of a window that could not be brought up, with the step that failed.
int refuse_window(const GameWindowFailure& f) {
    std::string text;
    if (f.call == "SDL_Init")
        text = "The video system could not be started, so the game cannot start.\n\nSDL_Init: " + f.error;
    else if (f.call == "SDL_CreateWindow")
        text = "The game window could not be created, so the game cannot start.\n\nSDL_CreateWindow: " + f.error;
    else if (f.call == "SDL_CreateRenderer")
        text = "The picture output could not be created, so the game cannot start.\n\nSDL_CreateRenderer: " + f.error;
    else if (f.call == "SDL_CreateTexture")
        text = "The picture surface could not be created, so the game cannot start.\n\nSDL_CreateTexture: " + f.error;
    else
        text = "There was not enough memory for the picture at " + std::to_string(f.scale) +
               "x internal resolution, so the game cannot start. Choose a lower resolution.";
    return refuse_start("video_init", "Game window could not be opened", text, s_player_message_seq);
}

// Returns an exit code when the start ends here, else -1.
int bring_up_frontend(const SessionSetup& s, const char* argv0, bool netplay) {
    if (g_headless_opengl) {
        if (!game_window_open_hidden_gl()) return 1;
        if (!netplay) g_video_scale = gr_scale();
        latency_ring_set_present_mode(0);
        std::printf("vessik: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    } else if (g_headless) {
        std::printf("vessik: headless frontend enabled\n");
    } else {
        GameWindowRequest req;
        req.title = s.window_title.empty() ? s.game_name.c_str() : s.window_title.c_str();
        req.argv0 = argv0;
        req.width = s.window_width;
        req.renderer = g_video_renderer;
        req.fullscreen = s.fullscreen;
        req.hidden = g_hidden_window != 0;
        req.audio = !psx_capture_requested();
        req.audio_target_ms = psx_audio_sync_target(s.audio_buffer_ms);
        req.audio_device = s.audio_device.c_str();
        req.netplay = netplay;
        GameWindowFailure failure;
        if (!game_window_open(req, &failure)) return refuse_window(failure);
        // Input: input.ini (with keybinds.ini) and the hotkeys beside the executable, then the
        // players' devices (a capture run plays from its script).
        load_input_config(argv0);
        controller_deadzone = session_deadzone(s, 0);
        load_host_keymap(argv0);
        if (!psx_capture_requested()) refresh_player_devices();
        g_ovl_vulkan_offered = s.launcher_vulkan_available ? 1 : 0;
        holvan_overlay_setup(argv0, s.game_name.c_str(), psx_path::utf8(s.disc_file).c_str(), s.lock_mode ? 1 : 0,
                             s.lock_device ? 1 : 0, s.game_pad_mode);
    }
    // Input: the keyboard bindings in keybinds.ini beside the executable (its default text is written
    // when it is missing).
    psx_keybinds_init(psx_path::utf8(exe_dir_from_argv(argv0)).c_str());
    present_session_reset();
    frame_gate_reset();
    mod_frame_hooks_clear();
    s_frame_count = 0;
    // Held pads are in place before the guest's first frame, so that the session starts (and a
    // replay records it) with them connected.
    env_pad_hold_apply();
    gpu_set_vblank_callback(sdl_vblank_present);
    if (!psx_capture_load_state_path()) {
        psx_capture_begin();
        if (psx_capture_failed()) return 2;
    }
    return -1;
}

// =================================================================================================
// 5. Guest context
// =================================================================================================

// The recorders every session fills as it plays (the debug server's history, the cycle profile,
// the sound, port, GPU, BIOS-call and host-sampler rings) take their memory at once rather than
// page by page over its first minutes (over an hour, for the slowest-filling ones in a match), so
// that the session's resident size is set within its first second. Some hundred megabytes take a fraction of a second to commit: a
// background worker does it, once per process, and the start does not wait for it.
void commit_recorders() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            platform_thread_set_name("vessik-commit");
            platform_thread_set_background();
            debug_server_history_commit();
            guest_cycle_profile_commit();
            audio_trace_commit();
            spu_event_commit();
            sio_diag_commit();
            gpu_timeline_commit();
            psx_hle_ring_commit();
            host_sampler_commit();
        }).detach();
    });
}

void prepare_guest_context(const SessionSetup& s, bool netplay) {
    s_cpu = CPUState{};
    s_cpu.pending_load_reg = 32;
    s_cpu.last_load_reg = 32;
    s_cpu.latency_reg = 32;
    // LZCR always holds the leading-bit count of LZCS, as a machine-state image restores it.
    s_cpu.gte_data[31] = Vessik::GTE::gte_lzcr(s_cpu.gte_data[30]);
    psx_icache_reset();
    psx_cpu_attach_bus(&s_cpu);

    BiosBootSwitches sw{s.bios_hle, s.keep_bios_intro, s.fast_boot};
    if (netplay) settle_netplay_boot_switches(sw, {s.game_bios_hle, s.game_keep_bios_intro, s.game_fast_boot});
    configure_bios_hle_for_boot(sw, s.entry_pc != 0);

    s_cpu.next_pc = kResetVector;
    s_cpu.cop0[12] = kResetSr;
    memory_set_sr_ptr(&s_cpu.cop0[12]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[13]);
    debug_server_set_cpu(&s_cpu);
    commit_recorders();
}

// The disc a session's states are filed under: the mounted disc's number in a multi-disc game (a
// program that lists its discs files them under its own numbers, the first one for a disc it does not
// list), 0 for a single disc.
int session_disc_scope(const SessionSetup& s) {
    if (s.program_discs.empty()) return s.disc_roster.size() > 1 ? s.disc_slot : 0;
    for (int32_t d : s.program_discs)
        if (d == s.disc_slot) return d;
    return s.program_discs.front();
}

// Save states and rewind for the game, keyed by its entry address.
void configure_session_states(const SessionSetup& s) {
    const char* label = psx_bios_image.image_id ? psx_bios_image.image_id : "";
    char token[32];
    savestate_bios_token_for_image(label, psx_bios_image.bundled ? 1 : 0, token, sizeof token);
    savestate_set_disc_scope(session_disc_scope(s));
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const uint32_t vesbios_wordsum = bundled && bundled->image ? bundled->image->image_wordsum : 0;
    savestate_configure(psx_path::utf8(s.memcard_folder).c_str(), memory_get_bios_checksum(), s.entry_pc, token,
                        vesbios_wordsum);
    PsxHostEnhRequests req{};
    psx_host_enh_requests(&req);
    psx_rewind_set_enabled(req.rewind);
    psx_rewind_set_depth(req.rewind_depth);
    psx_rewind_set_interval(req.rewind_interval);
    psx_rewind_configure(memory_get_bios_checksum(), s.entry_pc);
    // The in-game menus of the session: the disc tray's automatic change starts over, the fallback
    // runtime menu reads its settings from the host, the menu host learns the look rows.
    psx_disc_tray_reset_session();
    // Render passes start over with the session (faults, statistics, pairs); they stand down while
    // presentation runs in fast-forward.
    render_pass_set_fast_forward_query(psx_presentation_fast_forward);
    render_pass_reset_session();
    // The player's gamepad shortcuts (rewind, save-state menu, fast forward) and fast-forward choice.
    g_hotkey_pad_rewind = s.hotkey_pad_rewind;
    g_hotkey_pad_save_state_menu = s.hotkey_pad_save_state_menu;
    g_hotkey_pad_fast_forward = s.hotkey_pad_fast_forward;
    g_hotkey_pad_fast_forward_toggle = s.hotkey_pad_fast_forward_toggle;
    g_fast_forward_preference = s.fast_forward_preference;
    g_fast_forward_toggle_mode = s.fast_forward_toggle_mode;
    static const RuntimeMenuHost kRuntimeMenuHost = {nullptr, runtime_menu_setting_get, runtime_menu_setting_set,
                                                     runtime_menu_setting_enabled};
    psx_runtime_menu_set_host(&kRuntimeMenuHost);
    psx_runtime_menu_init();
    ovl_look_catalog_snapshot();
}

// PSX_LOAD_SLOT: a save-state slot to load at the first safe point.
void stage_load_slot_from_env() {
    const EnvInt& v = vessik_env_record().state.load_slot;  // digits alone
    if (!v.given()) return;
    if (!v.ok || uint64_t(v.value) >= uint64_t(kPsxSaveStateSlots)) {
        std::fprintf(stderr, "vessik: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", v.text, kPsxSaveStateSlots - 1);
        return;
    }
    const long slot = long(v.value);
    if (psx_netplay_active()) {
        std::printf("vessik: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", int(slot));
        openxr_ready_record_load_request(int(slot), "state_load_unavailable_netplay");
        return;
    }
    // The request is noted first, so that the readiness receipt compares the state counter of
    // before the load.
    openxr_ready_record_load_request(int(slot), nullptr);
    if (savestate_request_load(int(slot))) {
        std::printf("vessik: PSX_LOAD_SLOT=%d staged\n", int(slot));
    } else {
        std::fprintf(stderr, "vessik: PSX_LOAD_SLOT=%d could not be staged\n", int(slot));
        openxr_ready_record_load_request(int(slot), "state_load_request_refused");
    }
}

// The game's save states and rewind, then a state to load at the first safe point: the capture's
// --load-state, else PSX_LOAD_SLOT. Returns an exit code when the start ends here, else -1.
int stage_session_states(const SessionSetup& s) {
    const char* state = psx_capture_load_state_path();
    if (s.entry_pc == 0) {
        if (!state) return -1;
        std::fprintf(stderr, "vessik capture: --load-state requires a game save-state context\n");
        return 2;
    }
    configure_session_states(s);
    if (!state) {
        stage_load_slot_from_env();
        return -1;
    }
    if (g_replay_cli_path || vessik_env_record().state.replay_file.given()) {
        std::fprintf(stderr, "vessik capture: the replay supplies its own initial state\n");
        return 2;
    }
    if (!savestate_request_load_file_quiet(state)) {
        std::fprintf(stderr, "vessik capture: cannot stage --load-state '%s'\n", state);
        return 2;
    }
    s_capture_load_pending = true;
    return -1;
}

}  // namespace

// =================================================================================================
// 6. End of the run
// =================================================================================================

void write_exit_trace(const CPUState& cpu, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    const uint64_t fntrace_seq = g_fntrace_seq;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.next_pc, cpu.gpr[31], cpu.gpr[29], (unsigned long long)fntrace_seq);
    // The newest function-entry records (at most 128), oldest first.
    const uint64_t tail = fntrace_seq < 128 ? fntrace_seq : 128;
    for (uint64_t seq = fntrace_seq - tail; seq < fntrace_seq; ++seq) {
        const FnTraceRecord& r = *fntrace_ring_at(seq);
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\"}%s\n",
                     (unsigned long long)seq, r.frame, r.pc, r.ra, r.sp, r.a0, r.a1, seq + 1 < fntrace_seq ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"stack\": [\n");
    const uint32_t base = (cpu.gpr[29] - 64u) & ~3u;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t addr = base + 4 * i;
        const uint32_t val = cpu.read_word ? cpu.read_word(addr) : 0;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
}

// How much of the game's own code ran compiled: the executable's text, native against interpreted.
static void report_game_code() {
    const PsxGameCodeImage* image = psx_game_code_image();
    if (!image) return;
    PsxGameCodeStats st;
    psx_game_code_get_stats(&st);
    const unsigned long long native = g_psx_game_code_insns, interpreted = psx_game_code_interpreted_insns();
    const double total = double(native) + double(interpreted);
    std::printf("vessik: game code: %s, %u functions: native=%llu interpreted=%llu instructions (%.2f%% native), "
                "entries native=%llu blocked=%llu foreign=%llu\n",
                image->exe_name, st.functions, native, interpreted, total > 0 ? 100.0 * double(native) / total : 0.0,
                (unsigned long long)st.native, (unsigned long long)st.blocked, (unsigned long long)st.foreign_blocked);
}

void shutdown_runtime() {
    // The guest has stopped for good: the teardown's own time (the window, the cards, the
    // compiler's threads) is no freeze of the game.
    freeze_heartbeat_set_paused(1);
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    // Mouse policy, netplay, players and the renderers have no session state in this build; replays,
    // rewind, the audio device, the cards, the overlay compiler, the overlay capture store and the
    // debug server do. A recording ending between two frames keeps the frames recorded so far. The
    // compiler stops before the capture store, so that no module arrives during the rest.
    if (s_replay_terminal_boundary) replay_session_checkpoint_at_boundary();
    replay_frontend_shutdown();
    psx_rewind_shutdown();
    audio_output_stop();
    game_window_close();
    memcard_flush_all();
    autocompile_shutdown();
    if (overlay_loader_active())  // how much of the session's RAM code ran compiled
        std::printf("vessik: overlay: native=%llu interpreted=%llu modules=%d\n",
                    (unsigned long long)g_overlay_dispatch_stats.native,
                    (unsigned long long)g_overlay_dispatch_stats.interpreted, overlay_loader_loaded_path_count());
    report_game_code();
    code_provider_session_end_interpreted();
    overlay_image_warm_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    if (const char* training = psx_capture_training_path()) {
        if (overlay_capture_write_file(training)) std::printf("vessik: training capture written to %s\n", training);
    }
    debug_server_shutdown();
}

int run_launcher_disc_check(const StartOptions& opts, const SessionSetup& s) {
    const fs::path disc = normalize_disc_path_for_launch(opts.disc_path ? fs::path(opts.disc_path) : s.disc_file);
    HolvanLauncherCDiscVerify r;
    const int checked = ae_disc_verify(psx_path::utf8(disc).c_str(), &r);
    if (!checked) std::memset(&r, 0, sizeof r);
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                g_lnch_expected_serial.c_str(), r.serial, int(r.state), int(r.has_filesystem), int(r.regional_handoff),
                g_lnch_has_crc ? 1 : 0, s.game_config_path.c_str());
    // The verdict in words, with the check's own reason when it gives one.
    const bool ok = checked && r.state == 1 && r.has_filesystem && !r.regional_handoff;
    const char* word = !checked                ? "not checked: the disc image could not be read"
                       : r.regional_handoff    ? "another regional edition's disc: its own program plays it"
                       : r.state == 1 && ok    ? "accepted: the launcher offers Play"
                       : r.state == 1 || r.state == 2 ? "accepted with a warning"
                                                      : "refused: the launcher does not offer Play";
    std::printf("vessik: disc check: %s%s%s\n", word, r.detail[0] ? " \xE2\x80\x94 " : "", r.detail);
    return ok ? 0 : 1;
}

void apply_render_thread_overrides(SessionSetup& s) {
    // A switch that is set decides: on unless empty or beginning with "0"; a count is its leading
    // number (saturated to an int), below 1 the default.
    const EnvHostSwitches& env = vessik_env_record().host;
    for (auto [flag, out] : {std::pair{&env.render_thread, &s.render_thread},
                             std::pair{&env.present_thread, &s.present_thread}})
        if (flag->set()) *out = flag->on;
    for (auto [count, out, fallback] : {std::tuple{&env.render_thread_frames, &s.render_thread_frames, 2},
                                        std::tuple{&env.present_thread_slots, &s.present_thread_slots, 3}})
        if (count->set()) {
            const int n = saturated_int(count->value);
            *out = n < 1 ? fallback : n;
        }
}

namespace {

// =================================================================================================
// 7. Rematch
// =================================================================================================

// `run_one_session`'s answer when the launcher's Play starts the next session in this process.
constexpr int kNextSession = -2;

// A match launched from the lobby ended and asked to go back there.
bool back_in_the_lobby() { return psx_return_to_lobby_requested() && g_netplay_from_lobby; }

// The session's renderers, audio, players and window go; the lobby connection stays, its room
// state no longer ready nor launching.
void teardown_game_session_keep_lobby() {
    autocompile_shutdown();
    code_provider_session_end_interpreted();
    g_netplay_vsync_forced_off = 0;
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    audio_output_stop();
    for (PlayerInput& p : g_players) close_player(p);
    game_window_close();
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
    psx_clear_return_to_lobby();
}

// The room again: the launcher opens on its netplay screens (in the room the match came from) with
// the match's end as the room's last error; its Play starts the next session, anything else ends
// the process after leaving the room.
int rematch_from_lobby(StartOptions& opts, SessionSetup& s, const char* argv0) {
    teardown_game_session_keep_lobby();
    VessikV4::mod_runtime_end_netplay();
    if (g_netplay_rematch.prepare) g_netplay_rematch.prepare();
    if (*netplay_match_end_text()) psx_lobby_set_last_error(netplay_match_end_text());
    netplay_match_end_clear();
    const bool left_room = g_netplay_rematch.leave_automatch && g_netplay_rematch.leave_automatch();
    // What the last match was given from its launch (or the command line) does not carry over.
    psx_netplay_config_defaults(&opts.netplay);
    opts.disc_path = nullptr;
    const int rc = launcher_handoff(opts, s, argv0, [] { SDL_Quit(); }, !left_room);
    if (rc != kLauncherHandoffGoOn) {
        if (g_netplay_rematch.leave) g_netplay_rematch.leave();
        psx_lobby_disconnect();
        return rc;
    }
    std::printf("vessik: rematch from lobby (netplay=%d)\n", opts.netplay.enabled ? 1 : 0);
    std::fflush(stdout);
    return kNextSession;
}

int run_one_session(StartOptions& opts, SessionSetup& s, int argc, char** argv) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;

    if (opts.debug_port >= 0) s.debug_port = opts.debug_port;
    // A capture run draws through OpenGL unless --renderer named another (the command line made
    // the choice), without low-latency input or vsync.
    if (opts.renderer >= 0) player_renderer_for_run(opts.renderer);
    if (psx_capture_requested()) {
        s.low_latency_input = false;
        s.vsync = 0;
    }
    // Before the session's mods start, so that what they change is measured from the player's own
    // values.
    frame_apply_player_settings(s.low_latency_input, s.vsync, s.auto_skip_fmv);
    host_render_thread_configure(s.render_thread, s.present_thread, s.render_thread_frames, s.present_thread_slots);
    fs::path disc;
    if (const int rc = settle_disc(opts, s, argv0, disc); rc >= 0) return rc;
    if (opts.window_title) s.window_title = opts.window_title;

    const fs::path bios = resolve_bios_for_runtime(opts.bios_path.c_str(), argv0, opts.bios_selected);
    if (bios.empty()) {
        std::fprintf(stderr, "vessik: no BIOS selected; exiting.\n");
        return refuse_start(psx_bios_registry_count != 0 ? "no_bios" : "setup_program", "No PlayStation BIOS selected",
                            "No PlayStation BIOS was selected, so the game cannot start.", s_player_message_seq);
    }
    const std::string bios_text = psx_path::utf8(bios);

    // Session loop head.
    std::string reason;
    if (!VessikV4::required_original_disc_matches(disc, &reason)) {
        std::fprintf(stderr, "vessik: %s\n", reason.c_str());
        return 1;
    }
    ++s_emu_session;
    ++g_openxr_ready_execution_generation;
    const char* rematch = s_emu_session >= 2 ? " (rematch)" : "";
    std::printf("vessik runtime: loading BIOS from %s%s\n", bios_text.c_str(), rematch);
    reset_machine_for_boot();
    const int bios_seq = s_player_message_seq;  // the check's own words, when it has any, are the refusal's
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "vessik: BIOS activate failed for %s%s\n", bios_text.c_str(), rematch);
        return refuse_start("bios_mismatch", "PlayStation BIOS could not be used",
                            "The PlayStation BIOS could not be made active, so the game cannot start.\n\n" + bios_text,
                            bios_seq);
    }
    // memory_init loads the first 512 KiB of the image into the ROM; a shorter file ends the
    // process there with its fatal message and code 1.
    g_overlay_region_floor = s.overlay_region_floor;
    g_text_image_lo = s.text_image_lo;
    memory_init(bios_text.c_str());

    choose_renderer(opts.netplay.enabled != 0, opts.renderer_named ? opts.renderer : -1);
    if (const int rc = bring_up_devices(s, disc, opts.netplay.enabled != 0); rc >= 0) return rc;
    if (const int rc = bring_up_frontend(s, argv0, opts.netplay.enabled != 0); rc >= 0) return rc;
    // The precision settings apply once the renderer exists (texture correction is the GPU's).
    arm_session_precision(s, opts.netplay.enabled != 0);

    prepare_guest_context(s, opts.netplay.enabled != 0);
    // Loads need the HLE scheduler, so its choice comes before a state is staged.
    psx_hle_scheduler_set_default(s.hle_scheduler ? 1 : 0);
    if (const int rc = stage_session_states(s); rc >= 0) return rc;
    if (s_emu_session == 1) {
        psx_selfcheck_bind_loaded_hook(psx_frontend_on_rb_snap_loaded);
        psx_selfcheck_init(&s_cpu, memory_get_bios_checksum(), s.entry_pc);
    }
    static const bool plugins = (psx_register_builtin_replay_plugin(), psx_register_builtin_speed_plugins(), true);
    (void)plugins;
    replay_host_session_start(s_boot_serial.c_str(), disc.empty() ? "" : psx_path::utf8(disc).c_str(),
                              bios_text.c_str(), &s_cpu);
    text_xlate_set_language(s.language.c_str());
    psx_start_refusal_reset();
    // The host profilers watch this thread from the first session on (a rematch keeps them).
    if (s_emu_session == 1) {
        host_sampler_start();
        freeze_heartbeat_start("psx-runtime");
    }
    std::printf("vessik runtime: executing from PC=0x%08X\n", s_cpu.next_pc);
    std::printf("vessik: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    parity_device_trace_arm_from_env();
    if (const int rc = netplay_session_admission(opts.netplay, &s_cpu, disc); rc >= 0)
        return back_in_the_lobby() ? rematch_from_lobby(opts, s, argv0) : rc;

    psx_scheduler_run(&s_cpu);
    if (back_in_the_lobby()) return rematch_from_lobby(opts, s, argv0);

    write_exit_trace(s_cpu, "psx_cps_exit_trace.json");
    if (vessik_env_record().host.exit_halt.on)
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    std::printf("vessik runtime: execution completed, PC=0x%08X\n", s_cpu.next_pc);
    const PsxSliceDiagnostics& d = psx_slice_diagnostics();
    std::printf("vessik runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                (unsigned long long)d.fired, (unsigned long long)d.irqs_taken,
                (unsigned long long)g_dirty_ram_insns_run, d.exit_pc, unsigned(d.exit_reason), d.iterations,
                unsigned(d.dispatchable), unsigned(d.exit_dirty), 0u, unsigned(d.wanted));
    shutdown_runtime();
    const int rc = host_capture_finish();
    // A command-line match that failed says so in its exit code (a finished one ends with 0).
    return rc ? rc : netplay_match_end_exit_code();
}

}  // namespace

int run_session(StartOptions& opts, SessionSetup& s, int argc, char** argv) {
    for (;;)
        if (const int rc = run_one_session(opts, s, argc, argv); rc != kNextSession) return rc;
}
