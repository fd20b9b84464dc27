/* A compiled overlay module reduced to its exports, for the loader's tests. Built once per variant
   (tests/overlay/CMakeLists.txt), each -D taking one thing away or changing one answer:
     OVL_ABI=n          overlay_abi answers n instead of 40
     OVL_NO_ABI, OVL_NO_PAIR_ID, OVL_NO_INIT, OVL_NO_FLUSH   that export is missing
     OVL_PAIR_ID=n      the pair id (default 0x1122334455667788)
     OVL_KUSEG, OVL_KSEG1   the guest functions are KUSEG or KSEG1 entries instead of KSEG0
     OVL_DATA_FUNCS     the "func_" exports are data, not functions
   The guest functions do nothing: these tests load modules, they never run them. overlay_init writes
   a mark through slot 46 of the record it is given, so a test sees that the record arrived. */
#include "psx_overlay_callbacks.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef OVL_ABI
#define OVL_ABI PSX_OVERLAY_ABI_VERSION
#endif
#ifndef OVL_PAIR_ID
#define OVL_PAIR_ID 0x1122334455667788ull
#endif
#define OVL_INIT_MARK 0x1217C0DEu

#ifndef OVL_NO_ABI
EXPORT uint32_t overlay_abi(void) { return OVL_ABI; }
#endif
#ifndef OVL_NO_PAIR_ID
EXPORT uint64_t overlay_pair_id(void) { return OVL_PAIR_ID; }
#endif
#ifndef OVL_NO_INIT
EXPORT int32_t overlay_init(const OverlayCallbacks* callbacks) {
    *callbacks->g_debug_last_store_pc = OVL_INIT_MARK;
    return 0;
}
#endif
#ifndef OVL_NO_FLUSH
EXPORT void overlay_flush_cycles(void) {}
#endif

#ifdef OVL_DATA_FUNCS
#define GUEST_FN(name) EXPORT const int name = 0;
#else
#define GUEST_FN(name) \
    EXPORT void name(struct CPUState* ctx) { (void)ctx; }
#endif
/* Four functions at physical 0x100000, 0x100100 (same page), 0x101000 and 0x102000, and one at
   0x103000 that the tests' manifests never list. */
#if defined(OVL_KUSEG)
GUEST_FN(func_00100000) GUEST_FN(func_00100100) GUEST_FN(func_00101000) GUEST_FN(func_00102000) GUEST_FN(func_00103000)
#elif defined(OVL_KSEG1)
GUEST_FN(func_A0100000) GUEST_FN(func_A0100100) GUEST_FN(func_A0101000) GUEST_FN(func_A0102000) GUEST_FN(func_A0103000)
#else
GUEST_FN(func_80100000) GUEST_FN(func_80100100) GUEST_FN(func_80101000) GUEST_FN(func_80102000) GUEST_FN(func_80103000)
#endif
