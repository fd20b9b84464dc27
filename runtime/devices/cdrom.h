// cdrom.h — the CD-ROM controller as the rest of the runtime reaches it.
//
// Register access for the I/O dispatch (0x1F801800..0x1F801803, index-dependent), catch-up and
// next-interrupt answers (line 2) for the device service; the data FIFO as DMA channel 3 drains it.
#pragma once

#include <cstdint>

extern "C" {

uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint8_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t interrupt_mask);
int cdrom_load_in_progress(void);

// ---- DMA channel 3 -------------------------------------------------------------------------------
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);

// What the DMA's transfer history records of the controller.
struct CdromDebugSnapshot {
    uint8_t mode_reg;
    int32_t fifo_pos;
    uint8_t data_available;
    int32_t fifo_size;
    int32_t last_sector_lba, last_sector_size;
    uint8_t last_sector_mode;
};
void cdrom_debug_snapshot(CdromDebugSnapshot* out);

}  // extern "C"
