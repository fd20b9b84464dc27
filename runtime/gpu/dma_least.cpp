// dma_least.cpp — least form of the DMA controller until the controller is written.
//
// A plain register file: every register reads back what was stored, except that a channel control
// store with the start bits (24, 28) set completes at once without moving data (no transfer exists
// yet), so guest code that waits for the busy bit goes on. No interrupt is ever raised and no
// transfer is ever executing.
#include "runtime/gpu/dma.h"

namespace {
uint32_t s_regs[32];  // 0x1F801080..0x1F8010FF, one word each
constexpr uint32_t kStartBits = (1u << 24) | (1u << 28);

uint32_t& reg(uint32_t address) { return s_regs[(address >> 2) & 31]; }

void store(uint32_t address, uint32_t value) {
    const uint32_t index = (address >> 2) & 31;
    if (index < 28 && (index & 3) == 2) value &= ~kStartBits;  // CHCR of channels 0..6
    s_regs[index] = value;
}
}  // namespace

extern "C" {

int g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

uint32_t dma_read(uint32_t address) { return reg(address); }
void dma_write(uint32_t address, uint32_t value) { store(address, value); }
void dma_write_masked(uint32_t address, uint32_t lane_value, uint32_t lane_mask) {
    store(address, (reg(address) & ~lane_mask) | (lane_value & lane_mask));
}

void dma_advance(uint32_t) {}
int dma_cdrom_transfer_active(void) { return 0; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

}  // extern "C"
