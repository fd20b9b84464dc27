// interrupts.h — the interrupt controller and the scheduled events.
//
// Keeps I_STAT and I_MASK (bits 0..10), mirrors their AND into Cause IP2 (bit 10), lets devices raise
// lines, and runs the events driven by guest time: the vertical blank (every g_psx_vblank_cycles)
// and the SPU sample-boundary pump (every 768 cycles). Answers how far the next interrupt-producing
// event is for the cycle scheduler, and keeps the interrupt timing a machine state carries.
// Callers: devices (psx_irq_raise), the bus (register stores, refresh), the device service of the
// clock (interrupts_advance_cycles, cycles_to_next_event, SPU sample events), start-up
// (interrupts_init, psx_irq_set_cause_ptr), machine-state code and the debug server. Main thread.
#pragma once

#include <cstdint>

// Bytes of the controller's section (interrupts_snapshot_write).
inline constexpr uint32_t kInterruptsSnapshotBytes = 12;

extern "C" {

extern uint32_t i_stat;  // 0x1F801070
extern uint32_t i_mask;  // 0x1F801074

// Sets bit (line & 31) of I_STAT, refreshes IP2, notes the raise in the device trace.
void psx_irq_raise(uint32_t line, uint32_t detail);
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2(void);

void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t v);
// The controller as a section of kInterruptsSnapshotBytes: I_STAT, I_MASK and the cycles since the
// last VBlank, little-endian u32 each (the layout of the machine-state image's interrupt words).
// The write answers the bytes written (0 for a buffer too small); the read takes exactly that length
// (else 0 and nothing changes) and leaves the CPU's pending bit to psx_irq_refresh_cause_ip2, which
// the caller runs once the CPU is back too.
uint32_t interrupts_snapshot_bytes(void);
uint32_t interrupts_snapshot_write(uint8_t* out, uint32_t capacity);
int interrupts_snapshot_read(const uint8_t* in, uint32_t length);
// Nearest interrupt-producing event given the current I_MASK; 0xFFFFFFFF = none.
uint32_t cycles_to_next_event(void);

void psx_set_midframe_audio_pump(void (*fn)(void));
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

// Interrupt resume-timing record of the machine-state image (36 bytes).
#pragma pack(push, 4)
struct PsxInterruptResumeTiming {
    uint64_t cooldown_until;       // exception cool-down deadline, 0 = none
    uint32_t last_sio_seq;
    uint32_t pad;
    uint64_t last_sio_progress_cycle;
    uint32_t deferred_switch_from;  // TCB addresses
    uint32_t deferred_switch_to;
    uint32_t deferred_switch_pending;
};
#pragma pack(pop)

void interrupts_init(void);
void interrupts_resume_timing_get(PsxInterruptResumeTiming* out);
void interrupts_resume_timing_set(const PsxInterruptResumeTiming* in);
void interrupts_resync_after_restore(void);

uint64_t interrupts_cosim_hash(uint64_t h);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, int* in_exception);

// Diagnostic counters (read by the debug server).
struct PsxInterruptStats {
    uint64_t vblank_raises;
    uint64_t spu_queries, spu_queries_accepted, spu_reject_irq_disabled, spu_reject_switch_off,
        spu_reject_no_pump;
    uint64_t spu_services, spu_services_at_boundary, spu_pump_calls, spu_boundary_mismatches;
    uint32_t spu_last_phase, spu_last_delta;
};
void interrupts_get_stats(PsxInterruptStats* out);

}  // extern "C"

static_assert(sizeof(PsxInterruptResumeTiming) == 36, "machine-state images carry 36 bytes");
