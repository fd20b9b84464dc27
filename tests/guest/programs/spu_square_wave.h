/* spu_square_wave.h — one ADPCM block of a square wave written through the SPU's data port (the
 * transfer address set before): header byte 0 (filter 0, shift 0, so each nibble n decodes to
 * n << 12) with the given flags, then 14 samples at +0x3000 and 14 at -0x3000, one period a block.
 * Shared by the guest programs that play a tone. */
#pragma once

static inline void spu_upload_square_block(unsigned flags) {
    volatile unsigned short* const data_port = (volatile unsigned short*)0x1F801DA8;
    *data_port = (unsigned short)(flags << 8);
    *data_port = 0x3333;
    *data_port = 0x3333;
    *data_port = 0x3333;
    *data_port = 0xDD33;
    *data_port = 0xDDDD;
    *data_port = 0xDDDD;
    *data_port = 0xDDDD;
}
