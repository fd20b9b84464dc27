/* One data sector read from the CD-ROM drive by polling: Setloc 00:02:16 (LBA 16, the ISO 9660
 * primary volume descriptor), ReadN, wait for the data-ready interrupt, acknowledge it, take the
 * 2048 bytes from the data port byte by byte (or, with bit 0 of the argument set, by DMA channel 3
 * in one 512-word block), and Pause. main(out) leaves the sector at out (bit 0 cleared) and returns
 * the number of interrupts it acknowledged (Setloc, ReadN, the data, Pause's two answers: 5). */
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

static unsigned s_acks;

/* Waits for the drive's interrupt line, acknowledges it in I_STAT and the drive, returns its number. */
static unsigned wait_irq(void) {
    while (!(I_STAT & IRQ_CDROM)) {
    }
    I_STAT = ~(unsigned)IRQ_CDROM;
    CD_INDEX = 1;
    const unsigned n = CD_REG3 & 7;
    CD_REG3 = 0x1F;
    CD_INDEX = 0;
    ++s_acks;
    return n;
}

static void command(unsigned char cmd, const unsigned char* params, int count) {
    CD_INDEX = 0;
    for (int i = 0; i < count; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
}

unsigned main(unsigned arg) {
    unsigned char* out = (unsigned char*)(arg & ~3u);
    const int by_dma = arg & 1;
    static const unsigned char target[3] = {0x00, 0x02, 0x16};
    I_STAT = ~(unsigned)IRQ_CDROM;
    command(0x02, target, 3);
    if (wait_irq() != 3) return 0x100;
    command(0x06, 0, 0);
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
    command(0x09, 0, 0);
    if (wait_irq() != 3) return 0x400;
    if (wait_irq() != 2) return 0x500;
    return s_acks;
}
