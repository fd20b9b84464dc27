/* A compiled overlay module whose guest functions do what the dispatcher's tests watch for. Its
   functions sit at the addresses where OverlayTreeTest puts plain function bodies (physical
   0x100000, 0x100100, 0x101000, 0x102000, 0x103000); each does one thing:
     0x80100000  probe: v0 = the next_pc it was entered with, v1 counts its runs, t0 = the flush
                 count so far; next_pc is left alone
     0x80100100  reports a bad entry (owner 0x100100, the next_pc it was entered with)
     0x80101000  stores a word into its own code (0x80101004), as self-modifying code does
     0x80102000  checks for interrupts at a block end, plainly (a0 = 0) or with resume PC a0
     0x80103000  charges a0 cycles and returns: v0 = a1 + 1, next_pc = ra
   OVL_WRONG_V0 makes 0x80103000 answer a1 + 2 instead, a miscompiled function.
   overlay_flush_cycles counts its calls in t0's counter. */
#include "psx_overlay_callbacks.h"

#define EXPORT __attribute__((visibility("default")))

/* The first words of the guest context (CPUState): r0..r31, then next_pc. */
typedef struct {
    uint32_t gpr[32];
    uint32_t next_pc;
} GuestRegs;
#define REGS(ctx) ((GuestRegs*)(void*)(ctx))

static const OverlayCallbacks* cb;
static uint32_t flushes;

EXPORT uint32_t overlay_abi(void) { return PSX_OVERLAY_ABI_VERSION; }
EXPORT uint64_t overlay_pair_id(void) { return 0x0D15BA7C4ull; }
EXPORT int32_t overlay_init(const OverlayCallbacks* callbacks) {
    cb = callbacks;
    return 0;
}
EXPORT void overlay_flush_cycles(void) { ++flushes; }

EXPORT void func_80100000(struct CPUState* ctx) {
    GuestRegs* r = REGS(ctx);
    r->gpr[2] = r->next_pc;
    r->gpr[3] += 1;
    r->gpr[8] = flushes;
}

EXPORT void func_80100100(struct CPUState* ctx) { cb->psx_native_bad_entry(ctx, 0x100100, REGS(ctx)->next_pc); }

EXPORT void func_80101000(struct CPUState* ctx) {
    (void)ctx;
    *cb->g_debug_last_store_pc = 0x80101010;
    cb->psx_write_word(0x80101004, 0);
}

EXPORT void func_80102000(struct CPUState* ctx) {
    GuestRegs* r = REGS(ctx);
    if (r->gpr[4]) cb->overlay_ci_at_wrapper(ctx, r->gpr[4]);
    else cb->overlay_ci_wrapper(ctx);
}

EXPORT void func_80103000(struct CPUState* ctx) {
    GuestRegs* r = REGS(ctx);
    cb->overlay_cpu_charge(r->gpr[4]);
#ifdef OVL_WRONG_V0
    r->gpr[2] = r->gpr[5] + 2;
#else
    r->gpr[2] = r->gpr[5] + 1;
#endif
    r->next_pc = r->gpr[31];
}
