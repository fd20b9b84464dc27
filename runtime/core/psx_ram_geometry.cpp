// psx_ram_geometry.cpp — the 2 MiB / 8 MiB RAM-size request. See psx_ram_geometry.h.
#include "runtime/core/psx_ram_geometry.h"

#include "runtime/core/memory.h"

namespace {
int s_ram_8mb_requested = 0;
}

extern "C" {

int psx_mod_set_main_ram_8mb(int flag) {
    // Leaves g_psx_ram_size alone, so psx_ram_8mb_active keeps reporting the size in force until
    // the request is applied.
    s_ram_8mb_requested = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

uint32_t psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000 : 0x200000;
    // Size minus one is a usable mask because both sizes are powers of two: 0x200000 gives
    // 0x1FFFFF.
    g_psx_ram_mask = g_psx_ram_size - 1;
    return g_psx_ram_mask;
}

uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000 ? 1 : 0; }

}  // extern "C"
