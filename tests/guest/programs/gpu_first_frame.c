/* The first frame drawn by DMA: a 4-bit texture and its CLUT go up by block DMA, channel 6 clears an
 * ordering table, packets of every family are linked into it (fill, flat, shaded and textured
 * triangles and quads, sprites of 1, 8, 16 and free size, lines and polylines, semi-transparent
 * rectangles with mask bits, a VRAM copy), channel 2 runs the list and I_STAT shows IRQ 3; then a
 * rectangle is read back by DMA and checked, and a0 VBlanks are waited for (0: for ever).
 *
 * main() returns 0 when every check passed, else the number of the first failed one:
 * 1 the texture upload did not complete, 2 no IRQ 3 after the list, 3 the read-back did not
 * complete, 4 the read-back texture differs, 5 the read-back fill colour differs. */
#include "gpu_port.h"

#define I_STAT REG(0x1F801070)
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)
#define MADR(ch) REG(0x1F801080 + 0x10 * (ch))
#define BCR(ch) REG(0x1F801084 + 0x10 * (ch))
#define CHCR(ch) REG(0x1F801088 + 0x10 * (ch))

enum {
    STAT_READY_CMD = 1u << 26,
    STAT_READY_VRAM_TO_CPU = 1u << 27,
    IRQ_VBLANK = 1u << 0,
    IRQ_DMA = 1u << 3,
    BUSY = 1u << 24,
    OT_SIZE = 16,
    TEX_X = 640, /* texture page 10 */
    CLUT_Y = 480,
};

#define XY(x, y) (((unsigned)(x) & 0xFFFF) | ((unsigned)(y) << 16))
#define UV(u, v, rest) ((unsigned)(u) | ((unsigned)(v) << 8) | ((unsigned)(rest) << 16))
#define CLUT (CLUT_Y << 6)
#define TPAGE (TEX_X / 64)

static unsigned ot[OT_SIZE];
static unsigned packets[512];
static unsigned used;
static unsigned texture[32]; /* 16 x 16 texels, 4 bits each */
static unsigned clut[8];     /* 16 colours */
static unsigned readback[40];

static void command(unsigned word) {
    while (!(GPUSTAT & STAT_READY_CMD)) {
    }
    GP0 = word;
}

static int wait_idle(int ch) {
    for (int i = 0; i < 100000; ++i)
        if (!(CHCR(ch) & BUSY)) return 1;
    return 0;
}

/* Block DMA of words into a CPU-to-VRAM upload of w x h pixels at (x, y). */
static int upload(const unsigned* words, unsigned count, int x, int y, int w, int h) {
    command(0xA0000000);
    GP0 = XY(x, y);
    GP0 = XY(w, h);
    GP1 = 0x04000002; /* DMA: CPU to GP0 */
    MADR(2) = (unsigned)words;
    BCR(2) = (1u << 16) | count;
    CHCR(2) = 0x01000201;
    return wait_idle(2);
}

/* Links a packet of n words into slot `slot` of the ordering table; returns its first word. */
static unsigned* add(int slot, unsigned n) {
    unsigned* p = &packets[used];
    used += n + 1;
    p[0] = (n << 24) | (ot[slot] & 0x00FFFFFF);
    ot[slot] = (unsigned)p & 0x00FFFFFF;
    return p + 1;
}

static void put(int slot, const unsigned* words, unsigned n) {
    unsigned* p = add(slot, n);
    for (unsigned i = 0; i < n; ++i) p[i] = words[i];
}

