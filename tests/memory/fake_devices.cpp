/*
 * Stands in for the devices behind the bus and the clock: a register access to a fake is logged in
 * `calls`, and its answer comes from variables that a test sets beforehand. The fakes are entered
 * in the device and GPU hook records and in the clock's device table during static initialisation,
 * before main runs. Tests call reset, set the answers they need, drive the bus or clock, and then
 * compare the log, whose order is the order of the calls.
 */
#include "tests/memory/fake_devices.h"

#include "runtime/core/device_slots.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"

namespace fake {
std::vector<DeviceCall> calls;
// One answer shared by all logged reads; the byte and half registers return only its low bits.
uint32_t read_value = 0;
// The largest possible cycle count, so by default no device interrupt is near. A test brings one
// forward by lowering its value.
uint32_t timers_irq = 0xFFFFFFFF, cdrom_irq = 0xFFFFFFFF, dma_irq = 0xFFFFFFFF, sio_irq = 0xFFFFFFFF;
uint32_t sio_seq = 0;
int sio_card_active = 0;
uint16_t spu_ctrl = 0;
int vblank_ticks = 0;
uint32_t istat_at_tick = 0;

// Restores the answers and empties the log, but leaves hook registration and g_psx_vblank_cycles
// alone.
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
// A read is logged with value 0, not with the answer it gave, so an expected entry does not depend
// on read_value.
uint32_t rec_read(const char* fn, uint32_t address) {
    fake::calls.push_back({fn, address, 0});
    return fake::read_value;
}
void rec(const char* fn, uint32_t address, uint32_t value) { fake::calls.push_back({fn, address, value}); }
}  // namespace

extern "C" {

// Not covered by reset: a test that changes it has to put it back.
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
    // Keeps the interrupt status as it stood when the tick ran, so a test can check which bits had
    // been raised by that moment and not merely afterwards.
    fake::istat_at_tick = i_stat;
}
void gpu_vblank_clear_deferred_present(void) {}
void gpu_vblank_flush_present(void) {}
bool gpu_vblank_present_pending(void) { return false; }

uint32_t dma_read(uint32_t address) { return rec_read("dma_read", address); }
void dma_write(uint32_t address, uint32_t value) { rec("dma_write", address, value); }
// One masked write leaves two entries, the value first and then the lane mask. Tests that count
// calls have to allow for both.
void dma_write_masked(uint32_t address, uint32_t lane_value, uint32_t lane_mask) {
    rec("dma_write_masked", address, lane_value);
    rec("dma_write_masked.mask", address, lane_mask);
}
// The advance fakes neither log nor change anything, so moving the clock adds no entries through
// them.
void dma_advance(uint32_t) {}
int dma_cdrom_transfer_active(void) { return 0; }
// The elapsed-cycles argument is ignored: the answer stays the same until a test changes it. The
// other DMA interrupt query shares the variable, so the two cannot disagree.
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return fake::dma_irq; }
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFF; }
uint32_t dma_cycles_to_irq(uint32_t) { return fake::dma_irq; }

// Only the low byte is returned: a read_value of 0xA1B2C3D4 arrives as 0xD4. The SPU read further
// down keeps 16 bits, 0xC3D4.
uint8_t cdrom_read(uint32_t address) { return uint8_t(rec_read("cdrom_read", address)); }
void cdrom_write(uint32_t address, uint8_t value) { rec("cdrom_write", address, value); }
void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return fake::cdrom_irq; }
int cdrom_load_in_progress(void) { return 0; }
// Shares its answer with the interrupt query, so a test that sets cdrom_irq moves both events
// together.
uint32_t cdrom_cycles_to_internal_event(void) { return fake::cdrom_irq; }
void cdrom_notify_game_started(void) {}

uint16_t spu_read(uint32_t address) { return uint16_t(rec_read("spu_read", address)); }
void spu_write(uint32_t address, uint16_t value) { rec("spu_write", address, value); }
// Unlike spu_read this leaves no entry and has its own variable, so looking at the control value
// does not disturb a test's log.
uint16_t spu_ctrl_read(void) { return fake::spu_ctrl; }
void spu_set_pcm_overlay(SpuPcmOverlay) {}

