// pause_service.cpp — the pause service, the host pause and runtime-menu loops (see pause_service.h).
#include "runtime/host/pause_service.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/host_bridge/game_info_bridge.h"
#include "runtime/config/host_paths.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/host_overlay.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/command_line.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/menu_host.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/host/session.h"
#include "runtime/host/session_video.h"
#include "runtime/host/startup.h"
#include "runtime/host/video_live.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/environment.h"
#include "runtime/platform/path.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"

namespace fs = std::filesystem;

namespace {

// SDL game controller buttons the runtime menu reads: East, D-pad up, down, left, right, South,
// and the chord Back + left-stick press.
constexpr int kMenuButtons[6] = {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_DPAD_UP,
                                 SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                 SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A};
constexpr int kChordBack = SDL_CONTROLLER_BUTTON_BACK, kChordStick = SDL_CONTROLLER_BUTTON_LEFTSTICK;

void real_exit(int code) { std::exit(code); }
const PauseServiceExits kRealExits = {shutdown_runtime, psx_relaunch_self_with, real_exit};
PauseServiceExits s_exits = kRealExits;
int s_chord_at_exit;
bool s_lobby_match_pending = false;  // the last lobby pump found a lobby match ready to start

// Takes a single-word post, leaving `none`; an idle word is only read (the service runs every frame).
int take(std::atomic<int>& word, int none) {
    return word.load(std::memory_order_relaxed) == none ? none : word.exchange(none);
}

bool menu_open() { return g_ovl && g_ovl->is_open && g_ovl->is_open(g_ovl->context); }
void menu_set_open(int open) {
    if (g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->context, open);
}

// What the player chose in the menu's own rows is kept in the player's settings file (the one
// start-up read, where the video changes are saved too), as the launcher keeps its pages; a file
// that could not be parsed is left alone, and without a settings file nothing is written.
void keep_in_settings(const std::function<void(VessikV4::UserSettings&)>& change) {
    std::string why;
    if (!player_settings_file().empty() && !player_settings_keep(change, &why))
        std::fprintf(stderr, "vessik: in-game menu: settings.toml could not be saved: %s\n", why.c_str());
}

// The window size chosen in either in-game menu is the one the next start opens with.
void resize_to_scale(int scale) {
    if (!sdl_window || s_window_fullscreen.kind != 0) return;
    const int width = scale * 320;
    const int num = g_video_aspect_num > 0 ? g_video_aspect_num : 1;
    SDL_SetWindowSize(sdl_window, width, width * g_video_aspect_den / num);
    keep_in_settings([width](VessikV4::UserSettings& u) {
        u.has_window_width = true;
        u.window_width = width;
    });
    g_ovl_window_width = width;
}

[[noreturn]] void leave(int code) {
    s_exits.exit(code);
    std::_Exit(code);  // a test's exit that returns
}

void relaunch() {
    std::printf("vessik: in-game menu -> relaunch into the game\n");
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin("menu_relaunch");
    s_exits.shutdown();
    std::fprintf(stderr, "vessik: relaunching\n");
    if (g_ovl_restart_cold.exchange(0)) {
        // The new process starts from power-on: no staged slot, no replay.
        platform_environment_set("PSX_LOAD_SLOT", "");
        platform_environment_set("PSX_REPLAY_FILE", "");
    }
    std::string disc;
    const int mounted = psx_disc_tray_mounted_disc();
    if (mounted > 0 && psx_disc_tray_disc_path(mounted)) disc = psx_disc_tray_disc_path(mounted);
    if (disc.empty()) disc = g_ovl_disc_path;
    const char* extra[3] = {"--no-launcher", "--disc", disc.c_str()};
    s_exits.relaunch(g_main_argc, g_main_argv, extra, disc.empty() ? 1 : 3);
    // A relaunch that comes back did not start the game: the restart failed, and says so.
    std::fprintf(stderr, "vessik: relaunch failed (%s)\n", std::strerror(errno));
    psx_crash_trace_set_exit_origin("menu_relaunch_failed");
    leave(1);
}

void serve_exit(int kind) {
    if (kind == PSX_OVL_EXIT_LAUNCHER) {
        g_ovl_pause_wanted.store(0);
        if (g_ovl_pause_held) {
            psx_host_pause_pop();
            g_ovl_pause_held = 0;
        }
        menu_set_open(0);
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_to_frontend");
            return;
        }
        std::printf("vessik: in-game menu -> frontend loop%s\n", s_lobby_match_pending ? " (lobby match)" : "");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (kind == PSX_OVL_EXIT_RELAUNCH) relaunch();
    if (psx_netplay_active()) {
        netplay_soft_exit("menu_quit");
        return;
    }
    psx_crash_trace_set_exit_origin("menu_quit");
    s_exits.shutdown();
    leave(0);
}

void loop_event_exit() {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    s_exits.shutdown();
    leave(0);
}

// Window close and gamepads for the loops of this module (with their own exits for tests).
bool loop_common_event(const SDL_Event& e) {
    if (e.type == SDL_QUIT) loop_event_exit();
    return pause_loop_common_event(e);
}

void audio_pause(bool on) {
    if (sdl_audio_device) SDL_PauseAudioDevice(sdl_audio_device, on ? 1 : 0);
}

// The guest stood still while the host ran on: presentation starts over (frame pacer, frame-rate
// readout, 24-bit cut-over, held software frame, audio fade-in, forced and deferred presents) and
// the audio resynchronises, so the game neither races to catch the pause up nor plays stale sound.
void loop_end() {
    audio_pause(false);
    present_session_reset();
    g_audio_cycle_resync = 1;
    pause_loop_end();
}

int p1_button(int b) { return p1_host_button_down(nullptr, b) ? 1 : 0; }
bool chord_held() { return p1_button(kChordBack) && p1_button(kChordStick); }

// The volume set in either in-game menu is the one the next start uses.
void keep_volume(int volume) {
    keep_in_settings([volume](VessikV4::UserSettings& u) {
        u.has_volume = true;
        u.volume = volume;
    });
}

// A posted launcher settings record: the players' devices, modes and dead zones and the volume
// change at once and are kept in the settings file, then the video settings it implies apply live.
void apply_launcher_settings(const HolvanLauncherCSettings& r) {
    VessikV4::UserSettings changed;
    bool players_changed = false;
    for (int i = 0; i < 2; ++i) {
        PlayerInput& p = g_players[i];
        const int kind = r.source[i] <= 0 ? 0 : r.source[i] == 1 ? 1 : 2;
        const std::string name(r.guid[i], strnlen(r.guid[i], sizeof r.guid[i]));
        const int selection = kind == 2 ? r.pad_slot[i] : 0;
        const int mode = g_mod_controller_mode_override[i] >= 0 ? g_mod_controller_mode_override[i]
                         : g_ovl_lock_mode                     ? g_ovl_locked_modes[i]
                                                               : r.player_sources[i];
        const int deadzone = std::clamp(r.deadzone[i], 0, 100) * 32767 / 100;
        const int current_kind = p.device == 1 ? 1 : p.device == 0 ? 0 : 2;
        const int current_selection = p.assigned_instance >= 0 ? p.assigned_instance + 1 : 0;
        const bool device_change =
            !g_ovl_lock_device && (kind != current_kind ||
                                   (kind == 2 && (name != p.guid || selection != current_selection)));
        if (device_change) {
            const std::string device = kind == 0 ? "none" : kind == 1 ? "keyboard" : name.empty() ? "gamepad" : name;
            close_player(p);
            set_player_device(p, device, p.pad_mode);
            p.assigned_instance = selection > 0 ? selection - 1 : -1;
            changed.device[size_t(i)] = device;
            changed.has_device[size_t(i)] = true;
            players_changed = true;
        }
        if (mode != p.pad_mode && !psx_netplay_active() && mode >= 1 && mode <= 3) {
            p.pad_mode = mode;
            changed.mode[size_t(i)] = mode;
            changed.has_mode[size_t(i)] = true;
            players_changed = true;
        }
        if ((p.deadzone * 100 + 16383) / 32767 != std::clamp(r.deadzone[i], 0, 100)) {
            p.deadzone = deadzone;
            changed.player_deadzone[size_t(i)] = deadzone;
            changed.has_player_deadzone[size_t(i)] = true;
            players_changed = true;
        }
    }
    if (players_changed) {
        refresh_player_devices();
        controller_deadzone = g_players[0].deadzone;
    }
    const int volume = std::clamp(r.volume, 0, 100);
    changed.has_volume = volume != host_volume_get();
    changed.volume = volume;
    keep_in_settings([&changed](VessikV4::UserSettings& u) {
        for (size_t i = 0; i < 2; ++i) {
            if (changed.has_device[i]) u.has_device[i] = true, u.device[i] = changed.device[i];
            if (changed.has_mode[i]) u.has_mode[i] = true, u.mode[i] = changed.mode[i];
            if (changed.has_player_deadzone[i])
                u.has_player_deadzone[i] = true, u.player_deadzone[i] = changed.player_deadzone[i];
        }
        if (changed.has_volume) u.has_volume = true, u.volume = changed.volume;
    });
    host_volume_set(volume);
    const PsxHostVideoSettings video = mh_launcher_video(&r);
    psx_video_apply_live(&video);
}

// Mod changes in posting order; the selection is saved once when there was any.
void apply_mod_posts(const std::vector<std::vector<std::string>>& posts) {
    for (const std::vector<std::string>& m : posts) {
        if (m.size() != 4) continue;
        if (!m[2].empty()) {
            psx_mod_feature_set_option(m[0].c_str(), m[1].c_str(), m[2].c_str(), m[3].c_str());
            psx_mod_set_option_live(m[0].c_str(), m[1].c_str(), m[2].c_str(), m[3].c_str());
        } else {
            psx_mod_feature_enable(m[0].c_str(), m[1].c_str(), m[3] == "true" ? 1 : 0);
        }
    }
    if (!posts.empty()) psx_mod_save_selection();
}

// The launcher's lobby stays connected while a local session runs: a lobby match that became ready
// sends the player back to the launcher; otherwise the lobby is pumped once.
void pump_lobby() {
    s_lobby_match_pending = false;
    if (!g_lnch_netplay_available || psx_netplay_active() || !g_launcher_netplay_table) return;
    const HolvanLauncherCNetplayCallbacks* np = g_launcher_netplay_table();
    if (!np) return;
    if (np->launch_pending && np->launch_pending(np->user_data)) {
        s_lobby_match_pending = true;
        int none = 0;
        g_ovl_exit.compare_exchange_strong(none, PSX_OVL_EXIT_LAUNCHER);
        return;
    }
    if (np->pump) np->pump(np->user_data);
}

struct RuntimeMenuPad {
    bool prev[6];
    bool chord_prev;
};
RuntimeMenuPad s_rm_pad;

}  // namespace

