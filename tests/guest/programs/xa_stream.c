/* A streamed XA-ADPCM track that never ends, for the determinism check. The disc in the drive holds
 * real-time audio sectors of file 1, channel 1 from LBA 20 on. On its first call the program turns
 * the SPU's CD input on, routes the drive's left and right outputs straight through, and asks the
 * drive for double speed with XA-ADPCM decoding and the file/channel filter; then it seeks to LBA 20
 * and reads, and starts over there every 16 frames, so the stream plays on. Every frame it takes
 * what the drive answered (its interrupt flags and response bytes), acknowledges it and folds it,
 * with the drive's status, into one running state word.
 *
 * main(frames) runs `frames` more frames (counted by the VBlank bit of I_STAT) and returns the state
 * word; its state lives in RAM, so calling it again goes on where the last call stopped. Interrupts
 * stay masked in the CPU: the program polls. */
#define REG8(a) (*(volatile unsigned char*)(a))
#define REG16(a) (*(volatile unsigned short*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))
#define I_STAT REG32(0x1F801070)
#define CD_INDEX REG8(0x1F801800)
#define CD_1 REG8(0x1F801801)
#define CD_2 REG8(0x1F801802)
#define CD_3 REG8(0x1F801803)
#define SPU_MAIN_LEFT REG16(0x1F801D80)
#define SPU_MAIN_RIGHT REG16(0x1F801D82)
#define SPU_CONTROL REG16(0x1F801DAA)
#define SPU_CD_LEFT REG16(0x1F801DB0)
#define SPU_CD_RIGHT REG16(0x1F801DB2)

enum {
    IRQ_VBLANK = 1u << 0,
    STATUS_BUSY = 0x80,
    STATUS_RESPONSE = 0x20,
    CMD_SETLOC = 0x02,
    CMD_READN = 0x06,
    CMD_SETFILTER = 0x0D,
    CMD_SETMODE = 0x0E,
    MODE_DOUBLE_XA_FILTER = 0xC8,
    XA_LBA = 20,
    RESTART_FRAMES = 16,
};

#define KEPT __attribute__((section(".data")))
static unsigned s_started KEPT = 0;
static unsigned s_frame KEPT = 0;
static unsigned s_state KEPT = 0x9E3779B9u;

static void fold(unsigned v) { s_state = (s_state ^ v) * 0x01000193u + (s_state >> 7); }

static unsigned bcd(unsigned v) { return (v / 10) << 4 | v % 10; }

/* The drive's answers so far: flags and response bytes folded, then acknowledged. */
static void take_answers(void) {
    CD_INDEX = 1;
    const unsigned flags = CD_3 & 0x1F;
    if (!flags) return;
    fold(flags);
    for (unsigned n = 0; n < 16 && (CD_INDEX & STATUS_RESPONSE); ++n) fold(CD_1);
    CD_INDEX = 1;
    CD_3 = 0x1F;
}

/* A command with its parameters; waits (bounded) for the first answer and takes it. */
static void command(unsigned cmd, const unsigned char* params, unsigned count) {
    for (unsigned n = 0; n < 100000 && (CD_INDEX & STATUS_BUSY); ++n) {
    }
    CD_INDEX = 0;
    for (unsigned i = 0; i < count; ++i) CD_2 = params[i];
    CD_1 = (unsigned char)cmd;
    for (unsigned n = 0; n < 200000; ++n) {
        CD_INDEX = 1;
        if (CD_3 & 0x1F) break;
    }
    take_answers();
}

static void start_read(void) {
    const unsigned a = XA_LBA + 150;
    const unsigned char loc[3] = {(unsigned char)bcd(a / 4500), (unsigned char)bcd(a / 75 % 60),
                                  (unsigned char)bcd(a % 75)};
    command(CMD_SETLOC, loc, 3);
    command(CMD_READN, 0, 0);
}

static void set_up(void) {
    SPU_CONTROL = 0xC001; /* on, unmuted, CD input on */
    SPU_MAIN_LEFT = 0x3FFF;
    SPU_MAIN_RIGHT = 0x3FFF;
    SPU_CD_LEFT = 0x7FFF;
    SPU_CD_RIGHT = 0x7FFF;
    CD_INDEX = 2;
    CD_2 = 0x80; /* left to left */
    CD_3 = 0x00;
    CD_INDEX = 3;
    CD_1 = 0x80; /* right to right */
    CD_2 = 0x00;
    CD_3 = 0x20; /* apply the volumes */
    const unsigned char filter[2] = {1, 1};
    command(CMD_SETFILTER, filter, 2);
    const unsigned char mode[1] = {MODE_DOUBLE_XA_FILTER};
    command(CMD_SETMODE, mode, 1);
    start_read();
}

unsigned main(unsigned frames) {
    if (!s_started) {
        set_up();
        s_started = 1;
    }
    for (unsigned n = 0; frames == 0 || n < frames; ++n) {
        I_STAT = ~IRQ_VBLANK;
        while (!(I_STAT & IRQ_VBLANK)) take_answers();
        fold(CD_INDEX);
        if (++s_frame % RESTART_FRAMES == 0) start_read();
    }
    return s_state;
}
