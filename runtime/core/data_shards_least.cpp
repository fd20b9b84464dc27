// data_shards_least.cpp — least form of data shards until they are written: the service is off, no
// recording is ever armed, so the bus's reports are never made and would be ignored.
#include "runtime/core/data_shards.h"

extern "C" {
int g_ds_recording = 0;
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(uint32_t, uint32_t) {}
}
