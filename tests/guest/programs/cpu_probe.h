/* cpu_probe.h — for guest programs in C that look at what single instructions do, exceptions
 * included, and print what they see on the debug port, whether a BIOS booted them from a disc or a
 * test runs them without one.
 *
 * probe_begin() masks interrupts (SR's current IE bit clear, the BIOS's handlers are left alone)
 * and puts at the RAM exception vector a jump to the probe's handler (probe_begin_with: to another
 * one), keeping the words that were there; probe_end() puts both back. The handler counts the exception, keeps Cause, EPC and the
 * status register it was entered with in `probe`, and returns by RFE after the instruction that
 * raised it (EPC + 4, or past the branch and its delay slot when Cause says the delay slot raised
 * it), or to `probe.resume` when that is set (probe_call sets it: a fetch that faulted has no
 * instruction to return after).
 */
#pragma once

#include "debug_port.h"

struct Probe {
    volatile unsigned cause, epc, sr, count, resume;
};
/* The probe's state and routines are the program's own (local symbols), so that several programs
 * can share one image. */
static struct Probe probe __attribute__((used));

void probe_handler(void);
/* Jumps to `address` with ra = the return address: returns when the code there returns (with its
 * v0), or when the fetch raised an exception. */
unsigned probe_call(unsigned address);

__asm__(
    "    .section .text\n"
    "    .set push\n"
    "    .set noreorder\n"
    "    .set noat\n"
    "    .type probe_handler, @function\n"
    "probe_handler:\n"
    "    la    $k0, probe\n"
    "    mfc0  $k1, $13\n"
    "    nop\n"
    "    sw    $k1, 0($k0)\n"
    "    mfc0  $k1, $14\n"
    "    nop\n"
    "    sw    $k1, 4($k0)\n"
    "    mfc0  $k1, $12\n"
    "    nop\n"
    "    sw    $k1, 8($k0)\n"
    "    lw    $k1, 12($k0)\n"
    "    nop\n"
    "    addiu $k1, $k1, 1\n"
    "    sw    $k1, 12($k0)\n"
    "    lw    $k1, 16($k0)\n"
    "    nop\n"
    "    bnez  $k1, 2f\n"
    "    sw    $zero, 16($k0)\n"
    "    lw    $k1, 0($k0)\n"
    "    lw    $k0, 4($k0)\n"
    "    bltz  $k1, 1f\n" /* Cause bit 31: raised in a delay slot, EPC names the branch */
    "    nop\n"
    "    b     2f\n"
    "    addiu $k1, $k0, 4\n"
    "1:  addiu $k1, $k0, 8\n"
    "2:  jr    $k1\n"
    "    rfe\n"
    "    .size probe_handler, .-probe_handler\n"
    "    .type probe_call, @function\n"
    "probe_call:\n"
    "    la    $t0, probe\n"
    "    sw    $ra, 16($t0)\n"
    "    jr    $a0\n"
    "    nop\n"
    "    .size probe_call, .-probe_call\n"
    "    .set pop\n");

/* A routine of its own assembly `body` (without reordering), declared as `unsigned name(arg)`. */
#define PROBE_ROUTINE(name, arg, body)               \
    __asm__("    .section .text\n"                   \
            "    .set push\n"                        \
            "    .set noreorder\n"                   \
            "    .globl " #name "\n"                 \
            "    .type " #name ", @function\n" #name \
            ":\n" body                               \
            "    .size " #name ", .-" #name "\n"     \
            "    .set pop\n");                       \
    unsigned name(arg)

/* A routine of one instruction word under test: v0 = a0, then the word, then the return. */
#define PROBE_WORD(name, word, arg)           \
    PROBE_ROUTINE(name, arg,                  \
                  "    move  $v0, $a0\n"      \
                  "    .word " #word "\n"     \
                  "    jr    $ra\n"           \
                  "    nop\n")

#define PROBE_REG(address) (*(volatile unsigned*)(address))

static inline unsigned cop0_sr(void) {
    unsigned v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}
static inline void cop0_set_sr(unsigned v) { __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(v)); }

static unsigned s_probe_saved_vector[4], s_probe_saved_sr;

static inline void probe_begin_with(void (*handler)(void)) {
    s_probe_saved_sr = cop0_sr();
    cop0_set_sr(s_probe_saved_sr & ~1u);
    const unsigned target = (unsigned)handler;
    const unsigned stub[4] = {0x3C1A0000u | ((target + 0x8000u) >> 16), /* lui k0, hi */
                              0x275A0000u | (target & 0xFFFFu),           /* addiu k0, k0, lo */
                              0x03400008u,                                /* jr k0 */
                              0};
    for (int i = 0; i < 4; ++i) {
        s_probe_saved_vector[i] = PROBE_REG(0x80000080u + 4u * (unsigned)i);
        PROBE_REG(0x80000080u + 4u * (unsigned)i) = stub[i];
    }
}

static inline void probe_begin(void) { probe_begin_with(probe_handler); }

static inline void probe_end(void) {
    for (int i = 0; i < 4; ++i) PROBE_REG(0x80000080u + 4u * (unsigned)i) = s_probe_saved_vector[i];
    cop0_set_sr(s_probe_saved_sr);
}

static inline void probe_clear(void) {
    probe.cause = probe.epc = probe.sr = probe.count = probe.resume = 0;
}

