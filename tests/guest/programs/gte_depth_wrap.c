/* RTPS and RTPT where the depth row's sum passes the 44-bit range: TRZ * 4096 plus RT31 * VX +
 * RT32 * VY + RT33 * VZ, each partial sum wrapped to 44 bits (sign-extended from bit 43), gives the
 * depth, SZ = clamp(sum >> 12, 0, 0xFFFF): past +2^43 it reads as negative (SZ 0, the division
 * overflowing), below -2^43 as positive (SZ 0xFFFF). MAC3 and IR3 follow the sum's own rule, the
 * division feeds MAC0 and IR0 (DQA 1, DQB 0, H 1000), and rows 1 and 2 of the matrix are 0. Each
 * case, with sf set or clear, prints SZ of every vertex, MAC3, IR3, FLAG, MAC0 and IR0. main(arg)
 * returns when arg is DEBUG_PORT_RETURN, else stays in a loop as a game does. */
#include "cpu_probe.h"
#include "gte_regs.h"

struct Case {
    const char* name;
    unsigned command; /* RTPS or RTPT, sf set or clear */
    unsigned trz, rt31_32, rt33;
    unsigned xy[3], z[3];
};

#define RTPS_SF 0x4A180001u
#define RTPS 0x4A100001u
#define RTPT_SF 0x4A280030u
#define RTPT 0x4A200030u

static const struct Case kCases[] = {
    {"rtps sf, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1)", RTPS_SF, 0x7FFFFFFFu, 0x10001000u, 0x1000,
     {0x00010001u}, {1}},
    {"rtps, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1)", RTPS, 0x7FFFFFFFu, 0x10001000u, 0x1000, {0x00010001u}, {1}},
    {"rtps sf, TRZ 80000000, row 0 0 1000, (0, 0, -1)", RTPS_SF, 0x80000000u, 0, 0x1000, {0}, {0xFFFF}},
    {"rtps, TRZ 80000000, row 0 0 1000, (0, 0, -1)", RTPS, 0x80000000u, 0, 0x1000, {0}, {0xFFFF}},
    {"rtpt sf, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1) (1, 2, 3) (3, 0, 0)", RTPT_SF, 0x7FFFFFFFu, 0x10001000u,
     0x1000, {0x00010001u, 0x00020001u, 0x00000003u}, {1, 3, 0}},
    {"rtpt, TRZ 7FFFFFFF, row 1000 1000 1000, (1, 1, 1) (1, 2, 3) (3, 0, 0)", RTPT, 0x7FFFFFFFu, 0x10001000u, 0x1000,
     {0x00010001u, 0x00020001u, 0x00000003u}, {1, 3, 0}},
    {"rtpt sf, TRZ 80000000, row 1000 1000 1000, (0, 0, -1) (-1, 0, 0) (0, -1, -1)", RTPT_SF, 0x80000000u,
     0x10001000u, 0x1000, {0, 0x0000FFFFu, 0xFFFF0000u}, {0xFFFF, 0, 0xFFFF}},
    {"rtpt, TRZ 80000000, row 1000 1000 1000, (0, 0, -1) (-1, 0, 0) (0, -1, -1)", RTPT, 0x80000000u, 0x10001000u,
     0x1000, {0, 0x0000FFFFu, 0xFFFF0000u}, {0xFFFF, 0, 0xFFFF}},
    {"rtps sf, TRZ 1000 decimal, row 0 0 1000, (0, 0, 0)", RTPS_SF, 1000, 0, 0x1000, {0}, {0}},
};

/* The command word is an operand of the instruction itself: one routine per command. */
static void run(unsigned command) {
    switch (command) {
    case RTPS_SF: __asm__ volatile("nop\n\tnop\n\t.word 0x4A180001\n\tnop" ::: "memory"); break;
    case RTPS: __asm__ volatile("nop\n\tnop\n\t.word 0x4A100001\n\tnop" ::: "memory"); break;
    case RTPT_SF: __asm__ volatile("nop\n\tnop\n\t.word 0x4A280030\n\tnop" ::: "memory"); break;
    default: __asm__ volatile("nop\n\tnop\n\t.word 0x4A200030\n\tnop" ::: "memory"); break;
    }
}

int main(unsigned arg) {
    probe_begin();
    cop0_set_sr((cop0_sr() & ~((1u << 22) | 0x3Fu)) | (1u << 30) | 0x04u);
    for (unsigned i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const struct Case* c = &kCases[i];
        CTC2(0, 0); /* rows 1 and 2: 0 */
        CTC2(1, 0);
        CTC2(2, 0);
        CTC2(3, c->rt31_32);
        CTC2(4, c->rt33);
        CTC2(5, 0);
        CTC2(6, 0);
        CTC2(7, c->trz);
        CTC2(24, 0);
        CTC2(25, 0);
        CTC2(26, 1000); /* H */
        CTC2(27, 1);    /* DQA */
        CTC2(28, 0);    /* DQB */
        MTC2(17, 0);    /* SZ1-SZ3 from an earlier case must not show */
        MTC2(18, 0);
        MTC2(19, 0);
        MTC2(0, c->xy[0]);
        MTC2(1, c->z[0]);
        MTC2(2, c->xy[1]);
        MTC2(3, c->z[1]);
        MTC2(4, c->xy[2]);
        MTC2(5, c->z[2]);
        run(c->command);
        const unsigned mac0 = MFC2(24), ir0 = MFC2(8);
        dp_text(c->name);
        gte_print_depth(c->command == RTPT_SF || c->command == RTPT ? 3 : 1);
        dp_text(" mac0 ");
        dp_hex(mac0, 8);
        dp_text(" ir0 ");
        dp_hex(ir0, 4);
        dp_line();
    }
    probe_end();
    return program_finish("gte depth wrap", arg);
}
