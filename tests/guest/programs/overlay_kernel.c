/* OVL.BIN of the overlay game's disc: the kernel the boot program loads at 0x80100000 and calls once
 * a frame as kernel_frame(frame, out). It waits for the next VBlank (polled in I_STAT: the boot
 * program masked that interrupt, as a game that paces itself does), then fills 24 words from a generator seeded by the frame, sorts
 * them, folds them into a checksum and projects the first three sorted words to screen points (a
 * fixed-point stand-in for a perspective transform), so that each frame runs a few calls of code the
 * game brought into RAM itself. Linked bare: no start-up code, kernel_frame first, no data. */
#define COUNT 24

struct KernelOut {
    unsigned checksum;
    int xy[6]; /* three screen points */
};

static unsigned next_random(unsigned* state) {
    *state = *state * 1103515245u + 12345u;
    return *state ^ (*state >> 16);
}

static void insertion_sort(unsigned* a, int n) {
    for (int i = 1; i < n; ++i) {
        const unsigned v = a[i];
        int j = i;
        for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
        a[j] = v;
    }
}

static unsigned fold(const unsigned* a, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) sum = ((sum << 5) | (sum >> 27)) ^ (a[i] + (unsigned)i);
    return sum;
}

/* A point at depth z (256..1279) seen from the origin with a focal length of 256. */
static void project(unsigned word, int* x, int* y) {
    const int px = (int)(word & 0xFF) - 128, py = (int)((word >> 8) & 0xFF) - 128;
    const int z = 256 + (int)((word >> 16) & 0x3FF);
    *x = 160 + px * 256 / z;
    *y = 120 + py * 256 / z;
}

#define I_STAT (*(volatile unsigned*)0x1F801070)

static void wait_vblank(void) {
    while (!(I_STAT & 1u)) {
    }
    I_STAT = ~1u;
}

__attribute__((section(".text.start"), noinline)) void kernel_frame(unsigned frame, struct KernelOut* out) {
    wait_vblank();
    unsigned words[COUNT];
    unsigned state = 0x2545F491u ^ frame;
    for (int i = 0; i < COUNT; ++i) words[i] = next_random(&state);
    insertion_sort(words, COUNT);
    out->checksum = fold(words, COUNT);
    for (int k = 0; k < 3; ++k) project(words[k * 8], &out->xy[2 * k], &out->xy[2 * k + 1]);
}