static void build_list(void) {
    /* Slots are drawn from the highest down: the background first. */
    const unsigned env[] = {0xE1000000 | 0x200 | TPAGE, 0xE3000000, 0xE4000000 | 319 | (239 << 10), 0xE5000000,
                            0xE6000000};
    put(15, env, 5);
    const unsigned background[] = {0x02302010, XY(0, 0), XY(320, 240)};
    put(14, background, 3);

    const unsigned flat_tri[] = {0x200000F0, XY(10, 10), XY(70, 10), XY(40, 60)};
    const unsigned shaded_tri[] = {0x300000FF, XY(80, 60), 0x0000FF00, XY(110, 10), 0x00FF0000, XY(140, 60)};
    const unsigned textured_tri[] = {0x24808080, XY(150, 10), UV(0, 0, CLUT), XY(200, 10), UV(15, 0, TPAGE),
                                     XY(150, 60), UV(0, 15, 0)};
    put(13, flat_tri, 4);
    put(13, shaded_tri, 6);
    put(13, textured_tri, 7);

    const unsigned flat_quad[] = {0x2800F0F0, XY(210, 10), XY(250, 10), XY(210, 50), XY(250, 50)};
    const unsigned shaded_quad[] = {0x38FF0000, XY(260, 10), 0x0000FF00, XY(310, 10), 0x000000FF, XY(260, 60),
                                    0x00FFFFFF, XY(310, 60)};
    const unsigned textured_quad[] = {0x2C808080, XY(10, 80), UV(0, 0, CLUT), XY(58, 80), UV(15, 0, TPAGE),
                                      XY(10, 128), UV(0, 15, 0), XY(58, 128), UV(15, 15, 0)};
    const unsigned shaded_textured_quad[] = {0x3C4040FF, XY(70, 80), UV(0, 0, CLUT), 0x0040FF40, XY(118, 80),
                                             UV(15, 0, TPAGE), 0x00FF4040, XY(70, 128), UV(0, 15, 0),
                                             0x00FFFFFF, XY(118, 128), UV(15, 15, 0)};
    put(12, flat_quad, 5);
    put(12, shaded_quad, 8);
    put(12, textured_quad, 9);
    put(12, shaded_textured_quad, 12);

    const unsigned dot[] = {0x68FFFFFF, XY(130, 80)};
    const unsigned sprite8[] = {0x74808080, XY(140, 80), UV(0, 0, CLUT)};
    const unsigned sprite16[] = {0x7C808080, XY(152, 80), UV(0, 0, CLUT)};
    const unsigned sprite_free[] = {0x64808080, XY(172, 80), UV(0, 0, CLUT), XY(40, 24)};
    const unsigned rect_free[] = {0x6000A0A0, XY(130, 110), XY(80, 18)};
    put(11, dot, 2);
    put(11, sprite8, 3);
    put(11, sprite16, 3);
    put(11, sprite_free, 4);
    put(11, rect_free, 3);

    const unsigned line[] = {0x40FFFFFF, XY(220, 80), XY(310, 130)};
    const unsigned shaded_line[] = {0x500000FF, XY(220, 130), 0x00FF0000, XY(310, 80)};
    const unsigned polyline[] = {0x4800FFFF, XY(10, 140), XY(60, 180), XY(110, 140), XY(160, 180), 0x55555555};
    const unsigned shaded_polyline[] = {0x58FF00FF, XY(170, 140), 0x0000FF00, XY(220, 180), 0x00FFFFFF,
                                        XY(270, 140), 0x55555555};
    put(10, line, 3);
    put(10, shaded_line, 4);
    put(10, polyline, 6);
    put(10, shaded_polyline, 7);

    /* Mask bits: a semi-transparent rectangle sets them, a second one that checks them is held back
     * where they are set, a third draws normally again. Each mask word shares a packet with its
     * rectangle: packets linked into one slot run newest first. */
    const unsigned semi_rect[] = {0xE6000001, 0x620000FF, XY(10, 190), XY(100, 40)};
    const unsigned blocked_rect[] = {0xE6000002, 0x6000FF00, XY(60, 200), XY(100, 20)};
    const unsigned semi_rect2[] = {0xE6000000, 0x62FF0000, XY(120, 190), XY(60, 40)};
    put(9, semi_rect, 4);
    put(8, blocked_rect, 4);
    put(7, semi_rect2, 4);

    const unsigned fill[] = {0x0200C0C0, XY(192, 192), XY(48, 16)};
    const unsigned copy[] = {0x80000000, XY(10, 10), XY(250, 190), XY(60, 40)};
    put(6, fill, 3);
    put(5, copy, 4);
}

