// frame_gate.h — the per-VBlank decisions between emulation and presentation: turbo loads (the game
// is loading and may run faster than real time), FMV auto-skip, the fast-forward key, audio gating
// (play, fade, mute or discard this frame's sound) and frame skipping with pacing. The host frame
// callback calls them in that order; the flags turbo, fmv_skip and ff pass between them.
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/config/env/env_record.h"
#include "runtime/core/frame_pacing.h"
#include "runtime/devices/turbo_loads_gate.h"

// What frame skipping and pacing decided for this frame.
enum FrameGateResult {
    kFramePresent = 0,   // go on and present
    kFrameSkipPace = 1,  // skipped; the outer callback must not pace it again
    kFrameNoPresent = 2  // not presented, still paced by the outer callback
};

inline constexpr int kFmvMuteFadeFrames = 1764;  // 40 ms at 44,100 Hz
inline constexpr int kFmvMuteHangover = 8;       // frames of mute held after a skipped movie ends

extern "C" {

// ---- Configuration (set by start-up from the game's options) ----
extern int g_turbo_loads_enabled;
extern double g_turbo_load_wall_multiplier;
extern int g_turbo_load_release_frames;
extern int g_turbo_audio_sink_enabled;
// game.toml's [runtime] choices about load acceleration: the turbo audio sink on from the start of
// every session (turbo_audio_sink), and a title that keeps loads at real speed whatever a mod chose
// (fast_loading_optout).
extern int g_turbo_audio_sink_config_enabled;
extern bool g_fast_loading_optout;
extern int g_auto_skip_fmv, g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold;
extern uint32_t g_fmv_skip_movie_id, g_fmv_skip_total_table;
extern uint16_t g_fmv_skip_end_total;

// ---- State ----
extern int turbo_skip, turbo_was_down;
extern int s_turbo_present_skip, s_fmv_skip_present_skip;
extern TurboLoadsGate s_turbo_gate;
extern uint64_t s_fmv_skip_last_mdec;
extern int s_fmv_skip_hold;
extern int s_netplay_depth24_present_skip;
extern int s_fmv_present_div;  // -1: PSX_NET_FMV_PRESENT_DIV not read yet
extern int s_presentation_fast_forward;
extern int g_turbo_audio_sink_active;
extern uint64_t g_turbo_loads_frames;
// Pads are sampled a second time after the pacer wait, right before the present (default on).
extern int g_low_latency_input;
// FMV mute of the audio gate: muted, frames of mute still to hold, the sink ran last frame.
extern int s_fmv_muted, s_fmv_mute_hangover, s_sink_was_active;

// The pacer wait (frame_pacer_wait by default); tests record the waits through it.
extern void (*frame_gate_wait)(FramePacer* pacer, double frame_ms);

// Turbo loads: 1 while the frame may run unpaced because the game is loading.
int frame_turbo_loads_step(void);
// FMV auto-skip: 1 when this frame skips a movie (and pushes it toward its end).
int frame_fmv_skip_step(void);
// The fast-forward key or latch: 1 when held.
int frame_fast_forward_down(void);
// Audio gating of one frame, pump included.
void sdl_audio_update(int turbo, int fmv_skip, int ff);
// A pacer wait of the frame callback for `ms`: its ticks (performance counter) go to the frame
// report's wait total and, with performance diagnostics on, to their pacer counter; then latency
// milestone 1 (the frame slot has come) is stamped. Returns the waited ticks.
uint64_t frame_pace_wait(double ms);
// Frame skipping and pacing.
int frame_skip_and_pace(int turbo, int fmv_skip, int ff);
// The second, late pad read of a presented frame (after the pacer wait), with the port overrides;
// false when the window's events ended the frame (netplay was left).
bool frame_low_latency_input(int ov1, int ov2);
// PSX_NET_FMV_PRESENT_DIV's rule: "%u" from 1 to 8, else 2.
int frame_parse_fmv_present_div(const EnvInt& div);
// The per-session start values (the 30-frame cycles included).
void frame_gate_reset(void);
// Load acceleration of a new session, after its mods were activated: off (the sink as game.toml
// sets it) unless a mod chose a multiplier (g_mod_load_wall_multiplier 0 or more, 0 uncapped); then
// turbo loads with the mod's multiplier and release frames, the audio sink too above 1x. A title
// that opts out keeps it off and says so.
void frame_apply_mod_load_acceleration(void);
// The player's settings of the frame loop, at the session's start and whenever the player changes
// them while the game runs: the late pad read (g_low_latency_input), vsync (g_video_vsync) and
// automatic FMV skipping (g_auto_skip_fmv). A vsync change reaches a window that is already open at
// once: its swap interval is applied again and the present cadence logged.
void frame_apply_player_settings(bool low_latency_input, int vsync, bool auto_skip_fmv);

}  // extern "C"
