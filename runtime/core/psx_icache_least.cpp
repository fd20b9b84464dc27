// psx_icache_least.cpp — least form of the instruction-cache model until it is written: there are
// no cache lines, so a reset and an isolated store change nothing.
#include "runtime/core/psx_icache.h"

extern "C" {
void psx_icache_reset(void) {}
void psx_icache_isc_store(uint32_t, uint32_t, uint32_t) {}
}
