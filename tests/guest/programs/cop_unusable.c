/* The coprocessors the console does not have (1 and 3) and the loads and stores of COP0: each
 * encoding runs once with its unit disabled in SR and once with it enabled, and a line tells what
 * the CPU did. Disabled, it raises coprocessor unusable (code 11) with the unit in Cause, EPC at the
 * instruction (at the branch, with Cause bit 31, for one in a delay slot) and the KU/IE stack
 * pushed; enabled, nothing happens: no register, no memory. COP0 is usable in kernel mode, except
 * for SWC0, which raises coprocessor unusable (unit 0) there too while its SR bit is clear.
 * main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cpu_probe.h"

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
__asm__("    .section .text\n"
        "    .set push\n"
        "    .set noreorder\n"
        "    .globl probe_mfc1_slot\n"
        "    .type probe_mfc1_slot, @function\n"
        "probe_mfc1_slot:\n"
        "    move  $v0, $a0\n"
        "    b     1f\n"
        "    .word 0x44020000\n"
        "1:  jr    $ra\n"
        "    nop\n"
        "    .size probe_mfc1_slot, .-probe_mfc1_slot\n"
        "    .set pop\n");
unsigned probe_mfc1_slot(unsigned* a0);

static unsigned s_cell;

/* Before a case: the cell the loads and stores address filled, no exception seen, SR = `sr`. */
static __attribute__((noinline)) void case_begin(unsigned sr) {
    probe_clear();
    s_cell = 0x5A5AA5A5u;
    cop0_set_sr(sr);
}

/* After a case whose routine returned v0: SR back to `sr` without its units and mode bits, and a
 * line with what the handler saw, or that nothing happened. */
static __attribute__((noinline)) void case_end(const char* name, unsigned word, unsigned routine, unsigned v0, unsigned sr, const char* state) {
    const unsigned after = cop0_sr();
    cop0_set_sr(sr & ~0xF000003Fu);
    dp_text(name);
    dp_text(" ");
    dp_hex(word, 8);
    dp_text(state);
    if (probe.count == 0) {
        dp_text("no exception, ");
        dp_text(v0 == (unsigned)&s_cell && s_cell == 0x5A5AA5A5u ? "registers and memory kept" : "something changed");
    } else {
        dp_text("cause ");
        dp_hex(probe.cause & 0xB000007Cu, 8);
        dp_text(" epc +"); /* from the routine's start: 4 is the word, or the branch before it */
        dp_hex(probe.epc - routine, 2);
        dp_text(" sr ");
        dp_hex(probe.sr & 0x3F, 2);
        dp_text("/");
        dp_hex(after & 0x3F, 2);
        if (probe.count != 1) dp_text(" more than once");
    }
    dp_line();
}

/* One case with SR = `sr`. The routine is called by name: a recompiler finds a callee through the
 * calls that name it. */
#define RUN(name, word, routine, sr, state)                                          \
    do {                                                                              \
        case_begin(sr);                                                               \
        const unsigned v0_ = routine(&s_cell);                                        \
        case_end(name, word, (unsigned)&routine, v0_, sr, state);                     \
    } while (0)

/* The cases of one encoding, in a function of their own (small functions are quick to recompile):
 * a coprocessor the console lacks disabled, then enabled; COP0's loads and stores enabled, then
 * with its bit clear in kernel mode. */
#define ABSENT(name, word, routine, unit)                                            \
    static __attribute__((noinline)) void cases_##routine(unsigned base) {           \
        RUN(name, word, routine, base, " disabled: ");                                \
        RUN(name, word, routine, base | (1u << (28 + (unit))), " enabled: ");         \
    }
#define KERNEL(name, word, routine)                                                  \
    static __attribute__((noinline)) void cases_##routine(unsigned base) {           \
        RUN(name, word, routine, base | (1u << 28), " enabled: ");                    \
        RUN(name, word, routine, base, " in kernel mode: ");                          \
    }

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
