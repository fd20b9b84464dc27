/* OVL.BIN of the overlay game's disc: the kernel the boot program loads at 0x80100000 and calls once
 * a frame as kernel_frame(frame, out). It waits for the next VBlank (polled in I_STAT: the boot
 * program masked that interrupt, as a game that paces itself does), then sorts six words from a
 * generator seeded by the frame as they come, folds them into a checksum and places three screen
 * points by them, so that each frame runs code the game brought into RAM itself. It is kept small:
 * every word of captured code costs compile time in the test that compiles it. Linked bare: no
 * start-up code, kernel_frame first, no data. */
#define COUNT 6

struct KernelOut {
    unsigned checksum;
    int xy[6]; /* three screen points */
};

#define I_STAT (*(volatile unsigned*)0x1F801070)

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
    unsigned sum = 0;
    for (int i = 0; i < COUNT; ++i) {
        sum = ((sum << 5) | (sum >> 27)) ^ (a[i] + (unsigned)i);
        out->xy[i] = (int)(a[i] & 0x7F) + (i & 1 ? 56 : 96); /* x, y, x, ...: inside the screen */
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
