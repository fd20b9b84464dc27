// parity_trace.h — the parity trace: one guest thread and up to six guest words followed through
// every dispatch and every guest thread switch, with the last writer of each word; a trigger value
// freezes it. Fed by the per-dispatch hook (fntrace.cpp), the scheduler's thread switch and the
// bus's RAM stores, each only while `g_parity_trace_armed` is set.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

extern int g_parity_trace_armed;

// Kinds: 0 dispatch, 1 changethread, 2 rfe, 3 yield, 4 save, 5 restore, 6 trigger.
struct ParityRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[6];
    uint32_t wwpc[6];
    uint64_t wwcy[6];
    uint32_t wwf[6];
    uint32_t wwt[6];
};
inline constexpr uint32_t kParityRing = 131072;

typedef uint32_t (*PsxParityReader)(CPUState* ctx, uint32_t address);

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* watch,
                         int count);
void parity_trace_arm(int on);
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value, PsxParityReader reader,
                         CPUState* reader_ctx);
// A RAM store of `size` bytes at `addr` (physical or not) by `writer_pc`.
void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t writer_pc);
void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc);
uint64_t parity_trace_reads_total(void);
// The newest min(n, total, capacity) records, oldest first.
uint32_t parity_trace_get(ParityRecord* out, uint32_t n);
const char* parity_kind_str(uint32_t kind);

// Host services of the trace: the debug frame counter's low word and the guest cycle count.
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(CPUState* ctx, uint32_t addr);

// Arms the parity and device traces from PSX_PARITY_TRACE, PSX_PARITY_TCB, PSX_PARITY_TRIGGER,
// PSX_PARITY_WATCH and PSX_DEVTRACE (start-up).
void parity_device_trace_arm_from_env(void);

}  // extern "C"
