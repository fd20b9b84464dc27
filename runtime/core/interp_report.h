// interp_report.h — the interpreter coverage report: how much guest code ran interpreted, where it
// lay (kernel, the game's text image, everything else), which entry points were hottest, and why the
// overlay loader left PCs to the interpreter. The boot phase is kept apart: when the game's entry point
// is first reached, the interpreter's per-address table is folded into a preload summary and reset.
//
// Callers: the start-up code installs `dirty_ram_pc_table_game_load` as the game-start hook; the crash
// and exit trace fills a `PsxInterpReportInput` and writes `psx_interp_report_json`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/dirty_ram_interp.h"

extern "C" {

inline constexpr int kPsxInterpMissReasons = 10;

struct PsxInterpCounters {
    uint64_t blocks_run;
    uint64_t insns_run;
    uint64_t aborts;
    uint64_t guard_yields;
    uint64_t native_handoffs;
};

struct PsxInterpPreload {
    int32_t closed;
    uint64_t frame;
    uint32_t addresses[3]; // kernel, text, overlay
    uint64_t hits[3];
    uint64_t entries[3];
    PsxInterpCounters counters;
    uint64_t miss_above_kernel[kPsxInterpMissReasons];
    uint64_t miss_kernel[kPsxInterpMissReasons];
};
static_assert(sizeof(PsxInterpPreload) == 280);

struct PsxInterpReportInput {
    // Text guard.
    int32_t tg_armed;
    uint32_t tg_lo, tg_hi;
    uint64_t tg_native_blocked;
    uint32_t tg_diverged_pages;
    uint64_t tg_exact_mismatches;
    uint32_t tg_mismatch_range, tg_mismatch_len, tg_mismatch_at, tg_mismatch_live, tg_mismatch_image;
    // Ranges.
    uint32_t kernel_end, text_lo, text_hi;
    PsxInterpCounters counters;
    const DirtyRamPcEntry* table;
    uint32_t table_size;
    uint64_t miss_above_kernel[kPsxInterpMissReasons];
    uint64_t miss_kernel[kPsxInterpMissReasons];
    PsxInterpPreload preload;
};
static_assert(sizeof(PsxInterpReportInput) == 568);

void dirty_ram_pc_table_game_load(void);
void dirty_ram_pc_table_preload(PsxInterpPreload* out);
void psx_interp_preload_counters(PsxInterpPreload* preload, const PsxInterpCounters* counters,
                                 const uint64_t* misses);
void psx_interp_preload_close(DirtyRamPcEntry* table, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, PsxInterpPreload* preload);
uint64_t psx_interp_after_entry(uint64_t current, uint64_t preload_value, int closed);
const char* psx_interp_miss_reason_name(int index);
int psx_interp_report_json(char* buffer, int size, const PsxInterpReportInput* input);

}  // extern "C"

// Appends formatted text at *pos; once *pos is negative nothing more is written, and output that does
// not fit sets it to -1.
void put(char* buffer, int size, int* pos, const char* format, ...) __attribute__((format(printf, 4, 5)));
