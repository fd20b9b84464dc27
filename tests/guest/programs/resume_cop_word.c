/* A handler that resumes onto a coprocessor word. Each word of the coprocessors the console lacks
 * (COP1 and COP3, their loads and stores, and SWC0 with SR's COP0 bit clear) sits in the delay slot
 * of a JAL, every unit disabled: it raises coprocessor unusable there (Cause bit 31, EPC at the
 * JAL). The handler returns to EPC + 4, which is the word itself, as some handlers do, and it
 * returns through two words in the kernel's RAM, as the BIOS's handlers return from there. The R3000
 * executes the word again: a second coprocessor unusable, outside a delay slot now and with EPC at
 * the word, after which EPC + 4 goes on past it. The JAL's target never runs. A line per word on the
 * debug port. main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cpu_probe.h"

/* What the handler saw: how many exceptions, and Cause and EPC of the first two. Global, for the
 * handler's assembly names it. */
struct ResumeLog {
    volatile unsigned count, cause[2], epc[2];
};
struct ResumeLog resume_log;
static volatile unsigned s_target_runs;

/* The JAL's target. */
void resume_target(void) { s_target_runs = s_target_runs + 1; }

#define RESUME_RETURN 0x80000090u /* "jr k1; rfe" after the vector's jump, before the A0h vector */

/* Notes the exception and resumes at EPC + 4 through the kernel's return; from a third exception on
 * (the word would not stop raising) at EPC + 8, so that the program goes on to tell it. */
__asm__("    .section .text\n"
        "    .set push\n"
        "    .set noreorder\n"
        "    .set noat\n"
        "    .globl resume_handler\n"
        "    .type resume_handler, @function\n"
        "resume_handler:\n"
        "    la    $k0, resume_log\n"
        "    lw    $k1, 0($k0)\n"
        "    nop\n"
        "    sltiu $k1, $k1, 2\n"
        "    beqz  $k1, 1f\n"
        "    lw    $k1, 0($k0)\n"
        "    nop\n"
        "    sll   $k1, $k1, 2\n"
        "    addu  $k0, $k0, $k1\n"
        "    mfc0  $k1, $13\n"
        "    nop\n"
        "    sw    $k1, 4($k0)\n"
        "    mfc0  $k1, $14\n"
        "    nop\n"
        "    sw    $k1, 12($k0)\n"
        "    la    $k0, resume_log\n"
        "    lw    $k1, 0($k0)\n"
        "1:  nop\n"
        "    addiu $k1, $k1, 1\n"
        "    sw    $k1, 0($k0)\n"
        "    sltiu $k1, $k1, 3\n"
        "    mfc0  $k0, $14\n"
        "    nop\n"
        "    bnez  $k1, 2f\n"
        "    addiu $k0, $k0, 4\n"
        "    addiu $k0, $k0, 4\n"
        "2:  j     0x80000090\n"
        "    move  $k1, $k0\n"
        "    .size resume_handler, .-resume_handler\n"
        "    .set pop\n");
void resume_handler(void);

/* A routine whose JAL has the word under test in its delay slot (a load or store addresses 0(a0)):
 * v0 = a0, then back through t0 past the JAL and its slot. */
#define RESUME_WORD(name, word)                     \
    PROBE_ROUTINE(name, unsigned*,                  \
                  "    move  $v0, $a0\n"            \
                  "    move  $t0, $ra\n"            \
                  "    jal   resume_target\n"       \
                  "    .word " #word "\n"           \
                  "    jr    $t0\n"                 \
                  "    nop\n")

