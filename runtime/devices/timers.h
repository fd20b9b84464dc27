// timers.h — the three root counters (interrupt lines 4, 5 and 6).
//
// Offers register access for the I/O dispatch (0x1F801100..0x1F80112F: count, mode and target of
// counter n at 0x1F801100 + 0x10 × n), the catch-up and next-interrupt answers for the device
// service, the machine-state arrays and a debug view. Counter 0 counts CPU cycles or a dot clock of
// a fifth of them, counter 1 CPU cycles or horizontal blanks (a line of the video standard in
// force), counter 2 CPU cycles or an eighth of them. Callers: the memory bus (read/write), the clock's
// device service (advance, cycles to the next interrupt), start-up (init), the machine-state image
// and the debug server. Main thread only.
#pragma once

#include <cstdint>

// The counters' published timing figures live with the video standard.
#include "runtime/core/psx_video_timing.h"

// Bytes of the machine-state section that the five arrays of `timers_get_snapshot` make, stored in
// this order, little-endian: counts u16[3], modes u32[3], targets u16[3], toggles u32[3],
// remainders u32[3].
inline constexpr uint32_t kTimersSnapshotBytes = 48;

extern "C" {

// Everything 0: counts, modes, targets, toggle states, one-shot flags, holds and remainders.
void timers_init(void);

// Offset 0 the count, 4 the mode (reading it clears the reached bits 11 and 12), 8 the target;
// anything else reads 0 and ignores stores. A mode store keeps bits 0-9, sets bit 10 (interrupt
// line idle) and restarts the counter from 0 with its one-shot armed again.
uint32_t timers_read(uint32_t address);
// The same read as it would answer `cycles` CPU cycles later, with the counters not advanced: the
// caller knows no counter event can interrupt within them (the count, its wraps and resets at the
// target are worked out on a copy). Only the count depends on the cycles; reading the mode this
// way still clears its reached bits.
uint32_t timers_read_ahead(uint32_t address, uint32_t cycles);
void timers_write(uint32_t address, uint32_t value);

// Advances all three counters by a number of CPU cycles; target and overflow events fire on the way.
void timers_advance(uint32_t cycles);
// CPU cycles until the next counter event that can interrupt, over the counters whose line (bit
// 4 + n) is set in the mask; 0 when one is due, 0xFFFFFFFF when none can come.
uint32_t timers_cycles_to_irq(uint32_t interrupt_mask);

// The machine-state arrays. Each mode word is packed: bits 0-12 the mode, bit 16 the one-shot
// flag, bits 17-18 the hold (units the count still reads 0).
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]);
// The same arrays as a section of kTimersSnapshotBytes in the order above. The write answers the
// bytes written (0 for a buffer too small); the read takes exactly that length (else 0 and nothing
// changes).
uint32_t timers_snapshot_bytes(void);
uint32_t timers_snapshot_write(uint8_t* out, uint32_t capacity);
int timers_snapshot_read(const uint8_t* in, uint32_t length);

// Debug view of one counter (0-2): count, target, mode bits and how often it fired. An unknown
// counter leaves the outputs alone; null outputs are skipped.
void timers_get_debug(int counter, uint32_t* count, uint32_t* target, uint32_t* mode, uint64_t* fired);

}  // extern "C"
