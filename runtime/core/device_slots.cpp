// device_slots.cpp — the devices' words the machine reads in place, and the stand-ins of an absent
// device that the records hold until the device libraries register (see device_slots.h).
#include "runtime/core/device_slots.h"

#include "runtime/core/pgxp_activity.h"

namespace {

// An absent device: a read answers 0, a store or a step does nothing.
template <class R, class... Args> R absent(Args...) { return R(); }
// An absent widescreen rule leaves the instruction's own result or decision.
uint32_t ws_keep_result(CPUState*, uint32_t, uint32_t, uint32_t result) { return result; }
int ws_keep_decision(CPUState*, uint32_t, uint32_t, int taken) { return taken; }
// The load and half-store rules get no CPU state, so they need their own signatures to fit the
// record's function pointers; the loaded value passes through unchanged.
uint32_t ws_keep_load(uint32_t, uint32_t, uint32_t value) { return value; }
uint16_t ws_keep_half(uint32_t, uint32_t, uint16_t value) { return value; }
// Without a render pass library no pass runs; a store that still got here is dropped as "other".
int render_pass_absent_store(const RenderPassStoreTarget*, uint32_t, uint32_t, int) { return 5; }

}  // namespace

extern "C" {

int g_pgxp_active = 0;
uint32_t g_gte_command_pc = 0;

int g_psx_ws_interp_sites = 0;
// One bit per 4 KiB page, 64 * 32 = 2048 pages or 8 MiB. A PC of 0x80012345 has physical address
// 0x12345 and page 0x12, so it tests bit 18 of word 0.
uint32_t g_psx_ws_site_pages[64] = {};
int g_psx_ws_interp_everywhere = 0;

int g_dma_exec_depth = 0;
// Channel 0 is a real channel, so "none" has to be -1.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;
// Both 0 and 1 are real answers, so -1 marks that none has been published and the bus must still
// ask through the hook.
int g_psx_gpu_status_keeps_horizon = -1;

// Callers go through these pointers without a null test being needed, as long as every member is
// named here: a member left out would start as null. The initializers are constants, so the record
// is filled before any start-up code runs. They must stay in the order of the struct's
// declaration.
PsxDeviceHooks g_psx_device_hooks = {
    .sio_read = absent<uint32_t, uint32_t>,
    .sio_write = absent<void, uint32_t, uint32_t>,
    .sio_tick = absent<void, int>,
    .sio_status_read_keeps_horizon = absent<int>,
    .sio_card_handoff_on_imask = absent<void, uint32_t, uint32_t>,
    .timers_read = absent<uint32_t, uint32_t>,
    .timers_read_ahead = absent<uint32_t, uint32_t, uint32_t>,
    .timers_write = absent<void, uint32_t, uint32_t>,
    .cdrom_read = absent<uint8_t, uint32_t>,
    .cdrom_write = absent<void, uint32_t, uint8_t>,
    .mdec_read = absent<uint32_t, uint32_t>,
    .mdec_write = absent<void, uint32_t, uint32_t>,
    .spu_read = absent<uint16_t, uint32_t>,
    .spu_write = absent<void, uint32_t, uint16_t>,
    .spu_ctrl_read = absent<uint16_t>,
    .sio_card_protocol_active = absent<int>,
    .sio_get_seq = absent<uint32_t>,
    .gte_execute = absent<void, CPUState*, uint32_t>,
    .gte_read_data = absent<uint32_t, CPUState*, uint32_t>,
    .gte_read_ctrl = absent<uint32_t, CPUState*, uint32_t>,
    .gte_write_data = absent<void, CPUState*, uint32_t, uint32_t>,
    .gte_write_ctrl = absent<void, CPUState*, uint32_t, uint32_t>,
    .gte_precision_store_word = absent<void, uint32_t, uint32_t>,
    .pgxp_load = absent<void, CPUState*, uint32_t, uint32_t, uint32_t>,
    .pgxp_store = absent<void, CPUState*, uint32_t, uint32_t, uint32_t>,
    .pgxp_alu = absent<void, CPUState*, uint32_t, uint32_t, uint32_t, uint32_t>,
    .pgxp_muldiv = absent<void, CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>,
    .pgxp_cop2 = absent<void, CPUState*, uint32_t, uint32_t, uint32_t>,
    .pgxp_load_delay_prepare = absent<int, uint32_t>,
    .pgxp_load_delay_arm = absent<uint32_t, uint32_t>,
    .pgxp_load_delay_begin = absent<void, uint32_t>,
    .pgxp_load_delay_end = absent<void, uint32_t, int>,
    .pgxp_load_delay_discard = absent<void>,
    .pgxp_invalidate_word = absent<void, uint32_t>,
};

PsxGpuHooks g_psx_gpu_hooks = {
    .dma_read = absent<uint32_t, uint32_t>,
    .dma_write = absent<void, uint32_t, uint32_t>,
    .dma_write_masked = absent<void, uint32_t, uint32_t, uint32_t>,
    .gpu_read_gpuread = absent<uint32_t>,
    .gpu_read_gpustat_ahead = absent<uint32_t, uint32_t>,
    .gpu_status_read_keeps_horizon = absent<int>,
    .gpu_set_gp0_source = absent<void, uint32_t>,
    .gpu_write_gp0 = absent<void, uint32_t>,
    .gpu_write_gp1 = absent<void, uint32_t>,
    .dma_cycles_to_irq = [](uint32_t) { return 0xFFFFFFFFu; },
    .dma_cdrom_transfer_active = absent<int>,
    .gpu_vblank_tick = absent<void>,
    .gpu_vblank_flush_present = absent<void>,
    .gpu_vblank_clear_deferred_present = absent<void>,
    .render_pass_mmio_read_allowed = [](uint32_t, int) { return 1; },
    .render_pass_store_to = render_pass_absent_store,
    .interp_ws_backdrop_site = absent<int, CPUState*, uint32_t, uint32_t>,
    .interp_ws_alu = ws_keep_result,
    .interp_ws_branch = ws_keep_decision,
    .interp_ws_load = ws_keep_load,
    .interp_ws_store_half = ws_keep_half,
    .psx_ws_backdrop_site_apply = absent<int, CPUState*, uint32_t, uint32_t, int32_t, int32_t>,
};

}  // extern "C"
