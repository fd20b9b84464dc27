// frame_gate.cpp — turbo loads, FMV auto-skip, fast-forward, audio gating and frame skipping with
// pacing, once per VBlank (see frame_gate.h).
#include "runtime/host/frame_gate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/config/audio_sync.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/host_events.h"
#include "runtime/host/local_mouse.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/resolution.h"
#include "runtime/host/session.h"
#include "runtime/host/present_cadence.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/psx_sdl_audio.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/host_keymap.h"
#include "runtime/devices/psx_keybinds.h"
#include <SDL.h>
#include "runtime/ui/host_volume.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pause_service.h"
#include "runtime/ui/menus.h"
#include "runtime/state/rewind.h"
#include "runtime/core/host_overlay.h"
#include "runtime/ui/osd.h"

extern "C" {

int g_turbo_loads_enabled = 0;
double g_turbo_load_wall_multiplier = 1.0;
int g_turbo_load_release_frames = 0;
int g_turbo_audio_sink_enabled = 1;
int g_turbo_audio_sink_config_enabled = 0;
bool g_fast_loading_optout = false;
int g_auto_skip_fmv = 0, g_fmv_skip_no_xa = 0, g_fmv_skip_no_xa_hold = 0;
uint32_t g_fmv_skip_movie_id = 0, g_fmv_skip_total_table = 0;
uint16_t g_fmv_skip_end_total = 0;

int turbo_skip = 0, turbo_was_down = 0;
int s_turbo_present_skip = 0, s_fmv_skip_present_skip = 0;
TurboLoadsGate s_turbo_gate = {};
uint64_t s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;
int s_netplay_depth24_present_skip = 0;
int s_fmv_present_div = -1;
int s_presentation_fast_forward = 0;
int g_turbo_audio_sink_active = 0;
uint64_t g_turbo_loads_frames = 0;
int g_low_latency_input = 1;
int s_fmv_muted = 0, s_fmv_mute_hangover = 0, s_sink_was_active = 0;

void (*frame_gate_wait)(FramePacer* pacer, double frame_ms) = frame_pacer_wait;

}  // extern "C"

