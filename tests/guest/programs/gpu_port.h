/* gpu_port.h — the GPU's CPU port for the guest test programs: the registers, a command word
 * written once the GPU takes commands, a VRAM fill, and the 320 x 240 NTSC display at VRAM (0, 0)
 * that the picture programs show. */
#pragma once

#define REG(address) (*(volatile unsigned int*)(address))
#define GP0 REG(0x1F801810)
#define GPUREAD REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define GPUSTAT REG(0x1F801814)

enum { GPU_STAT_READY_CMD = 1u << 26 };

static inline unsigned gpu_xy(unsigned x, unsigned y) { return (x & 0xFFFF) | (y << 16); }

static inline void gpu_command(unsigned word) {
    while (!(GPUSTAT & GPU_STAT_READY_CMD)) {
    }
    GP0 = word;
}

/* A VRAM fill of the 24-bit colour `bgr` (columns are taken in steps of 16 by the GPU). */
static inline void gpu_fill(unsigned bgr, int x, int y, int w, int h) {
    gpu_command(0x02000000u | bgr);
    GP0 = gpu_xy((unsigned)x, (unsigned)y);
    GP0 = gpu_xy((unsigned)w, (unsigned)h);
}

/* GP1 reset, then a 320 x 240 NTSC 15-bit display of VRAM (0, 0), switched on. */
static inline void gpu_display_320x240(void) {
    GP1 = 0x00000000;                         /* reset */
    GP1 = 0x08000001;                         /* 320 wide, 240 lines, NTSC, 15-bit */
    GP1 = 0x06000000 | 0x260 | (0xC60 << 12); /* horizontal range: 320 pixels */
    GP1 = 0x07000000 | 16 | (256 << 10);      /* vertical range: 240 lines */
    GP1 = 0x05000000;                         /* display VRAM (0, 0) */
    GP1 = 0x03000000;                         /* display on */
}
