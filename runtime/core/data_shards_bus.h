// data_shards_bus.h — private to the data-shard module: what its bus entry points
// (data_shards_bus.cpp) hand to the recorder (data_shards.cpp). The bus entry points sit in a file of
// their own so that a test may stand in for them without replacing the recorder.
#pragma once

#include <cstdint>

void ds_record_access(uint32_t address, uint32_t width, bool write);
void ds_record_poison_dma();