uint32_t mdec_read(uint32_t address) { return rec_read("mdec_read", address); }
void mdec_write(uint32_t address, uint32_t value) { rec("mdec_write", address, value); }

uint32_t timers_read(uint32_t address) { return rec_read("timers_read", address); }
// Logged under the plain read's name with the cycles ahead in the value slot; a read 0 cycles
// ahead therefore looks the same as timers_read.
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
// No address is involved, so that slot is 0 and the cycles go in as the value.
void sio_tick(int cycles) { rec("sio_tick", 0, uint32_t(cycles)); }
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return fake::sio_irq; }
uint32_t sio_get_seq(void) { return fake::sio_seq; }
int sio_status_read_keeps_horizon(void) { return 1; }
int sio_card_protocol_active(void) { return fake::sio_card_active; }
// Uses the address slot for the old mask and the value slot for the new one.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) { rec("sio_card_handoff_on_imask", old_mask, new_mask); }

}  // extern "C"

namespace {

// The bus, the interrupt controller and the clock reach the devices through the records their
// libraries fill at start-up; these fakes stand in for the libraries.
const bool kFakesRegistered = [] {
    // These are references to the shared records, so the assignments take effect for the whole
    // process. Only the entries named here are replaced.
    PsxDeviceHooks& d = g_psx_device_hooks;
    d.sio_read = sio_read;
    d.sio_write = sio_write;
    d.sio_tick = sio_tick;
    d.sio_status_read_keeps_horizon = sio_status_read_keeps_horizon;
    d.sio_card_handoff_on_imask = sio_card_handoff_on_imask;
    d.timers_read = timers_read;
    d.timers_read_ahead = timers_read_ahead;
    d.timers_write = timers_write;
    d.cdrom_read = cdrom_read;
    d.cdrom_write = cdrom_write;
    d.mdec_read = mdec_read;
    d.mdec_write = mdec_write;
    d.spu_read = spu_read;
    d.spu_write = spu_write;
    d.spu_ctrl_read = spu_ctrl_read;
    d.sio_card_protocol_active = sio_card_protocol_active;
    d.sio_get_seq = sio_get_seq;
    PsxGpuHooks& g = g_psx_gpu_hooks;
    g.dma_read = dma_read;
    g.dma_write = dma_write;
    g.dma_write_masked = dma_write_masked;
    g.gpu_read_gpuread = gpu_read_gpuread;
    g.gpu_read_gpustat_ahead = gpu_read_gpustat_ahead;
    g.gpu_status_read_keeps_horizon = gpu_status_read_keeps_horizon;
    g.gpu_set_gp0_source = gpu_set_gp0_source;
    g.gpu_write_gp0 = gpu_write_gp0;
    g.gpu_write_gp1 = gpu_write_gp1;
    g.dma_cycles_to_irq = dma_cycles_to_irq;
    g.dma_cdrom_transfer_active = dma_cdrom_transfer_active;
    g.gpu_vblank_tick = gpu_vblank_tick;
    g.gpu_vblank_flush_present = gpu_vblank_flush_present;
    g.gpu_vblank_clear_deferred_present = gpu_vblank_clear_deferred_present;
    // Entries left null keep the core's own.
    psx_cycles_register_standard_devices({
        .timers_cycles_to_irq = timers_cycles_to_irq,
        .cdrom_cycles_to_irq = cdrom_cycles_to_irq,
        .cdrom_cycles_to_internal_event = cdrom_cycles_to_internal_event,
        .dma_cycles_to_internal_event = dma_cycles_to_internal_event,
        .dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq,
        .sio_cycles_to_irq = sio_cycles_to_irq,
        .sio_advance = sio_advance,
        .cdrom_advance = cdrom_advance,
        .dma_advance = dma_advance,
        .timers_advance = timers_advance,
        .cdrom_load_in_progress = cdrom_load_in_progress,
    });
    // The value has no meaning of its own; initialising the constant is what makes the
    // registration run.
    return true;
}();

}  // namespace
