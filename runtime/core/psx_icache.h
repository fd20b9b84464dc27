// psx_icache.h — the instruction-cache model.
#pragma once

#include <cstdint>

extern "C" {

void psx_icache_reset(void);
// A guest store while the cache is isolated (SR bit 16), with the cache-control register.
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);

}  // extern "C"
