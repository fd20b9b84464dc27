/* A file read from the CD-ROM drive as a game's loader reads it: Setmode double speed, Setloc, ReadN,
 * then per sector a call of await_sector(lba) (the place a game module hooks to hand the drive the
 * sector it is about to read), the data-ready interrupt polled and acknowledged, the answer byte read
 * and the 2048 bytes taken by DMA channel 3; Pause at the end.
 *
 * main(job) reads job->count sectors from job->lba to job->out and returns the number of data-ready
 * interrupts it took (0x100 and up: an answer it did not expect); main(0) answers the address of
 * await_sector, for the module to hook. */
#include "cdrom_port.h"

struct Job {
    unsigned lba, count;
    unsigned char* out;
};

__attribute__((noinline)) void await_sector(unsigned lba) { __asm__ volatile("" : : "r"(lba)); }

/* The drive's next interrupt, its answer bytes read. */
static unsigned wait_irq(void) {
    const unsigned n = cd_wait_irq();
    while (CD_INDEX & 0x20) (void)CD_REG1;
    return n;
}

static unsigned char bcd(unsigned v) { return (unsigned char)((v / 10) << 4 | v % 10); }

unsigned main(const struct Job* job) {
    if (!job) return (unsigned)&await_sector;
    I_STAT = ~(unsigned)IRQ_CDROM;
    const unsigned char speed = 0x80;
    cd_command(0x0E, &speed, 1);
    if (wait_irq() != 3) return 0x100;
    const unsigned a = job->lba + 150;
    const unsigned char target[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
    cd_command(0x02, target, 3);
    if (wait_irq() != 3) return 0x200;
    cd_command(0x06, 0, 0);
    if (wait_irq() != 3) return 0x300;
    DPCR |= 0x8000; /* channel 3 on */
    unsigned sectors = 0;
    for (unsigned i = 0; i < job->count; ++i) {
        await_sector(job->lba + i);
        if (wait_irq() != 1) return 0x400 + i;
        CD_INDEX = 0;
        CD_REG3 = 0x80; /* want data */
        D3_MADR = (unsigned)(job->out + 2048 * i) & 0x1FFFFF;
        D3_BCR = 0x00010200; /* one block of 512 words */
        D3_CHCR = 0x11000000; /* to RAM, start and trigger */
        while (D3_CHCR & 0x01000000) {
        }
        CD_REG3 = 0x00;
        ++sectors;
    }
    cd_command(0x09, 0, 0);
    if (wait_irq() != 3) return 0x500;
    if (wait_irq() != 2) return 0x600;
    return sectors;
}
