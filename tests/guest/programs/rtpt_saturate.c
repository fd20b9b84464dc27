/* RTPT (with sf) at the far end of the depth range: TRZ = 0x7FFFFFFF, so that TRZ * 4096 lies just
 * inside 44 bits and the depth row's products carry it past 2^43. Each row sets the rotation
 * matrix's third row and the three vertices, and a line gives SZ1-SZ3, MAC3, IR3 and FLAG. The depth
 * is the 44-bit sum: where it passes 2^43 - 1 (MAC3's overflow bit 28) it reads as negative and each
 * SZ is 0 (FLAG bit 18, the division overflowing: bit 17); where it stays below, beyond 16 bits, each
 * SZ saturates at 0xFFFF. A row at a plain depth shows the ordinary projection beside them.
 * main(arg) returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cpu_probe.h"
#include "gte_regs.h"

struct Row {
    const char* name;
    unsigned rt31_32, rt33, trz;
    unsigned xy, z; /* every vertex */
};

static const struct Row kRows[] = {
    {"depth row 1000 1000 1000, vertices (1, 1, 1)", 0x10001000u, 0x1000, 0x7FFFFFFFu, 0x00010001u, 1},
    {"depth row 7FFF 7FFF 7FFF, vertices (7FFF, 7FFF, 7FFF)", 0x7FFF7FFFu, 0x7FFF, 0x7FFFFFFFu, 0x7FFF7FFFu, 0x7FFF},
    {"depth row 0 0 1000, vertices (0, 0, 10)", 0, 0x1000, 0x7FFFFFFFu, 0, 0x10},
    {"depth row 0 0 1000, vertices (0, 0, -10)", 0, 0x1000, 0x7FFFFFFFu, 0, 0xFFF0u},
    {"plain depth: TRZ 1000, vertices (0, 0, 0)", 0, 0x1000, 1000, 0, 0},
};

static void rtpt(void) { __asm__ volatile("nop\n\tnop\n\t.word 0x4A280030\n\tnop" ::: "memory"); }

int main(unsigned arg) {
    probe_begin();
    cop0_set_sr((cop0_sr() & ~((1u << 22) | 0x3Fu)) | (1u << 30) | 0x04u);
    for (unsigned i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        const struct Row* r = &kRows[i];
        CTC2(0, 0x00001000u); /* RT11 1000, RT12 0 */
        CTC2(1, 0);           /* RT13, RT21 */
        CTC2(2, 0x00001000u); /* RT22 1000, RT23 0 */
        CTC2(3, r->rt31_32);
        CTC2(4, r->rt33);
        CTC2(5, 0);
        CTC2(6, 0);
        CTC2(7, r->trz);
        CTC2(24, 0);
        CTC2(25, 0);
        CTC2(26, 1000); /* H */
        CTC2(27, 0);
        CTC2(28, 0);
        MTC2(0, r->xy);
        MTC2(1, r->z);
        MTC2(2, r->xy);
        MTC2(3, r->z);
        MTC2(4, r->xy);
        MTC2(5, r->z);
        rtpt();
        dp_text("rtpt ");
        dp_text(r->name);
        gte_print_depth(3);
        dp_line();
    }
    probe_end();
    return program_finish("rtpt saturate", arg);
}
