/* cdrom_port.h — the CD-ROM drive's CPU port for the guest test programs that read the drive by
 * polling: its four registers, the interrupt line it raises, DMA channel 3 (its data by DMA), a
 * command written with its parameters and the wait for the drive's next interrupt. */
#pragma once

#define REG8(address) (*(volatile unsigned char*)(address))
#define REG(address) (*(volatile unsigned int*)(address))
#define I_STAT REG(0x1F801070)
#define CD_INDEX REG8(0x1F801800)
#define CD_REG1 REG8(0x1F801801)
#define CD_REG2 REG8(0x1F801802)
#define CD_REG3 REG8(0x1F801803)
#define DPCR REG(0x1F8010F0)
#define D3_MADR REG(0x1F8010B0)
#define D3_BCR REG(0x1F8010B4)
#define D3_CHCR REG(0x1F8010B8)

enum { IRQ_CDROM = 1 << 2 };

static inline void cd_command(unsigned char cmd, const unsigned char* params, int count) {
    CD_INDEX = 0;
    for (int i = 0; i < count; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
}

/* Waits for the drive's interrupt line, acknowledges it in I_STAT and in the drive; its number. */
static inline unsigned cd_wait_irq(void) {
    while (!(I_STAT & IRQ_CDROM)) {
    }
    I_STAT = ~(unsigned)IRQ_CDROM;
    CD_INDEX = 1;
    const unsigned n = CD_REG3 & 7;
    CD_REG3 = 0x1F;
    CD_INDEX = 0;
    return n;
}
