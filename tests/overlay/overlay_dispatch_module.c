/* The compiled module of the guest program overlay_dispatch: its hot function unit_hot_step as
   native code (address from the program's ELF, tests/overlay/guest_symbols.cmake), making the same
   load and store through the bus as the guest code, charging its cycles, and returning through ra.
   OVL_WRONG_V0 builds a miscompiled variant whose result differs in one bit. */
#include "overlay_dispatch_symbols.h"
#include "psx_overlay_callbacks.h"

#define EXPORT __attribute__((visibility("default")))

/* The first words of the guest context (CPUState): r0..r31, then next_pc. */
typedef struct {
    uint32_t gpr[32];
    uint32_t next_pc;
} GuestRegs;

static const OverlayCallbacks* cb;

EXPORT uint32_t overlay_abi(void) { return PSX_OVERLAY_ABI_VERSION; }
EXPORT int32_t overlay_init(const OverlayCallbacks* callbacks) {
    cb = callbacks;
    return 0;
}
EXPORT void overlay_flush_cycles(void) {}

static void hot_step(struct CPUState* ctx) {
    GuestRegs* r = (GuestRegs*)(void*)ctx;
    cb->overlay_cpu_charge(8);
    const uint32_t cell = r->gpr[4], x = r->gpr[5];
    const uint32_t t0 = cb->psx_read_word(cell) + x;
    cb->psx_write_word(cell, t0);
    r->gpr[8] = t0;
    uint32_t v0 = ((t0 << 3) ^ x) + 7;
#ifdef OVL_WRONG_V0
    v0 ^= 0x40;
#endif
    r->gpr[2] = v0;
    r->next_pc = r->gpr[31];
}

#define UNIT_FN(hex, address, size, name) \
    EXPORT void func_##hex(struct CPUState* ctx) { hot_step(ctx); }
OVERLAY_UNITS(UNIT_FN)
