// mod_internal_resolution.h — a mod's request for an internal render resolution, offered to
// plugins; the renderer set-up reads it. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// 0 (no request) or a height from 120 to 8192 lines is stored (1); anything else is refused (0)
// and changes nothing.
int psx_mod_set_internal_resolution(uint32_t height);
// The stored height, 0 while no mod asks for one.
uint32_t psx_mod_internal_resolution_request(void);
// Forgets the request; the session set-up calls it at every session start.
void psx_mod_internal_resolution_reset(void);

}  // extern "C"
