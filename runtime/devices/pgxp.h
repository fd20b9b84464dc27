// pgxp.h — the PGXP precision tracker: a shadow record beside every guest value that can carry a
// screen vertex, holding that value with sub-pixel precision, so that the renderers can draw the
// vertices the game stores at their unrounded positions.
//
// Who calls what:
//   - the memory bus drops the shadow of a word that DMA or host code rewrites (pgxp_invalidate_word);
//   - the interpreter and compiled code report loads, stores, ALU, multiply/divide and COP2
//     transfers after executing them, and mirror the load-delay slot (section 3), while
//     `g_pgxp_active` (pgxp_activity.h) is set;
//   - the GTE reports register writes, projected vertices, MVMVA and NCLIP (section 4);
//   - the GPU asks for precise vertices (pgxp_gpu.h); start-up, the GPU and the debug server switch
//     the tracker and its settings (section 2).
// Everything runs on the emulation thread. Validity is a generation number: a shadow counts only
// while its stamp equals the current generation, so dropping every shadow is one increment.
//
// Sections:
//   1. the shadow record and the statistics
//   2. switches, settings, invalidation and suppression
//   3. load, store, ALU and COP2 hooks and the load-delay slot
//   4. the GTE's side
//   5. checkpoints (render passes)
//
// Compiled game code reports in batches instead (pgxp_native.h); the session arming and the
// diagnostics are in pgxp_session.h.
//
// Source files: pgxp.cpp (state, settings, invalidation), pgxp_memory.cpp (loads, stores, the
// load-delay window), pgxp_alu.cpp (arithmetic), pgxp_gte.cpp (GTE registers and projections),
// pgxp_vertex.cpp (the GPU's questions), pgxp_checkpoint.cpp (checkpoints, word snapshots),
// pgxp_native.cpp (compiled code), pgxp_session.cpp and pgxp_diag.cpp (arming, rings, hooks).
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/pgxp_activity.h"

extern "C" {

// =================================================================================================
// 1. The shadow record and the statistics
// =================================================================================================

// One tracked word (the same 36-byte layout is exchanged with compiled code).
struct PGXPValue {
    int32_t x;            // low half, 16.16
    int32_t y;            // high half, 16.16
    uint16_t z;           // depth (the GTE's screen Z) of the vertex the word holds
    uint16_t flags;       // kPgxp* below
    uint32_t value;       // the integer word this shadow describes
    uint32_t gen;         // valid only while equal to the current generation
    float projection[4];  // projection record of the GTE; [2] also holds an unclamped depth
};
static_assert(sizeof(PGXPValue) == 36, "PGXPValue is exchanged byte for byte");

// The scalar beside a register shadow (CPU mode): the register's unrounded numeric value.
struct PGXPScalar {
    double x;
    uint32_t value;  // the integer value it belongs to
    uint32_t gen;    // 0 = absent
};

enum : uint16_t {
    kPgxpX = 0x01,           // x is a precise form of the low half
    kPgxpY = 0x02,           // y is a precise form of the high half
    kPgxpZ = 0x04,           // z holds the depth
    kPgxpProjection = 0x08,  // the projection record is present
    kPgxpXRounded = 0x10,    // x may lie in (n - 1, n + 2) of its integer n instead of [n, n + 1)
    kPgxpYRounded = 0x20,
    kPgxpUnclamped = 0x40,   // from a projection whose integer result was clamped
};

// Counters, in the order and under the names the debug command prints them; never reset.
struct PgxpStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
        depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
        tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected, word_lookups,
        word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};
struct PgxpHookStats {
    uint64_t alu, load, store, cop2, muldiv, plain_batches, plain_registers, native_words_captured,
        native_words_published, native_sxy_imports, native_clobbers, native_gpr_imports, operations,
        operation_refusals, operation_alu, operation_loads, operation_stores;
};
void pgxp_get_stats(PgxpStats* out);
void pgxp_get_hook_stats(PgxpHookStats* out);

// Exported for compiled code: the activity flag's mirror, the registers it wrote without telling
// the tracker, and their values.
extern int psx_pgxp_plain_enabled;
extern uint32_t psx_pgxp_plain_mask;
extern uint32_t psx_pgxp_plain_values[32];

// =================================================================================================
// 2. Switches, settings, invalidation and suppression
// =================================================================================================

// Turning the tracker on allocates the memory-word bank (once, never freed); on or off, every
// shadow is dropped. A failed allocation leaves it off. Answers the stored switch.
int pgxp_set_enabled(int on);
int pgxp_enabled(void);
int pgxp_active(void);
// Source tags for compiled code: 0 when their bank cannot be allocated (tracking stays as it was).
int pgxp_set_source_tracking(int on);
// Setters store 0/1 (the tolerance as given) and answer the stored value.
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
int pgxp_set_projection_tracking(int on);  // a change drops every shadow
int pgxp_projection_tracking(void);
float pgxp_set_tolerance(float pixels);    // negative or NaN: no tolerance test
float pgxp_tolerance(void);
int pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
int pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
int pgxp_set_culling(int on);
int pgxp_culling(void);

