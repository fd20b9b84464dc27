/* The first picture, through the GPU's CPU port only: GP1 reset and a 320 x 240 NTSC display, the
 * drawing area, three fills, a 16 x 16 CPU-to-VRAM upload, a VRAM copy of it, and a VRAM-to-CPU read
 * of the copy through GPUREAD (after GPUSTAT bit 27 says the data is ready); then two VBlanks polled
 * in I_STAT. main() returns a checksum of the words read (gpu_first_picture_checksum on the host). */
#include "gpu_port.h"

#define I_STAT REG(0x1F801070)

enum {
    STAT_READY_VRAM_TO_CPU = 1u << 27,
    IRQ_VBLANK = 1u << 0,
};

/* Pixel (x, y) of the uploaded tile: a red/green ramp with blue on the diagonal. */
static unsigned tile_pixel(unsigned x, unsigned y) { return (x * 2) | ((y * 2) << 5) | (((x + y) & 31) << 10); }

unsigned main(unsigned unused) {
    (void)unused;
    gpu_display_320x240();
    gpu_command(0xE3000000);  /* drawing area (0, 0) .. (319, 239) */
    gpu_command(0xE4000000 | 319 | (239 << 10));
    gpu_command(0xE5000000);

    gpu_fill(0x402010, 0, 0, 320, 240);  /* dark blue background */
    gpu_fill(0x0000F0, 16, 32, 288, 24);  /* red bar */
    gpu_fill(0x00F000, 32, 160, 64, 48);  /* green block */

    gpu_command(0xA0000000);  /* 16 x 16 upload at (64, 64) */
    GP0 = gpu_xy(64, 64);
    GP0 = gpu_xy(16, 16);
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; x += 2) GP0 = tile_pixel(x, y) | (tile_pixel(x + 1, y) << 16);

    gpu_command(0x80000000);  /* copy it to (200, 100) */
    GP0 = gpu_xy(64, 64);
    GP0 = gpu_xy(200, 100);
    GP0 = gpu_xy(16, 16);

    gpu_command(0xC0000000);  /* read the copy back */
    GP0 = gpu_xy(200, 100);
    GP0 = gpu_xy(16, 16);
    while (!(GPUSTAT & STAT_READY_VRAM_TO_CPU)) {
    }
    unsigned sum = 0;
    for (int i = 0; i < 128; ++i) sum = ((sum << 7) | (sum >> 25)) ^ GPUREAD;

    I_STAT = ~IRQ_VBLANK;
    for (int seen = 0; seen < 2;) {
        if (I_STAT & IRQ_VBLANK) {
            I_STAT = ~IRQ_VBLANK;
            ++seen;
        }
    }
    return sum;
}
