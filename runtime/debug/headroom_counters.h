// headroom_counters.h — running totals of the execution core's hot paths (dispatches, interrupt
// checks, device service, memory accesses by path and width, PGXP hooks, GPU DMA holds, static
// calls, SPU sampling), snapshotted once per frame into a history of per-frame deltas so that a
// client can see which paths a frame leaned on. The history is written by the frame callback and
// read by the "hr_counters" command, both on the emulation thread.
#pragma once

#include <cstdint>

inline constexpr uint32_t kHeadroomCounters = 120;
inline constexpr uint32_t kHeadroomHistory = 4096;

extern "C" {

// One record: a totals record (sequence 0, running totals) or a history record (its sequence and
// this frame's increments; a counter that went backwards has its bit in resets and its raw total).
struct PsxHeadroomRecord {
    uint64_t seq;
    uint64_t frame;
    uint64_t cycles;
    uint64_t resets[2];
    uint64_t counters[kHeadroomCounters];
};
static_assert(sizeof(PsxHeadroomRecord) == 1000);

// The counters' names, in index order.
extern const char* const psx_headroom_field_names[kHeadroomCounters];

// Fills a totals record with the current frame, guest cycles and running totals (NULL: nothing).
void psx_headroom_totals(PsxHeadroomRecord* out);
// Appends this frame's record to the history; the frame callback calls it once per frame, before
// the debug frame counter advances.
void psx_headroom_record_frame(void);
// Records appended so far.
uint64_t psx_headroom_sequence(void);
// Copies record seq; 1 when it is among the last 4,096 appended, else 0.
int psx_headroom_get(uint64_t seq, PsxHeadroomRecord* out);
int psx_headroom_enabled(void);

}  // extern "C"
