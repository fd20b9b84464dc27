// widescreen.h — the widescreen engine's interface to the execution core and to start-up: the
// per-game code-site tables, the site lookups and the site evaluators.
//
// Start-up hands the game.toml site tables over once (the `gpu_ws_set_*` setters, each replacing a
// whole table); the interpreter and compiled game code ask, at a listed guest instruction, for the
// answer the widened picture needs (`psx_ws_*`). Every evaluator answers the game's own (vanilla)
// value whenever widening does not apply, so it is always safe to call. Site addresses are stored
// masked with 0x1FFFFFFF and every lookup masks its PC the same way. Emulation thread only.
//
// The tables live in ws_sites.cpp, the evaluators in ws_evaluators.cpp; the widening margin and the
// configuration they read are ws_config.h's. Backdrop rewriting (psx_ws_backdrop_*) lives in
// ws_backdrop.cpp, with its ring of widening events (ws_backdrop.h).
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/device_slots.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"

extern "C" {

inline constexpr int kPsxWsSiteCap = 256;     // plain lists and most keyed tables
inline constexpr int kPsxWsSmallSiteCap = 64; // signed x bounds, screen-XY culls
inline constexpr int kPsxWsLocalViewportCap = 16;
inline constexpr int kPsxWsImmCap = 8;

// The interpreter's gate over the site rules (g_psx_ws_interp_sites, g_psx_ws_site_pages,
// g_psx_ws_interp_everywhere, psx_ws_interp_may_apply) is the machine's: runtime/core/device_slots.h.

// The tables that list a guest PC, as bits: one hash probe answers for every table at once, so the
// interpreter's rule chain skips the lookups of tables that do not list the instruction. A keyed
// table's bit says only that some record has this PC; its own lookup still checks the word.
enum : uint32_t {
    kWsSiteBias = 1u << 0,
    kWsSiteBiasLower = 1u << 1,
    kWsSiteSlti = 1u << 2,
    kWsSiteSltiLower = 1u << 3,
    kWsSiteRange = 1u << 4,
    kWsSiteScreenX = 1u << 5,
    kWsSiteNegsub = 1u << 6,
    kWsSiteVxrange = 1u << 7,
    kWsSiteDepth = 1u << 8,
    kWsSitePlaneNx = 1u << 9,
    kWsSiteXclipLoad = 1u << 10,
    kWsSiteBltz = 1u << 11,
    kWsSiteBgez = 1u << 12,
    kWsSiteBranchKeep = 1u << 13,
    kWsSiteClipEdgeXLoad = 1u << 14,
    kWsSiteSxyRead = 1u << 15,
    kWsSiteLocalViewportWidth = 1u << 16,
    kWsSiteMaskedReject = 1u << 17,
    kWsSitePackedX = 1u << 18,
    kWsSiteCullKeep = 1u << 19,
    kWsSiteCullScale = 1u << 20,
    kWsSiteAngle = 1u << 21,
    kWsSiteSignedBound = 1u << 22,
    kWsSiteAspectCone = 1u << 23,
    kWsSiteBackdrop = 1u << 24,
};
// Open addressing with linear probing over the masked PCs (kinds 0: an empty slot), rebuilt by every
// table change; all tables together hold at most about 6000 PCs in the 8192 slots, so the table
// never fills and a probe always ends at the PC or an empty slot.
inline constexpr int kPsxWsKindSlotBits = 13;
struct PsxWsKindSlot {
    uint32_t pc, kinds;
};
extern PsxWsKindSlot g_psx_ws_kind_slots[1u << kPsxWsKindSlotBits];
inline uint32_t psx_ws_kind_slot_of(uint32_t masked_pc) {
    return ((masked_pc >> 2) * 0x9E3779B1u) >> (32 - kPsxWsKindSlotBits);
}
inline uint32_t psx_ws_site_kinds(uint32_t pc) {
    const uint32_t masked = pc & 0x1FFFFFFFu;
    for (uint32_t i = psx_ws_kind_slot_of(masked);; i = (i + 1) & ((1u << kPsxWsKindSlotBits) - 1)) {
        const PsxWsKindSlot& slot = g_psx_ws_kind_slots[i];
        if (slot.kinds == 0) return 0;
        if (slot.pc == masked) return slot.kinds;
    }
}

// --- Plain site lists: lookups -------------------------------------------------------------------
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_sxy_read_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);

