/* One still picture for the presentation tests, drawn through the GPU's CPU port: a 320 x 240 NTSC
 * display at VRAM (0, 0); a blue background, bands of other colours along the picture's
 * four edges (so a picture cut short or shifted shows at once), a block, and a 32 x 32
 * checkerboard of one-pixel squares uploaded from the CPU. Every colour is of full or no intensity,
 * so each of the host's colour paths reads it the same. Then the program stays in a loop, as a game
 * never returns. */
#include "gpu_port.h"

int main(void) {
    gpu_display_320x240();
    gpu_fill(0xFF0000, 0, 0, 320, 240);   /* blue */
    gpu_fill(0x0000FF, 0, 0, 320, 4);     /* red top edge */
    gpu_fill(0x00FF00, 0, 236, 320, 4);   /* green bottom edge */
    gpu_fill(0x00FFFF, 0, 0, 16, 240);    /* yellow left edge (fills lie on 16-pixel columns) */
    gpu_fill(0xFFFFFF, 304, 0, 16, 240);  /* white right edge */
    gpu_fill(0xFF00FF, 208, 120, 80, 60); /* magenta block */

    gpu_command(0xA0000000); /* 32 x 32 checkerboard of white and black at (96, 64) */
    GP0 = gpu_xy(96, 64);
    GP0 = gpu_xy(32, 32);
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; x += 2) GP0 = (y & 1) ? 0x7FFFu << 16 : 0x7FFFu;

    for (;;) {
    }
}