namespace {

// Audio catch-up sink detector: the ring's underrun count last frame and whether it is on.
struct CatchupSink {
    uint64_t last_underruns;
    uint32_t active;
} s_catchup;

bool resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

// Audio trace event kinds of the gate.
constexpr uint32_t kTraceMute = 5, kTraceUnmute = 6;

// Whether the catch-up sink should discard this frame: audio arrives late and the ring underran,
// so what the guest produces now is thrown away until the ring is back at its target.
bool catchup_sink(int gate) {
    if (!sdl_audio_device || !s_drc_ready) {
        s_catchup = {};
        return false;
    }
    RapStats stats{};
    psx_sdl_audio_lock(sdl_audio_device);
    rap_get_stats(&s_drc, &stats);
    const double fill = rap_fill_ms(&s_drc);
    const double target = s_drc.config.target_fill_ms;
    psx_sdl_audio_unlock(sdl_audio_device);
    const uint64_t deadline = s_frame_pacer.deadline;
    const uint64_t period = uint64_t(double(platform_clock_frequency()) * g_frame_period_ms / 1000.0);
    const uint64_t now = platform_clock_ticks();
    if (!gate && g_turbo_audio_sink_active) gate = !s_catchup.active;
    if (psx_audio_sync_enabled() && !psx_netplay_active() && !psx_capture_requested() &&
        present_should_wall_pace()) {
        const uint64_t prev = s_catchup.last_underruns;
        s_catchup.last_underruns = stats.underruns;
        if (stats.underruns < prev || !deadline || gate || period == 0 || now < deadline)
            s_catchup.active = 0;
        else if (stats.underruns > prev && now >= deadline + period)
            s_catchup.active = 1;
        return s_catchup.active && target > 0.0 && fill >= target;
    }
    s_catchup.last_underruns = stats.underruns;
    s_catchup.active = 0;
    return false;
}

// The first frame of a skipped movie: what the SPU has left fades out over at most 1,764 frames.
void fmv_fade_out() {
    const float gain = float(host_volume_get()) / 100.0f * (1.0f - float(sdl_audio_fadein_left) / kFmvMuteFadeFrames);
    sdl_audio_fadein_left = 0;
    spu_catch_up();
    const uint32_t n = spu_output_pop(sdl_audio_buf, kFmvMuteFadeFrames);
    sdl_audio_gain_ramp(int(n), gain, 0.0f);
    audio_trace_event(kTraceMute, n, 0);
    if (!sdl_audio_device) return;
    if (audio_legacy_mode()) {
        audio_trace_pcm(2, sdl_audio_buf, int(n));
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4);
    } else if (s_drc_ready) {
        psx_sdl_audio_lock(sdl_audio_device);
        rap_push(&s_drc, sdl_audio_buf, int(n));
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

}  // namespace

extern "C" {

uint64_t frame_pace_wait(double ms) {
    const uint64_t t0 = SDL_GetPerformanceCounter();
    frame_gate_wait(&s_frame_pacer, ms);
    const uint64_t t1 = SDL_GetPerformanceCounter();
    const uint64_t waited = t1 >= t0 ? t1 - t0 : 0;
    g_frame_report_wait_ticks += waited;
    if (g_runtime_perf.enabled) g_runtime_perf.pacer += waited;
    latency_ring_mark(1);
    return waited;
}

int frame_turbo_loads_step(void) {
    const bool started = fntrace_is_game_started() != 0;
    const bool cd_wait = cdrom_savestate_cd_wait_active() != 0;
    const bool loading = started && (cdrom_load_in_progress() || cd_wait);
    int turbo = 0;
    uint32_t reads = 0;
    if (!g_turbo_loads_enabled || psx_netplay_active() || resimulating()) {
        turbo_loads_gate_reset(&s_turbo_gate);
    } else if (!started) {
        turbo = turbo_loads_gate_step(&s_turbo_gate, 0, 0, g_turbo_load_release_frames);
    } else if (cd_wait) {
        turbo = 1;
    } else if (gpu_display_is_depth24()) {
        turbo = turbo_loads_gate_step(&s_turbo_gate, 0, 0, g_turbo_load_release_frames);
    } else {
        turbo = turbo_loads_gate_step(&s_turbo_gate, cdrom_data_load_read_now(),
                                      cdrom_load_in_progress() && !cdrom_xa_mode_enabled(),
                                      g_turbo_load_release_frames);
    }
    if (g_turbo_loads_enabled && !psx_netplay_active() && !resimulating())
        reads = turbo_loads_gate_window_reads(&s_turbo_gate);
    if (psx_bios_hle_boot_turbo_active()) turbo = 1;
    turbo_loads_set_engaged(turbo);
    load_transition_note(uint32_t(s_frame_count), cdrom_data_read_active() != 0, loading, turbo != 0, reads);
    return turbo;
}

int frame_fmv_skip_step(void) {
    if (!g_auto_skip_fmv || psx_netplay_active() || resimulating()) return 0;
    const uint64_t count = mdec_get_decode_count();
    const bool changed = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    const bool xa = cdrom_xa_stream_active() != 0;
    bool skip = false;
    if (changed && xa) {
        s_fmv_skip_hold = 4;
        skip = true;
    } else if (changed) {
        if (g_fmv_skip_no_xa) {
            s_fmv_skip_hold = g_fmv_skip_no_xa_hold;
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            --s_fmv_skip_hold;
        }
    } else if (s_fmv_skip_hold > 0) {
        --s_fmv_skip_hold;
        skip = s_fmv_skip_hold > 0 && (xa || g_fmv_skip_no_xa);
    }
    if (!skip) return 0;
    if (g_fmv_skip_total_table) {
        const uint32_t id = psx_read_byte(g_fmv_skip_movie_id);
        psx_host_write_half(g_fmv_skip_total_table + 2 * id, g_fmv_skip_end_total);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);  // Start held on port 1 for this frame
    }
    return 1;
}

int frame_fast_forward_down(void) {
    if (g_manual_turbo_latched) return 1;
    if (g_fast_forward_toggle_mode) return 0;
    // The host keymap's fast-forward action, only for the focused window (or with none).
    bool key = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        uint8_t keys[SDL_NUM_SCANCODES];
        psx_keybinds_host_keys(SDL_GetKeyboardState(nullptr), keys);
        const bool focused = !sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS);
        key = focused && host_keymap_down(1, keys, int(SDL_GetModState())) && !steam_desktop_echo_guard();
    }
    return key || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward);
}

