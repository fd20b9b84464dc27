// gpu_machine_hooks.cpp — registers the GPU library's entries that the machine below calls
// through runtime/core/device_slots.h and the clock's standard device table: the DMA controller,
// the GPU's ports and VBlank, the render pass's answers to the bus and the interpreter's
// widescreen rules. The library's CMake file keeps this object in every program that links the
// GPU library, so the entries are in place before main runs.
#include "runtime/core/device_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"

namespace {

int register_gpu() {
    g_psx_gpu_hooks = {
        .dma_read = dma_read,
        .dma_write = dma_write,
        .dma_write_masked = dma_write_masked,
        .gpu_read_gpuread = gpu_read_gpuread,
        .gpu_read_gpustat_ahead = gpu_read_gpustat_ahead,
        .gpu_status_read_keeps_horizon = gpu_status_read_keeps_horizon,
        .gpu_set_gp0_source = gpu_set_gp0_source,
        .gpu_write_gp0 = gpu_write_gp0,
        .gpu_write_gp1 = gpu_write_gp1,
        .dma_cycles_to_irq = dma_cycles_to_irq,
        .dma_cdrom_transfer_active = dma_cdrom_transfer_active,
        .gpu_vblank_tick = gpu_vblank_tick,
        .gpu_vblank_flush_present = gpu_vblank_flush_present,
        .gpu_vblank_clear_deferred_present = gpu_vblank_clear_deferred_present,
        .render_pass_mmio_read_allowed = render_pass_mmio_read_allowed,
        .render_pass_store_to = render_pass_store_to,
        .interp_ws_backdrop_site = interp_ws_backdrop_site,
        .interp_ws_alu = interp_ws_alu,
        .interp_ws_branch = interp_ws_branch,
        .interp_ws_load = interp_ws_load,
        .interp_ws_store_half = interp_ws_store_half,
        .psx_ws_backdrop_site_apply = psx_ws_backdrop_site_apply,
    };
    psx_cycles_register_standard_devices({
        .dma_cycles_to_internal_event = dma_cycles_to_internal_event,
        .dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq,
        .dma_advance = dma_advance,
    });
    return 1;
}

}  // namespace

extern "C" {
extern const int psx_gpu_machine_hooks;
const int psx_gpu_machine_hooks = register_gpu();
}
