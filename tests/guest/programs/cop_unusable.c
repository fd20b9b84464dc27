/* The coprocessors the console does not have (1 and 3) and the loads and stores of COP0: each
 * encoding runs once with its unit disabled in SR and once with it enabled, and a line tells what
 * the CPU did. Disabled, it raises coprocessor unusable (code 11) with the unit in Cause, EPC at the
 * instruction (at the branch, with Cause bit 31, for one in a delay slot) and the KU/IE stack
 * pushed; enabled, nothing happens: no register, no memory. COP0 is usable in kernel mode, except
 * for SWC0, which raises coprocessor unusable (unit 0) there too while its SR bit is clear.
 * main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cop_cases.h"

/* One probe routine per encoding (a load or store addresses 0(a0)). */
PROBE_WORD(probe_mfc1, 0x44020000, unsigned*); /* mfc1 v0, f0 */
PROBE_WORD(probe_add_s, 0x46000000, unsigned*); /* add.s f0, f0, f0 */
PROBE_WORD(probe_mfc3, 0x4C020000, unsigned*); /* mfc3 v0, 0 */
PROBE_WORD(probe_lwc1, 0xC4820000, unsigned*); /* lwc1 f2, 0(a0) */
PROBE_WORD(probe_swc1, 0xE4820000, unsigned*); /* swc1 f2, 0(a0) */
PROBE_WORD(probe_lwc3, 0xCC820000, unsigned*); /* lwc3 2, 0(a0) */
PROBE_WORD(probe_swc3, 0xEC820000, unsigned*); /* swc3 2, 0(a0) */
PROBE_WORD(probe_lwc0, 0xC0820000, unsigned*); /* lwc0 2, 0(a0) */
PROBE_WORD(probe_swc0, 0xE0820000, unsigned*); /* swc0 2, 0(a0) */

/* mfc1 in the delay slot of a branch. */
PROBE_SLOT(probe_mfc1_slot, 0x44020000);

ABSENT("mfc1", 0x44020000u, probe_mfc1, 1)
ABSENT("add.s", 0x46000000u, probe_add_s, 1)
ABSENT("mfc3", 0x4C020000u, probe_mfc3, 3)
ABSENT("lwc1", 0xC4820000u, probe_lwc1, 1)
ABSENT("swc1", 0xE4820000u, probe_swc1, 1)
ABSENT("lwc3", 0xCC820000u, probe_lwc3, 3)
ABSENT("swc3", 0xEC820000u, probe_swc3, 3)
KERNEL("lwc0", 0xC0820000u, probe_lwc0)
KERNEL("swc0", 0xE0820000u, probe_swc0)
ABSENT("mfc1 in a delay slot", 0x44020000u, probe_mfc1_slot, 1)

int main(unsigned arg) {
    probe_begin();
    /* Kernel mode, interrupts masked, the previous IE bit set (it shows the stack's push and pop). */
    const unsigned base = (cop0_sr() & ~(0xF0000000u | (1u << 22) | 0x3Fu)) | 0x04u;
    cases_probe_mfc1(base);
    cases_probe_add_s(base);
    cases_probe_mfc3(base);
    cases_probe_lwc1(base);
    cases_probe_swc1(base);
    cases_probe_lwc3(base);
    cases_probe_swc3(base);
    cases_probe_lwc0(base);
    cases_probe_swc0(base);
    cases_probe_mfc1_slot(base);
    probe_end();
    return program_finish("cop unusable", arg);
}
