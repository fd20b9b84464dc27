// gpu_least.cpp — least form of the GPU until the command processor is written.
//
// It draws nothing and keeps no VRAM. GP0 words are dropped; GP1 reset (0x00) and display enable
// (0x03) are reflected in the status word; GPUSTAT reports the reset state with the command, VRAM
// and DMA ready bits set so that guest polling loops go on; GPUREAD returns 0. The VBlank tick
// toggles the odd-field bit and raises interrupt line 0. There is no deferred present.
#include "runtime/gpu/gpu.h"

#include "runtime/core/interrupts.h"

namespace {
constexpr uint32_t kStatReset = 0x14802000;  // display off, ready for command and DMA block
constexpr uint32_t kStatReadyVram = 1u << 27;
constexpr uint32_t kStatDisplayOff = 1u << 23;
constexpr uint32_t kStatOddField = 1u << 31;
uint32_t s_gpustat = kStatReset | kStatReadyVram;
uint32_t s_gp0_source = 0x1F801810;
}  // namespace

extern "C" {

uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return s_gpustat; }
void gpu_set_gp0_source(uint32_t address) { s_gp0_source = address; }
void gpu_write_gp0(uint32_t) {}

void gpu_write_gp1(uint32_t word) {
    switch (word >> 24) {
    case 0x00: s_gpustat = kStatReset | kStatReadyVram; break;
    case 0x03:
        s_gpustat = (word & 1) ? (s_gpustat | kStatDisplayOff) : (s_gpustat & ~kStatDisplayOff);
        break;
    default: break;
    }
}

void gpu_vblank_tick(void) {
    s_gpustat ^= kStatOddField;
    psx_irq_raise(0, 0);
}

void gpu_vblank_clear_deferred_present(void) {}
void gpu_vblank_flush_present(void) {}

}  // extern "C"
