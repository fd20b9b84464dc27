// host_frame.cpp — the host frame callback (see host_frame.h).
#include "runtime/host/host_frame.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/core/mod_controller_source.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_handlers.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/game_window.h"
#include "runtime/host/host_events.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/post_load_probe.h"
#include "runtime/host/resolution.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/openxr_ready.h"
#include "runtime/host/rumble.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/session.h"
#include "runtime/host/startup.h"
#include "runtime/host/command_line.h"
#include "runtime/host/netplay_admission.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/host/replay_host.h"
#include "runtime/state/replay_session.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/ui/capture.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pause_service.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/core/host_overlay.h"
#include "runtime/debug/headroom_counters.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/fault.h"

extern "C" {
int s_frame_presented = 0;
bool s_capture_load_pending = false;
bool s_replay_terminal_boundary = false;
uint32_t g_p1_claim_latched = 0;
void (*host_frame_step_observer)(const char* step) = nullptr;
}

uint32_t s_netplay_present_sim_watermark = 0;

int netplay_catchup_present_decision(uint32_t tick, uint32_t watermark, uint32_t remaining, int media, uint64_t now_ms,
                                     uint64_t last_live_ms) {
    // A tick never shown yet is the live edge catching up: shown unless a movie plays.
    if (tick != 0 && tick != 0xFFFFFFFFu && tick > watermark) return media ? 0 : 1;
    // Frames already shown are being replayed: near the end of the span the player would see time
    // jump back and forth, so only a long replay shows a frame now and then.
    const bool recent = last_live_ms != 0 && last_live_ms <= now_ms && now_ms - last_live_ms <= 149;
    return media || remaining <= 24 || recent ? 0 : 2;
}

// The frame callback's step for a replayed frame: false after holding the last picture instead.
static bool netplay_replay_catchup_should_live_present(void) {
    static uint64_t s_catchup_present_ms;
    static uint32_t s_log_sim;
    const uint32_t r = psx_netplay_rb_confirmed_remaining(), t = psx_netplay_sim_tick();
    const uint64_t now = SDL_GetTicks64();
    const int decision = netplay_catchup_present_decision(t, s_netplay_present_sim_watermark, r,
                                                          psx_netplay_rb_fmv_media_active(), now, s_catchup_present_ms);
    if (decision == 0) {
        netplay_hold_last_present_tick();
        return false;
    }
    if (decision == 2) {
        s_catchup_present_ms = now ? now : 1;
        if (t != s_log_sim) {
            std::fprintf(stderr, "vessik: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", r, t,
                         psx_netplay_rb_episode_target());
            std::fflush(stderr);
            s_log_sim = t;
        }
    }
    return true;
}

