/* A disc program that talks to the pad itself on the controller port (SIO0), with no BIOS pad
 * service: once a frame it selects port 0, sends 01 42 00 00 00 and prints the reply on the BIOS's
 * TTY, "pad sio N ID WORD": the frame number, the identification byte (0xFF when no pad answered)
 * and the pad word (the two button bytes, 0xFFFF without a pad). Every wait for a byte is bounded,
 * so a silent port reads as 0xFF. It never returns. */
#include "pad_vblank.h"

#define SIO_DATA (*(volatile unsigned char*)0x1F801040)
#define SIO_STAT (*(volatile unsigned short*)0x1F801044)
#define SIO_MODE (*(volatile unsigned short*)0x1F801048)
#define SIO_CTRL (*(volatile unsigned short*)0x1F80104A)
#define SIO_BAUD (*(volatile unsigned short*)0x1F80104E)

/* Sends one byte and returns the reply, 0xFF when none came. */
static unsigned exchange(unsigned byte) {
    for (unsigned n = 0; n < 20000 && !(SIO_STAT & 0x1); ++n) {
    }
    SIO_DATA = (unsigned char)byte;
    for (unsigned n = 0; n < 20000; ++n)
        if (SIO_STAT & 0x2) return SIO_DATA;
    return 0xFF;
}

/* Some hundred cycles, for the pad's acknowledge before the next byte. */
static void settle(void) {
    for (volatile unsigned n = 0; n < 100; ++n) {
    }
}

static unsigned poll_pad(unsigned* word) {
    SIO_CTRL = 0x0003; /* port 0 selected, transmitter on */
    settle();
    exchange(0x01);
    settle();
    const unsigned id = exchange(0x42);
    settle();
    exchange(0x00);
    settle();
    const unsigned lo = exchange(0x00);
    settle();
    const unsigned hi = exchange(0x00);
    SIO_CTRL = 0x0010; /* acknowledge, deselect */
    SIO_CTRL = 0;
    *word = lo | hi << 8;
    return id;
}

int main(void) {
    const unsigned vblank = pad_vblank_open();
    SIO_CTRL = 0x0040; /* reset */
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    SIO_CTRL = 0;
    for (unsigned frame = 0;; ++frame) {
        if (!pad_vblank_wait(vblank)) bios_printf("pad sio no vblank\n");
        unsigned word = 0;
        const unsigned id = poll_pad(&word);
        bios_printf("pad sio %u %02x %04x\n", frame, id, word);
    }
}
