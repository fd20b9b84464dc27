/* Code in the I/O registers. The DMA registers and the SPU's hold the words written, and code put
 * there runs, as the CPU fetches it with a word read: SPU voice registers holding "addiu v0, zero,
 * 0x1234; jr ra; nop" (through KUSEG and KSEG1), DMA0's block control and channel control holding
 * "jr ra; nop", DPCR and DICR likewise. The scratchpad (holding "jr ra; nop"), the interrupt
 * registers and the MDEC cannot be fetched from: a bus error on the fetch (code 6) with EPC at the
 * address. A line per place on the debug port. main(arg) returns when arg is DEBUG_PORT_RETURN,
 * else stays in a loop as a game does. */
#include "cpu_probe.h"

#define JR_RA 0x03E00008u
#define LI_V0 0x24021234u /* addiu v0, zero, 0x1234 */
#define HALF(address) (*(volatile unsigned short*)(address))

/* The SPU is a halfword device: a word goes in as two halves, the low one first. */
static void spu_words(unsigned at, const unsigned* words, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        HALF(at + 4 * i) = (unsigned short)words[i];
        HALF(at + 4 * i + 2) = (unsigned short)(words[i] >> 16);
    }
}

/* Jumps to `target` (what it holds described by `holding`, or nothing) and tells what happened. */
static void fetch_from(unsigned target, const char* holding, int sets_v0) {
    probe_clear();
    const unsigned v0 = probe_call(target);
    probe.resume = 0;
    dp_text("fetch ");
    dp_hex(target, 8);
    if (holding) {
        dp_text(" holding ");
        dp_text(holding);
    }
    if (probe.count == 0) {
        dp_text(": ran");
        if (sets_v0) {
            dp_text(", v0 ");
            dp_hex(v0, 8);
        }
    } else {
        dp_text(": cause ");
        dp_hex(probe.cause & 0xB000007Cu, 8);
        dp_text(probe.epc == target ? " epc at the target" : " epc elsewhere");
    }
    dp_line();
}

int main(unsigned arg) {
    static const unsigned kLoadAndReturn[3] = {LI_V0, JR_RA, 0};
    spu_words(0x1F801C00u, kLoadAndReturn, 3); /* voice 0: volumes, pitch and start, envelope */
    spu_words(0x1F801C10u, kLoadAndReturn, 3); /* voice 1 */
    const unsigned dpcr = PROBE_REG(0x1F8010F0u), dicr = PROBE_REG(0x1F8010F4u);
    PROBE_REG(0x1F801084u) = JR_RA; /* DMA0 block control */
    PROBE_REG(0x1F801088u) = 0;     /* DMA0 channel control: reads 0, a nop */
    PROBE_REG(0x1F800000u) = JR_RA; /* the scratchpad */
    PROBE_REG(0x1F800004u) = 0;

    probe_begin();
    cop0_set_sr((cop0_sr() & ~((1u << 22) | 0x3Fu)) | 0x04u);
    fetch_from(0x1F801C00u, "addiu v0, jr ra, nop", 1);
    fetch_from(0xBF801C10u, "addiu v0, jr ra, nop", 1);
    fetch_from(0x1F801084u, "jr ra, nop", 0);
    PROBE_REG(0x1F8010F4u) = 0x7F000000u; /* DICR: flags acknowledged, all off: reads 0, a nop */
    PROBE_REG(0x1F8010F0u) = JR_RA;       /* DPCR */
    fetch_from(0x1F8010F0u, "jr ra, nop", 0);
    PROBE_REG(0x1F8010F0u) = dpcr;
    PROBE_REG(0x1F8010F4u) = dicr;
    fetch_from(0x1F800000u, "jr ra, nop", 0);
    fetch_from(0x1F801070u, 0, 0); /* I_STAT */
    fetch_from(0xBF801074u, 0, 0); /* I_MASK */
    fetch_from(0x1F801820u, 0, 0); /* MDEC */
    probe_end();
    return program_finish("code in io registers", arg);
}
