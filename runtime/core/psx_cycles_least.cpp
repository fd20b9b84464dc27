// psx_cycles_least.cpp — least form of the guest clock and device service until cycle accounting is
// written: the clock counts what psx_advance_cycles adds (no batching, no scale, no deadline), and a
// service catches the devices up by the cycles elapsed since the last one, in the order SIO,
// CD-ROM, DMA, root counters, interrupt controller, SPU sample events.
#include "runtime/core/psx_cycles.h"

#include "runtime/core/interrupts.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"

namespace {
uint64_t s_devices_synced_cycle = 0;
int s_in_service = 0;
}  // namespace

extern "C" {

uint64_t psx_cycle_count = 0;
uint32_t psx_hr_gpu_hold_depth = 0;

uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
void psx_advance_cycles(uint32_t n) { psx_cycle_count += n; }

void psx_devices_service_to_now_cause(uint32_t) {
    if (s_in_service) return;
    s_in_service = 1;
    uint64_t elapsed = psx_cycle_count - s_devices_synced_cycle;
    s_devices_synced_cycle = psx_cycle_count;
    while (elapsed > 0) {
        const uint32_t step = elapsed > 0x4000 ? 0x4000u : static_cast<uint32_t>(elapsed);
        sio_advance(step);
        cdrom_advance(step);
        dma_advance(step);
        timers_advance(step);
        interrupts_advance_cycles(step);
        psx_spu_sample_event_service();
        elapsed -= step;
    }
    s_in_service = 0;
}

void psx_devices_service_to_now(void) { psx_devices_service_to_now_cause(0); }
void psx_devices_mmio_sync(void) { psx_devices_service_to_now_cause(2); }
void psx_guest_cycle_scale_vblank(void) {}

}  // extern "C"
