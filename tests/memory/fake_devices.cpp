#include "tests/memory/fake_devices.h"

#include "runtime/core/interrupts.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"

namespace fake {
std::vector<DeviceCall> calls;
uint32_t read_value = 0;
uint32_t timers_irq = 0xFFFFFFFF, cdrom_irq = 0xFFFFFFFF, dma_irq = 0xFFFFFFFF, sio_irq = 0xFFFFFFFF;
uint32_t sio_seq = 0;
int sio_card_active = 0;
uint16_t spu_ctrl = 0;
int vblank_ticks = 0;
uint32_t istat_at_tick = 0;

void reset() {
    calls.clear();
    read_value = 0;
    timers_irq = cdrom_irq = dma_irq = sio_irq = 0xFFFFFFFF;
    sio_seq = 0;
    sio_card_active = 0;
    spu_ctrl = 0;
    vblank_ticks = 0;
    istat_at_tick = 0;
}
}  // namespace fake

namespace {
uint32_t rec_read(const char* fn, uint32_t address) {
    fake::calls.push_back({fn, address, 0});
    return fake::read_value;
}
void rec(const char* fn, uint32_t address, uint32_t value) { fake::calls.push_back({fn, address, value}); }
}  // namespace

extern "C" {

uint32_t g_psx_vblank_cycles = 564480;

uint32_t gpu_read_gpuread(void) { return rec_read("gpu_read_gpuread", 0x1F801810); }
uint32_t gpu_read_gpustat(void) { return rec_read("gpu_read_gpustat", 0x1F801814); }
// A read ahead of the devices is recorded as the plain read, with the cycles ahead as its value.
uint32_t gpu_read_gpustat_ahead(uint32_t cycles) {
    rec("gpu_read_gpustat", 0x1F801814, cycles);
    return fake::read_value;
}
int gpu_status_read_keeps_horizon(void) { return 1; }
void gpu_set_gp0_source(uint32_t address) { rec("gpu_set_gp0_source", address, 0); }
void gpu_write_gp0(uint32_t word) { rec("gpu_write_gp0", 0x1F801810, word); }
void gpu_write_gp1(uint32_t word) { rec("gpu_write_gp1", 0x1F801814, word); }
void gpu_vblank_tick(void) {
    ++fake::vblank_ticks;
    fake::istat_at_tick = i_stat;
}
void gpu_vblank_clear_deferred_present(void) {}
void gpu_vblank_flush_present(void) {}
bool gpu_vblank_present_pending(void) { return false; }

int g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0, g_dma_cur_bcr = 0, g_dma_initiator_pc = 0;
uint32_t dma_read(uint32_t address) { return rec_read("dma_read", address); }
void dma_write(uint32_t address, uint32_t value) { rec("dma_write", address, value); }
void dma_write_masked(uint32_t address, uint32_t lane_value, uint32_t lane_mask) {
    rec("dma_write_masked", address, lane_value);
    rec("dma_write_masked.mask", address, lane_mask);
}
void dma_advance(uint32_t) {}
int dma_cdrom_transfer_active(void) { return 0; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return fake::dma_irq; }
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFF; }
uint32_t dma_cycles_to_irq(uint32_t) { return fake::dma_irq; }

uint8_t cdrom_read(uint32_t address) { return uint8_t(rec_read("cdrom_read", address)); }
void cdrom_write(uint32_t address, uint8_t value) { rec("cdrom_write", address, value); }
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return fake::cdrom_irq; }
int cdrom_load_in_progress(void) { return 0; }
uint32_t cdrom_cycles_to_internal_event(void) { return fake::cdrom_irq; }
void cdrom_notify_game_started(void) {}

uint16_t spu_read(uint32_t address) { return uint16_t(rec_read("spu_read", address)); }
void spu_write(uint32_t address, uint16_t value) { rec("spu_write", address, value); }
uint16_t spu_ctrl_read(void) { return fake::spu_ctrl; }
void spu_set_pcm_overlay(SpuPcmOverlay) {}

uint32_t mdec_read(uint32_t address) { return rec_read("mdec_read", address); }
void mdec_write(uint32_t address, uint32_t value) { rec("mdec_write", address, value); }

uint32_t timers_read(uint32_t address) { return rec_read("timers_read", address); }
uint32_t timers_read_ahead(uint32_t address, uint32_t cycles) {
    rec("timers_read", address, cycles);
    return fake::read_value;
}
void timers_write(uint32_t address, uint32_t value) { rec("timers_write", address, value); }
void timers_advance(uint32_t) {}
uint32_t timers_cycles_to_irq(uint32_t) { return fake::timers_irq; }

void sio_init(void) {}
uint32_t sio_read(uint32_t address) { return rec_read("sio_read", address); }
void sio_write(uint32_t address, uint32_t value) { rec("sio_write", address, value); }
void sio_tick(int cycles) { rec("sio_tick", 0, uint32_t(cycles)); }
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return fake::sio_irq; }
uint32_t sio_get_seq(void) { return fake::sio_seq; }
int sio_status_read_keeps_horizon(void) { return 1; }
int sio_card_protocol_active(void) { return fake::sio_card_active; }
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) { rec("sio_card_handoff_on_imask", old_mask, new_mask); }

}  // extern "C"
