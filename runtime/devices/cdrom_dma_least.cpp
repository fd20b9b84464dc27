// cdrom_dma_least.cpp — LEAST FORM of the CD-ROM drive's DMA side until the drive is written: the
// data FIFO never holds a word, no sector is buffered and no Setloc was seen.
#include "runtime/devices/cdrom.h"

extern "C" {

int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
int cdrom_dma_sector_word_count(void) { return 0; }
int32_t cdrom_get_setloc_lba(void) { return -1; }
void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out) *out = CdromDebugSnapshot{0, 0, 0, 0, -1, 0, 0};
}

}  // extern "C"
