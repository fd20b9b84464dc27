// overlay_loader_calls_least.cpp — least form of the overlay loader's interpreter-facing entries
// until the loader is written: nothing is loaded, so no unit runs, no PC is a capture candidate, no
// CRC is known and no PC was left to the interpreter for a reason of the loader's.
#include <cstring>

#include "runtime/native/overlay_loader_calls.h"

extern "C" {

int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* valid) {
    if (valid) *valid = 0;
    return 0;
}

void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel) {
    if (above_kernel) std::memset(above_kernel, 0, 10 * sizeof(uint64_t));
    if (kernel) std::memset(kernel, 0, 10 * sizeof(uint64_t));
}

}  // extern "C"
