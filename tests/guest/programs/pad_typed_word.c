/* A disc program that reads the pad as most games do: the BIOS's typed pad service (B0h:15h with
 * type 0x20000001 and a result word of its own), which the kernel fills at every VBlank. After the
 * start it prints the word once a frame on the BIOS's TTY, "pad typed N WORD" with the frame
 * number and the result word in hexadecimal (port 0's pad word in the low half); it never returns,
 * as a game never does. */
#include "pad_vblank.h"

unsigned bios_pad_typed_start(unsigned type, volatile unsigned* result, unsigned a2, unsigned a3);

static volatile unsigned s_result;

int main(void) {
    const unsigned vblank = pad_vblank_open();
    s_result = 0x5A5A5A5Au;
    const unsigned started = bios_pad_typed_start(0x20000001u, &s_result, 0, 0);
    bios_printf("pad typed start %u\n", started);
    for (unsigned frame = 0;; ++frame) {
        if (!pad_vblank_wait(vblank)) bios_printf("pad typed no vblank\n");
        bios_printf("pad typed %u %08x\n", frame, s_result);
    }
}
