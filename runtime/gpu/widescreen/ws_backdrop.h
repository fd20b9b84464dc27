// ws_backdrop.h — backdrops: full-screen pictures of textured sprites that a scene draws behind or
// instead of its 3D world, and which end at the 4:3 edges on a widened screen.
//
// Offers the per-primitive backdrop class every renderer asks (psx_ws_prim_in_backdrop, declared in
// widescreen_gpu.h with the coverage grid the drawing path fills and ws_bdx_evaluate scores), the
// backdrop phase of a frame (everything before its first shaded polygon), the widening hooks guest
// code calls at backdrop sites (widescreen.h), a ring of recent widening events for the debug
// server, the backdrop debug gate, and two questions the OpenGL presentation asks. Every answer
// falls back to "ordinary primitive" or the game's own value; nothing reports errors. Emulation
// thread only; the per-primitive class probes at most 8 tag slots and hashes at most 12 words.
#pragma once

#include <cstdint>

extern "C" {

// --- Backdrop phase -----------------------------------------------------------------------------
// The phase of a frame lasts until its first shaded polygon (commands 0x30..0x3F); the GP0 path
// takes this step for every command. Returns the frame number.
uint32_t ws_bg_phase_note(uint32_t cmd);
extern uint32_t s_bg_phase_frame;
extern int32_t s_bg_phase_over;
extern uint32_t ws_last_3d_stamp;  // last frame with a shaded polygon

// --- Backdrop margin and presentation -----------------------------------------------------------
// -2 adaptive (from the widening margin), other negatives unbounded, 0 unchanged, > 0 fixed pixels.
extern int32_t g_ws_bd_margin;
// on: adaptive (-2), off: unchanged (0); returns the stored mode.
int gpu_ws_set_adaptive_backdrop_preload(int on);
// 1 while background tags from this frame or one of the two before are in use and native-wide applies.
int gpu_ws_background_stretch_active(void);

// --- Widening ring --------------------------------------------------------------------------------
inline constexpr uint32_t kWsBackdropRingEntries = 512;
struct WsBackdropRingEntry {
    uint32_t f, pc;
    int32_t o, fin;
    uint32_t base, dl;
    int32_t k, wc, ext, cam, cnt;
};
extern WsBackdropRingEntry s_bd_ring[kWsBackdropRingEntries];
extern uint32_t s_bd_ring_seq;
// The last entries, oldest first, as the body of a JSON object ("seq", "n", "ents"); the length.
int psx_ws_backdrop_ring_json(char* buf, int size);

// --- Debug gate ---------------------------------------------------------------------------------
// Mode 0 off; 1 source address in [lo, hi]; 2 CLUT; 3 texture page; 4 tagged; 5 textured untagged;
// 6 textured; 7 everything; 8 untextured. While on, it alone decides the backdrop class.
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint32_t g_dbg_clut;
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;  // the last presented frame's matches
// Once per presented frame: publishes the gate's match counts and starts counting afresh.
void psx_ws_dbg_gate_frame_snapshot(void);
// Lowest and highest source address asked about this frame.
extern uint32_t bdg_src_frame, g_bdg_src_lo, g_bdg_src_hi;

// GPU reset: the coverage grid and its results cleared, the phase restarted.
void ws_backdrop_reset(void);

}  // extern "C"
