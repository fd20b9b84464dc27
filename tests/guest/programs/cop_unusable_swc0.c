/* SWC0 with SR's COP0 bit clear: the console raises coprocessor unusable (code 11, unit 0 in Cause)
 * for it in kernel mode too, at the instruction or, in a branch's delay slot, at the branch with
 * Cause bit 31; with the bit set it does nothing. The other COP0 forms stay usable in kernel mode
 * whatever the bit: LWC0, MFC0, MTC0 and RFE raise nothing. A line per case on the debug port.
 * main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cop_cases.h"

PROBE_WORD(swc0_probe_store, 0xE0820000, unsigned*); /* swc0 2, 0(a0) */
PROBE_SLOT(swc0_probe_slot, 0xE0820000);             /* the same in a delay slot */
PROBE_WORD(swc0_probe_lwc0, 0xC0820000, unsigned*);  /* lwc0 2, 0(a0) */
PROBE_WORD(swc0_probe_mfc0, 0x40096000, unsigned*);  /* mfc0 t1, SR */
PROBE_WORD(swc0_probe_mtc0, 0x40827000, unsigned*);  /* mtc0 v0, EPC */
PROBE_WORD(swc0_probe_rfe, 0x42000010, unsigned*);   /* rfe */

KERNEL("swc0", 0xE0820000u, swc0_probe_store)
ABSENT("swc0 in a delay slot", 0xE0820000u, swc0_probe_slot, 0)
KERNEL("lwc0", 0xC0820000u, swc0_probe_lwc0)
KERNEL("mfc0", 0x40096000u, swc0_probe_mfc0)
KERNEL("mtc0", 0x40827000u, swc0_probe_mtc0)

/* RFE pops the KU/IE stack: the previous pair clear, so that interrupts stay masked. */
static __attribute__((noinline)) void cases_swc0_probe_rfe(unsigned base) {
    RUN("rfe", 0x42000010u, swc0_probe_rfe, base & ~0x3Cu, " in kernel mode: ");
}

int main(unsigned arg) {
    probe_begin();
    /* Kernel mode, interrupts masked, the previous IE bit set, every coprocessor's SR bit clear. */
    const unsigned base = (cop0_sr() & ~(0xF0000000u | (1u << 22) | 0x3Fu)) | 0x04u;
    cases_swc0_probe_store(base);
    cases_swc0_probe_slot(base);
    cases_swc0_probe_lwc0(base);
    cases_swc0_probe_mfc0(base);
    cases_swc0_probe_mtc0(base);
    cases_swc0_probe_rfe(base);
    probe_end();
    return program_finish("cop unusable swc0", arg);
}
