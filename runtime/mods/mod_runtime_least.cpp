// mod_runtime_least.cpp — least form of parts of the mod runtime not written yet: no mod asks for
// another disc; the sector writes, overlays, appended extents and audio tracks of the effective disc
// are not served (see mod_runtime_disc.h).
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"

extern "C" {
int mod_runtime_disc_request(int* slot) {
    if (slot) *slot = 0;
    return 0;
}

uint32_t mod_runtime_disc_extent_start(void) { return 0; }
uint32_t mod_runtime_disc_sector_count(uint32_t n) { return n; }
int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) { return 0; }
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, uint32_t) {}
int mod_runtime_cdda_track_count(void) { return 0; }
uint32_t mod_runtime_cdda_track_start(int) { return 0; }
int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, uint32_t*) { return 0; }
}
