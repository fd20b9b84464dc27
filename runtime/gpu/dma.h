// dma.h — the DMA controller as the rest of the runtime reaches it.
//
// Register access for the I/O dispatch (0x1F801080..0x1F8010FF), catch-up and next-event answers
// for the device service, and the state of the executing transfer that the bus reads.
#pragma once

#include <cstdint>

extern "C" {

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
// Store of the bytes selected by lane_mask into the word-aligned register.
void dma_write_masked(uint32_t address, uint32_t lane_value, uint32_t lane_mask);

void dma_advance(uint32_t cycles);
int dma_cdrom_transfer_active(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t interrupt_mask);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t interrupt_mask);

extern int g_dma_exec_depth;       // above 0 while a transfer writes memory
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;  // guest PC that started the transfer, 0 = unknown

}  // extern "C"
