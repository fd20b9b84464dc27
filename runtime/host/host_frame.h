// host_frame.h — the host frame callback, run by the GPU at every guest VBlank on the main thread:
// capture steps, frame statistics, window events, turbo loads, FMV skipping, fast-forward, audio
// gating, mod frame hooks, pacing and presentation, in that order. Guest time stands still while
// it runs. A window close ends the process from inside it.
#pragma once

#include <cstdint>

#include "runtime/core/frame_count.h"

// What the body tells the outer callback.
struct VblankPresentResult {
    uint32_t netplay;       // a netplay session committed this frame's input
    uint32_t skip_pace;     // this VBlank needs no wall-clock wait
    int32_t port1_override; // port-1 override word of the frame, negative for none
};

extern "C" {

// Whether the last body call presented a picture or a blank frame.
extern int s_frame_presented;
// A capture run waits for its --load-state state to load before its capture begins; a failed load
// ends the run with exit code 2.
extern bool s_capture_load_pending;
// Set from the callback's entry until its input phase begins: the guest stands between two frames,
// so a replay checkpoint taken at shutdown now belongs to the frame boundary.
extern bool s_replay_terminal_boundary;

// The OpenGL render thread for the session: wanted or not, with the present thread and their frames
// in flight and slots. It is started once, on the first presented frame, and each frame is closed
// for it after the callback's body.
void host_render_thread_configure(bool render_thread, bool present_thread, int frames, int slots);

// The GPU's VBlank callback.
void sdl_vblank_present(void);
void sdl_vblank_present_body(VblankPresentResult* result);

// Port-1 host buttons (bits 0 to 25) that pad shortcuts claim: a button stays claimed while held
// after its shortcut stops counting, until it is released.
extern uint32_t g_p1_claim_latched;
// Recomputes the claims from the bindings and the held host buttons.
void pad_shortcut_claims_update(uint32_t held);

// Mods' per-frame hooks, called in registration order after audio gating; a hook already
// registered is not added twice. Cleared for every session.
void mod_register_frame_hook(void (*hook)(void));
void mod_frame_hooks_clear(void);

// While a rollback episode replays: whether this replayed frame is presented (0 hold the last
// picture, 1 present, 2 present as a live view of a long replay) from the session's tick, the
// highest tick already presented, the confirmed frames the replay still has to go, whether a movie
// plays, the time now and that of the replay's last live present (0 none), in ms.
int netplay_catchup_present_decision(uint32_t tick, uint32_t watermark, uint32_t remaining, int media, uint64_t now_ms,
                                     uint64_t last_live_ms);

// Observer of the body's steps, by name, in order (null: none). For the frame-loop test.
extern void (*host_frame_step_observer)(const char* step);

}  // extern "C"