// A game module's request for precision, read once per session by the session arming.
int pgxp_mod_request(int want, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(uint32_t* cpu, uint32_t* cull);

// Drops every shadow (deferred to the last pgxp_suppress_end while suppressed).
void pgxp_invalidate_all(void);
// Drops the shadow of one word that a store made by DMA or host code rewrote.
void pgxp_invalidate_word(uint32_t address);
void pgxp_write_owned(void);
// Suppression stops every hook (speculative and replayed GTE work leaves no trace). Begin answers
// the new activity flag; end answers 0 when nothing was open, the remaining depth while some stays
// open, else the activity flag.
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);

// =================================================================================================
// 3. Hooks of the interpreter and compiled code (each after the instruction ran)
// =================================================================================================

void psx_pgxp_load(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
// Operands: rs and rt values; shifts rt value and amount (variable shifts rt and rs values);
// immediates rs value and the extended immediate; MTHI/MTLO the rs value.
void psx_pgxp_alu(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t op1, uint32_t op2);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
// After the transfer (and, for SWC2 of SXY0-SXYP, after the GTE's precision store).
void psx_pgxp_cop2(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);

// The load-delay slot: prepare before a delayed load into `reg` (1 when its old shadow was
// staged), arm after it when the delay opens (the generation, 0 when nothing was staged), begin
// when the delay-slot instruction is about to see the old value, end when the delay ends (the
// loaded shadow lands unless `cancel`: the slot instruction wrote the register itself), discard
// on exceptions and state restores.
int psx_pgxp_load_delay_prepare(uint32_t reg);
uint32_t psx_pgxp_load_delay_arm(uint32_t reg);
void psx_pgxp_load_delay_begin(uint32_t reg);
void psx_pgxp_load_delay_end(uint32_t reg, int cancel);
void psx_pgxp_load_delay_discard(void);

// =================================================================================================
// 4. The GTE's side
// =================================================================================================

// The record of one MVMVA command.
struct PGXPMvmva {
    uint32_t matrix;       // 0 rotation, 1 light, 2 colour, 3 reserved
    uint32_t vector;       // 0 V0, 1 V1, 2 V2, 3 IR
    uint32_t translation;  // 0 TR, 1 BK, 2 FC, 3 none
    uint32_t shift;        // 0 or 12
    int16_t m[9];          // the matrix as used, row-major
    int16_t v[3];          // the vector as used
    int64_t t[3];          // the translation, shifted left by 12
    int32_t mac[3];
    uint32_t ir[3];
    uint32_t flags;        // FLAG after the command
};

// A data register was written (runs while inactive too, not while suppressed); 15 pushes the FIFO.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
// SWC2 of SXY0-SXYP: the register shadow goes to the word's (the COP2 hook re-binds it after).
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
// Compiled code stored an SXY word altered only in bits 11-15 of its halves; 1 when taken.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_value, uint32_t stored_value);
// The precise perspective projection in double precision: 0 none, 1 an ordinary position (subject
// to pgxp_ppp_accept), 2 one whose integer result saturated (preserve projection only).
int pgxp_project_precise(int64_t x, int64_t y, int64_t z, int shift, int16_t ir1, int16_t ir2, uint16_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int num, int den, int32_t* px, int32_t* py);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(int32_t depth);
// record: four floats (x, y, w, scale), kept with the newest vertex while projection tracking is on.
void pgxp_gte_set_projection(const float* record);
void pgxp_gte_mvmva(const PGXPMvmva* record);
// After every command (runs while inactive too): drops the scalars the command overwrote.
void pgxp_gte_op_end(uint32_t command);
// The cross product of SXY0-SXY2 from their precise positions (32.32); 1 when all three qualify.
int pgxp_gte_nclip_precise(const uint32_t* sxy, int64_t* out);
void pgxp_note_nclip(int disagree, int corrected);
int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int check, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(uint32_t index, uint32_t value, float* out16);

// =================================================================================================
// 5. Checkpoints: a render pass runs guest code again and then rolls the tracker back
// =================================================================================================

// Only the outermost begin and rollback do work; a checkpoint always ends with a rollback. The
// rollback gives back every shadow as it was at the begin, or, when the pass could not be recorded
// completely (no memory for the log, a generation wrap) or switched source tracking, drops every
// shadow instead (at the last suppression end while suppressed). The GTE's precision checkpoint
// (gte_precision.h) opens and closes this one.
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

}  // extern "C"
