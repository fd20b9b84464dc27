/* Instruction fetches from where the CPU cannot fetch: the scratchpad (holding a "jr ra", through
 * KUSEG and KSEG0) and the I/O ports (memory control, the GPU and the MDEC, through KUSEG and
 * KSEG1). Each jump raises a bus error on the fetch (code 6) with EPC at the address fetched, and a
 * line tells what the handler saw; a jump to the same "jr ra" in RAM runs it. main(arg) returns
 * when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cpu_probe.h"

static const unsigned kTargets[] = {0x1F800000u, 0x9F800100u, 0x1F801000u, 0x1F801814u, 0xBF801820u, 0xBF801824u};

/* A "jr ra" in RAM, for the jump that runs. */
__asm__("    .section .text\n"
        "    .set push\n"
        "    .set noreorder\n"
        "    .globl ram_return\n"
        "    .type ram_return, @function\n"
        "ram_return:\n"
        "    jr    $ra\n"
        "    nop\n"
        "    .size ram_return, .-ram_return\n"
        "    .set pop\n");
void ram_return(void);

static void jump_to(const char* what, unsigned target) {
    probe_clear();
    probe_call(target);
    probe.resume = 0;
    dp_text("fetch ");
    if (what) dp_text(what);
    else dp_hex(target, 8);
    if (probe.count == 0) {
        dp_text(": ran, no exception");
    } else {
        dp_text(": cause ");
        dp_hex(probe.cause & 0xB000007Cu, 8);
        dp_text(probe.epc == target ? " epc at the target" : " epc elsewhere");
        dp_text(" sr ");
        dp_hex(probe.sr & 0x3F, 2);
    }
    dp_line();
}

int main(unsigned arg) {
    PROBE_REG(0x1F800000u) = 0x03E00008u; /* jr ra */
    PROBE_REG(0x1F800004u) = 0;
    PROBE_REG(0x1F800100u) = 0x03E00008u;
    PROBE_REG(0x1F800104u) = 0;
    probe_begin();
    cop0_set_sr((cop0_sr() & ~((1u << 22) | 0x3Fu)) | 0x04u);
    for (unsigned i = 0; i < sizeof kTargets / sizeof kTargets[0]; ++i) jump_to(0, kTargets[i]);
    jump_to("from ram", (unsigned)&ram_return);
    probe_end();
    return program_finish("fetch bus error", arg);
}