unsigned main(unsigned vblanks) {
    gpu_display_320x240();
    DPCR = 0x0FEDCBA8;                        /* every channel on */
    DICR = 0x00840000;                        /* IRQ 3 for channel 2 */

    for (unsigned i = 0; i < 32; ++i) {
        const unsigned a = (i * 2) & 15, b = (i * 2 + 1) & 15, row = i / 2;
        texture[i] = ((a + row) & 15) | (((a + 3) & 15) << 4) | (((b + row) & 15) << 8) | (((b + 7) & 15) << 12);
        texture[i] |= texture[i] << 16;
    }
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned c0 = (2 * i * 2) | ((31 - 2 * i * 2) << 5) | (((2 * i * 5) & 31) << 10);
        const unsigned c1 = ((2 * i + 1) * 2) | ((31 - (2 * i + 1) * 2) << 5) | ((((2 * i + 1) * 5) & 31) << 10);
        clut[i] = c0 | (c1 << 16);
    }
    clut[0] &= 0xFFFF0000; /* colour 0 is transparent */
    if (!upload(texture, 32, TEX_X, 0, 4, 16)) return 1;
    if (!upload(clut, 8, 0, CLUT_Y, 16, 1)) return 1;

    MADR(6) = (unsigned)&ot[OT_SIZE - 1];
    BCR(6) = OT_SIZE;
    CHCR(6) = 0x11000002;
    used = 0;
    build_list();

    DICR = 0x04840000; /* the uploads' completions flagged channel 2: acknowledge them */
    I_STAT = ~IRQ_DMA;
    GP1 = 0x04000002;
    MADR(2) = (unsigned)&ot[OT_SIZE - 1];
    BCR(2) = 0;
    CHCR(2) = 0x01000401;
    int seen = 0;
    for (int i = 0; i < 100000 && !seen; ++i) seen = (I_STAT & IRQ_DMA) != 0;
    if (!seen) return 2;
    I_STAT = ~IRQ_DMA;
    DICR = 0x04840000; /* acknowledge */

    /* Read back the texture (4 x 16 pixels) and a row of the fill (8 x 1) by DMA. */
    GP1 = 0x04000003; /* DMA: GPUREAD to CPU */
    command(0xC0000000);
    GP0 = XY(TEX_X, 0);
    GP0 = XY(4, 16);
    while (!(GPUSTAT & STAT_READY_VRAM_TO_CPU)) {
    }
    MADR(2) = (unsigned)readback;
    BCR(2) = (2u << 16) | 16;
    CHCR(2) = 0x01000200;
    if (!wait_idle(2)) return 3;
    command(0xC0000000);
    GP0 = XY(200, 200);
    GP0 = XY(8, 1);
    while (!(GPUSTAT & STAT_READY_VRAM_TO_CPU)) {
    }
    MADR(2) = (unsigned)&readback[32];
    BCR(2) = (1u << 16) | 4;
    CHCR(2) = 0x01000200;
    if (!wait_idle(2)) return 3;
    for (unsigned i = 0; i < 32; ++i)
        if (readback[i] != texture[i]) return 4;
    const unsigned fill15 = (0xC0 >> 3) | ((0xC0 >> 3) << 5);
    for (unsigned i = 32; i < 36; ++i)
        if (readback[i] != (fill15 | (fill15 << 16))) return 5;

    I_STAT = ~IRQ_VBLANK;
    for (unsigned count = 0; vblanks == 0 || count < vblanks;) {
        if (I_STAT & IRQ_VBLANK) {
            I_STAT = ~IRQ_VBLANK;
            ++count;
        }
    }
    return 0;
}