void sdl_audio_update(int turbo, int fmv_skip, int ff) {
    if (resimulating()) return;
    int sink = 0, gate = fmv_skip;
    bool forced = false;
    if (psx_audio_sync_enabled()) {
        if (psx_bios_hle_boot_turbo_active() || (ff && manual_fast_forward_multiplier() != 1.0)) {
            sink = gate = 1;
            forced = true;
        }
    }
    if (!forced && turbo) {
        sink = g_turbo_audio_sink_enabled;
        gate |= sink;
    }
    if (catchup_sink(gate)) sink = 1;
    audio_trace_note_frame(uint32_t(s_frame_count));

    if (fmv_skip) {
        if (!s_fmv_muted) {
            fmv_fade_out();
            s_fmv_muted = 1;
        }
        s_audio_gate = 1;
        s_fmv_mute_hangover = kFmvMuteHangover;
        s_presentation_fast_forward = 1;
        return;
    }
    if (s_fmv_muted) {
        if (s_fmv_mute_hangover > 0) --s_fmv_mute_hangover;
        if (s_fmv_mute_hangover > 0) return;
        s_fmv_muted = 0;
        sdl_audio_fadein_left = kFmvMuteFadeFrames;
        audio_trace_event(kTraceUnmute, kFmvMuteFadeFrames, 0);
        ++g_audio_unmute_resync;
    }
    if (sink) {
        if (!s_sink_was_active) {
            s_sink_was_active = 1;
            audio_trace_event(kTraceMute, 0, 2);
        }
        g_turbo_audio_sink_active = 1;
        s_audio_gate = 2;
        sdl_audio_pump(1);
    } else {
        g_turbo_audio_sink_active = 0;
        if (s_sink_was_active) {
            s_sink_was_active = 0;
            int fade = kFmvMuteFadeFrames;
            if (psx_audio_sync_enabled() && sdl_audio_device && s_drc_ready && !audio_legacy_mode()) {
                psx_sdl_audio_lock(sdl_audio_device);
                rap_resume_after_sink(&s_drc);
                psx_sdl_audio_unlock(sdl_audio_device);
                fade = 0;
            }
            sdl_audio_fadein_left = fade;
            audio_trace_event(kTraceUnmute, uint32_t(fade), 2);
            ++g_audio_unmute_resync;
        }
        s_audio_gate = 0;
        sdl_audio_pump(0);
    }
    s_presentation_fast_forward = turbo || fmv_skip;
}

int frame_parse_fmv_present_div(const EnvInt& div) {
    // The whole text as an unsigned number (blanks before it, a sign, nothing after), cut to 32
    // bits as sscanf's "%u" stores it.
    const unsigned v = unsigned(div.value);
    return div.ok && v >= 1 && v <= 8 ? int(v) : 2;
}

