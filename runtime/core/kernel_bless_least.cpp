// kernel_bless_least.cpp — least form of kernel bless until it is written: no kernel body is ever
// verified, so no native kernel function counts as dispatchable (the RAM path runs them).
#include "runtime/core/kernel_bless.h"

extern "C" {
uint32_t psx_kernel_bless_dispatchable(uint32_t) { return 0; }
void psx_kernel_bless_reset_for_boot(void) {}
void psx_kernel_bless_note_range(uint32_t, uint32_t) {}
}
