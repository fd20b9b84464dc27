/* The compiled module of the guest program overlay_units: one export per unit_* function of the
   program (addresses from its ELF, tests/overlay/guest_symbols.cmake), plus the four module exports.
   Its functions are never run here; the loader test only registers and validates them. */
#include "overlay_units_symbols.h"
#include "psx_overlay_callbacks.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT uint32_t overlay_abi(void) { return PSX_OVERLAY_ABI_VERSION; }
EXPORT uint64_t overlay_pair_id(void) { return 0x0E7A11F0C0DEull; }
EXPORT int32_t overlay_init(const OverlayCallbacks* callbacks) {
    (void)callbacks;
    return 0;
}
EXPORT void overlay_flush_cycles(void) {}

#define UNIT_FN(hex, address, size, name) \
    EXPORT void func_##hex(struct CPUState* ctx) { (void)ctx; }
OVERLAY_UNITS(UNIT_FN)