extern "C" {

void host_pause_service_set_exits(const PauseServiceExits* exits) { s_exits = exits ? *exits : kRealExits; }

void host_pause_service(void) {
    if (!g_ovl_on) return;
    mh_refresh_snapshot();
    if (const int scale = take(g_ovl_sess_scale, 0)) resize_to_scale(scale);
    if (const int volume = take(g_ovl_sess_volume, -1); volume >= 0) {
        host_volume_set(volume);
        keep_volume(volume);
    }
    if (const int port = take(g_ovl_sess_port, -1); port >= 0 && (port != 0) != g_controller_ports_swapped)
        controller_port_swap_toggle();
    if (take(g_ovl_sess_reinsert, 0))
        host_osd_push(psx_disc_tray_cycle(0, PSX_DISC_TRAY_FROM_MENU) == PSX_DISC_TRAY_OK
                          ? "Current disc reinserted"
                          : "Disc changes are unavailable in this game mode.",
                      1800);
    if (const int aa = take(g_ovl_sess_aa, -1); aa >= 0) {
        g_ovl_post_aa = aa;
        gr_set_option(GPU_OPTION_POST_AA, aa);
        static const char* const kModes[] = {"off", "fxaa", "fxaa_hq"};
        keep_in_settings(
            [aa](VessikV4::UserSettings& u) { u.extra_player_settings["video.antialiasing_mode"] = kModes[aa]; });
    }
    if (const int dither = take(g_ovl_sess_dither, -1); dither >= 0) {
        session_video_set_dithering(dither);
        static const char* const kModes[] = {"off", "on", "fine"};
        keep_in_settings(
            [dither](VessikV4::UserSettings& u) { u.extra_player_settings["video.dithering"] = kModes[dither]; });
    }
    if (const int disc = take(g_ovl_disc_req, 0)) {
        const int result = psx_disc_tray_cycle(disc, PSX_DISC_TRAY_FROM_MENU);
        if (result != PSX_DISC_TRAY_OK) {
            host_osd_push("Disc unavailable. Check files and choose again.", 5000);
            menu_set_open(1);
        }
        std::printf("vessik: in-game menu disc %d -> %d\n", disc, result);
    }
    const bool open = menu_open();
    psx_host_set_ui_capture(open ? 1 : 0);
    if (g_ovl_pause_wanted.load() && open) {
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") ? 1 : 0;
    } else if (g_ovl_pause_held) {
        psx_host_pause_pop();
        g_ovl_pause_held = 0;
    }
    PsxHostVideoSettings video{};
    bool have_video = false, have_launcher = false;
    static HolvanLauncherCSettings s_launcher;  // large: kept off the stack
    std::vector<std::vector<std::string>> mods;
    if (take(g_ovl_multi_posted, 0)) {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        if (g_ovl_video_pending) {
            video = g_ovl_video_post;
            g_ovl_video_pending = 0;
            have_video = true;
        }
        if (g_ovl_ls_pending) {
            s_launcher = g_ovl_ls_post;
            g_ovl_ls_pending = 0;
            have_launcher = true;
        }
        mods.swap(g_ovl_mod_posts);
    }
    if (have_video) psx_video_apply_live(&video);
    if (have_launcher) apply_launcher_settings(s_launcher);
    apply_mod_posts(mods);
    if (const int req = take(g_ovl_state_req, 0)) savestate_submit_slot((req & 0xFF) - 1, (req & 0x100) ? 1 : 0);
    if (take(g_ovl_reload_binds, 0)) {
        // The files beside the executable, as start-up read them.
        const char* argv0 = g_ovl_argv0.c_str();
        psx_keybinds_init(psx_path::utf8(exe_dir_from_argv(argv0)).c_str());
        load_input_config(argv0);
        load_host_keymap(argv0);
    }
    pump_lobby();
    mh_refresh_snapshot();
    if (const int kind = take(g_ovl_exit, 0)) serve_exit(kind);
}

void host_pause_loop(void) {
    pause_loop_begin();
    audio_pause(true);
    while (psx_host_pause_depth() > 0) {
        debug_server_poll();
        if (!g_headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                psx_local_mouse_event(&e);
                if ((e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) && steam_desktop_echo_guard()) continue;
                if (psx_host_input_sink_dispatch(&e)) continue;
                loop_common_event(e);
            }
        }
        host_pause_service();
        pause_loop_turn_end(!g_headless);
    }
    loop_end();
}

