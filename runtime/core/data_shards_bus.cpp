// data_shards_bus.cpp — the data-shard entry points the memory bus calls on every access while a
// recording is armed, and the flag it tests first.
#include "runtime/core/data_shards.h"
#include "runtime/core/data_shards_bus.h"

extern "C" {

int g_ds_recording = 0;

void ds_note_read(uint32_t address, uint32_t width) { ds_record_access(address, width, false); }
void ds_note_write(uint32_t address, uint32_t width) { ds_record_access(address, width, true); }
void ds_note_dma_write(uint32_t, uint32_t) { ds_record_poison_dma(); }

}  // extern "C"