namespace {

std::vector<void (*)(void)> s_frame_hooks;

bool g_render_thread = false, g_present_thread = false;
int g_render_thread_frames = 2, g_present_thread_slots = 3;
bool s_render_thread_tried = false;

// The render thread: started once per session (the first try decides), then every frame closed for
// it, so that a context taken during the frame goes back and the emulator stays at most the frames
// in flight ahead.
void render_thread_frame() {
    if (!s_render_thread_tried) {
        s_render_thread_tried = true;
        gr_set_present_thread(g_present_thread ? 1 : 0, g_present_thread_slots);
        if (game_window_presenter() && gr_offers(GPU_SLOT(render_thread_start)) &&
            gr_render_thread_start(g_render_thread_frames)) {
            apply_present_cadence();
            log_present_cadence();
            std::printf("vessik: render thread on (OpenGL, %d frame(s) in flight)\n",
                        g_render_thread_frames < 1 ? 1 : g_render_thread_frames > 8 ? 8 : g_render_thread_frames);
        } else {
            std::printf("vessik: render thread requested but not started (needs the OpenGL backend without netplay, "
                        "frame interpolation or a 24-bit display)\n");
        }
        std::fflush(stdout);
    }
    gr_render_thread_frame_boundary();
}

inline void step(const char* name) {
    if (host_frame_step_observer) host_frame_step_observer(name);
}

// Automatic capture, then the code provider's poll, each in its host span and, with performance
// diagnostics on, added to its counter.
void overlay_capture_frame_step() {
    const uint64_t t0 = SDL_GetPerformanceCounter();
    uint64_t span = host_span_begin();
    overlay_autocapture_tick();
    host_span_end(1, span, 0);
    const uint64_t t1 = SDL_GetPerformanceCounter();
    span = host_span_begin();
    if (const CodeProvider* provider = code_provider_active(); provider->poll) provider->poll();
    host_span_end(2, span, 0);
    if (g_runtime_perf.enabled) {
        g_runtime_perf.autocapture += t1 - t0;
        g_runtime_perf.provider_poll += SDL_GetPerformanceCounter() - t1;
    }
}

[[noreturn]] void end_capture_run(const char* failure = nullptr) { host_capture_end_run(failure); }

// How many game frames this present completes for the capture. A replayed frame is not one the
// player sees, and after a rollback the ticks between the episode's end and the tip it had left run
// again live: neither counts. In a netplay match the capture's frames are the match's ticks, so a
// frame that shows a tick past the last one counted completes every tick up to it: both peers
// capture, follow their input scripts and end at the same game tick. That includes a tick whose
// first run is a replay (an episode may carry the simulation past the tip it left): its picture is
// in VRAM all the same, drawn from final inputs.
uint32_t game_frames_completed() {
    if (psx_selfcheck_resim_active()) return 0;
    static bool s_counted_any = false;
    static uint32_t s_last_tick = 0;
    if (!psx_netplay_active()) {
        if (psx_netplay_is_resimulating()) return 0;
        s_counted_any = false;  // the next match counts from its own first tick
        return 1;
    }
    const uint32_t tick = psx_netplay_sim_tick();
    if (s_counted_any && tick <= s_last_tick) return 0;
    const uint32_t n = s_counted_any ? tick - s_last_tick : 1;
    s_counted_any = true;
    s_last_tick = tick;
    return n;
}

// The capture starts once its state has loaded; a state that did not load ends the run.
void capture_load_step() {
    if (!s_capture_load_pending) return;
    if (savestate_take_load_failed()) {
        std::fprintf(stderr, "vessik capture: the --load-state state did not load\n");
        end_capture_run("capture-state-load-failed");
    }
    if (savestate_take_load_completed()) {
        s_capture_load_pending = false;
        psx_capture_begin();
    }
}

// SDL game controller buttons of the in-game menu chord: Back and the left-stick press.
constexpr int kMenuChordBack = 4, kMenuChordStick = 7;
constexpr int kHostButtons = 26;
constexpr int kGamepadDevice = 2;
constexpr uint32_t kControllerRetryMs = 500;

int runtime_menu_chord_was = 0;

// A gamepad that went away is reported once and the devices rebuilt; a gamepad player without a
// device is retried every half second. One action per frame.
void recover_disconnected_controllers() {
    static uint32_t last_retry_ms = 0;
    const uint32_t now = SDL_GetTicks();
    for (int i = 0; i < 2; ++i) {
        PlayerInput& p = g_players[i];
        if (p.device != kGamepadDevice) continue;
        if (p.gamepad && !SDL_GameControllerGetAttached(p.gamepad)) {
            std::fprintf(stderr, "vessik input: detached controller slot=%d instance=%d; recovering\n", i + 1,
                         p.instance);
            last_retry_ms = now;
            refresh_player_devices();
            return;
        }
        if (!p.gamepad && now - last_retry_ms >= kControllerRetryMs) {
            last_retry_ms = now;
            refresh_player_devices();
            return;
        }
    }
}

// The save-state menu's pad shortcut opens or closes it on the press (not while the rewind view is open).
void savestate_menu_poll_toggle_buttons() {
    static int was_down = 0;
    const int down = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
    if (down && !was_down && !psx_rewind_is_open()) savestate_menu_toggle(0);
    was_down = down;
}

uint32_t p1_held_host_buttons() {
    uint32_t held = 0;
    for (int b = 0; b < kHostButtons; ++b)
        if (p1_host_button_down(nullptr, b)) held |= 1u << b;
    return held;
}

// The menus, their shortcuts and their pause loops (after the window's events, or in a scripted
// capture, where the script's pad stands in for the player's).
void menus_and_pause_loops() {
    host_pause_service();
    const int chord = p1_host_button_down(nullptr, kMenuChordBack) && p1_host_button_down(nullptr, kMenuChordStick);
    if (chord && !runtime_menu_chord_was && (!sdl_window || SDL_GetKeyboardFocus() == sdl_window) && !savestate_menu_open() &&
        !psx_rewind_is_open())
        psx_runtime_menu_open();
    runtime_menu_chord_was = chord;
    if (!g_headless) recover_disconnected_controllers();
    savestate_menu_poll_toggle_buttons();
    rewind_poll_toggle_buttons();
    fast_forward_toggle_poll_buttons();
    psx_rewind_note_frame();
    psx_rewind_present_tick(uint32_t(host_events_now_ms()));
    mouse_set_relative(mouse_capture_requested());
    if (psx_runtime_menu_is_open()) {
        runtime_menu_host_loop();
        // The chord that closed the menu opens it only once pressed anew.
        runtime_menu_chord_was = runtime_menu_chord_held_at_exit();
    }
    if (savestate_menu_open()) savestate_menu_host_pause_loop();
    if (psx_rewind_is_open()) rewind_host_pause_loop();
    if (psx_host_pause_depth() > 0) host_pause_loop();
}

// The window's events, the menus and their pause loops; false when the frame must end here.
bool host_events_and_menus(int ov1) {
    local_mouse_frame_begin(ov1);
    if (!drain_host_events()) return false;
    menus_and_pause_loops();
    return true;
}

// A headless run's ports: released, or the input script's words (port 1 held released while a
// menu's input guard runs, as a player's pad would be).
void headless_pads_into_sio(int ov1) {
    int p1 = 0xFFFF, p2 = -1;
    if (!psx_capture_input(&p1, &p2)) p1 = 0xFFFF;
    if (savestate_input_guard_active() || psx_host_ui_capture_active()) p1 = 0xFFFF;
    uint16_t mash = 0xFFFF;
    if (ov1 >= 0) {
        // A debug client's word needs a pad to be read from.
        sio_set_pad_connected(0, 1);
        p1 = ov1;
    } else if (psx_selfcheck_mash_override(&mash)) {
        p1 = mash;
    }
    const uint16_t words[2] = {uint16_t(p1), p2 < 0 ? uint16_t(0xFFFF) : uint16_t(p2)};
    const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    for (int port = 0; port < 2; ++port) {
        sio_set_pad_state_slot(port, words[port]);
        psx_selfcheck_note_pad(port, words[port], centred, 0);
    }
}

}  // namespace

