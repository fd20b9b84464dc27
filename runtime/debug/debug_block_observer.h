// debug_block_observer.h — what the debug server watches at the entry of interpreted blocks: the
// cycle watch (an anchor PC, or an anchor and an end PC, and a ring of hits), the one-shot break
// range of written-RAM code, and the PC probe slots.
//
// The interpreter calls `debug_server_dirty_break_maybe_pause` (through its hook
// `g_psx_debug_block_observer`, installed here) before each block it runs, but only while
// `g_psx_debug_block_interest` (dirty_ram_interp.h) asks for it; the arm and clear routines here
// keep that word's bits 0, 1 and 3 in step with the cycle watch, the probes and the break. The commands that
// read and set this state are debug_server_exec.cpp.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// The block observer: records cycle-watch hits, then tests the break range. Returns 1 when the
// break caught this PC (it then disarms); the caller keeps running, the hit is only reported.
int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState* ctx);

inline constexpr uint32_t kCycWatchRing = 1024;
struct CycWatchHit {
    uint32_t hit_index;
    uint32_t pc;      // physical
    uint64_t cycles;  // anchor mode: the cycle count at the anchor; region mode: anchor to end
};
struct CycWatchState {
    int armed;
    uint32_t anchor_raw, end_raw, anchor_phys, end_phys;
    uint32_t max_hits, hits;
    int in_region;
    uint64_t region_start;
    uint64_t last_cycle;  // with the last block seen (g_psx_debug_block_filter), for repeats
    CycWatchHit ring[kCycWatchRing];
};
const CycWatchState* cyc_watch_state(void);
// Arms the watch (n clamped to 1-1,024); returns the new block-interest word.
uint32_t cyc_watch_arm(uint32_t anchor, uint32_t end, int n);
void cyc_watch_clear(void);

struct DirtyBreakState {
    int active;
    uint32_t lo, hi;  // as the client gave them, hi excluded
    uint64_t hits;    // since start, never reset
    uint32_t target, ra, a0, a1, a2, a3, sp, frame;
};
const DirtyBreakState* dirty_break_state(void);
void dirty_break_arm(uint32_t lo, uint32_t hi);
void dirty_break_disarm(void);

inline constexpr int kPcProbeSlots = 16;
inline constexpr int kPcProbeSamples = 64;
struct PcProbeSlot {
    uint32_t pc;
    uint64_t count;
    uint32_t t0_zero, t0_nonzero, last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base,
        last_ot_index, last_frame;
};
struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
struct PcProbeState {
    PcProbeSlot slots[kPcProbeSlots];
    int n;
    int armed;
    uint32_t sample_max;
    PcProbeSample samples[kPcProbeSamples];
    uint32_t sample_n;
};
const PcProbeState* pc_probe_state(void);
// Disarms and zeroes every slot and sample.
void pc_probe_reset(void);
void pc_probe_set_sample_max(uint32_t n);
// Adds one PC (masked to 29 bits) unless it is 0, already held, or the slots are full.
void pc_probe_add(uint32_t pc);
// Adds the PCs of a list: split at commas, blanks, tabs and line feeds, each read with base
// prefixes (the text is cut to 511 characters).
void pc_probe_parse_list(const char* text);
// Arms the probes when a slot is used; returns whether they are armed.
int pc_probe_arm_if_any(void);

}  // extern "C"
