// interp_widescreen_sites.h — the widescreen site rules of the interpreter.
//
// Compiled game code carries the widescreen rewrites inline; for code that runs interpreted, the
// interpreter asks the widescreen engine (runtime/gpu/widescreen) at the same instructions and uses
// its answers in place of the instruction's own result or branch decision. This module holds those
// rules, in the order they are tried, plus the scan caches (per PC, code generation and instruction
// word) over the code scans of the automatic detections, which the game recompiler runs too
// (psx_ws_site_scan.h).
//
// The interpreter's instruction execution calls, only where `psx_ws_interp_may_apply` says a rule may
// answer (on the page of a listed site, or anywhere while automatic cull detection is on):
//   - `interp_ws_backdrop_site` first, for ADDI, ADDIU and SPECIAL ADDU and OR; on 1 the site wrote
//     the destination and the instruction's own semantics and its PGXP call are skipped. Its step
//     once the site is classified, `psx_ws_backdrop_site_apply`, is also what compiled game code
//     calls (through the direct memory view) at the sites the recompiler classified the same way,
//     so that both rewrite the value, note the event and the bounds alike;
//   - `interp_ws_alu` for ADDI, ADDIU, ORI, LUI, SLTI, SLTIU and SPECIAL SUB, SUBU, AND, SLT, SLTU,
//     with the result the instruction computed, before the destination is written;
//   - `interp_ws_branch` for BEQ, BNE, BLEZ, BGTZ and the four REGIMM branches, with the decision
//     the instruction computed; the answer is the decision to follow;
//   - `interp_ws_load` for LH, LHU, LW and MFC2 of SXY0..SXYP with the loaded value, before it lands;
//   - `interp_ws_store_half` for SH with the half-word to be stored.
// Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// Set to 1 whenever the backdrop step below asks for a backdrop value; the engine reads it (and
// leaves the event to the step, which notes a fuller one).
extern int g_psx_ws_backdrop_from_interp;
// Backdrop bounds noted at the last backdrop value site (read by the debug server).
extern uint32_t g_psx_ws_backdrop_bound_lo;
extern uint32_t g_psx_ws_backdrop_bound_hi;

int interp_ws_backdrop_site(CPUState* ctx, uint32_t pc, uint32_t word);
// The backdrop value site at `pc` (ADDI, ADDIU, or ADDU or OR copying a register) of `kind` (1 or 2)
// and `site_value`: while backdrop rewriting is on, writes the rewritten value to the destination,
// notes the event and the backdrop bounds, and answers 1; otherwise 0, and the instruction runs as
// its own.
int psx_ws_backdrop_site_apply(CPUState* ctx, uint32_t pc, uint32_t word, int32_t kind, int32_t site_value);
uint32_t interp_ws_alu(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t result);
int interp_ws_branch(CPUState* ctx, uint32_t pc, uint32_t word, int taken);
uint32_t interp_ws_load(uint32_t pc, uint32_t word, uint32_t value);
uint16_t interp_ws_store_half(uint32_t pc, uint32_t word, uint16_t value);

// Whether the function around PC contains a screen cull (cached per PC, generation and word).
int ws_cull_site(uint32_t pc);
// The RAM word at a physical address up to 0x7FFFFF, 0xFFFFFFFF beyond.
uint32_t sxy_fold_word(uint32_t physical);

// Backdrop classifier over a window of code words starting at guest address `window_start`:
// the kind (0 none, 1 or 2) of the instruction at `pc`, with its site value in *site_value.
int psx_ws_backdrop_kind_at(const uint32_t* window, int count, uint32_t window_start, uint32_t pc,
                            int32_t* site_value);

}  // extern "C"