bool runtime_menu_loop_turn(void) {
    // The debug server stays answered while the menu holds the game, as in the other pause loops.
    debug_server_poll();
    SDL_Event e;
    while (psx_runtime_menu_is_open() && SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            psx_runtime_menu_close();
            loop_event_exit();
        }
        if (loop_common_event(e) || e.type != SDL_KEYDOWN) continue;
        const SDL_Keysym& k = e.key.keysym;
        const int repeat = e.key.repeat ? 1 : 0;
        if (!repeat && host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, k.sym, k.scancode, k.mod)) {
            psx_runtime_menu_close();
        } else if (k.sym == SDLK_BACKSPACE || k.sym == SDLK_ESCAPE) {
            psx_runtime_menu_input(1, repeat);
        } else if (k.sym == SDLK_RETURN || k.sym == SDLK_SPACE) {
            psx_runtime_menu_input(6, repeat);
        } else if (k.sym == SDLK_UP || k.sym == SDLK_DOWN || k.sym == SDLK_LEFT || k.sym == SDLK_RIGHT) {
            psx_runtime_menu_input(k.sym == SDLK_UP ? 2 : k.sym == SDLK_DOWN ? 3 : k.sym == SDLK_LEFT ? 4 : 5, repeat);
        }
    }
    const bool chord = chord_held();
    if (chord && !s_rm_pad.chord_prev) psx_runtime_menu_close();
    s_rm_pad.chord_prev = chord;
    for (int i = 0; i < 6; ++i) {
        const bool down = p1_button(kMenuButtons[i]) != 0;
        if (down && !s_rm_pad.prev[i] && psx_runtime_menu_is_open()) psx_runtime_menu_input(i == 5 ? 6 : i + 1, 0);
        s_rm_pad.prev[i] = down;
    }
    return psx_runtime_menu_is_open() != 0;
}

