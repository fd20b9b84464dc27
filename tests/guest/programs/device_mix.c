/* Several devices' interrupts seen by polling I_STAT: counter 1 every 5000 CPU cycles, counter 2
 * every 2400 (an eighth of the clock, target 300), and a DMA channel 6 table clear of 512 words
 * whose completion interrupt (line 3) restarts it; the VBlank line comes in between. Counter 0 runs
 * free on the CPU clock as a time stamp. main(log) polls until counter 1 has interrupted 300 times;
 * each new line it sees is acknowledged and logged at `log` + 16 as {lines seen, counter 0, poll
 * count}; log[0] is the entry count (at most 4000), log[1] every line seen. Returns the polls made. */
#define REG(address) (*(volatile unsigned int*)(address))
#define I_STAT REG(0x1F801070)
#define I_MASK REG(0x1F801074)
#define COUNTER_VALUE(n) REG(0x1F801100 + 0x10 * (n))
#define COUNTER_MODE(n) REG(0x1F801104 + 0x10 * (n))
#define COUNTER_TARGET(n) REG(0x1F801108 + 0x10 * (n))
#define DMA6_MADR REG(0x1F8010E0)
#define DMA6_BCR REG(0x1F8010E4)
#define DMA6_CHCR REG(0x1F8010E8)
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)

enum {
    IRQ_VBLANK = 1 << 0,
    IRQ_DMA = 1 << 3,
    IRQ_COUNTER1 = 1 << 5,
    IRQ_COUNTER2 = 1 << 6,
    IRQ_WATCHED = IRQ_VBLANK | IRQ_DMA | IRQ_COUNTER1 | IRQ_COUNTER2,
    MODE_PERIODIC = 0x0058, /* reset at the target, interrupt at the target, repeat */
    MODE_CLOCK_DIV8 = 0x0200,
    DICR_CH6 = 0x00C00000u,       /* master enable and channel 6's enable */
    DICR_CH6_FLAG = 0x40000000u,  /* channel 6's flag, cleared by writing 1 */
    OTC_START = 0x11000002u,      /* start, trigger, addresses counting down */
    OTC_TABLE = 0x80180000u,
    OTC_WORDS = 512,
    MAX_ENTRIES = 4000,
};

static void otc_start(void) {
    DMA6_MADR = OTC_TABLE + 4 * (OTC_WORDS - 1);
    DMA6_BCR = OTC_WORDS;
    DMA6_CHCR = OTC_START;
}

unsigned main(volatile unsigned* log) {
    unsigned entries = 0, polls = 0, slow = 0;
    log[1] = 0;
    COUNTER_MODE(0) = 0;
    COUNTER_TARGET(2) = 300;
    COUNTER_TARGET(1) = 5000;
    I_STAT = ~(unsigned)IRQ_WATCHED;
    I_MASK = IRQ_WATCHED;
    DPCR = DPCR | 0x08000000u;
    DICR = DICR_CH6 | DICR_CH6_FLAG;
    COUNTER_MODE(2) = MODE_PERIODIC | MODE_CLOCK_DIV8;
    COUNTER_MODE(1) = MODE_PERIODIC;
    otc_start();
    while (slow < 300) {
        ++polls;
        const unsigned seen = I_STAT & I_MASK & IRQ_WATCHED;
        if (!seen) continue;
        I_STAT = ~seen;
        log[1] |= seen;
        if (entries < MAX_ENTRIES) {
            volatile unsigned* e = log + 4 + 3 * entries;
            e[0] = seen;
            e[1] = COUNTER_VALUE(0) & 0xFFFF;
            e[2] = polls;
            log[0] = ++entries;
        }
        if (seen & IRQ_COUNTER1) ++slow;
        if (seen & IRQ_DMA) {
            DICR = DICR_CH6 | DICR_CH6_FLAG;
            otc_start();
        }
    }
    return polls;
}
