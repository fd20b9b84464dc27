/* Encodings the console's coprocessors accept and do nothing with: the COP0 operations the R3000
 * does not define (TLB operations, the other moves, 0x43E00000) and the GTE command words whose
 * opcode names no command. Each runs once and a line tells what it changed: no exception, the
 * general registers and COP0's status and EPC as they were; for the GTE, its 64 registers as they
 * were, FLAG included. main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop.
 * Built with GUEST_WITHOUT_GTE (for a recompiler that translates no GTE instruction, or where those
 * cases would only add compile time) it runs the COP0 words alone. */
#include "cpu_probe.h"

PROBE_WORD(cop0_43E00000, 0x43E00000, unsigned);
PROBE_WORD(cop0_tlbr, 0x42000001, unsigned);
PROBE_WORD(cop0_tlbwi, 0x42000002, unsigned);
PROBE_WORD(cop0_tlbwr, 0x42000006, unsigned);
PROBE_WORD(cop0_tlbp, 0x42000008, unsigned);
PROBE_WORD(cop0_rs1, 0x40220000, unsigned);
PROBE_WORD(cop0_rs5, 0x40A20000, unsigned);
#ifndef GUEST_WITHOUT_GTE
PROBE_WORD(gte_4BE00000, 0x4BE00000, unsigned);
PROBE_WORD(gte_op02, 0x4A000002, unsigned);
PROBE_WORD(gte_op1a, 0x4A18041A, unsigned);
PROBE_WORD(gte_op2f, 0x4A00002F, unsigned);
PROBE_WORD(gte_op31, 0x4A000031, unsigned);
PROBE_WORD(gte_op3c, 0x4A08003C, unsigned);

/* gte_fill(seed): every data and control register written with a pattern of the seed, FLAG with
 * the IR1 and IR3 saturation bits (IR1's also sets the summary bit). gte_save(out): the 64
 * registers, data (SWC2) then control (CFC2). */
__asm__("    .section .text\n"
        "    .set push\n"
        "    .set noreorder\n"
        "    .globl gte_fill\n"
        "    .type gte_fill, @function\n"
        "gte_fill:\n"
        "    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
        "    li    $t0, (\\n * 0x00030507 + 0x01000000)\n"
        "    xor   $t0, $t0, $a0\n"
        "    mtc2  $t0, $\\n\n"
        "    .endr\n"
        "    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\n"
        "    li    $t0, (\\n * 0x00050301 + 0x02000000)\n"
        "    xor   $t0, $t0, $a0\n"
        "    ctc2  $t0, $\\n\n"
        "    .endr\n"
        "    li    $t0, 0x01400000\n"
        "    ctc2  $t0, $31\n"
        "    jr    $ra\n"
        "    nop\n"
        "    .size gte_fill, .-gte_fill\n"
        "    .globl gte_save\n"
        "    .type gte_save, @function\n"
        "gte_save:\n"
        "    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
        "    swc2  $\\n, (\\n * 4)($a0)\n"
        "    .endr\n"
        "    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
        "    cfc2  $t0, $\\n\n"
        "    nop\n"
        "    sw    $t0, (128 + \\n * 4)($a0)\n"
        "    .endr\n"
        "    jr    $ra\n"
        "    nop\n"
        "    .size gte_save, .-gte_save\n"
        "    .set pop\n");
void gte_fill(unsigned seed);
void gte_save(unsigned* out);
#endif

static unsigned cop0_epc(void) {
    unsigned v;
    __asm__ volatile("mfc0 %0, $14\n\tnop" : "=r"(v));
    return v;
}

static void head(const char* name, unsigned word) {
    dp_text(name);
    dp_text(" ");
    dp_hex(word, 8);
    dp_text(": ");
}

static unsigned s_epc;

/* A COP0 word: its routine returned v0 (given a0 = 0x600DF00D) with SR = `sr` before it. */
static __attribute__((noinline)) void cop0_end(const char* name, unsigned word, unsigned v0, unsigned sr) {
    head(name, word);
    if (probe.count) {
        dp_text("exception, cause ");
        dp_hex(probe.cause & 0xB000007Cu, 8);
    } else {
        dp_text("no exception, ");
        dp_text(v0 == 0x600DF00Du && cop0_sr() == sr && cop0_epc() == s_epc ? "registers kept" : "something changed");
    }
    dp_line();
}

#ifndef GUEST_WITHOUT_GTE
static unsigned s_before[64], s_after[64];

/* A GTE word, run between two saves of the 64 registers. */
static __attribute__((noinline)) void gte_end(unsigned word) {
    gte_save(s_after);
    unsigned changed = 0;
    for (int r = 0; r < 64; ++r) changed += s_before[r] != s_after[r];
    head("gte", word);
    if (probe.count) dp_text("exception, ");
    if (changed) {
        dp_hex(changed, 2);
        dp_text(" registers changed");
    } else {
        dp_text("registers kept, flag ");
        dp_hex(s_after[63], 8);
    }
    dp_line();
}
#endif

/* Each case in a function of its own (small functions are quick to recompile), which calls its
 * routine by name: a recompiler finds a callee through the calls that name it. */
#define COP0(name, word, routine)                                \
    static __attribute__((noinline)) void case_##routine(unsigned sr) { \
        probe_clear();                                           \
        s_epc = cop0_epc();                                      \
        cop0_end(name, word, routine(0x600DF00Du), sr);          \
    }
#define GTE(word, routine, seed)                                 \
    static __attribute__((noinline)) void case_##routine(void) { \
        probe_clear();                                           \
        gte_fill(seed);                                          \
        gte_save(s_before);                                      \
        routine(0);                                              \
        gte_end(word);                                           \
    }

COP0("cop0", 0x43E00000u, cop0_43E00000)
COP0("tlbr", 0x42000001u, cop0_tlbr)
COP0("tlbwi", 0x42000002u, cop0_tlbwi)
COP0("tlbwr", 0x42000006u, cop0_tlbwr)
COP0("tlbp", 0x42000008u, cop0_tlbp)
COP0("cop0 rs 1", 0x40220000u, cop0_rs1)
COP0("cop0 rs 5", 0x40A20000u, cop0_rs5)
#ifndef GUEST_WITHOUT_GTE
GTE(0x4BE00000u, gte_4BE00000, 0x1234u)
GTE(0x4A000002u, gte_op02, 0x2468u)
GTE(0x4A18041Au, gte_op1a, 0x369Cu)
GTE(0x4A00002Fu, gte_op2f, 0x48D0u)
GTE(0x4A000031u, gte_op31, 0x5B04u)
GTE(0x4A08003Cu, gte_op3c, 0x6D38u)
#endif

int main(unsigned arg) {
    probe_begin();
    const unsigned sr = (cop0_sr() & ~(0xF0000000u | (1u << 22) | 0x3Fu)) | (1u << 30) | 0x04u;
    cop0_set_sr(sr);
    case_cop0_43E00000(sr);
    case_cop0_tlbr(sr);
    case_cop0_tlbwi(sr);
    case_cop0_tlbwr(sr);
    case_cop0_tlbp(sr);
    case_cop0_rs1(sr);
    case_cop0_rs5(sr);
#ifndef GUEST_WITHOUT_GTE
    case_gte_4BE00000();
    case_gte_op02();
    case_gte_op1a();
    case_gte_op2f();
    case_gte_op31();
    case_gte_op3c();
#endif
    probe_end();
    return program_finish("cop undefined", arg);
}