// --- Plain site lists: setters (each returns the number kept, sorted and without repeats) --------
// More than 256 entries keep the first 256 with a message; a null list or a count <= 0 empties.
int ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name);
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                   const uint32_t* range, int range_count);
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                 const uint32_t* keep, int keep_count);
int gpu_ws_set_cull_screen_x_sites(const uint32_t* pcs, int n);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* pcs, int n);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* pcs, int n);
int gpu_ws_set_negsub_cull_sites(const uint32_t* pcs, int n);
int gpu_ws_set_vxrange_cull_sites(const uint32_t* pcs, int n);
int gpu_ws_set_depth_cull_sites(const uint32_t* pcs, int n);
int gpu_ws_set_plane_nx_sites(const uint32_t* pcs, int n);
int gpu_ws_set_xclip_load_sites(const uint32_t* pcs, int n);
// Width 0 means 320; both return 320.
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* pcs, int n, int width);
int gpu_ws_set_sxy_read_sites(const uint32_t* pcs, int n, int width);
int gpu_ws_set_local_viewport_width_sites(const uint32_t* pcs, int n);
// Keeps the first 16 (masked); null or n <= 0 clears the list. Answers n.
int psx_ws_set_backdrop_sites(const uint32_t* pcs, int n);

// --- Keyed site tables: setters ------------------------------------------------------------------
// A masked-reject count above 256 (or negative) prints "vessik: invalid masked reject site count %d"
// and stops the process; the caller respects the limit of the configuration reader.
void gpu_ws_set_masked_reject_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* masks, int n);
void gpu_ws_set_packed_x_sites(const uint32_t* pcs, const uint32_t* words, int n);
void gpu_ws_set_cull_keep_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* results, int n);
void gpu_ws_set_cull_scale_sites(const uint32_t* pcs, const uint32_t* words, const uint32_t* operands,
                                 const uint32_t* half_extents, int n);
void gpu_ws_set_angle_sites(const uint32_t* pcs, const uint32_t* words, int n);
int gpu_ws_set_signed_x_bound_sites(const uint32_t* pcs, const uint32_t* words, int n);
// Per entry: its vertex count (3 or 4; others are skipped), four fold PCs, words and vertex
// registers (entry i at [4i .. 4i+3], slots past the count unused), the consumer branch PC and word.
void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* pcs4, const uint32_t* words4,
                               const uint32_t* regs4, const uint32_t* guard_pcs, const uint32_t* guard_words, int n);

// Replaces the aspect-cone table: the sites as parallel arrays (count clamped to 0..256; a null
// cosine or register array gives 0s, registers keep their low 5 bits, a null enable array enables
// every site), then the table values (null forward offsets give 0, 2, 4; a null three-value array
// gives zeros). The position registers x, y, z and the forward offsets name the components in one
// order, the two horizontal ones first: the cone widens across those two and not along the third.
void gpu_ws_set_aspect_cone(const uint32_t* pcs, const uint32_t* words, const uint32_t* cosines,
                            const uint32_t* reg_obj, const uint32_t* reg_x, const uint32_t* reg_y,
                            const uint32_t* reg_z, const uint8_t* enables, int count, uint32_t forward_addr,
                            const uint32_t* forward_offsets, uint32_t type_offset, uint32_t hysteresis,
                            uint32_t reserve, const uint32_t* count_addrs, const uint32_t* capacities,
                            const uint32_t* type_masks);

// --- Immediates, guards, switches ----------------------------------------------------------------
// Each list is replaced only when given (non-null, count > 0); at most 8 values each.
void gpu_ws_set_cull_imms(const uint32_t* w, int nw, const uint32_t* h, int nh);
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_nw_textured_edges(int on, uint32_t scale);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);

