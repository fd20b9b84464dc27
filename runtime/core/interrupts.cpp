// interrupts.cpp — the interrupt controller and the scheduled events (VBlank, SPU sample
// boundaries). See interrupts.h.
#include "runtime/core/interrupts.h"

#include <cstdlib>

#include "runtime/config/env/env_record.h"
#include "runtime/core/device_slots.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/state/section_cursor.h"

namespace {

// Only these eleven lines can reach the CPU. psx_irq_raise can set any I_STAT bit up to 31, but
// this mask drops the higher ones before Cause is touched.
constexpr uint32_t kIrqBits = 0x7FF;
constexpr uint32_t kCauseIp2 = 1u << 10;
constexpr uint32_t kSpuSampleCycles = 768;
constexpr uint32_t kSpuIrqEnable = 0x40;
constexpr uint32_t kNone = 0xFFFFFFFF;
// A card exchange that keeps making progress holds the VBlank back for at most this many frames.
constexpr uint64_t kCardHoldFrames = 10;

uint32_t* s_cause = nullptr;
// Guest cycles counted toward the next VBlank. interrupts_advance_cycles adds to it and the
// service loop takes whole periods off instead of zeroing it, so an overshoot carries into the
// next frame: with a period of 100 and a count of 130, one VBlank fires and 30 stays.
uint32_t cycles_since_vblank = 0;
uint32_t s_last_sio_seq = 0;
uint64_t s_last_sio_progress_cycle = 0;
void (*s_midframe_audio_pump)(void) = nullptr;
int s_spu_events_switch = -1;  // -1 unresolved, 0 off, 1 on
// True while a record staged by interrupts_resume_timing_set waits in s_saved_timing.
// interrupts_resync_after_restore applies the record and clears the flag, so one record serves one
// restore.
bool s_timing_from_state = false;
PsxInterruptResumeTiming s_saved_timing = {};
PsxInterruptStats s_stats = {};

// Unset or empty: on; exactly "0": off; anything else (including "00", "01"): on.
bool spu_sample_events_on() {
    // The environment record is consulted on the first query alone; later queries reuse the
    // answer.
    if (s_spu_events_switch < 0) s_spu_events_switch = vessik_env_record().core.spu_sample_events.off ? 0 : 1;
    return s_spu_events_switch == 1;
}

// The SPU sample event exists while the switch is on, a pump is registered and the SPU's interrupt
// is enabled; counts why a query was turned away.
bool spu_sample_event_present(bool count) {
    // The order of the tests decides which counter a rejected query lands in: only the first
    // failing condition is counted.
    if (!spu_sample_events_on()) {
        if (count) ++s_stats.spu_reject_switch_off;
        return false;
    }
    if (!s_midframe_audio_pump) {
        if (count) ++s_stats.spu_reject_no_pump;
        return false;
    }
    if (!(g_psx_device_hooks.spu_ctrl_read() & kSpuIrqEnable)) {
        if (count) ++s_stats.spu_reject_irq_disabled;
        return false;
    }
    return true;
}

// Progress is seen as a change of the sequence number, not its size, so a wrapped number still
// counts. The cycle stored is that of the check that noticed the change.
void note_sio_progress() {
    const uint32_t seq = g_psx_device_hooks.sio_get_seq();
    if (seq != s_last_sio_seq) {
        s_last_sio_seq = seq;
        s_last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void reset_sio_progress() {
    s_last_sio_seq = g_psx_device_hooks.sio_get_seq();
    s_last_sio_progress_cycle = psx_get_cycle_count();
}

// A memory-card exchange that made progress within the last ten frames holds the VBlank back.
bool card_exchange_holds_vblank(uint32_t period) {
    if (!g_psx_device_hooks.sio_card_protocol_active()) return false;
    const uint64_t now = psx_get_cycle_count();
    // A clock at or behind the recorded progress gives 0 instead of wrapping to a huge distance,
    // which would end the hold at once.
    const uint64_t since = now > s_last_sio_progress_cycle ? now - s_last_sio_progress_cycle : 0;
    // The window runs from the last sequence change, so each new change starts it again. With a
    // period of 100 cycles, the hold lasts while fewer than 1000 have passed since then.
    return since < kCardHoldFrames * period;
}

void fire_vblank(uint32_t period) {
    const uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(10, 16, now);
    event_ring_record_aux(9, 16, now + period);
    // The line is raised and mirrored into Cause before the GPU hook and the audio pump run, so
    // both find the interrupt already pending.
    i_stat |= 1;
    psx_irq_refresh_cause_ip2();
    device_trace_note(0, 0);
    ++s_stats.vblank_raises;
    event_ring_record(3, 0);
    g_psx_gpu_hooks.gpu_vblank_tick();
    psx_guest_cycle_scale_vblank();
    if (s_midframe_audio_pump) s_midframe_audio_pump();
}

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

extern "C" {

uint32_t i_stat = 0;
uint32_t i_mask = 0;

// Must run after any change to I_STAT or I_MASK, since nothing else here updates the bit. With
// I_STAT 0x5 and I_MASK 0x4 the AND is 0x4, so bit 10 is set; with I_MASK 0x2 it is cleared. The
// other Cause bits are kept. Before a Cause pointer is set it does nothing.
void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause) return;
    const uint32_t pending = (i_stat & i_mask & kIrqBits) != 0 ? kCauseIp2 : 0;
    *s_cause = (*s_cause & ~kCauseIp2) | pending;
}

void psx_irq_raise(uint32_t line, uint32_t detail) {
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, detail);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause = cause;
    // Lines raised before the pointer was known show up in Cause right away.
    psx_irq_refresh_cause_ip2();
}

void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

void interrupts_service_scheduled_events(void) {
    // Comes first so that a transfer step made since the last service extends the hold before the
    // loop asks about it.
    note_sio_progress();
    // Read once: a period changed by the calls inside fire_vblank takes effect at the next
    // service.
    const uint32_t period = g_psx_vblank_cycles;
    while (cycles_since_vblank >= period) {
        // A held VBlank is owed, not lost. The count stays at or above the period,
        // interrupts_cycles_to_vblank answers 0 meanwhile, and once the hold ends the loop works
        // off the whole periods that piled up.
        if (card_exchange_holds_vblank(period)) return;
        cycles_since_vblank -= period;
        g_psx_frame_dispatch_count = 0;
        fire_vblank(period);
    }
}

uint32_t interrupts_cycles_to_vblank(void) {
    const uint32_t period = g_psx_vblank_cycles;
    return cycles_since_vblank >= period ? 0 : period - cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
// Fires nothing by itself; a value of a period or more is worked off at the next service.
void interrupts_set_cycles_since_vblank(uint32_t v) { cycles_since_vblank = v; }

uint32_t interrupts_snapshot_bytes(void) { return kInterruptsSnapshotBytes; }

uint32_t interrupts_snapshot_write(uint8_t* out, uint32_t capacity) {
    if (!out || capacity < kInterruptsSnapshotBytes) return 0;
    SectionCursor c = SectionCursor::writer(out, kInterruptsSnapshotBytes);
    c.put_u32(i_stat);
    c.put_u32(i_mask);
    c.put_u32(cycles_since_vblank);
    return c.written(kInterruptsSnapshotBytes);
}

int interrupts_snapshot_read(const uint8_t* in, uint32_t length) {
    if (!in || length != kInterruptsSnapshotBytes) return 0;
    SectionCursor c = SectionCursor::reader(in, length);
    i_stat = c.get_u32();
    i_mask = c.get_u32();
    cycles_since_vblank = c.get_u32();
    return 1;
}

uint32_t cycles_to_next_event(void) {
    // A masked VBlank is left out because it could not interrupt the CPU. kNone is the largest
    // u32, so any real distance wins the minimum. The SPU sample event is not part of this answer;
    // psx_spu_sample_event_cycles_to_next gives it.
    uint32_t next = (i_mask & 1) ? interrupts_cycles_to_vblank() : kNone;
    const PsxCycleDevices& d = psx_cycles_standard_devices();
    next = min_u32(next, d.timers_cycles_to_irq(i_mask));
    next = min_u32(next, d.cdrom_cycles_to_irq(i_mask));
    next = min_u32(next, g_psx_gpu_hooks.dma_cycles_to_irq(i_mask));
    next = min_u32(next, d.sio_cycles_to_irq(i_mask));
    return next;
}

// The pump decides whether the SPU sample event exists, so a kept device horizon no longer holds.
void psx_set_midframe_audio_pump(void (*fn)(void)) {
    s_midframe_audio_pump = fn;
    psx_devices_horizon_touch();
}

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    ++s_stats.spu_queries;
    if (!spu_sample_event_present(true)) return kNone;
    ++s_stats.spu_queries_accepted;
    const uint32_t phase = uint32_t(psx_get_cycle_count() % kSpuSampleCycles);
    // On a boundary the answer is a full 768, not 0, so the boundary just reached is not scheduled
    // again. At cycle 1000 the phase is 232 and the answer 536.
    return phase == 0 ? kSpuSampleCycles : kSpuSampleCycles - phase;
}

void psx_spu_sample_event_service(void) {
    // Also guarantees that the pump called below is not null. Passing false keeps the reject
    // counters for queries only.
    if (!spu_sample_event_present(false)) return;
    ++s_stats.spu_services;
    const uint32_t phase = uint32_t(psx_get_cycle_count() % kSpuSampleCycles);
    s_stats.spu_last_phase = phase;
    if (phase != 0) return;
    ++s_stats.spu_services_at_boundary;
    ++s_stats.spu_pump_calls;
    s_midframe_audio_pump();
}

void interrupts_init(void) {
    i_stat = 0;
    i_mask = 0;
    cycles_since_vblank = 0;
    s_stats.vblank_raises = 0;
    psx_interrupt_check_reset();
    // Reads the SIO sequence through the device hooks and the guest clock, so both must be usable
    // before interrupts_init is called.
    reset_sio_progress();
    psx_irq_refresh_cause_ip2();
}

// Reports the live values, not a record still waiting in s_saved_timing. Clearing the record first
// keeps its pad word zero, so equal states give equal records.
void interrupts_resume_timing_get(PsxInterruptResumeTiming* out) {
    if (!out) return;
    *out = PsxInterruptResumeTiming{};
    out->cooldown_until = psx_interrupt_cooldown_until();
    int pending = 0;
    psx_deferred_switch_get(&pending, &out->deferred_switch_from, &out->deferred_switch_to);
    out->deferred_switch_pending = pending ? 1 : 0;
    out->last_sio_seq = s_last_sio_seq;
    out->last_sio_progress_cycle = s_last_sio_progress_cycle;
}

// Only stages the record. Applying it here would be undone by interrupts_resync_after_restore,
// which first resets the cool-down, the deferred switch and the SIO progress.
void interrupts_resume_timing_set(const PsxInterruptResumeTiming* in) {
    if (!in) return;
    s_saved_timing = *in;
    s_timing_from_state = true;
}

void interrupts_resync_after_restore(void) {
    psx_interrupt_check_resync_after_restore();
    ls_suppress_reset();
    g_psx_gpu_hooks.gpu_vblank_clear_deferred_present();
    reset_sio_progress();
    // Must follow the resets above. A restore without a staged record keeps their fresh values.
    if (s_timing_from_state) {
        const PsxInterruptResumeTiming& t = s_saved_timing;
        psx_interrupt_set_cooldown_until(t.cooldown_until);
        psx_deferred_switch_set(t.deferred_switch_pending ? 1 : 0, t.deferred_switch_from, t.deferred_switch_to);
        s_last_sio_seq = t.last_sio_seq;
        s_last_sio_progress_cycle = t.last_sio_progress_cycle;
        s_timing_from_state = false;
    }
}

// Folds each value low byte first, so the host's byte order does not matter. Changing the fields,
// their widths or their order changes the hash, so runs being compared must agree on them. I_STAT
// and I_MASK are not folded in.
uint64_t interrupts_cosim_hash(uint64_t h) {
    auto fold = [&h](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    };
    fold(cycles_since_vblank, 4);
    fold(s_last_sio_progress_cycle, 8);
    fold(uint8_t(psx_get_in_exception()), 1);
    return h;
}

void interrupts_cosim_dump(uint32_t* out_cycles_since_vblank, int* in_exception) {
    if (out_cycles_since_vblank) *out_cycles_since_vblank = cycles_since_vblank;
    if (in_exception) *in_exception = psx_get_in_exception();
}

void interrupts_get_stats(PsxInterruptStats* out) {
    if (out) *out = s_stats;
}

}  // extern "C"
