// mod_internal_resolution.cpp — a mod's internal resolution request (see mod_internal_resolution.h).
#include "runtime/mods/mod_internal_resolution.h"

namespace {

uint32_t s_internal_resolution = 0;

} // namespace

extern "C" {

int psx_mod_set_internal_resolution(uint32_t height) {
    if (height != 0 && (height < 120 || height > 8192)) return 0;
    s_internal_resolution = height;
    return 1;
}
uint32_t psx_mod_internal_resolution_request(void) { return s_internal_resolution; }
void psx_mod_internal_resolution_reset(void) { s_internal_resolution = 0; }

} // extern "C"
