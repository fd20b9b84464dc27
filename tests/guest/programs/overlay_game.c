/* The overlay game's boot program: it loads its kernel, OVL.BIN, from the disc with the BIOS file
 * calls into RAM at 0x80100000 (above the overlay floor, as a game loads an overlay), then once a
 * VBlank event per frame calls the kernel, draws a flat triangle at the points it answers over a
 * cleared screen, and every 20th frame prints the frame and the kernel's checksum. It never returns
 * to the BIOS, as a game never does. */
#include "gpu_port.h"

int bios_printf(const char* format, ...);
int bios_open(const char* name, int mode);
int bios_read(int fd, void* buffer, int length);
int bios_close(int fd);
void bios_flush_cache(void);
void bios_enter_critical(void);
void bios_exit_critical(void);

struct KernelOut {
    unsigned checksum;
    int xy[6];
};
typedef unsigned (*KernelFrame)(unsigned frame, struct KernelOut* out);

#define KERNEL_ADDRESS 0x80100000u

#define I_MASK REG(0x1F801074)

/* Loads the kernel: the BIOS calls of start-up, apart from the frame loop, so that the points at
 * which they come back stay out of the loop's code. */
__attribute__((noinline)) static void load_kernel(void) {
    bios_printf("overlay game: loading its kernel\n");
    /* The boot left every interrupt source masked and interrupts off: the drive answers by its
     * interrupt. */
    bios_enter_critical();
    I_MASK |= 1u << 2;
    bios_exit_critical();

    const int fd = bios_open("cdrom:\\OVL.BIN;1", 1);
    if (fd < 0) {
        bios_printf("overlay game: no OVL.BIN\n");
        for (;;) {
        }
    }
    const int got = bios_read(fd, (void*)KERNEL_ADDRESS, 2048);
    bios_close(fd);
    bios_flush_cache();
    bios_printf("overlay game: kernel loaded (%d bytes)\n", got);
}

/* A cleared screen and a flat triangle in the checksum's colour at the kernel's points. */
__attribute__((noinline)) static void draw(const struct KernelOut* out) {
    gpu_fill(0x201008, 0, 0, 320, 240);
    gpu_command(0x20000000u | (out->checksum & 0xFFFFFFu));
    for (int k = 0; k < 3; ++k) GP0 = gpu_xy((unsigned)out->xy[2 * k], (unsigned)out->xy[2 * k + 1]);
}

int main(void) {
    load_kernel();
    gpu_display_320x240();
    gpu_command(0xE3000000); /* drawing area (0, 0) .. (319, 239) */
    gpu_command(0xE4000000 | 319 | (239 << 10));
    gpu_command(0xE5000000);

    const KernelFrame kernel = (KernelFrame)KERNEL_ADDRESS;
    struct KernelOut out;
    for (unsigned frame = 0;; ++frame) {
        kernel(frame, &out); /* waits for the frame's VBlank */
        draw(&out);
        if (frame % 20 == 0) bios_printf("overlay game: frame %u checksum %08x\n", frame, out.checksum);
    }
}
