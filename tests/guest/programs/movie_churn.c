/* A movie decoder that is never idle, for the machine-state tests. On its first call it loads the
 * decoder's quantisation and scale tables; then every frame it builds a run-length stream of one
 * colour macroblock (six blocks: a DC term that moves with the frame count and a few AC terms),
 * starts the decoder's output on DMA channel 1 and its input on DMA channel 0, and goes on to the
 * next frame without waiting: a decode may still be in flight when a frame ends. At the start of
 * the next frame it folds the words the last decode wrote and the decoder's status into one running
 * state word.
 *
 * main(frames) runs `frames` more frames (counted by the VBlank bit of I_STAT) and returns the state
 * word; its state lives in RAM, so calling it again goes on where the last call stopped. Interrupts
 * stay masked in the CPU: the program polls. */
#define REG32(a) (*(volatile unsigned int*)(a))
#define I_STAT REG32(0x1F801070)
#define MDEC_DATA REG32(0x1F801820)
#define MDEC_CTRL REG32(0x1F801824)
#define DMA_MADR(n) REG32(0x1F801080 + 0x10 * (n))
#define DMA_BCR(n) REG32(0x1F801084 + 0x10 * (n))
#define DMA_CHCR(n) REG32(0x1F801088 + 0x10 * (n))
#define DPCR REG32(0x1F8010F0)

enum {
    IRQ_VBLANK = 1u << 0,
    MDEC_RESET = 1u << 31,
    MDEC_DMA_IN_OUT = 3u << 29,
    MDEC_STAT_BUSY = 1u << 29,
    CMD_DECODE_15BIT = (1u << 29) | (3u << 27),
    CMD_QUANT_COLOUR = (2u << 29) | 1u,
    CMD_SCALE = 3u << 29,
    CHCR_TO_DEVICE = 0x01000201u,
    CHCR_FROM_DEVICE = 0x01000200u,
    STREAM_WORDS = 32,      /* six blocks of run-length codes, padded with end-of-block codes */
    MACROBLOCK_WORDS = 128, /* 16 x 16 pixels at 15 bits */
};

#define KEPT __attribute__((section(".data")))
static unsigned s_started KEPT = 0;
static unsigned s_frame KEPT = 0;
static unsigned s_state KEPT = 0x9E3779B9u;
static unsigned s_stream[STREAM_WORDS] KEPT = {1};
static unsigned s_pixels[MACROBLOCK_WORDS] KEPT = {1};

static void fold(unsigned v) { s_state = (s_state ^ v) * 0x01000193u + (s_state >> 7); }

static void wait_idle(void) {
    for (unsigned n = 0; n < 100000 && (MDEC_CTRL & MDEC_STAT_BUSY); ++n) {
    }
}

static void set_up(void) {
    MDEC_CTRL = MDEC_RESET;
    MDEC_CTRL = MDEC_DMA_IN_OUT;
    DPCR |= (8u << 0) | (8u << 4);  /* channels 0 and 1 on */
    MDEC_DATA = CMD_QUANT_COLOUR; /* 64 luma bytes, then 64 chroma bytes */
    for (unsigned i = 0; i < 32; ++i) MDEC_DATA = 0x04030201u + i * 0x01010101u;
    wait_idle();
    MDEC_DATA = CMD_SCALE; /* 64 signed halfwords */
    for (unsigned i = 0; i < 32; ++i) MDEC_DATA = ((0x5A82u - i * 97u) & 0xFFFFu) | ((0x3B20u + i * 53u) << 16);
    wait_idle();
}

/* One macroblock's stream: per block a DC halfword (scale in the top six bits), two AC terms and the
 * end-of-block code; the rest end-of-block codes. */
static void build_stream(unsigned frame) {
    unsigned short* h = (unsigned short*)s_stream;
    unsigned at = 0;
    for (unsigned block = 0; block < 6; ++block) {
        h[at++] = (unsigned short)((((frame + block) & 0x3F) << 10) | ((frame * 7 + block * 61) & 0x3FF));
        h[at++] = (unsigned short)(((block & 3) << 10) | ((frame * 3 + block) & 0x3FF));
        h[at++] = (unsigned short)((2u << 10) | ((0x200 - frame * 5) & 0x3FF));
        h[at++] = 0xFE00;
    }
    while (at < STREAM_WORDS * 2) h[at++] = 0xFE00;
}

static void start_decode(unsigned frame) {
    build_stream(frame);
    MDEC_DATA = CMD_DECODE_15BIT | STREAM_WORDS;
    DMA_MADR(1) = (unsigned)s_pixels & 0x1FFFFF;
    DMA_BCR(1) = 32u | ((MACROBLOCK_WORDS / 32u) << 16);
    DMA_CHCR(1) = CHCR_FROM_DEVICE;
    DMA_MADR(0) = (unsigned)s_stream & 0x1FFFFF;
    DMA_BCR(0) = 32u | (1u << 16);
    DMA_CHCR(0) = CHCR_TO_DEVICE;
}

static void frame_step(void) {
    fold(MDEC_CTRL);
    fold(DMA_CHCR(1));
    for (unsigned i = 0; i < MACROBLOCK_WORDS; i += 5) fold(s_pixels[i]);
    start_decode(s_frame++);
}

unsigned main(unsigned frames) {
    if (!s_started) {
        set_up();
        s_started = 1;
    }
    for (unsigned n = 0; frames == 0 || n < frames; ++n) {
        I_STAT = ~IRQ_VBLANK;
        while (!(I_STAT & IRQ_VBLANK)) {
        }
        frame_step();
    }
    return s_state;
}
