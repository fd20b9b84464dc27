/* A status poll loop that reads every register whose value moves between device events: GPU status
 * in 480-line interlaced mode (its line bit turns within the frame), counter 0 on the CPU clock
 * resetting at target 700 without an interrupt, counter 1 counting horizontal blanks, counter 2 on
 * an eighth of the clock interrupting at target 300, DMA channel 2's CHCR while a 512-word block of
 * GPU no-ops goes out (its completion interrupt restarts it), and I_STAT. Each poll is logged at `log` + 16
 * as {GPU status, counter 0 | counter 1 << 16, counter 2 | CHCR's busy bit << 16, I_STAT}, and
 * the lines seen are acknowledged. main(log) polls until three VBlanks came or the log is full;
 * log[0] is the entry count. Returns the polls made. */
#define REG(address) (*(volatile unsigned int*)(address))
#define HALF(address) (*(volatile unsigned short*)(address))
#define I_STAT REG(0x1F801070)
#define I_MASK REG(0x1F801074)
#define GP1 REG(0x1F801814)
#define GPUSTAT REG(0x1F801814)
#define COUNTER_VALUE(n) HALF(0x1F801100 + 0x10 * (n))
#define COUNTER_MODE(n) REG(0x1F801104 + 0x10 * (n))
#define COUNTER_TARGET(n) REG(0x1F801108 + 0x10 * (n))
#define DMA2_MADR REG(0x1F8010A0)
#define DMA2_BCR REG(0x1F8010A4)
#define DMA2_CHCR REG(0x1F8010A8)
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)

enum {
    IRQ_VBLANK = 1 << 0,
    IRQ_DMA = 1 << 3,
    IRQ_COUNTER2 = 1 << 6,
    IRQ_WATCHED = IRQ_VBLANK | IRQ_DMA | IRQ_COUNTER2,
    MODE_RESET_AT_TARGET = 0x0008,
    MODE_PERIODIC = 0x0058, /* reset at the target, interrupt at the target, repeat */
    MODE_HBLANK = 0x0100,
    MODE_CLOCK_DIV8 = 0x0200,
    DISPLAY_480I = 0x08000024u, /* GP1 08h: 480 lines, interlaced, NTSC */
    DICR_CH2 = 0x00840000u,       /* master enable and channel 2's enable */
    DICR_CH2_FLAG = 0x04000000u,
    BLOCK_START = 0x01000201u,    /* start, blocks from RAM */
    BLOCK_WORDS = 0x80180000u,    /* zeroes: GP0 no-ops */
    BLOCKS = 0x00200010u,         /* 32 blocks of 16 words */
    CHCR_BUSY = 0x01000000u,
    MAX_ENTRIES = 36000,
};

static void blocks_start(void) {
    DMA2_MADR = BLOCK_WORDS;
    DMA2_BCR = BLOCKS;
    DMA2_CHCR = BLOCK_START;
}

unsigned main(volatile unsigned* log) {
    unsigned entries = 0, polls = 0, vblanks = 0;
    GP1 = DISPLAY_480I;
    COUNTER_TARGET(0) = 700;
    COUNTER_TARGET(2) = 300;
    I_STAT = ~(unsigned)IRQ_WATCHED;
    I_MASK = IRQ_WATCHED;
    DPCR = DPCR | 0x00000800u;
    DICR = DICR_CH2 | DICR_CH2_FLAG;
    COUNTER_MODE(0) = MODE_RESET_AT_TARGET;
    COUNTER_MODE(1) = MODE_HBLANK;
    COUNTER_MODE(2) = MODE_PERIODIC | MODE_CLOCK_DIV8;
    blocks_start();
    while (vblanks < 3 && entries < MAX_ENTRIES) {
        ++polls;
        volatile unsigned* e = log + 4 + 4 * entries;
        e[0] = GPUSTAT;
        e[1] = COUNTER_VALUE(0) | (unsigned)COUNTER_VALUE(1) << 16;
        e[2] = COUNTER_VALUE(2) | (DMA2_CHCR & CHCR_BUSY) >> 8;
        const unsigned stat = I_STAT;
        e[3] = stat;
        log[0] = ++entries;
        const unsigned seen = stat & I_MASK & IRQ_WATCHED;
        if (!seen) continue;
        I_STAT = ~seen;
        if (seen & IRQ_VBLANK) ++vblanks;
        if (seen & IRQ_DMA) {
            DICR = DICR_CH2 | DICR_CH2_FLAG;
            blocks_start();
        }
    }
    return polls;
}