// --- Margins and plain evaluators ----------------------------------------------------------------
int32_t psx_ws_activation_margin(void); // M + the activation guard band while M > 0, else 0
// M on a 320-pixel scale: M x 160 / half width, rounded to nearest.
int32_t psx_ws_x_margin_320(void);
int32_t psx_ws_screen_x_bound(int32_t x);
uint32_t psx_ws_player_x_bound(uint32_t v);
int32_t psx_ws_depth_bound(int32_t z);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
uint32_t psx_ws_cull_slti(uint32_t x, uint32_t imm);
uint32_t psx_ws_cull_slti_lower(uint32_t x, uint32_t imm);
uint32_t psx_ws_cull_sltiu(uint32_t x, uint32_t imm);
uint32_t psx_ws_cull_vxrange(uint32_t x, uint32_t imm);
uint32_t psx_ws_cull_sltu_band(uint32_t x, uint32_t bound);
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t sxy);
int psx_ws_cull_bltz(uint32_t x);
int psx_ws_cull_bltz_hi(uint32_t x);
int psx_ws_cull_bgez(uint32_t x);
int psx_ws_cull_bgez_hi(uint32_t x);
uint32_t psx_ws_sxy_read_x(uint32_t sxy, int32_t width);
int32_t psx_ws_sxy_read_width(void);
uint32_t psx_ws_clip_edge_x(uint32_t x, int32_t edge);
int32_t psx_ws_clip_edge_width(void);
uint32_t psx_ws_plane_nx(uint32_t nx);
uint32_t psx_ws_xclip_bound(uint32_t v);
// The widened x of a value stored at a backdrop site: scaled about the display centre by the wide
// width (native-wide) or the scaled ratio; unchanged at 1:1 or on a native 4:3 frame.
int32_t psx_ws_backdrop_x(int16_t v);
// The plain forms compiled game code calls, the site decisions made when it was generated:
// (flags & mask) != 0 while widening (else flags != 0); keep != 0 while widening (else vanilla);
// x scaled by (half width + margin) / half width.
int32_t psx_ws_masked_reject(uint32_t flags, uint32_t mask);
int32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t keep);
int32_t psx_ws_cull_scale(int32_t x, int32_t half_width);
// Angle and aspect-cone widening: the widened angle, and the cone's keep (0) or reject decision for
// the object at (x, y, z), `vanilla` being the game's own.
int32_t psx_ws_angle_widen(int32_t angle);
int32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x, int32_t y, int32_t z);
// Angle statistics since the angle sites were installed: calls, unchanged answers, the largest angle
// before and after widening.
void gpu_ws_angle_stats(uint64_t* calls, uint64_t* identity, int32_t* max_vanilla, int32_t* max_widened);
// The cone's outcome totals (calls, unchanged, vanilla, visible, guard and hysteresis keeps,
// outside and queue rejects) and the largest queue fill counts seen.
void gpu_ws_aspect_cone_totals(uint64_t totals[8], uint32_t highwater[3]);
// For the site with this PC: rec[0] = PC | 0x80000000, rec[2..17] its eight outcome counters (u64);
// rec[1] is left as it was. 0 when there is no such site.
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* rec);
// Tags the GPU packet whose guest address is in register a0 at a configured sprite-drawing site.
void psx_ws_sprite_tag(CPUState* ctx);

// --- Site-aware evaluators -----------------------------------------------------------------------
// Each answers nonzero when (PC, word) is such a site and writes the result to *out (when non-null).
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
// Final branch decisions.
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t flags, int vanilla);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken);
// The register holding the vertex sxy for an AND at a screen-XY cull site (0 when none); `read`
// fetches a guest code word.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read)(uint32_t address));
extern int g_psx_ws_sxy_cull_n;

// --- Automatic cull detection --------------------------------------------------------------------
int psx_ws_auto_cull_on(void);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);

// --- Backdrop ------------------------------------------------------------------------------------
// 1 when the interpreter should classify automatic backdrop sites: the automatic backdrop hooks are
// on and native-wide applies.
int psx_ws_backdrop_preload(void);
// The widened bound of an automatic backdrop site: side 0 the lower (left) bound, else the upper;
// `delta` the width or distance the game used. The interpreter sets g_psx_ws_backdrop_from_interp
// before it calls (and notes a fuller ring entry itself); other callers get an entry here.
uint32_t psx_ws_backdrop_value(uint32_t input, int kind_is_2, int32_t site_value);
// Appends an entry to the ring of widening events (ws_backdrop.h), stamped with the frame.
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t site_value, uint32_t input, uint32_t result, int32_t r23,
                               uint32_t scratch_half, uint32_t byte_r16_3, uint32_t r20, uint32_t r16);


}  // extern "C"
