/* One still picture for the presentation tests, drawn through the GPU's CPU port: a 320 x 240 NTSC
 * display at VRAM (0, 0); a blue background, bands of other colours along the picture's
 * four edges (so a picture cut short or shifted shows at once), a block, and a 32 x 32
 * checkerboard of one-pixel squares uploaded from the CPU. Every colour is of full or no intensity,
 * so each of the host's colour paths reads it the same. Then the program stays in a loop, as a game
 * never returns. */
#define REG(address) (*(volatile unsigned int*)(address))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define GPUSTAT REG(0x1F801814)

enum { STAT_READY_CMD = 1u << 26 };

#define XY(x, y) ((unsigned)(x) | ((unsigned)(y) << 16))

static void command(unsigned word) {
    while (!(GPUSTAT & STAT_READY_CMD)) {
    }
    GP0 = word;
}

static void fill(unsigned bgr, int x, int y, int w, int h) {
    command(0x02000000u | bgr);
    GP0 = XY(x, y);
    GP0 = XY(w, h);
}

int main(void) {
    GP1 = 0x00000000;                         /* reset */
    GP1 = 0x08000001;                         /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x06000000 | 0x260 | (0xC60 << 12); /* horizontal range: 320 pixels */
    GP1 = 0x07000000 | 16 | (256 << 10);      /* vertical range: 240 lines */
    GP1 = 0x05000000;                         /* display VRAM (0, 0) */
    GP1 = 0x03000000;                         /* display on */

    fill(0xFF0000, 0, 0, 320, 240);   /* blue */
    fill(0x0000FF, 0, 0, 320, 4);     /* red top edge */
    fill(0x00FF00, 0, 236, 320, 4);   /* green bottom edge */
    fill(0x00FFFF, 0, 0, 16, 240);    /* yellow left edge (fills lie on 16-pixel columns) */
    fill(0xFFFFFF, 304, 0, 16, 240);  /* white right edge */
    fill(0xFF00FF, 208, 120, 80, 60); /* magenta block */

    command(0xA0000000); /* 32 x 32 checkerboard of white and black at (96, 64) */
    GP0 = XY(96, 64);
    GP0 = XY(32, 32);
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; x += 2) GP0 = (y & 1) ? 0x7FFFu << 16 : 0x7FFFu;

    for (;;) {
    }
}
