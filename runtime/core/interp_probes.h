// interp_probes.h — probes at the places where interpreted and compiled guest code hand control to
// each other: the boundary probe ("xprobe") that counts calls compiled overlay code makes through the
// dispatcher to watched guest functions and stops emulation when they pile up in one frame, the
// call-return watch window for interpreted JALR calls, and the instruction log marker.
//
// Callers: the overlay loader's probed dispatcher call (`dirty_ram_xprobe_call_note`), the debug
// server (arming, the watch list, the window, the marker), the interpreter's entry (freeze counts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

inline constexpr int kXprobeWatchMax = 32;

void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_address, int phase);
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
// Replaces the watch list from a text of numbers (decimal, 0x hexadecimal, leading-0 octal) separated
// by blanks, tabs, commas or semicolons; null empties it.
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
int dirty_ram_xprobe_tripped(void);
// The probe as one JSON object: thresholds and latches, "watched" (the notes of watched calls),
// "summary" (finished frames, oldest first, then the frame in progress) and "detail" (the latest
// notes, from 24 before the current frame's first); lists stop early when the buffer runs short.
// Returns the length written.
int dirty_ram_xprobe_json(char* buffer, size_t size);

// Call-return watch window [lo, hi) of interpreted JALR PCs; off when hi <= lo.
void callret_set_window(uint32_t lo, uint32_t hi);
int callret_armed(void);

extern uint32_t g_callret_lo, g_callret_hi;
inline bool callret_in_window(uint32_t pc) { return pc >= g_callret_lo && pc < g_callret_hi; }

// One interpreted JALR in the window: the registers before the call (after its delay slot) and after
// it, how it was carried out (`path`, the codes below) and what the dispatcher, the interpreter and
// the exception entry did meanwhile.
//   1 followed by the interpreter (precise slice, lockstep replay or forced span)
//   6 the function-override hook ran the callee
//   7, 8, 9, 10 a compiled overlay ran it: call bail pending, next PC left, call contract broken,
//      returned normally
//   11, 12, 13 it ran through the dispatcher: call bail pending, next PC left, returned
//   14 the callee is interpreted, or the JALR does not link through r31
//   0x100 added when the return pump then moved the next PC
struct CallRetRecord {
    uint64_t seq;
    uint64_t cyc;
    uint32_t f, pc, tgt;
    uint32_t sp_b, ra_b, s0_b, s3_b;
    uint64_t static_b, blocks_b, exc_b;
    uint32_t path;
    uint32_t pc_a, ra_a, sp_a, s0_a, s3_a, v0_a;
    int bail, rfe;
    uint32_t esc;
    int in_exc;
    uint64_t dstatic, dblocks, dexc;
    uint32_t last_func;
};
inline constexpr int kCallRetRing = 64;
// Takes the next ring slot and fills the before half; returns the slot.
uint32_t callret_before(CPUState* ctx, uint32_t pc, uint32_t target);
void callret_after(CPUState* ctx, uint32_t slot, uint32_t next_pc, uint32_t path);
uint64_t callret_seq(void);
const CallRetRecord* callret_ring(void);

struct DirtyRamLogMarker {
    uint64_t seq;
    uint32_t pc;
    uint32_t word;
    uint32_t frame;
    uint8_t tag;
};
// Nonzero, without writing, while the instruction log is frozen; otherwise writes the record.
int dirty_ram_log_marker(uint32_t pc, uint32_t word, uint32_t tag);
const DirtyRamLogMarker* dirty_ram_log_marker_record(void);
void dirty_ram_log_freeze_arm(uint32_t address, uint32_t hits);
// Counts a hit of the armed freeze address; the interpreter's entry calls it while overlay
// fingerprint logging is on.
void dirty_ram_log_freeze_note(uint32_t pc);
// The armed freeze address, its hit target, the hits counted so far and whether the log is frozen.
void dirty_ram_log_freeze_get(uint32_t* address, uint32_t* hits, uint32_t* count, int* frozen);
uint64_t dirty_ram_log_marker_seq(void);

}  // extern "C"
