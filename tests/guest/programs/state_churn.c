/* A machine that never stands still, for the machine-state tests. Every frame it draws a picture
 * that moves with the frame count and pad 1 (a fill, a flat triangle, a shaded quad, an uploaded
 * strip) into the buffer it does not show and flips the display; starts an ordering-table clear on
 * DMA channel 6 and leaves it running into the next frame; retunes SPU voice 0, which loops a tone,
 * and keys voice 1 on and off; reads root counters 0 and 2, which run free; and polls pad 1 through
 * the controller port. Whatever it reads goes into one running state word.
 *
 * main(frames) sets the devices up on its first call, then runs `frames` more frames (0: forever),
 * counted by the VBlank bit of I_STAT, and returns the state word. Built with STATE_CHURN_DISC (the
 * boot program of a test disc, started by the BIOS with arguments that mean nothing to it) it runs
 * for ever. Its state lives in RAM, so
 * calling it again goes on where the last call stopped. Interrupts stay masked in the CPU: the
 * program polls. */
#include "programs/spu_square_wave.h"

#define REG8(a) (*(volatile unsigned char*)(a))
#define REG16(a) (*(volatile unsigned short*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define GPUSTAT REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)
#define COUNTER_VALUE(n) REG32(0x1F801100 + 0x10 * (n))
#define COUNTER_MODE(n) REG32(0x1F801104 + 0x10 * (n))
#define DMA6_MADR REG32(0x1F8010E0)
#define DMA6_BCR REG32(0x1F8010E4)
#define DMA6_CHCR REG32(0x1F8010E8)
#define DPCR REG32(0x1F8010F0)
#define SPU(offset) REG16(0x1F801C00 + (offset))
#define SIO_DATA REG8(0x1F801040)
#define SIO_STAT REG16(0x1F801044)
#define SIO_MODE REG16(0x1F801048)
#define SIO_CTRL REG16(0x1F80104A)
#define SIO_BAUD REG16(0x1F80104E)

enum {
    IRQ_VBLANK = 1u << 0,
    IRQ_SIO = 1u << 7,
    STAT_READY_CMD = 1u << 26,
    OTC_START = 0x11000002u,
    OTC_TABLE = 0x80100000u,
    OTC_WORDS = 1024,
    SOUND_ADDR = 0x1000,
    SIO_CTRL_PORT1 = 0x1003,
};

#define XY(x, y) ((unsigned)(x) | ((unsigned)(y) << 16))

/* In .data, not .bss: the start-up code clears .bss on every call. */
#define KEPT __attribute__((section(".data")))
static unsigned s_started KEPT = 0;
static unsigned s_frame KEPT = 0;
static unsigned s_state KEPT = 0x9E3779B9u;

static void fold(unsigned v) { s_state = (s_state ^ v) * 0x01000193u + (s_state >> 7); }

static void command(unsigned word) {
    while (!(GPUSTAT & STAT_READY_CMD)) {
    }
    GP0 = word;
}

static void set_up(void) {
    GP1 = 0x00000000;                         /* reset */
    GP1 = 0x08000001;                         /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06000000 | 0x260 | (0xC60 << 12); /* horizontal range: 320 pixels */
    GP1 = 0x07000000 | 16 | (256 << 10);      /* vertical range: 240 lines */
    GP1 = 0x03000000;                         /* display on */

    COUNTER_MODE(0) = 0;      /* free running on the CPU clock */
    COUNTER_MODE(2) = 0x0200; /* free running on an eighth of it */

    DPCR = DPCR | 0x08000000u; /* channel 6 */

    SPU(0x1AA) = 0x8000; /* enable */
    SPU(0x180) = 0x3FFF;
    SPU(0x182) = 0x3FFF;
    SPU(0x1A6) = SOUND_ADDR / 8;
    spu_upload_square_block(0x04); /* loop start */
    spu_upload_square_block(0x03); /* end, repeat */
    for (unsigned v = 0; v < 2; ++v) {
        SPU(0x10 * v + 0x0) = 0x2000;
        SPU(0x10 * v + 0x2) = 0x2000;
        SPU(0x10 * v + 0x4) = 0x1000;
        SPU(0x10 * v + 0x6) = SOUND_ADDR / 8;
        SPU(0x10 * v + 0x8) = 0x000F; /* instant attack to a held sustain level */
        SPU(0x10 * v + 0xA) = 0x1FC0;
    }
    SPU(0x188) = 1; /* voice 0 on */

    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
}

