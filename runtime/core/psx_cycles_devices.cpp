// psx_cycles_devices.cpp — the standard device table of the clock's device seam: the devices' own
// service and cycles-to-event entries.
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_cycles_neighbours.h"

namespace {

uint32_t read_irq_mask() { return i_mask; }
void netplay_pump() {
    if (g_psx_netplay_hooks.pump) g_psx_netplay_hooks.pump();
}

const PsxCycleDevices kStandardDevices = {
    interrupts_cycles_to_vblank,
    timers_cycles_to_irq,
    cdrom_cycles_to_irq,
    cdrom_cycles_to_internal_event,
    dma_cycles_to_internal_event,
    dma_cycles_to_deliverable_irq,
    sio_cycles_to_irq,
    psx_spu_sample_event_cycles_to_next,
    sio_advance,
    cdrom_advance,
    dma_advance,
    timers_advance,
    interrupts_advance_cycles,
    psx_spu_sample_event_service,
    interrupts_service_scheduled_events,
    read_irq_mask,
    cycles_to_next_event,
    cdrom_load_in_progress,
    psx_netplay_active,
    netplay_pump,
};

}  // namespace

const PsxCycleDevices& psx_cycles_standard_devices() { return kStandardDevices; }