int frame_skip_and_pace(int turbo, int fmv_skip, int ff) {
    bool paced = false;
    if (ff) {
        const double m = manual_fast_forward_multiplier();
        s_presentation_fast_forward = 1;
        paced = true;
        if (!turbo_was_down && !g_manual_turbo_latched) {
            char text[40];
            if (m < 0)
                std::snprintf(text, sizeof text, "Fast forward: max");
            else
                std::snprintf(text, sizeof text, "Fast forward: %.1fx", m);
            host_osd_push(text, 900);
        }
        const int steps = m < 0 ? 4 : int(std::ceil(m));
        if (m >= 1.0 && g_frame_period_ms > 0) frame_pace_wait(g_frame_period_ms / m);
        turbo_was_down = 1;
        turbo_skip = (turbo_skip + 1) % steps;
        if (turbo_skip != 0) return kFrameSkipPace;
    } else {
        turbo_skip = 0;
        turbo_was_down = 0;
    }
    if (turbo) {
        ++g_turbo_loads_frames;
        if (g_turbo_load_wall_multiplier > 1.0 && g_frame_period_ms > 0) {
            frame_pace_wait(g_frame_period_ms / g_turbo_load_wall_multiplier);
            paced = true;
        }
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 0) return kFrameSkipPace;
    }
    if (fmv_skip) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 0) return kFrameSkipPace;
    }
    if (psx_netplay_active() && gpu_display_is_depth24() && mdec_recently_active(8)) {
        if (s_fmv_present_div < 0)
            s_fmv_present_div = frame_parse_fmv_present_div(vessik_env_record().netplay.net_fmv_present_div);
        if (s_fmv_present_div > 1) {
            if (s_netplay_depth24_present_skip > 0) {
                --s_netplay_depth24_present_skip;
                return kFrameNoPresent;
            }
            s_netplay_depth24_present_skip = s_fmv_present_div - 1;
        }
    } else {
        s_netplay_depth24_present_skip = 0;
    }
    if (psx_netplay_active() || resimulating()) return kFramePresent;
    if (!paced) {
        if (!psx_capture_requested() && present_should_wall_pace())
            dynres_note_pacer_wait(frame_pace_wait(g_frame_period_ms));
        else
            latency_ring_mark(1);
    }
    return kFramePresent;
}

bool frame_low_latency_input(int ov1, int ov2) {
    if (!g_low_latency_input || psx_selfcheck_input_locked()) return true;
    SDL_GameControllerUpdate();
    if (psx_local_mouse_installed()) {
        local_mouse_frame_begin(ov1);
        if (!drain_host_events()) return false;
        host_pause_service();
        if (savestate_menu_open()) savestate_menu_host_pause_loop();
        if (psx_rewind_is_open()) rewind_host_pause_loop();
        if (psx_host_pause_depth() > 0) host_pause_loop();
        local_mouse_frame_begin(ov1);
    } else {
        SDL_PumpEvents();
    }
    sample_pad_into_sio(ov1);
    apply_input_override_port2(ov2);
    env_pad_hold_apply();
    latency_ring_restamp_input();
    return true;
}

void frame_apply_player_settings(bool low_latency_input, int vsync, bool auto_skip_fmv) {
    g_low_latency_input = low_latency_input ? 1 : 0;
    g_auto_skip_fmv = auto_skip_fmv ? 1 : 0;
    if (vsync == g_video_vsync) return;
    g_video_vsync = vsync;
    if (sdl_window) {
        apply_present_cadence();
        log_present_cadence();
    }
}

void frame_gate_reset(void) {
    turbo_skip = turbo_was_down = 0;
    s_turbo_present_skip = s_fmv_skip_present_skip = 0;
    turbo_loads_gate_reset(&s_turbo_gate);
    s_fmv_skip_last_mdec = 0;
    s_fmv_skip_hold = 0;
    s_netplay_depth24_present_skip = 0;
    s_presentation_fast_forward = 0;
    g_turbo_audio_sink_active = 0;
    s_fmv_muted = s_fmv_mute_hangover = s_sink_was_active = 0;
    s_catchup = {};
}

void frame_apply_mod_load_acceleration(void) {
    g_turbo_loads_enabled = 0;
    g_turbo_load_wall_multiplier = 0.0;
    g_turbo_load_release_frames = 6;
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    const int multiplier = g_mod_load_wall_multiplier;
    if (multiplier < 0) return;
    if (g_fast_loading_optout) {
        std::printf("vessik: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n");
        return;
    }
    const int release = g_mod_load_release_frames < 0 ? 0 : g_mod_load_release_frames;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = double(multiplier);
    g_turbo_load_release_frames = release;
    if (multiplier > 1) g_turbo_audio_sink_enabled = 1;
    if (multiplier == 0)
        std::printf("vessik: mod selected uncapped load acceleration (%d release frames)\n", release);
    else
        std::printf("vessik: mod selected %dx load acceleration (%d release frames)\n", multiplier, release);
}

}  // extern "C"