RESUME_WORD(resume_mfc1, 0x44020000);  /* mfc1 v0, f0 */
RESUME_WORD(resume_add_s, 0x46000000); /* add.s f0, f0, f0 */
RESUME_WORD(resume_mfc3, 0x4C020000);  /* mfc3 v0, 0 */
RESUME_WORD(resume_lwc1, 0xC4820000);  /* lwc1 f2, 0(a0) */
RESUME_WORD(resume_swc1, 0xE4820000);  /* swc1 f2, 0(a0) */
RESUME_WORD(resume_lwc3, 0xCC820000);  /* lwc3 2, 0(a0) */
RESUME_WORD(resume_swc3, 0xEC820000);  /* swc3 2, 0(a0) */
RESUME_WORD(resume_swc0, 0xE0820000);  /* swc0 2, 0(a0) */

static unsigned s_cell;

/* Where an exception's EPC lies in the routine: its JAL at +8, the word at +12. */
static void where(unsigned epc, unsigned routine) {
    dp_text(epc == routine + 8 ? " at the jal" : epc == routine + 12 ? " at the word" : " elsewhere");
}

static __attribute__((noinline)) void case_begin(unsigned sr) {
    resume_log.count = 0;
    s_target_runs = 0;
    s_cell = 0x5A5AA5A5u;
    cop0_set_sr(sr);
}

static __attribute__((noinline)) void case_end(const char* name, unsigned word, unsigned routine, unsigned sr) {
    cop0_set_sr(sr);
    dp_text(name);
    dp_text(" ");
    dp_hex(word, 8);
    dp_text(" resumed onto: ");
    const unsigned n = resume_log.count;
    if (n == 0) {
        dp_text("no exception");
    } else {
        dp_text("cause ");
        dp_hex(resume_log.cause[0] & 0xB000007Cu, 8);
        where(resume_log.epc[0], routine);
        if (n >= 2) {
            dp_text(", then cause ");
            dp_hex(resume_log.cause[1] & 0xB000007Cu, 8);
            where(resume_log.epc[1], routine);
        }
        if (n > 2) dp_text(" and more");
    }
    dp_text(s_target_runs ? "; the target ran" : "; the target did not run");
    dp_text(s_cell == 0x5A5AA5A5u ? ", memory kept" : ", memory changed");
    dp_line();
}

/* One case; the routine is called by name, so that a recompiler finds it. */
#define RESUME(name, word, routine)                                       \
    static __attribute__((noinline)) void cases_##routine(unsigned sr) { \
        case_begin(sr);                                                   \
        (void)routine(&s_cell);                                           \
        case_end(name, word, (unsigned)&routine, sr);                     \
    }

RESUME("mfc1", 0x44020000u, resume_mfc1)
RESUME("add.s", 0x46000000u, resume_add_s)
RESUME("mfc3", 0x4C020000u, resume_mfc3)
RESUME("lwc1", 0xC4820000u, resume_lwc1)
RESUME("swc1", 0xE4820000u, resume_swc1)
RESUME("lwc3", 0xCC820000u, resume_lwc3)
RESUME("swc3", 0xEC820000u, resume_swc3)
RESUME("swc0", 0xE0820000u, resume_swc0)

int main(unsigned arg) {
    const unsigned saved[2] = {PROBE_REG(RESUME_RETURN), PROBE_REG(RESUME_RETURN + 4)};
    PROBE_REG(RESUME_RETURN) = 0x03600008u;     /* jr k1 */
    PROBE_REG(RESUME_RETURN + 4) = 0x42000010u; /* rfe */
    probe_begin_with(resume_handler);
    /* Kernel mode, interrupts masked, every coprocessor's SR bit clear. */
    const unsigned sr = (cop0_sr() & ~(0xF0000000u | (1u << 22) | 0x3Fu)) | 0x04u;
    cases_resume_mfc1(sr);
    cases_resume_add_s(sr);
    cases_resume_mfc3(sr);
    cases_resume_lwc1(sr);
    cases_resume_swc1(sr);
    cases_resume_lwc3(sr);
    cases_resume_swc3(sr);
    cases_resume_swc0(sr);
    probe_end();
    PROBE_REG(RESUME_RETURN) = saved[0];
    PROBE_REG(RESUME_RETURN + 4) = saved[1];
    return program_finish("resume on cop word", arg);
}
