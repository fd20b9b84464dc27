// psx_cycles_devices.cpp — the standard device table of the clock's device seam: the interrupt
// controller's and SPU sample clock's entries, and the devices' own service and cycles-to-event
// entries, which the devices and GPU libraries register at start-up. Until then a device's entries
// are those of an absent device: no event due, nothing to advance, no load in progress.
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_cycles_neighbours.h"

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

uint32_t read_irq_mask() { return i_mask; }
void netplay_pump() {
    if (g_psx_netplay_hooks.pump) g_psx_netplay_hooks.pump();
}
uint32_t no_event() { return kNoEvent; }
uint32_t no_irq(uint32_t) { return kNoEvent; }
void no_advance(uint32_t) {}
int no_load() { return 0; }

PsxCycleDevices s_standard = {
    .cycles_to_vblank = interrupts_cycles_to_vblank,
    .timers_cycles_to_irq = no_irq,
    .cdrom_cycles_to_irq = no_irq,
    .cdrom_cycles_to_internal_event = no_event,
    .dma_cycles_to_internal_event = no_event,
    .dma_cycles_to_deliverable_irq = no_irq,
    .sio_cycles_to_irq = no_irq,
    .spu_sample_cycles_to_next = psx_spu_sample_event_cycles_to_next,
    .sio_advance = no_advance,
    .cdrom_advance = no_advance,
    .dma_advance = no_advance,
    .timers_advance = no_advance,
    .interrupts_advance_cycles = interrupts_advance_cycles,
    .spu_sample_event_service = psx_spu_sample_event_service,
    .service_scheduled_events = interrupts_service_scheduled_events,
    .irq_mask = read_irq_mask,
    .cycles_to_next_event = cycles_to_next_event,
    .cdrom_load_in_progress = no_load,
    .netplay_active = psx_netplay_active,
    .netplay_pump = netplay_pump,
};

template <class F> void take(F*& slot, F* entry) {
    if (entry) slot = entry;
}

}  // namespace

const PsxCycleDevices& psx_cycles_standard_devices() { return s_standard; }

void psx_cycles_register_standard_devices(const PsxCycleDevices& e) {
    PsxCycleDevices& s = s_standard;
    take(s.cycles_to_vblank, e.cycles_to_vblank);
    take(s.timers_cycles_to_irq, e.timers_cycles_to_irq);
    take(s.cdrom_cycles_to_irq, e.cdrom_cycles_to_irq);
    take(s.cdrom_cycles_to_internal_event, e.cdrom_cycles_to_internal_event);
    take(s.dma_cycles_to_internal_event, e.dma_cycles_to_internal_event);
    take(s.dma_cycles_to_deliverable_irq, e.dma_cycles_to_deliverable_irq);
    take(s.sio_cycles_to_irq, e.sio_cycles_to_irq);
    take(s.spu_sample_cycles_to_next, e.spu_sample_cycles_to_next);
    take(s.sio_advance, e.sio_advance);
    take(s.cdrom_advance, e.cdrom_advance);
    take(s.dma_advance, e.dma_advance);
    take(s.timers_advance, e.timers_advance);
    take(s.interrupts_advance_cycles, e.interrupts_advance_cycles);
    take(s.spu_sample_event_service, e.spu_sample_event_service);
    take(s.service_scheduled_events, e.service_scheduled_events);
    take(s.irq_mask, e.irq_mask);
    take(s.cycles_to_next_event, e.cycles_to_next_event);
    take(s.cdrom_load_in_progress, e.cdrom_load_in_progress);
    take(s.netplay_active, e.netplay_active);
    take(s.netplay_pump, e.netplay_pump);
}