/* One byte out and in on port 1, with the acknowledge waited for (the last byte gets none). */
static unsigned exchange(unsigned byte) {
    while (!(SIO_STAT & 1)) {
    }
    SIO_DATA = (unsigned char)byte;
    while (!(SIO_STAT & 2)) {
    }
    const unsigned reply = SIO_DATA;
    for (int n = 0; n < 400; ++n) {
        if (I_STAT & IRQ_SIO) {
            I_STAT = ~IRQ_SIO;
            SIO_CTRL = SIO_CTRL_PORT1 | 0x10;
            break;
        }
    }
    return reply;
}

static unsigned poll_pad(void) {
    static const unsigned char poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    unsigned reply[5];
    SIO_CTRL = SIO_CTRL_PORT1;
    for (int i = 0; i < 5; ++i) reply[i] = exchange(poll[i]);
    SIO_CTRL = 0;
    return reply[3] | reply[4] << 8;
}

static void draw(unsigned frame, unsigned buttons) {
    const unsigned y0 = (frame & 1) ? 256 : 0; /* draw into the hidden buffer */
    const unsigned dx = (frame * 3 + (buttons & 0xFF)) % 256, dy = (frame * 2) % 180;
    command(0xE3000000 | (y0 << 10));
    command(0xE4000000 | 319 | ((y0 + 239) << 10));
    command(0xE5000000 | (y0 << 11));
    command(0x02000000 | ((frame * 4) & 0xFF) << 16 | 0x2010); /* fill */
    GP0 = XY(0, y0);
    GP0 = XY(320, 240);
    command(0x20000000 | (0xFF - (frame & 0xFF)) | 0x00FF00); /* flat triangle */
    GP0 = XY(dx, dy);
    GP0 = XY(dx + 60, dy + 10);
    GP0 = XY(dx + 20, dy + 50);
    command(0x38000000 | 0x0000FF); /* shaded quad */
    GP0 = XY(200 - dx / 4, 40);
    GP0 = 0x00FF00;
    GP0 = XY(300 - dx / 4, 40);
    GP0 = 0xFF0000;
    GP0 = XY(200 - dx / 4, 100 + dy / 4);
    GP0 = 0xFFFFFF;
    GP0 = XY(300 - dx / 4, 100 + dy / 4);
    command(0xA0000000); /* a 16 x 2 strip uploaded */
    GP0 = XY(16 + (frame % 64), y0 + 220);
    GP0 = XY(16, 2);
    for (unsigned i = 0; i < 16; ++i) GP0 = (frame + i) * 0x00010203u;
    GP1 = 0x05000000 | (y0 << 10); /* show what was just drawn */
}

static void frame_step(void) {
    const unsigned buttons = poll_pad();
    fold(buttons);
    draw(s_frame, buttons);
    if (!(DMA6_CHCR & 0x01000000u)) { /* the last clear is done: start the next */
        DMA6_MADR = OTC_TABLE + 4 * (OTC_WORDS - 1);
        DMA6_BCR = OTC_WORDS;
        DMA6_CHCR = OTC_START;
    }
    SPU(0x04) = (unsigned short)(0x0800 + (s_frame & 0xFF) * 8);
    if (s_frame % 30 == 0) SPU(0x188) = 2; /* voice 1 on */
    if (s_frame % 30 == 15) SPU(0x18C) = 2; /* and off again */
    fold(COUNTER_VALUE(0) & 0xFFFF);
    fold(COUNTER_VALUE(2) & 0xFFFF);
    fold(SPU(0x0C));
    ++s_frame;
}

/* One turn of the wait for VBlank. On the disc, whose runs of the whole program last hundreds of
 * frames, each turn chains four divisions and waits 36 cycles for each result, so that the emulator
 * runs a dozen instructions per 150-odd guest cycles of waiting instead of one per two: the frames
 * cost a third of the host time and what each frame does stays the same. */
static void idle_divide(void) {
#ifdef STATE_CHURN_DISC
    unsigned q;
    __asm__ volatile("div $zero, %1, %2\n\tmflo %0\n\tdiv $zero, %0, %2\n\tmflo %0\n\t"
                     "div $zero, %0, %2\n\tmflo %0\n\tdiv $zero, %0, %2\n\tmflo %0"
                     : "=&r"(q)
                     : "r"(s_frame + 7u), "r"(3u)
                     : "hi", "lo");
    (void)q;
#endif
}

unsigned main(unsigned frames) {
#ifdef STATE_CHURN_DISC
    frames = 0;
#endif
    if (!s_started) {
        set_up();
        s_started = 1;
    }
    for (unsigned n = 0; frames == 0 || n < frames; ++n) {
        I_STAT = ~IRQ_VBLANK;
        while (!(I_STAT & IRQ_VBLANK)) idle_divide();
        frame_step();
    }
    return s_state;
}
