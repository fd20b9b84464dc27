/* A guest driver of the controller port: polls the pad on port 1, writes one memory-card sector and
   reads it back, byte by byte through the registers, waiting for each reply on the status register
   and for the acknowledge on I_STAT bit 7 (with a time-out, as the last byte of a command is never
   acknowledged).

   main(out) fills out[]:
     0..4     the pad's replies to 01 42 00 00 00, 5 the number of acknowledged pad bytes;
     8        the write's end byte, 9 the number of acknowledged write bytes;
     12       the read's end byte, 13 the read's checksum byte, 14 acknowledged read bytes;
     16..143  the 128 data bytes read back.
   Returns the number of read-back data bytes that equal what was written. */
#define REG8(a) (*(volatile unsigned char*)(a))
#define REG16(a) (*(volatile unsigned short*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))
#define SIO_DATA REG8(0xBF801040)
#define SIO_STAT REG16(0xBF801044)
#define SIO_MODE REG16(0xBF801048)
#define SIO_CTRL REG16(0xBF80104A)
#define SIO_BAUD REG16(0xBF80104E)
#define I_STAT REG32(0xBF801070)

#define CTRL_PORT1 0x1003 /* TXEN, select, acknowledge interrupt enable */
#define SECTOR 0x2A

static int acks;

static unsigned int xfer(unsigned int byte) {
    while (!(SIO_STAT & 1)) {
    }
    SIO_DATA = (unsigned char)byte;
    while (!(SIO_STAT & 2)) {
    }
    unsigned int reply = SIO_DATA;
    for (int n = 0; n < 400; ++n) {
        if (I_STAT & 0x80) {
            I_STAT = ~0x80u;
            SIO_CTRL = CTRL_PORT1 | 0x10;
            ++acks;
            break;
        }
    }
    return reply;
}

static unsigned char pattern(int i) { return (unsigned char)(i * 3 + 1); }

int main(unsigned char* out) {
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    I_STAT = ~0x80u;

    /* The pad. */
    static const unsigned char poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    acks = 0;
    SIO_CTRL = CTRL_PORT1;
    for (int i = 0; i < 5; ++i) out[i] = (unsigned char)xfer(poll[i]);
    SIO_CTRL = 0;
    out[5] = (unsigned char)acks;

    /* Write the sector. */
    acks = 0;
    SIO_CTRL = CTRL_PORT1;
    static const unsigned char write_head[6] = {0x81, 0x57, 0x00, 0x00, 0x00, SECTOR};
    for (int i = 0; i < 6; ++i) xfer(write_head[i]);
    unsigned char sum = 0x00 ^ SECTOR;
    for (int i = 0; i < 128; ++i) {
        xfer(pattern(i));
        sum ^= pattern(i);
    }
    xfer(sum);
    xfer(0x00);
    xfer(0x00);
    out[8] = (unsigned char)xfer(0x00);
    SIO_CTRL = 0;
    out[9] = (unsigned char)acks;

    /* Read it back. */
    acks = 0;
    SIO_CTRL = CTRL_PORT1;
    static const unsigned char read_head[10] = {0x81, 0x52, 0x00, 0x00, 0x00, SECTOR, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 10; ++i) xfer(read_head[i]);
    int same = 0;
    for (int i = 0; i < 128; ++i) {
        out[16 + i] = (unsigned char)xfer(0x00);
        same += out[16 + i] == pattern(i);
    }
    out[13] = (unsigned char)xfer(0x00);
    out[12] = (unsigned char)xfer(0x00);
    SIO_CTRL = 0;
    out[14] = (unsigned char)acks;
    return same;
}
