// psx_ram_geometry.h — the choice between 2 MiB and 8 MiB of guest main RAM.
//
// Mods that need 8 MiB ask for it through the mod interface; the request takes effect at the next
// memory_init, which applies it before anything else. Machine states, render passes and netplay
// digests size their RAM copies with memory_get_ram_bytes. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Records whether 8 MiB are requested (any nonzero flag counts); returns 1.
int psx_mod_set_main_ram_8mb(int flag);
// Clears the request (session start and mod-plugin activation, before mods are applied).
void psx_ram_reset_size_request(void);
// Sets g_psx_ram_size/g_psx_ram_mask from the request; returns the new mask.
uint32_t psx_ram_apply_size_request(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

}  // extern "C"