extern "C" {

void pad_shortcut_claims_update(uint32_t held) {
    const int32_t bindings[4] = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                                 g_hotkey_pad_fast_forward_toggle};
    uint32_t claim = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(g_direct_shortcut_allowed & (1u << i))) continue;
        if (i == 0 && (!psx_rewind_enabled() || psx_rewind_title_blocked())) continue;
        const int32_t v = bindings[i];
        if (v <= 1000) continue;
        const uint32_t set = uint32_t(v - 1000);
        if (set & (set - 1)) continue;  // only a single button can be claimed
        claim |= set;
    }
    g_p1_claim_latched = (g_p1_claim_latched | claim) & held;
    g_p1_claimed_buttons = g_p1_claim_latched | claim;
}

void mod_register_frame_hook(void (*hook)(void)) {
    if (!hook) return;
    if (std::find(s_frame_hooks.begin(), s_frame_hooks.end(), hook) != s_frame_hooks.end()) return;
    s_frame_hooks.push_back(hook);
}

void mod_frame_hooks_clear(void) { s_frame_hooks.clear(); }

void sdl_vblank_present_body(VblankPresentResult* r) {
    *r = VblankPresentResult{0, 0, -1};
    s_frame_presented = 0;
    // Ctrl+C or a termination request ends the run here, on the main thread, after the orderly shutdown.
    psx_crash_trace_finish_interrupt(shutdown_runtime);
    step("capture");
    capture_load_step();
    for (uint32_t n = game_frames_completed(); n > 0; --n)
        if (host_capture_vblank_step()) {
            // In a match the admission barrier ends the run once the peers settled its end.
            if (netplay_defer_run_end()) break;
            end_capture_run();
        }

    s_replay_terminal_boundary = true;
    step("debug_server");
    debug_server_set_fmv_quiet(mdec_recently_active(2));
    debug_server_poll();
    // Only the debug server's commands read the display ring (a copy of VRAM each frame): a
    // session whose server does not listen, and so never answers one, records none.
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    if (listening) debug_server_record_display_frame();
    psx_headroom_record_frame();
    // The history recorder advances the debug frame counter, once per host frame.
    debug_server_record_frame();
    host_frame_stamp(uint32_t(s_frame_count), uint32_t(g_dirty_ram_insns_run), 0);
    {
        static uintptr_t stack_base = 0;
        if (!stack_base) platform_thread_stack_bounds(&stack_base, nullptr);
        volatile char here = 0;
        if (stack_base) stack_profile_note(uint32_t(s_frame_count), stack_base, reinterpret_cast<uintptr_t>(&here));
    }
    debug_server_history_frame();
    debug_server_check_watchpoints();
    post_load_probe_on_vblank(debug_server_turbo_enabled(), s_frame_presented);

    // A debug client's pad words (each getter once per frame), unless a capture plays its own input.
    const bool capture_input = psx_capture_requested() != 0;
    const int ov1 = capture_input ? -1 : debug_server_get_input_override();
    const int ov2 = capture_input ? -1 : debug_server_get_input_override_port2();
    r->port1_override = ov1;
    step("local_mouse");
    local_mouse_frame_begin(ov1);

    step("diagnostics");
    runtime_perf_init();
    runtime_perf_frame_tick(s_frame_count, platform_clock_ticks());
    frame_report_tick(s_frame_count);
    openxr_ready_report_tick(s_frame_count);
    audio_buffer_diagnostics_tick();
    fps_telemetry_tick(s_frame_count);

    step("overlay_capture");
    overlay_capture_frame_step();

    step("disc_tray");
    int disc_slot = 0;
    const int disc = mod_runtime_disc_request(&disc_slot);
    if (psx_disc_tray_auto_poll(disc, disc_slot) > 0)
        host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
    if (g_headless && psx_runtime_menu_is_open()) runtime_menu_host_loop();

    step("pad_claims");
    pad_shortcut_claims_update(p1_held_host_buttons());

    if (!g_headless && !psx_capture_requested()) {
        step("host_events");
        if (!host_events_and_menus(ov1)) return;
    } else if (host_capture_scripted()) {
        step("host_events");
        menus_and_pause_loops();
    } else if (g_headless && !psx_capture_requested()) {
        // A debug client driving the pad may toggle rewind and fast-forward with its buttons.
        DebugHostPad pad{};
        if (debug_server_get_host_pad(&pad)) {
            rewind_poll_toggle_buttons();
            fast_forward_toggle_poll_buttons();
            psx_rewind_note_frame();
            if (psx_rewind_is_open()) rewind_host_pause_loop();
        }
    }
    if (g_headless && psx_host_pause_depth() > 0) host_pause_loop();
    r->netplay = psx_netplay_active() ? 1 : 0;

    // Pads into the controller ports (a debug client's words take the place of the sampled ones).
    // The replay front end comes first, so that a playing replay's input is what the ports get, and sees port 1 after.
    // While the self-check resimulates, the pads it recorded take the place of the sampled ones.
    if (!r->netplay && !psx_selfcheck_replay_input()) {
        step("pads");
        // A mod's controller source is asked anew each frame.
        mod_controller_source_begin_frame();
        s_replay_terminal_boundary = false;
        const bool replay_steps = !psx_selfcheck_input_locked();
        if (replay_steps) replay_frame_prepare(ov1);
        if (!g_headless) {
            sample_pad_into_sio(ov1);
        } else if (replay_session_owns_p1()) {
            apply_replay_p1_to_sio();
        } else {
            // A headless run has no host pad: both ports read as released (or as the input script
            // says) unless held below.
            headless_pads_into_sio(ov1);
        }
        apply_input_override_port2(ov2);
        env_pad_hold_apply();
        if (replay_steps) replay_frame_observe();
    }
    if (!g_headless || vessik_env_record().host.rumble_trace.set()) update_controller_rumble();
    latency_ring_frame_begin();
    // The save-state CD boost runs out one VBlank at a time, only on frames the guest really lives.
    if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();

    step("turbo_fmv");
    const int turbo = frame_turbo_loads_step();
    const int fmv_skip = frame_fmv_skip_step();
    step("audio_gate");
    s_presentation_fast_forward = turbo || fmv_skip;
    const int ff = frame_fast_forward_down();
    sdl_audio_update(turbo, fmv_skip, ff);

    step("mod_hooks");
    for (void (*hook)(void) : s_frame_hooks) hook();

    step("projection");
    refresh_adaptive_display_aspect();
    if (g_ws_engaged) {
        refresh_widescreen_projection();
    } else if (fntrace_is_game_started()) {
        g_ws_engaged = true;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }

    if (g_headless) {
        r->skip_pace = 1;
        return;
    }
    step("pace");
    if (sdl_window) refresh_host_display_cadence(0, 0);
    const int gate = frame_skip_and_pace(turbo, fmv_skip, ff);
    if (gate == kFrameSkipPace) r->skip_pace = 1;
    if (gate != kFramePresent) return;
    if (!r->netplay && !psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) {
        step("low_latency_input");
        if (!frame_low_latency_input(ov1, ov2)) return;
    }

    if (gpu_depth24_present_hold_tick()) return;
    if (psx_netplay_is_resimulating() && !netplay_replay_catchup_should_live_present()) return;
    // 0 is the boot tick and all-ones a session without a clock: neither was shown as a match frame.
    if (const uint32_t t = psx_netplay_sim_tick(); t != 0 && t != 0xFFFFFFFFu && t > s_netplay_present_sim_watermark)
        s_netplay_present_sim_watermark = t;
    step("present");
    const uint64_t t0 = frame_diag_present_begin();
    // Only a frame that showed a picture or a blank frame counts as presented; one that stopped
    // early or had no pixel buffer does not.
    s_frame_presented = frame_present_step();
    frame_diag_present_end(t0);
}

void host_render_thread_configure(bool render_thread, bool present_thread, int frames, int slots) {
    g_render_thread = render_thread;
    g_present_thread = present_thread;
    g_render_thread_frames = frames;
    g_present_thread_slots = slots;
    s_render_thread_tried = false;
}

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    VblankPresentResult r;
    sdl_vblank_present_body(&r);
    s_replay_terminal_boundary = false;
    if (g_render_thread) render_thread_frame();
    runtime_perf_note_exit(platform_clock_ticks());
    // A window replays the two ports only, so none opens while more pads are played without a multitap.
    psx_selfcheck_finish_frame(g_offline_pad_count > 2 && !sio_get_multitap() ? 1 : 0);
    psx_selfcheck_flush_load();
    dynres_tick();
    netplay_frame_boundary(r.port1_override);
    // Replayed frames, a held tip and frames the peer is already past run without the pacer's wait.
    if (!r.netplay || r.skip_pace || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
        psx_netplay_rb_tip_holding())
        return;
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    if (!psx_capture_requested() && present_should_wall_pace())
        frame_pace_wait(g_frame_period_ms);
    else
        latency_ring_mark(1);
}

}  // extern "C"
