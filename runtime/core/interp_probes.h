// interp_probes.h — probes at the places where interpreted and compiled guest code hand control to
// each other: the boundary probe ("xprobe") that counts calls compiled overlay code makes through the
// dispatcher to watched guest functions and stops emulation when they pile up in one frame, the
// call-return watch window for interpreted JALR calls, and the instruction log marker.
//
// Callers: the overlay loader's probed dispatcher call (`dirty_ram_xprobe_call_note`), the debug
// server (arming, the watch list, the window, the marker), the interpreter's entry (freeze counts).
#pragma once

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

// Call-return watch window [lo, hi) of interpreted JALR PCs; off when hi <= lo.
void callret_set_window(uint32_t lo, uint32_t hi);
int callret_armed(void);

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

}  // extern "C"
