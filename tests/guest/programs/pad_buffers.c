/* A disc program that reads the pad through the BIOS's pad buffers: B0h:12h gives the kernel two
 * receive buffers of its own, B0h:13h starts the VBlank service that fills them. Once a frame it
 * prints port 0's buffer on the BIOS's TTY, "pad buffers N STATUS ID WORD": the frame number, the
 * buffer's status byte (0 after a complete exchange), the pad's identification byte and its pad
 * word (bytes 2 and 3, as the pad sent them). It never returns. */
#include "pad_vblank.h"

unsigned bios_pad_init(volatile unsigned char* buf0, unsigned size0, volatile unsigned char* buf1, unsigned size1);
unsigned bios_pad_start(void);

static volatile unsigned char s_port0[34], s_port1[34];

int main(void) {
    const unsigned vblank = pad_vblank_open();
    bios_pad_init(s_port0, sizeof s_port0, s_port1, sizeof s_port1);
    bios_pad_start();
    for (unsigned frame = 0;; ++frame) {
        if (!pad_vblank_wait(vblank)) bios_printf("pad buffers no vblank\n");
        const unsigned word = s_port0[2] | (unsigned)s_port0[3] << 8;
        bios_printf("pad buffers %u %02x %02x %04x\n", frame, s_port0[0], s_port0[1], word);
    }
}
