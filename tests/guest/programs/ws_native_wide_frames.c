/* A disc program that draws its frames as a 3-D game does, for the widescreen engine's native-wide
 * drawing: every VBlank one linked list goes to the GPU by DMA, holding a full-screen textured quad
 * as backdrop (it overhangs the 4:3 display by 8 pixels on each side), two world triangles that
 * reach 40 pixels past the left and the right edge, and a textured 16 x 16 HUD sprite at each edge
 * (x 0 and x 304, y 200), drawn last. After WIDE_FRAMES frames it switches the display to 24 bits,
 * as a game does for a movie, and draws on. What it has done is kept in a mailbox the host can read:
 * word 0 counts the frames drawn, word 1 is 1 once the display shows 24 bits. */
#include "gpu_port.h"
#include "pad_vblank.h"

#define DPCR REG(0x1F8010F0)
#define MADR(ch) REG(0x1F801080 + 0x10 * (ch))
#define BCR(ch) REG(0x1F801084 + 0x10 * (ch))
#define CHCR(ch) REG(0x1F801088 + 0x10 * (ch))
#define XY(x, y) (((unsigned)(x) & 0xFFFF) | ((unsigned)(y) << 16))

enum {
    WIDE_FRAMES = 6,
    MOVIE_FRAMES = 4,
    BUSY = 1u << 24,
    TEX_X = 640,                             /* texture page 10 */
    TPAGE = (TEX_X / 64) | (2 << 7),         /* 15-bit direct texels */
    BACKDROP_TEXEL = 6 | (6 << 5) | (6 << 10), /* a dark grey */
    HUD_TEXEL = 31 << 5,                     /* green */
    HUD_V = 64,                              /* the HUD texels sit below the backdrop's 64 x 64 */
};

static volatile unsigned* const mailbox = (volatile unsigned*)0x80100000;
static unsigned list[64];
static unsigned used;
static unsigned* last;

/* Appends a packet of n words to the list; the list ends after it until the next one comes. */
static void add(const unsigned* words, unsigned n) {
    unsigned* node = &list[used];
    node[0] = (n << 24) | 0x00FFFFFF;
    for (unsigned i = 0; i < n; ++i) node[1 + i] = words[i];
    if (last) last[0] = (last[0] & 0xFF000000) | ((unsigned)node & 0x00FFFFFF);
    last = node;
    used += n + 1;
}

static int wait_idle(int ch) {
    for (int i = 0; i < 200000; ++i)
        if (!(CHCR(ch) & BUSY)) return 1;
    return 0;
}

static void upload_block(int x, int y, int w, int h, unsigned texel) {
    gpu_command(0xA0000000);
    GP0 = XY(x, y);
    GP0 = XY(w, h);
    for (int i = 0; i < w * h / 2; ++i) GP0 = texel | (texel << 16);
}

static int draw_frame(void) {
    used = 0;
    last = 0;
    const unsigned env[] = {0xE1000400 | TPAGE, 0xE3000000, 0xE4000000 | 319 | (239 << 10), 0xE5000000};
    add(env, 4);
    const unsigned backdrop[] = {0x2D808080, XY(-8, 0),   0,         XY(328, 0),   63 | (TPAGE << 16),
                                 XY(-8, 240), 63 << 8, XY(328, 240), 63 | (63 << 8)};
    add(backdrop, 9);
    const unsigned world_left[] = {0x2000C0FF, XY(-40, 100), XY(160, 100), XY(160, 140)};
    const unsigned world_right[] = {0x20FF4000, XY(160, 100), XY(360, 100), XY(160, 140)};
    add(world_left, 4);
    add(world_right, 4);
    const unsigned hud_left[] = {0x65808080, XY(0, 200), HUD_V << 8, XY(16, 16)};
    const unsigned hud_right[] = {0x65808080, XY(304, 200), HUD_V << 8, XY(16, 16)};
    add(hud_left, 4);
    add(hud_right, 4);
    GP1 = 0x04000002; /* DMA to GP0 */
    MADR(2) = (unsigned)list;
    BCR(2) = 0;
    CHCR(2) = 0x01000401; /* linked list, from RAM */
    return wait_idle(2);
}

int main(void) {
    const unsigned vblank = pad_vblank_open();
    gpu_display_320x240();
    DPCR = 0x0FEDCBA8; /* every channel on */
    upload_block(TEX_X, 0, 64, 64, BACKDROP_TEXEL);
    upload_block(TEX_X, HUD_V, 16, 16, HUD_TEXEL);
    mailbox[0] = 0;
    mailbox[1] = 0;
    for (unsigned frame = 1; frame <= WIDE_FRAMES + MOVIE_FRAMES; ++frame) {
        pad_vblank_wait(vblank);
        if (frame == WIDE_FRAMES + 1) {
            GP1 = 0x08000011; /* 320 wide, 24 bits */
            mailbox[1] = 1;
        }
        if (!draw_frame()) bios_printf("ws frames: the list's DMA did not complete\n");
        mailbox[0] = frame;
    }
    for (;;) pad_vblank_wait(vblank);
}
