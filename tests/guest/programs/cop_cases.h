/* cop_cases.h — the cases of the guest programs that look at single coprocessor instructions
 * (cop_unusable.c, cop_unusable_swc0.c): a routine of the word under test runs with SR set for the
 * case, and a line on the debug port tells what the probe's handler saw (cpu_probe.h), or that
 * nothing happened. PROBE_SLOT makes a routine whose word sits in a branch's delay slot. */
#pragma once

#include "cpu_probe.h"

/* A routine with `word` in the delay slot of a branch: v0 = a0, the branch, the return. */
#define PROBE_SLOT(name, word)                      \
    PROBE_ROUTINE(name, unsigned*,                  \
                  "    move  $v0, $a0\n"            \
                  "    b     1f\n"                  \
                  "    .word " #word "\n"           \
                  "1:  jr    $ra\n"                 \
                  "    nop\n")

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
