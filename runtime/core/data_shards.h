// data_shards.h — recording and replay of memory-to-memory guest routines: the bus side.
//
// While a recording is armed the bus reports every guest load and store (and DMA stores).
#pragma once

#include <cstdint>

extern "C" {

extern int g_ds_recording;

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(uint32_t address, uint32_t width);

}  // extern "C"
