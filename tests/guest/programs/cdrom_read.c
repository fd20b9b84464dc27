/* One data sector read from the CD-ROM drive by polling: Setloc 00:02:16 (LBA 16, the ISO 9660
 * primary volume descriptor), ReadN, wait for the data-ready interrupt, acknowledge it, take the
 * 2048 bytes from the data port byte by byte (or, with bit 0 of the argument set, by DMA channel 3
 * in one 512-word block), and Pause. main(out) leaves the sector at out (bit 0 cleared) and returns
 * the number of interrupts it acknowledged (Setloc, ReadN, the data, Pause's two answers: 5). */
#include "cdrom_port.h"

static unsigned s_acks;

/* The drive's next interrupt, counted. */
static unsigned wait_irq(void) {
    ++s_acks;
    return cd_wait_irq();
}

unsigned main(unsigned arg) {
    unsigned char* out = (unsigned char*)(arg & ~3u);
    const int by_dma = arg & 1;
    static const unsigned char target[3] = {0x00, 0x02, 0x16};
    I_STAT = ~(unsigned)IRQ_CDROM;
    cd_command(0x02, target, 3);
    if (wait_irq() != 3) return 0x100;
    cd_command(0x06, 0, 0);
    if (wait_irq() != 3) return 0x200;
    if (wait_irq() != 1) return 0x300;
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* want data */
    if (by_dma) {
        DPCR |= 0x8000; /* channel 3 on */
        D3_MADR = (unsigned)out & 0x1FFFFF;
        D3_BCR = 0x00010200; /* one block of 512 words */
        D3_CHCR = 0x11000000; /* to RAM, start and trigger */
        while (D3_CHCR & 0x01000000) {
        }
    } else {
        for (int i = 0; i < 2048; ++i) out[i] = CD_REG2;
    }
    cd_command(0x09, 0, 0);
    if (wait_irq() != 3) return 0x400;
    if (wait_irq() != 2) return 0x500;
    return s_acks;
}
