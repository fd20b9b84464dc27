/* A frame with a 2-D interface over a world, for the widescreen engine's auto-UI: every VBlank an
 * ordering table is cleared by channel 6, world triangles are linked into its low ranks (drawn
 * first) and a HUD of textured 16 x 16 sprites into its top rank (drawn last): one at the left edge
 * (x 0), one at the centre (x 152) and one at the right edge (x 304, ending at 320); channel 2 sends
 * the list. The sprites sample a solid 15-bit texture, so every pixel they cover has its colour.
 * Runs for a0 VBlanks (0: for ever); returns 0, or 1 when a DMA did not complete. */
#include "gpu_port.h"

#define I_STAT REG(0x1F801070)
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)
#define MADR(ch) REG(0x1F801080 + 0x10 * (ch))
#define BCR(ch) REG(0x1F801084 + 0x10 * (ch))
#define CHCR(ch) REG(0x1F801088 + 0x10 * (ch))

enum {
    IRQ_VBLANK = 1u << 0,
    IRQ_DMA = 1u << 3,
    BUSY = 1u << 24,
    OT_SIZE = 8,
    TEX_X = 640, /* texture page 10 */
    HUD_COLOUR = 0x7C1F,
};

#define XY(x, y) (((unsigned)(x) & 0xFFFF) | ((unsigned)(y) << 16))

static unsigned ot[OT_SIZE];
static unsigned packets[256];
static unsigned used;
static unsigned texture[128]; /* 16 x 16 texels, 15 bits each */

static int wait_idle(int ch) {
    for (int i = 0; i < 200000; ++i)
        if (!(CHCR(ch) & BUSY)) return 1;
    return 0;
}

static void put(int slot, const unsigned* words, unsigned n) {
    unsigned* p = &packets[used];
    used += n + 1;
    p[0] = (n << 24) | (ot[slot] & 0x00FFFFFF);
    ot[slot] = (unsigned)p & 0x00FFFFFF;
    for (unsigned i = 0; i < n; ++i) p[1 + i] = words[i];
}

/* Slot OT_SIZE - 1 is walked first (rank 0), slot 0 last (the top rank). */
static void build_list(void) {
    const unsigned env[] = {0xE1000000 | 0x100 | (TEX_X / 64), 0xE3000000, 0xE4000000 | 319 | (239 << 10),
                            0xE5000000};
    put(OT_SIZE - 1, env, 4);
    const unsigned background[] = {0x02302010, XY(0, 0), XY(320, 240)};
    put(OT_SIZE - 1, background, 3);
    const unsigned world_a[] = {0x2000C040, XY(40, 60), XY(280, 70), XY(150, 180)};
    const unsigned world_b[] = {0x20A04000, XY(20, 120), XY(120, 100), XY(70, 190)};
    put(5, world_a, 4);
    put(3, world_b, 4);
    const unsigned left[] = {0x7C808080, XY(0, 200), 0};
    const unsigned centre[] = {0x7C808080, XY(152, 8), 0};
    const unsigned right[] = {0x7C808080, XY(304, 200), 0};
    put(0, left, 3);
    put(0, centre, 3);
    put(0, right, 3);
}

static int draw_frame(void) {
    MADR(6) = (unsigned)&ot[OT_SIZE - 1];
    BCR(6) = OT_SIZE;
    CHCR(6) = 0x11000002;
    if (!wait_idle(6)) return 0;
    used = 0;
    build_list();
    GP1 = 0x04000002;
    MADR(2) = (unsigned)&ot[OT_SIZE - 1];
    BCR(2) = 0;
    CHCR(2) = 0x01000401;
    return wait_idle(2);
}

unsigned main(unsigned vblanks) {
    gpu_display_320x240();
    DPCR = 0x0FEDCBA8; /* every channel on */
    for (unsigned i = 0; i < 128; ++i) texture[i] = HUD_COLOUR | (HUD_COLOUR << 16);
    gpu_command(0xA0000000);
    GP0 = XY(TEX_X, 0);
    GP0 = XY(16, 16);
    GP1 = 0x04000002;
    MADR(2) = (unsigned)texture;
    BCR(2) = (16u << 16) | 8;
    CHCR(2) = 0x01000201;
    if (!wait_idle(2)) return 1;

    for (unsigned frame = 0; vblanks == 0 || frame < vblanks; ++frame) {
        if (!draw_frame()) return 1;
        I_STAT = ~IRQ_VBLANK;
        while (!(I_STAT & IRQ_VBLANK)) {
        }
    }
    return 0;
}
