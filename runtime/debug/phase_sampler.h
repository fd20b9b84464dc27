// phase_sampler.h — the phase sampler: a thread that wakes about every millisecond, asks the
// execution core which phase the emulation thread is in (interpreter, native overlay code, static
// code entered by a dispatch call, GPU command intake), keeps per-second counts for the last 64
// seconds and two tables of the hottest guest addresses (native and static phase, 4,096 slots each).
// The debug server starts it with its first start; at most one per process; it never stops.
// Counters are single relaxed atomics: readers on the emulation thread take no lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPhaseSeconds = 64;
inline constexpr uint32_t kPhaseHotSlots = 4096;

struct PhaseWindow {
    uint32_t samples, interp, native, stat, gpu, exc;
};

extern "C" {

// Starts the sampler thread unless it runs already.
void phase_sampler_start(void);
// One sample with the given phase, address and exception flag at second `sec` (the thread's body
// calls it; tests call it directly).
void phase_sampler_note(uint64_t sec, int phase, uint32_t native_addr, uint32_t static_addr, int in_exception);
// Sums the seconds now-1 down to now-window whose slot still belongs to them.
PhaseWindow phase_sampler_window(uint64_t now_sec, int window);
uint64_t phase_sampler_samples_all(void);
uint64_t phase_sampler_interp_all(void);
// Inserts a into a hot table (0: native, 1: static); 0 addresses are ignored.
void phase_hot_insert(int table, uint32_t address);
// The table's slots, counts, drops and phase total.
const uint32_t* phase_hot_addresses(int table);
uint64_t phase_hot_count(int table, uint32_t slot);
uint64_t phase_hot_drops(int table);
uint64_t phase_hot_total(int table);
void phase_sampler_reset_for_tests(void);

}  // extern "C"
