/* A sound driver's first steps: main(waits) enables the SPU, uploads a two-block ADPCM loop through
 * the data port (a square wave: 14 samples at +0x3000, 14 at -0x3000, one period per 28 samples),
 * sets up voice 0 (full volumes, pitch 1.0, instant attack to a held sustain level) and keys it on,
 * then reads the status register `waits` times while the tone plays. It returns the voice's
 * envelope level as the SPU reports it (0x3FFF once it sustains). */
#include "programs/spu_square_wave.h"

#define SPU(offset) (*(volatile unsigned short*)(0x1F801C00 + (offset)))

enum {
    SOUND_ADDR = 0x1000,
    CTRL_ENABLE = 0x8000,
    FLAG_LOOP_START = 0x04,
    FLAG_END_REPEAT = 0x03,
};

unsigned main(unsigned waits) {
    SPU(0x1AA) = CTRL_ENABLE;
    SPU(0x180) = 0x3FFF;
    SPU(0x182) = 0x3FFF;
    SPU(0x1A6) = SOUND_ADDR / 8;
    spu_upload_square_block(FLAG_LOOP_START);
    spu_upload_square_block(FLAG_END_REPEAT);
    SPU(0x00) = 0x3FFF;
    SPU(0x02) = 0x3FFF;
    SPU(0x04) = 0x1000;
    SPU(0x06) = SOUND_ADDR / 8;
    SPU(0x08) = 0x000F; /* attack rate 0, decay shift 0, sustain level 15 */
    SPU(0x0A) = 0x1FC0; /* sustain held */
    SPU(0x188) = 1;
    for (unsigned i = 0; i < waits; ++i) (void)SPU(0x1AE);
    return SPU(0x0C);
}