void runtime_menu_host_loop(void) {
    pause_loop_begin();
    audio_pause(true);
    // What is held as the loop starts (the chord that opened it among them) must be let go first.
    for (int i = 0; i < 6; ++i) s_rm_pad.prev[i] = p1_button(kMenuButtons[i]) != 0;
    s_rm_pad.chord_prev = chord_held();
    while (runtime_menu_loop_turn()) pause_loop_turn_end(!g_headless || g_headless_opengl);
    s_chord_at_exit = chord_held() ? 1 : 0;
    loop_end();
}

int runtime_menu_chord_held_at_exit(void) { return s_chord_at_exit; }

int runtime_menu_setting_get(void*, int id, int* out) {
    if (!out) return 0;
    if (id == 0) *out = s_window_fullscreen.kind;
    else if (id == 1) {
        int w = g_ovl_window_width;
        if (w <= 0 && sdl_window) SDL_GetWindowSize(sdl_window, &w, nullptr);
        *out = sdl_window || g_ovl_window_width > 0 ? mh_scale_of_width(w) : 1;
    } else if (id == 2) *out = host_volume_get();
    else return 0;
    return 1;
}

int runtime_menu_setting_set(void*, int id, int value) {
    if (id == 0 && sdl_window && value >= 0 && value <= 2) {
        if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, value) == 0) apply_present_cadence();
        return 1;
    }
    if (id == 1 && sdl_window && s_window_fullscreen.kind == 0 && value >= 1 && value <= 4) {
        resize_to_scale(value);
        return 1;
    }
    if (id == 2 && value >= 0 && value <= 100) {
        host_volume_set(value);
        keep_volume(value);
        return 1;
    }
    return 0;
}

int runtime_menu_setting_enabled(void*, int id) { return id == 1 ? (s_window_fullscreen.kind == 0 ? 1 : 0) : 1; }

}  // extern "C"
