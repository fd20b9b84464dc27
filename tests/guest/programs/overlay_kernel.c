/* OVL.BIN of the overlay game's disc: the kernel the boot program loads at 0x80100000 and calls once
 * a frame as kernel_frame(frame, out). It waits for the next VBlank (polled in I_STAT: the boot
 * program masked that interrupt, as a game that paces itself does), then sorts six words from a
 * generator seeded by the frame as they come, projects a triangle made from each word with the GTE
 * (RTPT), folds the words and the projected points into a checksum and places three screen points
 * by the last projection, so that each frame runs code the game brought into RAM itself,
 * coprocessor work included. It is kept small: every word of captured code costs compile time in
 * the test that compiles it. Linked bare: no start-up code, kernel_frame first, no data. */
#define COUNT 6

struct KernelOut {
    unsigned checksum;
    int xy[6]; /* three screen points */
};

#define I_STAT (*(volatile unsigned*)0x1F801070)

/* Projects a triangle made from `word` (its vertices within 64 of the origin, 1000 to 1255 deep)
 * through the identity rotation, 1000 along z and a screen distance of 200: sxy[] gets SXY0..2. */
__attribute__((always_inline)) static inline void project(unsigned word, unsigned sxy[3]) {
    const unsigned one = 0x1000; /* 1.0 in the rotation matrix */
    __asm__ volatile("ctc2 %0, $0\n\tctc2 $zero, $1\n\tctc2 %0, $2\n\tctc2 $zero, $3\n\tctc2 %0, $4\n\t"
                     "ctc2 $zero, $5\n\tctc2 $zero, $6\n\tctc2 %1, $7\n\tctc2 $zero, $24\n\tctc2 $zero, $25\n\t"
                     "ctc2 %2, $26"
                     :
                     : "r"(one), "r"(1000), "r"(200));
    const unsigned x = word & 0x7F, y = (word >> 7) & 0x7F, z = (word >> 14) & 0xFF;
    const unsigned v0 = ((x - 64) & 0xFFFF) | ((y - 64) << 16), v1 = ((y - 64) & 0xFFFF) | ((64 - x) << 16);
    const unsigned v2 = ((64 - y) & 0xFFFF) | ((x - 64) << 16);
    __asm__ volatile("mtc2 %0, $0\n\tmtc2 %3, $1\n\tmtc2 %1, $2\n\tmtc2 %3, $3\n\tmtc2 %2, $4\n\tmtc2 %3, $5\n\t"
                     "nop\n\tnop\n\tcop2 0x280030"
                     :
                     : "r"(v0), "r"(v1), "r"(v2), "r"(z));
    unsigned s0, s1, s2;
    __asm__ volatile("mfc2 %0, $12\n\tmfc2 %1, $13\n\tmfc2 %2, $14\n\tnop" : "=r"(s0), "=r"(s1), "=r"(s2));
    sxy[0] = s0;
    sxy[1] = s1;
    sxy[2] = s2;
}

/* The frame's work, called after the wait: found as that code's call target, so compiled with it. */
__attribute__((noinline)) static void frame_work(unsigned frame, struct KernelOut* out) {
    unsigned a[COUNT];
    unsigned state = 0x2545F491u ^ frame;
    for (int i = 0; i < COUNT; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned v = state ^ (state >> 16);
        int j = i; /* insertion sort as the words come */
        for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
        a[j] = v;
    }
    unsigned sum = 0, sxy[3] = {0, 0, 0};
    for (int i = 0; i < COUNT; ++i) {
        project(a[i], sxy);
        sum = ((sum << 5) | (sum >> 27)) ^ (a[i] + (unsigned)i) ^ sxy[0] ^ (sxy[1] << 1) ^ (sxy[2] << 2);
    }
    for (int k = 0; k < 3; ++k) { /* x, y of each point: inside the screen */
        out->xy[2 * k] = (int)(short)(sxy[k] & 0xFFFF) + 160;
        out->xy[2 * k + 1] = (int)(short)(sxy[k] >> 16) + 120;
    }
    out->checksum = sum;
}

/* Returns the checksum (read after the work's call, so that the call stays a call, through which
 * the compiler finds the work). */
__attribute__((section(".text.start"), noinline)) unsigned kernel_frame(unsigned frame, struct KernelOut* out) {
    /* The interpreter comes back into this wait at the word a frame ends on, and each such point
     * starts compiled code of its own, so little follows it here. */
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u;
    frame_work(frame, out);
    return out->checksum;
}
