// ws_native_wide.h — native-wide drawing: the game's picture drawn into a target wider than 4:3,
// with the 4:3 picture in the middle and a margin on each side.
//
// Offers the drawing switches `main` sets from the game's [widescreen] table (mods and the debug
// server may change them at any time), the NCLIP rescue site tables the branch evaluator reads, and
// the count of rescued decisions. The per-primitive adjustments the GP0 path applies (HUD shifts,
// backdrop stretch, reveal edges, radial masks, repeated rectangles, oversized triangles, projected
// polygons, the widened drawing-area tests) and the wide target's synchronisation are declared in
// widescreen_gpu.h; the geometry (offset, extra, present width) in ws_config.h.
//
// Every adjustment does fixed work per primitive (tag lookups of at most 8 probes, one hash over the
// command's words) and allocates nothing; when native-wide does not apply (ws_mode 2 and the frame
// not native 4:3) the primitive is left as the console would draw it. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// --- Switches (0 or 1; read on the drawing path) ----------------------------------------------------
extern int32_t ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop, ws_nw_textured_edges;
extern int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_clear_reveal;
// Tagged primitives stay eligible for the third-of-screen HUD rule (the debug server's HUD mode).
void gpu_ws_set_nw_hud_tag_rects(int on);

// --- Repeated rectangles ----------------------------------------------------------------------------
// The copies of a w-wide tile at x, repeating every `period` pixels, that fall into the margins
// [left - offset, left) and [left + width, left + width + offset) of the wide target: their x, width
// and texture u. 0 when no copy falls there, the copies span more than 128 periods or there would be
// more than 128 pieces (then none is drawn).
inline constexpr uint32_t kWsRectPieceCap = 128;
struct WsRectPiece {
    int32_t x, w, u;
};
int ws_repeat_rect_pieces(int32_t x, int32_t w, int32_t u, int32_t period, int32_t left, int32_t width, int32_t offset,
                          WsRectPiece out[kWsRectPieceCap]);

// --- NCLIP rescue sites ---------------------------------------------------------------------------
// A BLEZ on an NCLIP result that must not cull a zero-area widened triangle (zero sites), and
// branches on the NCLIP sign evaluated with the precise sign (sign sites). A list that is not valid
// (more than 256 sites, a missing array, a misaligned pc, another instruction form) is refused as a
// whole: the tables stay as they were, the answer is 0 and one line says why. Accepted: 1.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* pcs, const uint32_t* insns, uint32_t count);
// Also resets the rescue count.
int psx_mod_set_native_wide_nclip_sites(const uint32_t* pcs, const uint32_t* insns, uint32_t count);
// The sign site (pc, insn) is evaluated with the previous NCLIP sign; 0 when no site matches.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t pc, uint32_t insn);
uint64_t gpu_ws_native_wide_nclip_rescues(void);
// Accepted and without effect.
void psx_mod_set_native_wide_near_clip(int on, int32_t near_z);

// 1 when (pc, word) is a listed NCLIP zero site (*found 1), else 0.
int ws_nclip_zero_site(uint32_t pc, uint32_t word, int* found);
// 1 when (pc, word) is a listed NCLIP sign site; *previous: evaluate with the previous NCLIP sign.
int ws_nclip_sign_site(uint32_t pc, uint32_t word, int* previous);
extern uint64_t ws_nclip_rescues;

}  // extern "C"
