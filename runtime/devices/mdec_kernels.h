// mdec_kernels.h — the MDEC's arithmetic kernels: the inverse transform of one block and the colour
// conversion of one macroblock, as reference code and (on SSE2 hosts) fast vector code.
//
// Both forms give identical results; `mdec_kernels_select` proves it on fixed pseudo-random
// inputs before it lets a candidate decode, and otherwise keeps the reference. Callers: the MDEC
// (mdec.cpp), its tests and its benchmark. Main thread only.
#pragma once

#include <cstdint>

// Blocks hold 64 signed 16-bit values, row-major. A macroblock is six blocks in input order: Cr,
// Cb, then Y1..Y4 for the top-left, top-right, bottom-left and bottom-right 8 × 8 quadrants; the
// colour kernels take values in -128..127, as the inverse transform leaves them.
inline constexpr int kMdecCr = 0, kMdecCb = 1, kMdecY1 = 2;

struct MdecKernels {
    const char* name;
    // Two-pass inverse transform of a dequantised coefficient block with the scale table (stored
    // transposed); out holds values in -128..127.
    void (*idct)(const int16_t coef[64], const int16_t scale[64], int16_t out[64]);
    // 16 × 16 pixels, rows top to bottom: 48 bytes a row of R, G, B (each XORed with 0x80 when
    // is_signed), or 32 bytes a row of little-endian 15-bit words XORed with xor_mask.
    void (*colour24)(const int16_t blocks[6][64], int is_signed, uint8_t out[768]);
    void (*colour15)(const int16_t blocks[6][64], uint16_t xor_mask, uint8_t out[512]);
};

const MdecKernels* mdec_kernels_reference(void);  // for tests
// Null where the host has no SSE2.
const MdecKernels* mdec_kernels_sse2(void);

// Runs the self-check of `candidate` against the reference and makes it the kernels in force when
// it matches; on a mismatch prints one "vessik: " line and puts the reference in force. Returns 1
// when the candidate is in force. A null candidate or the reference itself is taken as it is.
int mdec_kernels_select(const MdecKernels* candidate);
const MdecKernels* mdec_kernels_active(void);
