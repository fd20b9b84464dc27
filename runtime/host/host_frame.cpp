// host_frame.cpp — the host frame callback (see host_frame.h).
#include "runtime/host/host_frame.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/host/capture_frame.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/host_events.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/rumble.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/session.h"
#include "runtime/host/startup.h"
#include "runtime/host/command_line.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/state/rewind.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/ui/capture.h"
#include "runtime/platform/clock.h"

extern "C" {
int s_frame_presented = 0;
void (*host_frame_step_observer)(const char* step) = nullptr;
}

namespace {

std::vector<void (*)(void)> s_frame_hooks;

inline void step(const char* name) {
    if (host_frame_step_observer) host_frame_step_observer(name);
}

// Leaves a finished capture run through the normal shutdown: 0 when complete, 2 when it failed.
[[noreturn]] void end_capture_run() {
    shutdown_runtime();
    const int code = host_capture_finish();
    psx_crash_trace_set_exit_origin(code ? "capture-output-failed" : "capture-complete");
    std::fflush(stdout);
    std::exit(code);
}

}  // namespace

extern "C" {

void mod_register_frame_hook(void (*hook)(void)) {
    if (!hook) return;
    if (std::find(s_frame_hooks.begin(), s_frame_hooks.end(), hook) != s_frame_hooks.end()) return;
    s_frame_hooks.push_back(hook);
}

void mod_frame_hooks_clear(void) { s_frame_hooks.clear(); }

void sdl_vblank_present_body(VblankPresentResult* r) {
    *r = VblankPresentResult{0, 0, -1};
    s_frame_presented = 0;
    step("capture");
    if (host_capture_vblank_step()) end_capture_run();

    step("debug_server");
    debug_server_poll();
    ++s_frame_count;

    step("diagnostics");
    runtime_perf_init();
    runtime_perf_frame_tick(s_frame_count, platform_clock_ticks());
    frame_report_tick(s_frame_count);
    audio_buffer_diagnostics_tick();
    fps_telemetry_tick(s_frame_count);

    if (!g_headless && !psx_capture_requested()) {
        step("host_events");
        if (!drain_host_events()) return;
    }
    r->netplay = psx_netplay_active() ? 1 : 0;

    // Pads into the controller ports (no input override source yet: ov1 is none).
    if (!r->netplay) {
        step("pads");
        if (!g_headless) {
            sample_pad_into_sio(-1);
        } else if (!replay_session_owns_p1()) {
            // A headless run has no host pad: both ports read as released unless held below.
            sio_set_pad_state_slot(0, 0xFFFF);
            sio_set_pad_state_slot(1, 0xFFFF);
        }
        apply_input_override_port2(-1);
        env_pad_hold_apply();
    }
    if (!g_headless || std::getenv("PSX_RUMBLE_TRACE")) update_controller_rumble();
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

    if (gpu_depth24_present_hold_tick()) return;
    step("present");
    const uint64_t t0 = frame_diag_present_begin();
    // Only a frame that showed a picture or a blank frame counts as presented; one that stopped
    // early or had no pixel buffer does not.
    s_frame_presented = frame_present_step();
    frame_diag_present_end(t0);
}

void sdl_vblank_present(void) {
    sync_guest_cadence_to_video_standard();
    VblankPresentResult r;
    sdl_vblank_present_body(&r);
    runtime_perf_note_exit(platform_clock_ticks());
    if (!r.netplay || r.skip_pace || psx_netplay_is_resimulating()) return;
    if (!psx_capture_requested() && present_should_wall_pace()) frame_gate_wait(&s_frame_pacer, g_frame_period_ms);
}

}  // extern "C"
