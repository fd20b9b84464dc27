/* A still picture in one of the display modes whose scan-out the tests read back from the window
 * (tests/console_edges/vk_picture_test.cpp); PICTURE picks it:
 *   1: 24-bit, 320 x 240 at VRAM (0, 0): each pixel a colour of its own (red from x, green from y,
 *      blue from their high bits), uploaded by DMA in bands of 16 rows, and last a 16 x 16 block of
 *      one colour at display (176, 0) through the CPU port. The upload begins while the display
 *      still shows 15-bit colour and the display turns to 24-bit after its first band, as a movie
 *      player switches the mode (from its VBlank handler, say) while the picture's transfer goes on.
 *   2: 15-bit, 640 x 480 interlaced at VRAM (0, 0): a blue background with bands of other colours
 *      along its four edges (a picture placed lower, shifted or cut short shows at once) and a
 *      block in the middle.
 *   3: 24-bit, 640 x 480 interlaced: the pixels of picture 1 over the whole display.
 *   4: picture 1 put up in pieces around the mode switch: while the display still shows 15-bit
 *      colour its part right of x 192, the 16 x 16 block at (176, 0) and the rest of columns
 *      176..191; then the display turns to 24-bit and the part left of x 176 follows.
 * Then the program stays in a loop, as a game never returns. */
#include "gpu_port.h"

#define DPCR REG(0x1F8010F0)
#define D2_MADR REG(0x1F8010A0)
#define D2_BCR REG(0x1F8010A4)
#define D2_CHCR REG(0x1F8010A8)

enum { kBandRows = 16 };

static unsigned s_band[640 * 3 / 4 * kBandRows];

static unsigned colour_at(unsigned x, unsigned y) {
    return (x & 0xFF) | (y & 0xFF) << 8 | (0x20u + (x >> 8) * 0x40u + (y >> 8) * 0x80u) << 16;
}

/* Columns x0 .. x0 + w - 1 of rows y0 .. y0 + h - 1 of a 24-bit picture (x0 and w multiples of 4)
 * as GP0 words: three bytes a pixel, packed four to a pair of words' halves as VRAM holds them. */
static unsigned pack_rows(unsigned x0, unsigned w, unsigned y0, unsigned h, int solid, unsigned bgr, unsigned* out) {
    unsigned n = 0;
    for (unsigned y = y0; y < y0 + h; ++y)
        for (unsigned x = x0; x < x0 + w; x += 4) {
            unsigned c[4];
            for (unsigned k = 0; k < 4; ++k) c[k] = solid ? bgr : colour_at(x + k, y);
            out[n++] = (c[0] & 0xFFFFFFu) | c[1] << 24;
            out[n++] = (c[1] >> 8 & 0xFFFFu) | c[2] << 16;
            out[n++] = (c[2] >> 16 & 0xFFu) | c[3] << 8;
        }
    return n;
}

static void begin_upload(unsigned x, unsigned y, unsigned w, unsigned h) {
    gpu_command(0xA0000000u);
    GP0 = gpu_xy(x, y);
    GP0 = gpu_xy(w, h);
}

/* Columns x0 .. x0 + w - 1 and rows y0 .. y0 + h - 1 of the picture (h a multiple of the band) at
 * their place in VRAM, a band of rows at a time by DMA in blocks of 16 words; GP1 `gp1` (when not
 * 0) after the first band. */
static inline void upload_picture(unsigned x0, unsigned y0, unsigned w, unsigned h, unsigned gp1) {
    DPCR |= 0x800;      /* GPU channel on */
    GP1 = 0x04000002;   /* DMA: CPU to GP0 */
    begin_upload(x0 * 3 / 2, y0, w * 3 / 2, h);
    for (unsigned y = y0; y < y0 + h; y += kBandRows) {
        if (y == y0 + kBandRows && gp1) GP1 = gp1;
        const unsigned words = pack_rows(x0, w, y, kBandRows, 0, 0, s_band);
        D2_MADR = (unsigned)s_band;
        D2_BCR = (words / 16) << 16 | 16;
        D2_CHCR = 0x01000201; /* from RAM, in blocks, start */
        while (D2_CHCR & 0x01000000) {
        }
    }
    GP1 = 0x04000000;
}

/* The 16 x 16 block of one colour at display (176, 0), through the CPU port. */
static void upload_block(void) {
    begin_upload(176 * 3 / 2, 0, 16 * 3 / 2, 16);
    const unsigned words = pack_rows(0, 16, 0, 16, 1, 0x30C0F0u, s_band);
    for (unsigned i = 0; i < words; ++i) GP0 = s_band[i];
}

static void display(unsigned mode) {
    GP1 = 0x00000000;                         /* reset */
    GP1 = 0x08000000 | mode;
    GP1 = 0x06000000 | 0x260 | (0xC60 << 12); /* horizontal range: the whole width */
    GP1 = 0x07000000 | 16 | (256 << 10);      /* vertical range: 240 lines */
    GP1 = 0x05000000;                         /* display VRAM (0, 0) */
    GP1 = 0x03000000;                         /* display on */
}

int main(void) {
#if PICTURE == 1
    display(0x01);                              /* 320 wide, 240 lines, NTSC, 15-bit */
    upload_picture(0, 0, 320, 240, 0x08000011); /* then 24-bit */
    upload_block();
#elif PICTURE == 2
    display(0x27); /* 640 wide, 480 lines interlaced, NTSC, 15-bit */
    gpu_fill(0xFF0000, 0, 0, 640, 480);   /* blue */
    gpu_fill(0x0000FF, 0, 0, 640, 4);     /* red top edge */
    gpu_fill(0x00FF00, 0, 476, 640, 4);   /* green bottom edge */
    gpu_fill(0x00FFFF, 0, 0, 16, 480);    /* yellow left edge (fills lie on 16-pixel columns) */
    gpu_fill(0xFFFFFF, 624, 0, 16, 480);  /* white right edge */
    gpu_fill(0xFF00FF, 320, 240, 80, 60); /* magenta block */
#elif PICTURE == 3
    display(0x37); /* 640 wide, 480 lines interlaced, NTSC, 24-bit */
    upload_picture(0, 0, 640, 480, 0);
#elif PICTURE == 4
    display(0x01);                           /* 15-bit */
    upload_picture(192, 0, 128, 240, 0);     /* right of x 192 */
    upload_block();                          /* (176, 0) */
    upload_picture(176, 16, 16, 224, 0);     /* the rest of columns 176..191 */
    GP1 = 0x08000011;                        /* 24-bit */
    upload_picture(0, 0, 176, 240, 0);       /* left of x 176 */
#else
#error "PICTURE names no picture"
#endif
    for (;;) {
    }
}
